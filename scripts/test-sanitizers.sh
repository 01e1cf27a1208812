#!/usr/bin/env bash
# Builds Quarvel with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan (or $QUARVEL_ASAN_BUILD_DIR)
# and runs every CTest program there. UndefinedBehaviorSanitizer does not recover, AddressSanitizer stops at its first
# finding and LeakSanitizer checks every process at exit. Only leaks inside Qt and the system libraries below it are
# suppressed (scripts/lsan-suppressions.txt).
#
# The build is -O1 with line tables only and without the benchmarks: findings keep their file and line, and a clean
# build stays short enough for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build_dir="${QUARVEL_ASAN_BUILD_DIR:-build-asan}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DQUARVEL_SANITIZE=ON -DQUARVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

# Every process of the run writes its AddressSanitizer and LeakSanitizer reports to a file of its own here instead of
# standard error: the tests start quarvel-cli and other helpers whose standard error they capture or compare, and a
# report that only went there could be swallowed by a test that expected that child to fail anyway. The folder is
# checked below. (g++'s separate UndefinedBehaviorSanitizer runtime ignores log_path and reports on standard error;
# its findings are caught by the exit code below, which every test that starts a child checks.)
reports="$root/$build_dir/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"

# The options go through the environment, so every child a test starts (QProcess passes the environment on) runs
# with them too. Options already set by the caller come last and win.
# exitcode=86: a finding in a child is not mistaken for the tool's own exit codes 1 and 2.
common="halt_on_error=1:exitcode=86:log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS="$common:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="$common:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)")
status=0
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest_cmd[@]}" || status=$?
else
    "${ctest_cmd[@]}" || status=$?
fi

if [ -n "$(ls -A "$reports")" ]; then
    echo "sanitizer reports (in $reports):" >&2
    for report in "$reports"/*; do
        echo "== $(basename "$report")" >&2
        cat "$report" >&2
    done
    status=1
fi
exit "$status"
