#!/usr/bin/env bash
# Checks an installation of Corvane made into a throw-away DESTDIR, as `make install` makes it.
#   check_install.sh install <build dir> <destdir> <prefix>   installs afresh and checks the tree
#   check_install.sh run <build dir> <destdir> <prefix>       starts the installed programs
# The run step starts cvn and, offscreen on the demo account, the desktop program through
# <prefix>/bin/corvane, each in a HOME and XDG folders of its own; nothing reaches the network.
set -euo pipefail

step=$1 build=$2 destdir=$3 prefix=$4
root="$destdir$prefix"
app="$root/lib/corvane"
fail() { echo "check_install.sh: $*" >&2; exit 1; }

case "$step" in
install)
  rm -rf -- "$destdir"
  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" >/dev/null
  sizes=(16 32 48 64 128 256)
  expected="bin/corvane
lib/corvane/corvane
lib/corvane/cvn
lib/corvane/demo-exchange-rates.json
share/applications/com.brindlemoor.Corvane.desktop
$(for size in "${sizes[@]}"; do echo "share/icons/hicolor/${size}x${size}/apps/com.brindlemoor.Corvane.png"; done | LC_ALL=C sort)
share/icons/hicolor/scalable/apps/com.brindlemoor.Corvane.svg
share/metainfo/com.brindlemoor.Corvane.metainfo.xml"
  actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  [[ "$actual" == "$expected" ]] || fail "the installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"
  [[ $(find "$destdir" ! -type d | wc -l) -eq $(wc -l <<<"$expected") ]] || fail "files were installed outside $prefix"
  [[ -L "$root/bin/corvane" && $(readlink "$root/bin/corvane") == ../lib/corvane/corvane ]] ||
    fail "bin/corvane is not the link ../lib/corvane/corvane"
  for program in corvane cvn; do
    [[ -x "$app/$program" ]] || fail "lib/corvane/$program is not executable"
    # Stripped, as the package holds them: no symbol table and no debug information.
    sections=$(readelf -S --wide "$app/$program") || fail "lib/corvane/$program is not an ELF program"
    grep -qE '\.(symtab|debug_[a-z]+) ' <<<"$sections" && fail "lib/corvane/$program is not stripped"
  done
  # Each PNG's header: its width and height are the 4-byte numbers at offsets 16 and 20.
  for size in "${sizes[@]}"; do
    header=$(od -An -tx1 -j16 -N8 "$root/share/icons/hicolor/${size}x${size}/apps/com.brindlemoor.Corvane.png" | tr -d ' \n')
    [[ "$header" == "$(printf '%08x%08x' "$size" "$size")" ]] || fail "the ${size} px icon is not $size x $size (header $header)"
  done
  ;;
run)
  [[ -x "$app/cvn" ]] || fail "nothing installed at $root"
  ldd "$app/cvn" "$app/corvane" | grep -q "not found" && fail "a shared library is missing: $(ldd "$app/corvane" | grep "not found")"
  home=$(mktemp -d "${TMPDIR:-/tmp}/cvn-installed.XXXXXXXX")
  trap 'rm -rf -- "$home"' EXIT
  run() {
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" CVN_ERROR_REPORTS=0 "$@"
  }
  version=$(run "$app/cvn" --version) || fail "cvn --version failed"
  [[ "$version" =~ ^cvn\ [0-9]+\.[0-9]+\.[0-9]+ ]] || fail "cvn --version printed: $version"
  # The demo's rate file beside the programs serves price work offline.
  rates=$(run env CVN_DEMO=1 EXCHANGE_RATES_PATH="$app/demo-exchange-rates.json" "$app/cvn" rates) ||
    fail "cvn rates failed on the installed rate file"
  grep -q EUR <<<"$rates" || fail "cvn rates printed no EUR rate: $rates"
  # The desktop program on the demo account, as the menu entry starts it (through bin/corvane).
  title=$(run env CVN_DEMO=1 QT_QPA_PLATFORM=offscreen CVN_QUIT_AFTER_MS=1500 "$root/bin/corvane") ||
    fail "corvane did not show its main window and quit cleanly (status $?)"
  [[ "$title" == *Corvane* || "$title" == *Tidepool* ]] || fail "corvane's main window has the title: $title"
  echo "installed corvane showed \"$title\"; $version"
  ;;
*)
  fail "unknown step $step"
  ;;
esac
