#!/usr/bin/env bash
# test_package.sh BUILD_DIR VERSION "PROGRAM..."
# Makes the .deb from BUILD_DIR with CPack into a scratch folder, unpacks it into a scratch root
# and checks what a user would get: the programs in /usr/bin, a desktop entry that validates and
# whose Exec and Icon resolve inside the package, the icons at their sizes, and a control file
# that names the package, carries the project's version and declares the run-time dependencies.
# Exits 77 (skipped) when the Debian packaging tools are not installed.
set -uo pipefail

build="${1:?build folder}"
version="${2:?version}"
read -r -a programs <<<"${3:?programs}"

for tool in cpack dpkg-deb desktop-file-validate readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/subclock-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! (cd "$scratch" && cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack could not make the package"
    exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    cat "$scratch/cpack.log"
    echo "FAIL: expected one .deb, found ${#debs[@]}"
    exit 1
fi
deb="${debs[0]}"
echo "package: $(basename "$deb")"

root="$scratch/root"
mkdir -p "$root"
if ! dpkg-deb -x "$deb" "$root"; then
    echo "FAIL: dpkg-deb cannot unpack $deb"
    exit 1
fi
field() { dpkg-deb -f "$deb" "$1"; }

# --- control file
[ "$(field Package)" = subclock ] || fail "Package is '$(field Package)', not subclock"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
arch="$(dpkg --print-architecture 2>/dev/null || true)"
[ -z "$arch" ] || [ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
case "$(basename "$deb")" in
    subclock_"$version"_*.deb) ;;
    *) fail "file name $(basename "$deb") does not carry the version $version" ;;
esac
depends="$(field Depends)"
echo "Depends: $depends"
# One entry per dependency, without version constraints; a t64 rename counts as the same library.
mapfile -t names < <(tr ',|' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e 's/:any$//' | grep -v '^$')
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6 fonts-noto-cjk fonts-wine fonts-arphic-uming fonts-arphic-ukai; do
    found=0
    for n in "${names[@]}"; do
        if [ "$n" = "$needed" ] || [ "$n" = "${needed}t64" ]; then
            found=1
        fi
    done
    [ $found = 1 ] || fail "Depends does not name $needed"
done

# --- programs
for p in "${programs[@]}"; do
    f="$root/usr/bin/$p"
    if [ ! -f "$f" ] || [ ! -x "$f" ]; then
        fail "usr/bin/$p is missing or not executable"
        continue
    fi
    # An installed program must not look for libraries in the build tree.
    if readelf -d "$f" 2>/dev/null | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
        fail "usr/bin/$p keeps a run path into the build folder"
    fi
done
for f in "$root"/usr/bin/*; do
    n="$(basename "$f")"
    [[ " ${programs[*]} " == *" $n "* ]] || fail "usr/bin/$n is not one of the programs (${programs[*]})"
done
# Nothing may land outside /usr (no /usr/local, no build-tree paths).
stray="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$stray" ] || fail "files outside /usr: $stray"
[ ! -e "$root/usr/local" ] || fail "files under /usr/local"

# --- desktop entry
desktop="$root/usr/share/applications/subclock.desktop"
if [ ! -f "$desktop" ]; then
    fail "usr/share/applications/subclock.desktop is missing"
else
    if ! out="$(desktop-file-validate "$desktop" 2>&1)" || [ -n "$out" ]; then
        fail "desktop entry does not validate cleanly: $out"
    fi
    key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
    exec_line="$(key Exec)"
    exec_program="${exec_line%% *}"
    [ -x "$root/usr/bin/$exec_program" ] || fail "Exec=$exec_line does not start a program of the package"
    [ "$(key Type)" = Application ] || fail "Type is not Application"
    [ -n "$(key Name)" ] || fail "no English Name"
    [ -n "$(key 'Name\[zh_CN\]')" ] || fail "no Chinese Name[zh_CN]"
    categories=";$(key Categories)"
    [[ "$categories" == *";Utility;"* || "$categories" == *";AudioVideo;"* ]] ||
        fail "Categories '$(key Categories)' has neither Utility nor AudioVideo"
    icon="$(key Icon)"
    [ -n "$icon" ] || fail "no Icon"
fi

# --- icons: each hicolor size a PNG of exactly that size, and the scalable SVG
png_size() { # prints "WIDTH HEIGHT" from the IHDR chunk, or nothing for a file that is not a PNG
    local sig
    sig="$(od -An -tx1 -N8 "$1" | tr -d ' \n')"
    [ "$sig" = 89504e470d0a1a0a ] || return 0
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
for size in 16 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/${icon:-subclock}.png"
    if [ ! -f "$png" ]; then
        fail "icon ${size}x${size} is missing"
    elif [ "$(png_size "$png")" != "$size $size" ]; then
        fail "icon ${size}x${size} is not a ${size}x${size} PNG (got '$(png_size "$png")')"
    fi
done
svg="$root/usr/share/icons/hicolor/scalable/apps/${icon:-subclock}.svg"
if [ ! -f "$svg" ] || ! grep -q '<svg' "$svg"; then
    fail "scalable icon is missing or not an SVG"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed; package contents:"
    dpkg-deb -c "$deb"
    exit 1
fi
echo "package checks passed"
