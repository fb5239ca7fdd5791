#!/usr/bin/env bash
# Starts Corvane on the built-in demo account "Tidepool Software" (CVN_DEMO=1): no API key, no
# keyring; exchange rates come from the demo's own file (EXCHANGE_RATES_PATH), so nothing but a
# translation (which needs a real AI service) reaches the network. It opens the desktop program (CVN_DEMO_ONBOARDING=1 in the
# environment shows the first-run walk-through instead). Without a display to open it on, it walks
# through the account with the command-line tool cvn: apps, a store listing, prices, reviews,
# sales, and a purchasing-power plan made in one run and applied in the next; the demo folder
# (~/.cache/Corvane/Demo) is rebuilt first.
set -euo pipefail
build_dir=${1:-build}
app_dir="$build_dir/lib/corvane"
export CVN_DEMO=1
# The demo's own exchange rates, so that purchasing-power plans and price checks work offline.
export EXCHANGE_RATES_PATH="$app_dir/demo-exchange-rates.json"
if [[ -x "$app_dir/corvane" && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ) ]]; then
  exec "$app_dir/corvane"
fi
cvn="$app_dir/cvn"

# Shows a command line (arguments with blanks in quotes), then runs it.
step() {
  local line="" arg
  for arg in "$@"; do
    if [[ "$arg" == *" "* ]]; then line+=" \"$arg\""; else line+=" $arg"; fi
  done
  printf '\n\033[1m$ cvn%s\033[0m\n' "$line"
  "$cvn" "$@"
}

cat <<TXT
There is no display to open the desktop program on; this is the demo account through the command-line tool
$cvn, with CVN_DEMO=1 and EXCHANGE_RATES_PATH=$EXCHANGE_RATES_PATH.
TXT

step demo reset
step apps
step listing audit Quillnote
step prices Brightloaf --territories USA,DEU,GBR,JPN,IND,BRA
step reviews list Quillnote --unanswered --limit 2
step sales units
step sales sync --days 30

# Purchasing-power prices for Brightloaf: planned in one run, reviewed and applied in the next.
step ppp-prices Brightloaf
plan=$("$cvn" --json changes list | sed -n 's/^    "changeset_id": "\([^"]*\)",$/\1/p' | head -n 1)
step changes show "$plan"
step changes apply "$plan"

cat <<TXT

Each run of cvn starts the demo server again from the same account, so what a plan wrote shows in
its report, not in the next run; saved plans stay in the demo folder until "cvn demo reset".
"cvn help demo" says what the demo keeps.
Try more with the same environment, for example:
  CVN_DEMO=1 EXCHANGE_RATES_PATH=$EXCHANGE_RATES_PATH $cvn --help
TXT
