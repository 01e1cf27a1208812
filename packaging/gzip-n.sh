#!/usr/bin/env bash
# gzip -9n IN > OUT: no name and no time stamp in the header, so the package's bytes do not depend on when it was built.
set -euo pipefail
gzip -9n -c "$1" >"$2"
