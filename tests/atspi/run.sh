#!/usr/bin/env bash
# Runs tests/atspi/flows.py against the app on a virtual display of its own (Xvfb, no compositing manager) with a
# private session bus, on which the accessibility bus is started. Exits 77 (skipped) when a piece is missing.
#
#   bash tests/atspi/run.sh build/quarvel
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 PATH/TO/quarvel [--dump]" >&2
    exit 2
fi
for tool in dbus-run-session xvfb-run /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
        exit 77
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "$0: pyatspi is missing (bash scripts/install-deps.sh installs python3-pyatspi)" >&2
    exit 77
fi
script_dir="$(cd "$(dirname "$0")" && pwd)"
# The services the buses start (the accessibility registry, a keyring asked for by the app) keep their files in a
# home of their own, not the caller's; the app is given another one by the script.
bus_home="$(mktemp -d "${TMPDIR:-/tmp}/quarvel-atspi-bus.XXXXXX")"
trap 'rm -rf "$bus_home"' EXIT
mkdir -m 700 "$bus_home/run"
export HOME="$bus_home" XDG_DATA_HOME="$bus_home/data" XDG_CONFIG_HOME="$bus_home/config" \
    XDG_CACHE_HOME="$bus_home/cache" XDG_RUNTIME_DIR="$bus_home/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS GNOME_KEYRING_CONTROL
# The session bus starts the accessibility bus (org.a11y.Bus) and its registry when they are first asked for.
# pyatspi aborts its process when it finds no accessibility bus: a probe of its own tells that apart (skipped) from a
# failing flow.
# shellcheck disable=SC2016 # expanded by the inner shell
dbus-run-session -- xvfb-run -a -s "-screen 0 1300x860x24 -nolisten tcp" bash -c '
if ! /usr/bin/python3 -c "import pyatspi; pyatspi.Registry.getDesktop(0).childCount" >/dev/null 2>&1; then
    echo "no accessibility bus could be started (at-spi2-core)" >&2
    exit 77
fi
exec /usr/bin/python3 "$0" "$@"' "$script_dir/flows.py" "$@" 2> >(grep -v -e 'Failed to set fd limit' \
    -e 'Activating service' -e 'Successfully activated' -e 'SpiRegistry daemon' -e 'XDG_RUNTIME_DIR not set' >&2)
