#!/usr/bin/env bash
# Builds the Debian package quarvel_<version>_<arch>.deb into ./build-package (or $QUARVEL_PACKAGE_BUILD_DIR) and
# checks it with lintian. The build folder is the package's own: it is configured with Debian's hardening flags
# (dpkg-buildflags, with immediate binding) and builds only the two programs and their manual pages.
#
#   bash scripts/package.sh          prints the package's path on its last line
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir="${QUARVEL_PACKAGE_BUILD_DIR:-build-package}"

export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
flags() { dpkg-buildflags --get "$1"; }
# -ffile-prefix-map keeps the build's folder out of the programs' debugging paths.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_PACKAGE=ON \
    -DQUARVEL_BUILD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" >/dev/null
cmake --build "$build_dir" --parallel "${QUARVEL_JOBS:-$(nproc)}" --target quarvel quarvel-cli quarvel_package_docs

# CPack installs into a folder of its own under the build folder, so an earlier package never leaks into this one.
(cd "$build_dir" && cpack -G DEB >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
package="$build_dir/quarvel_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$package" ]; then
    echo "package.sh: CPack made no $package" >&2
    exit 1
fi

# An error or a warning fails the build; the informational notes left are explained in the README.
lintian --fail-on error,warning "$package"
echo "$package"
