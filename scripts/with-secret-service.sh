#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a throw-away, unlocked gnome-keyring, so that
# the keychain tests exercise a real Secret Service without touching the user's own keyring.
# The run gets its own temporary HOME, XDG folders and XDG_RUNTIME_DIR (mode 0700), all removed
# afterwards. Usage: scripts/with-secret-service.sh ctest --test-dir build
# Exit status: the command's own; 127 when a needed tool is missing; 70 when the keyring does not
# come up.
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon gdbus; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-secret-service.sh: $tool is missing; install the packages dbus, gnome-keyring and libglib2.0-bin" >&2
    exit 127
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/cvn-secret-service.XXXXXXXX")
chmod 0700 "$root"
cleanup() { rm -rf -- "$root"; }
trap cleanup EXIT

for dir in home config data cache state runtime; do
  mkdir -m 0700 "$root/$dir"
done
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_RUNTIME_DIR="$root/runtime"
# The keychain tests fail instead of skipping when they find no usable Secret Service here: under
# this script one must be running, so a skip would hide a broken set-up.
export CVN_TEST_SECRET_SERVICE=required
# Nothing of the caller's own session may leak in: the run talks only to its own bus and keyring
# (a GNOME_KEYRING_CONTROL left set would make --unlock talk to the caller's daemon). A display,
# such as one made by xvfb-run around this script, is kept.
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# The inner shell starts the keyring, waits until its D-Bus name is owned (without the wait a few
# runs reach it before it is ready), runs the command and stops the keyring daemon again.
inner='
set -u
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d " \n")
if ! printf %s "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
  echo "with-secret-service.sh: gnome-keyring-daemon did not start" >&2
  exit 70
fi
unset password
if ! gdbus wait --session --timeout=10 org.freedesktop.secrets; then
  echo "with-secret-service.sh: the Secret Service did not appear on the session bus within 10 s" >&2
  exit 70
fi
keyring_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
  sed -n "s/^(uint32 \([0-9][0-9]*\),)\$/\1/p") || keyring_pid=
# The keyring is throw-away: it gets half a second to end on SIGTERM (it takes about two), then
# SIGKILL, so that nothing writes into the folders once they are removed. This runs however the
# shell ends, an interrupted command included.
# A zombie counts as ended: the daemon detached itself, so another process reaps it.
alive() {
  state=$(sed -n "s/^.*) \([A-Za-z]\).*/\1/p" "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
stop_keyring() {
  if [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null; then
    for _ in 1 2 3 4 5; do alive "$keyring_pid" || break; sleep 0.1; done
    kill -KILL "$keyring_pid" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do alive "$keyring_pid" || break; sleep 0.1; done
  fi
  keyring_pid=
}
trap stop_keyring EXIT
trap "exit 130" INT
trap "exit 143" TERM
status=0
"$@" || status=$?
exit "$status"
'
status=0
dbus-run-session -- bash -c "$inner" with-secret-service "$@" || status=$?
exit "$status"
