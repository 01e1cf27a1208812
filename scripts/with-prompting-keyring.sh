#!/usr/bin/env bash
# Runs a command against a real desktop keyring that asks the person: a virtual X display of its own (Xvfb), a
# private D-Bus session bus with gnome-keyring's secret service and no keyring created yet, so that the first write
# makes gnome-keyring show its real prompt ("Choose password for new keyring", through gcr-prompter) on that display.
# The command sees QUARVEL_TEST_PROMPTER=1, DISPLAY and the private bus; display, bus and keyring end with it.
#
#   bash scripts/with-prompting-keyring.sh build/tests/tst_keyring_prompts
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x /usr/libexec/gcr-prompter ]; then
    echo "$0: /usr/libexec/gcr-prompter is missing (bash scripts/install-deps.sh installs gcr)" >&2
    exit 1
fi

keyring_home="$(mktemp -d "${TMPDIR:-/tmp}/quarvel-prompting.XXXXXX")"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$keyring_home"
}
trap cleanup EXIT
mkdir -m 700 "$keyring_home/run"

# A display of its own: Xvfb picks a free number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$keyring_home/display" >/dev/null 2>&1 &
xvfb_pid=$!
display_number=""
for _ in $(seq 200); do
    display_number="$(tr -dc 0-9 <"$keyring_home/display")"
    [ -n "$display_number" ] && break
    sleep 0.1
done
if [ -z "$display_number" ]; then
    echo "$0: Xvfb did not start" >&2
    exit 1
fi

export HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_CONFIG_HOME="$keyring_home/config" \
    XDG_CACHE_HOME="$keyring_home/cache" XDG_RUNTIME_DIR="$keyring_home/run" DISPLAY=":$display_number"
unset WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# shellcheck disable=SC2016 # expanded by the inner shell
exec dbus-run-session -- bash -c '
set -euo pipefail
# No --unlock: the daemon starts with no login keyring, as on a desktop whose keyring was never set up.
gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
        break
    fi
    sleep 0.1
done
export QUARVEL_TEST_PROMPTER=1
exec "$@"
' with-prompting-keyring "$@"
