#!/usr/bin/env bash
# test_package.sh BUILD_DIR VERSION "PROGRAM..."
# Makes the .deb from BUILD_DIR with CPack into a scratch folder, unpacks it into a scratch root
# and checks what a user would get: the programs in /usr/bin, a desktop entry that validates and
# whose Exec and Icon resolve inside the package, the icons at their sizes, a control file that
# names the package, carries the project's version and declares the run-time dependencies once
# each, the copyright, changelog and manual pages, the service units and the autostart entry,
# and, where lintian is installed, that lintian finds no error and no warning.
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
# desktop_entry FILE WHAT: fails unless FILE is there and desktop-file-validate has nothing to
# say of it; false only when it is missing, so the checks of its keys still run after a warning.
desktop_entry() {
    local out
    if [ ! -f "$1" ]; then
        fail "${1#"$root"/} is missing"
        return 1
    fi
    if ! out="$(desktop-file-validate "$1" 2>&1)" || [ -n "$out" ]; then
        fail "$2 does not validate cleanly: $out"
    fi
    return 0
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

# No package twice: dpkg-shlibdeps names the libraries the programs load, so a hand-written
# list beside it must not name them again.
dupes="$(printf '%s\n' "${names[@]}" | sort | uniq -d | tr '\n' ' ')"
[ -z "$dupes" ] || fail "Depends names these more than once: $dupes"
synopsis="$(field Description | head -n 1)"
extended="$(field Description | sed -n '2p' | sed 's/^ //')"
[ "$synopsis" != "$extended" ] || fail "the description repeats its synopsis: $synopsis"

# --- the Debian documents: copyright, changelog, manual pages
doc="$root/usr/share/doc/subclock"
if [ ! -f "$doc/copyright" ]; then
    fail "usr/share/doc/subclock/copyright is missing"
else
    head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not in the machine-readable format"
    grep -q '^License: Expat' "$doc/copyright" || fail "the copyright file does not give the MIT (Expat) licence"
fi
if ! changelog="$(gzip -dc "$doc/changelog.gz" 2>/dev/null)"; then
    fail "usr/share/doc/subclock/changelog.gz is missing or not gzip"
elif [[ "$(head -n 1 <<<"$changelog")" != "subclock ($version) "* ]]; then
    fail "the changelog's newest entry is not $version: $(head -n 1 <<<"$changelog")"
fi
for p in "${programs[@]}"; do
    page="$root/usr/share/man/man1/$p.1.gz"
    if ! gzip -dc "$page" 2>/dev/null | grep -q "^\.TH"; then
        fail "no manual page usr/share/man/man1/$p.1.gz"
    fi
done

# --- starting with the machine: the service units run the headless program; the autostart
# entry is a file to copy, not one that starts the window for every user by itself
for unit in usr/lib/systemd/user/subclock.service usr/lib/systemd/system/subclock@.service; do
    if [ ! -f "$root/$unit" ]; then
        fail "$unit is missing"
    elif ! grep -qx 'ExecStart=/usr/bin/subclock --headless' "$root/$unit"; then
        fail "$unit does not run /usr/bin/subclock --headless"
    fi
done
grep -qx 'User=%i' "$root/usr/lib/systemd/system/subclock@.service" 2>/dev/null ||
    fail "the system unit does not run as the user named by its instance"
autostart="$root/usr/share/subclock/autostart/subclock.desktop"
if desktop_entry "$autostart" "the autostart entry"; then
    grep -qx 'Exec=subclock --open-channel' "$autostart" || fail "the autostart entry does not open the channel"
fi
[ ! -e "$root/etc" ] || fail "files under /etc: $(cd "$root" && find etc | head -n 5)"

# --- Debian's own checks, where lintian is installed (scripts/setup installs it)
if command -v lintian >/dev/null; then
    out="$(lintian --fail-on error,warning "$deb" 2>&1)"
    status=$?
    out="$(grep -v 'running with root privileges' <<<"$out" || true)"
    if [ $status -ne 0 ]; then
        fail "lintian: $out"
    else
        echo "lintian: no error, no warning${out:+; its notes:}"
        [ -z "$out" ] || sed 's/^/  /' <<<"$out"
    fi
else
    echo "note: lintian is not installed, its checks are left out"
fi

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
if desktop_entry "$desktop" "desktop entry"; then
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
