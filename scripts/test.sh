#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Quarvel and runs every test with CTest; then runs the
# whole suite again in a build with AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes every libFuzzer
# target for a bounded time. Widget tests run offscreen; a virtual X display (Xvfb) is started for the tests that
# need a real window.
#
# After the normal tests, the Debian package is built and tested as installed in a clean Debian 12 root
# (scripts/test-package.sh, as root).
#
# For local use, parts can be skipped: QUARVEL_SKIP_PACKAGE=1, QUARVEL_SKIP_SANITIZERS=1 and QUARVEL_SKIP_FUZZ=1.
# QUARVEL_FUZZ_SECONDS sets the time per fuzz target (30 by default). CI runs everything.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=$(date +%s)
timings=()
phase_done() {
    local now
    now=$(date +%s)
    timings+=("$1: $((now - phase_start)) s")
    phase_start=$now
}

bash scripts/install-deps.sh
bash scripts/check-format.sh
phase_done "set-up and format"

bash scripts/build.sh
build_dir="${QUARVEL_BUILD_DIR:-build}"
ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest_cmd[@]}"
else
    "${ctest_cmd[@]}"
fi
phase_done "build and tests"

if [ "${QUARVEL_SKIP_PACKAGE:-0}" != "1" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        SUDO="sudo"
    fi
    $SUDO bash scripts/test-package.sh
    phase_done "package build and installed test"
fi

if [ "${QUARVEL_SKIP_SANITIZERS:-0}" != "1" ]; then
    bash scripts/test-sanitizers.sh
    phase_done "sanitizer build and tests"
fi

if [ "${QUARVEL_SKIP_FUZZ:-0}" != "1" ]; then
    QUARVEL_FUZZ_SECONDS="${QUARVEL_FUZZ_SECONDS:-30}" bash scripts/fuzz.sh
    phase_done "fuzz build and fuzzing"
fi

printf '%s\n' "${timings[@]}"
