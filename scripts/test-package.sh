#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and tests it as installed, in a clean Debian 12 root of its own:
#   - the package's desktop entry and AppStream metainfo pass their validators;
#   - in the root, with the package's dependencies installed by apt, `dpkg -i` installs it, `quarvel-cli --help`
#     answers, a phrase encrypted by `quarvel-cli encrypt` into a temporary folder comes back from `quarvel-cli
#     decrypt`, and `quarvel` runs offscreen until its first frame is painted;
#   - `dpkg --purge` leaves the root with exactly the files it had before the package came.
# Needs root (debootstrap, chroot, mount). The clean root is made once by debootstrap (minbase) from the system's own
# Debian mirror and kept as build-package/clean-root.tar; the packages apt downloads into it are kept in
# build-package/apt-cache/. Delete them to start afresh. QUARVEL_DEBIAN_MIRROR names another mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "test-package.sh needs root (debootstrap, chroot and mount): sudo bash scripts/test-package.sh" >&2
    exit 2
fi
build_dir="${QUARVEL_PACKAGE_BUILD_DIR:-build-package}"
export QUARVEL_PACKAGE_BUILD_DIR="$build_dir"
start=$(date +%s)
step() { echo "== [$(($(date +%s) - start)) s] $*"; }

step "building the package"
package="$(bash scripts/package.sh | tail -n 1)"
package_abs="$(realpath "$package")"
step "package: $package"
echo "Depends: $(dpkg-deb -f "$package" Depends)"

work="$(mktemp -d "$PWD/$build_dir/installed-test.XXXXXX")"
root="$work/root"
mounts=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" 2>/dev/null || true
    done
    # Never delete through a mount that is still there (the caches are bound into the root).
    if findmnt -rn -o TARGET | grep -qF "$work"; then
        echo "test-package.sh: $work still has mounts; left in place" >&2
        return
    fi
    rm -rf "$work"
}
trap cleanup EXIT
bind() {
    mkdir -p "$1" "$2"
    mount --bind "$1" "$2"
    mounts+=("$2")
}

step "checking the desktop entry and the metainfo"
dpkg-deb -x "$package" "$work/contents"
desktop-file-validate "$work"/contents/usr/share/applications/*.desktop
echo "desktop-file-validate: no error, no warning"
appstreamcli validate --no-net --pedantic "$work"/contents/usr/share/metainfo/*.metainfo.xml
# The newest release the metainfo announces is the package's version.
version="$(dpkg-deb -f "$package" Version)"
grep -q "<release version=\"$version\"" "$work"/contents/usr/share/metainfo/*.metainfo.xml ||
    { echo "the metainfo's releases do not name version $version" >&2; exit 1; }

# The mirror apt already uses here: a one-line "deb URI bookworm ..." entry or a deb822 stanza with that suite.
debian_mirror() {
    if [ -n "${QUARVEL_DEBIAN_MIRROR:-}" ]; then
        echo "$QUARVEL_DEBIAN_MIRROR"
        return
    fi
    local found
    found="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+bookworm[[:space:]].*/\2/p' |
        head -n 1)"
    if [ -z "$found" ]; then
        found="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk 'BEGIN { RS = "" }
            /(^|\n)Suites:([^\n]*[[:space:]])?bookworm([[:space:]]|\n|$)/ {
                if (match($0, /(^|\n)URIs:[[:space:]]*[^[:space:]]+/)) {
                    uri = substr($0, RSTART, RLENGTH); sub(/^\n?URIs:[[:space:]]*/, "", uri); print uri; exit
                }
            }')"
    fi
    if [ -z "$found" ]; then
        echo "$0: no bookworm mirror found in apt's sources; name one in QUARVEL_DEBIAN_MIRROR" >&2
        return 1
    fi
    echo "$found"
}

