#!/usr/bin/env bash
# Installs what is missing, builds Quarvel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Quarvel is built (build/quarvel), but there is no display to show its window on." >&2
    echo "Start it from a desktop session, or under a virtual display: xvfb-run -a build/quarvel" >&2
    exit 1
fi
exec "${QUARVEL_BUILD_DIR:-build}/quarvel" "$@"
