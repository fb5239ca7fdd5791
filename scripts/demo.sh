#!/usr/bin/env bash
# Starts Corvane on the built-in demo account (CVN_DEMO=1: nothing reaches the network).
set -euo pipefail
build_dir=${1:-build}
app="$build_dir/lib/corvane/corvane"
if [[ -x "$app" ]]; then
  CVN_DEMO=1 exec "$app"
fi
cat <<TXT
The desktop program is not built yet. What runs today is the core, through the command-line tool
$build_dir/lib/corvane/cvn (shown below), and the test suite ('make test'). In demo mode
(CVN_DEMO=1) the tool works on the built-in demo account "Tidepool Software" and sends nothing
over the network; try: CVN_DEMO=1 $build_dir/lib/corvane/cvn apps

TXT
CVN_DEMO=1 exec "$build_dir/lib/corvane/cvn" --help
