#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Quarvel and runs every test with CTest.
# Widget tests run offscreen; a virtual X display (Xvfb) is started for the tests that need a real window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
build_dir="${QUARVEL_BUILD_DIR:-build}"
ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
