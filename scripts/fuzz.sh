#!/usr/bin/env bash
# Builds the libFuzzer targets (Clang, AddressSanitizer, UndefinedBehaviorSanitizer) into ./build-fuzz and fuzzes
# each one in turn.
#
#   bash scripts/fuzz.sh [runs]     each target for that many executions (default 10 000 000)
#   QUARVEL_FUZZ_SECONDS=30 bash scripts/fuzz.sh   each target for that many seconds instead (what CI does)
#
# Each target starts from its seed corpus in fuzz/corpus/<name>/ (which also holds the regression cases) and keeps
# what it learns in build-fuzz/corpus/<name>/. A crash or a broken property stops that target, leaves the input in
# build-fuzz/findings/ and makes the script fail; the other targets still run. Turn a finding into a regression
# case by copying it into fuzz/corpus/<name>/ and adding a unit test for the fault.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-10000000}"
seconds="${QUARVEL_FUZZ_SECONDS:-0}"
build_dir="${QUARVEL_FUZZ_BUILD_DIR:-build-fuzz}"
only="${QUARVEL_FUZZ_TARGETS:-}"

compiler=""
for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null; then
        compiler="$candidate"
        break
    fi
done
if [ -z "$compiler" ]; then
    echo "clang++ is missing: bash scripts/install-deps.sh installs it" >&2
    exit 2
fi

# The compiler is chosen once per build folder: naming another one later would throw the whole build away.
compiler_option=(-DCMAKE_CXX_COMPILER="$compiler")
if [ -f "$build_dir/CMakeCache.txt" ]; then
    compiler_option=()
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_option[@]}" -DQUARVEL_FUZZ=ON >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

# Sanitizer findings end the run with a report; LeakSanitizer also checks each input's run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

limits=(-runs="$runs")
if [ "$seconds" != "0" ]; then
    limits=(-max_total_time="$seconds")
fi

mkdir -p "$build_dir/findings"
failed=()
summary=()
for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    if [ -n "$only" ] && [[ " $only " != *" $name "* ]]; then
        continue
    fi
    target="$build_dir/fuzz/fuzz_$name"
    work="$build_dir/corpus/$name"
    mkdir -p "$work"
    log="$build_dir/findings/fuzz_$name.log"
    echo "== fuzz_$name (${limits[*]})"
    start=$(date +%s)
    status=0
    "$target" "${limits[@]}" -timeout=20 -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build_dir/findings/${name}-" "$work" "$corpus" >"$log" 2>&1 || status=$?
    elapsed=$(($(date +%s) - start))
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    line="fuzz_$name: ${execs:-?} executions in ${elapsed} s, corpus $(find "$work" -type f | wc -l) files"
    if [ "$status" -ne 0 ]; then
        line="$line, FAILED (exit $status, see $log)"
        failed+=("$name")
        grep -E 'ERROR|property failed|runtime error|Test unit written' "$log" | head -20 >&2 || true
    fi
    echo "$line"
    summary+=("$line")
done

echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz targets with findings: ${failed[*]}" >&2
    exit 1
fi
