#!/usr/bin/env bash
# Fails when a tracked C++ file differs from .clang-format; with --fix, formats them in place instead
# (`cmake --build build --target format` does the same).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -eq 0 ] && exit 0
if [ "${1:-}" = "--fix" ]; then
    exec clang-format -i "${files[@]}"
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
    grep -E '^[^ ].*: (warning|error):' "$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    echo "Format them with: bash scripts/check-format.sh --fix" >&2
    exit 1
fi
