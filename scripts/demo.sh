#!/usr/bin/env bash
# Starts Corvane on the built-in demo account (CVN_DEMO=1: nothing reaches the network).
set -euo pipefail
build_dir=${1:-build}
app="$build_dir/lib/corvane/corvane"
if [[ -x "$app" ]]; then
  CVN_DEMO=1 exec "$app"
fi
cat <<TXT
The desktop program and the demo account are not built yet: today Corvane is its core libraries
(App Store Connect client, change sets, AI backends and translation, MCP entries), exercised by
'make test' and measured by 'make bench'.
TXT
