#!/usr/bin/env bash
# Runs a command against a real desktop keyring of its own: a private D-Bus session bus with gnome-keyring's secret
# service, its login keyring created and unlocked with a test password in a temporary home. Works without a display
# or a user session (CI). The command sees QUARVEL_TEST_KEYRING=1 and the private bus; bus and keyring end with it.
#
#   bash scripts/with-keyring.sh build/tests/tst_secure_store_backends
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

keyring_home="$(mktemp -d "${TMPDIR:-/tmp}/quarvel-keyring.XXXXXX")"
trap 'rm -rf "$keyring_home"' EXIT
mkdir -m 700 "$keyring_home/run"

# The keyring daemon keeps its files under this home; the command under test sets its own home again.
export HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" XDG_CONFIG_HOME="$keyring_home/config" \
    XDG_CACHE_HOME="$keyring_home/cache" XDG_RUNTIME_DIR="$keyring_home/run"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# shellcheck disable=SC2016 # expanded by the inner shell
exec dbus-run-session -- bash -c '
set -euo pipefail
# --unlock reads the password on standard input; a fresh home gets a new login keyring with it, unlocked.
printf "%s" "quarvel-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon registers its service on the bus shortly after it forks: wait for it (at most ten seconds).
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
        break
    fi
    sleep 0.1
done
export QUARVEL_TEST_KEYRING=1
exec "$@"
' with-keyring "$@"
