#!/usr/bin/env bash
# Builds Quarvel with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan (or $QUARVEL_ASAN_BUILD_DIR)
# and runs every CTest program there. The first sanitizer finding fails its test: UndefinedBehaviorSanitizer does
# not recover, and LeakSanitizer reports at exit. Only Qt's own leaks are suppressed (scripts/lsan-suppressions.txt).
#
# The build is -O1 with line tables only and without the benchmarks: findings keep their file and line, and a clean
# build stays short enough for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUARVEL_ASAN_BUILD_DIR:-build-asan}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DQUARVEL_SANITIZE=ON -DQUARVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest_cmd[@]}"
else
    "${ctest_cmd[@]}"
fi