cache="$build_dir/clean-root.tar"
mkdir -p "$root"
if [ -f "$cache" ]; then
    step "unpacking the clean Debian 12 root from $cache"
    tar -xpf "$cache" --numeric-owner -C "$root"
else
    mirror="$(debian_mirror)"
    step "making a clean Debian 12 root with debootstrap from $mirror (once; kept in $cache)"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
    # Packages installed into the root never start services.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    chroot "$root" apt-get clean
    tar -cpf "$cache.part" --numeric-owner -C "$root" .
    mv "$cache.part" "$cache"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mounts+=("$root/proc")
mkdir -p "$build_dir/apt-cache/archives/partial" "$build_dir/apt-cache/lists/partial"
bind "$PWD/$build_dir/apt-cache/archives" "$root/var/cache/apt/archives"
bind "$PWD/$build_dir/apt-cache/lists" "$root/var/lib/apt/lists"

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
apt_options=(-o APT::Install-Recommends=false -o APT::Sandbox::User=root -o Dpkg::Use-Pty=false -qq)

step "installing the package's dependencies with apt"
in_root apt-get "${apt_options[@]}" update
in_root apt-get "${apt_options[@]}" -y satisfy "$(dpkg-deb -f "$package" Depends)" >"$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log" >&2; exit 1; }

# Every file and folder of the root but the virtual, temporary and cache ones, which the package never owns.
file_list() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run -o -path ./tmp \
        -o -path ./var/tmp -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt/lists \) -prune \
        -o -print | LC_ALL=C sort)
}
file_list >"$work/before.txt"

step "installing $(basename "$package") with dpkg"
cp "$package_abs" "$root/tmp/quarvel.deb"
in_root dpkg -i /tmp/quarvel.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
in_root dpkg -L quarvel | LC_ALL=C sort >"$work/owned.txt"
for path in /usr/bin/quarvel /usr/bin/quarvel-cli /usr/share/man/man1/quarvel-cli.1.gz \
    /usr/share/doc/quarvel/copyright /usr/share/icons/hicolor/scalable/apps/app.quarvel.quarvel.svg; do
    grep -qx "$path" "$work/owned.txt" || { echo "the package does not hold $path" >&2; exit 1; }
done
for size in 16 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x$size/apps/app.quarvel.quarvel.png"
    # Width and height from the PNG's header: each icon is in the folder of its own size.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || { echo "$png is ${width}x$height" >&2; exit 1; }
done

step "running quarvel-cli --help"
in_root mkdir -p -m 700 /tmp/home /tmp/runtime /tmp/round-trip
in_root quarvel-cli --help >"$work/help.txt"
grep -q '^Usage: quarvel-cli <command>' "$work/help.txt" || { cat "$work/help.txt" >&2; exit 1; }

step "encrypting and decrypting a phrase with quarvel-cli"
phrase="legal winner thank year wave sausage worth useful legal winner thank yellow"
password="installed package test"
printf '%s\n%s\n' "$phrase" "$password" |
    in_root quarvel-cli encrypt --label "installed" --out /tmp/round-trip/packet.json
decrypted="$(printf '%s\n' "$password" | in_root quarvel-cli decrypt /tmp/round-trip/packet.json)"
[ "$decrypted" = "$phrase" ] || { echo "quarvel-cli decrypt gave back another phrase" >&2; exit 1; }

step "starting quarvel offscreen until its first frame"
frame="$(in_root env QT_QPA_PLATFORM=offscreen QUARVEL_EXIT_AFTER_FIRST_FRAME=1 timeout 60 quarvel)"
[ "$frame" = "quarvel: first frame painted" ] || { echo "quarvel ended without its first frame: $frame" >&2; exit 1; }

step "removing the package"
in_root dpkg --purge quarvel >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
file_list >"$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt"; then
    echo "removing the package left the root changed (above)" >&2
    exit 1
fi
step "installed-package test passed: $(wc -l <"$work/owned.txt") paths installed and removed"
