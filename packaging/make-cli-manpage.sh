#!/usr/bin/env bash
# Writes quarvel-cli's manual page, gzipped, from the program's own help texts: help2man turns `quarvel-cli --help`
# into the page, and each command's `quarvel-cli <command> --help` becomes a sub-section of COMMANDS.
#
#   bash packaging/make-cli-manpage.sh BUILD/quarvel-cli OUT.1.gz
set -euo pipefail
cli="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The help texts are the same whatever the preferences say; a home of its own keeps the builder's out of it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

# Text for roff's no-fill mode: backslashes escaped, and a line that starts with a dot or an apostrophe guarded.
roff_literal() {
    sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
}

{
    echo "[COMMANDS]"
    "$cli" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | while read -r command; do
        echo ".SS $command"
        echo ".nf"
        "$cli" "$command" --help | roff_literal
        echo ".fi"
    done
    cat "$here/quarvel-cli.h2m"
} >"$work/include.h2m"

help2man --no-info --section=1 --source="Quarvel" \
    --name="command-line tool of Quarvel, the offline vault for recovery phrases" \
    --include="$work/include.h2m" --output="$work/quarvel-cli.1" "$cli"
gzip -9n -c "$work/quarvel-cli.1" >"$out"
