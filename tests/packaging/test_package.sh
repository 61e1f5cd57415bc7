#!/usr/bin/env bash
# test_package.sh SOURCE_DIR VERSION "PROGRAM..."
# Makes the source and binary packages of SOURCE_DIR with dpkg-buildpackage (packaging/build-debs)
# in a scratch folder and checks what a packager and a user would get: the split into subclock
# and subclock-tools and the -dbgsym packages, the control fields (the Qt libraries from the
# binaries, the fonts only recommended), the files of each package, the copyright, changelogs
# and manual pages, the desktop entry, icons and AppStream file under the program's id, the
# units and the maintainer scripts debhelper wrote; then lintian --pedantic, hardening-check,
# blhc, appstreamcli, desktop-file-validate and systemd-analyze (security and verify).
# As root, where overlay mounts work, it also installs the packages into a throw-away overlay
# of this machine's root in a private mount, PID and network namespace (nothing of the machine
# changes, no service of it starts), enables the system unit, runs its ExecStart as systemd
# would (its user, its environment) against a virtual wall clock on loopback, and removes and
# purges the packages again.
# Exits 77 (skipped) when the Debian packaging tools are not installed.
set -uo pipefail

src="${1:?source folder}"
version="${2:?version}"
read -r -a programs <<<"${3:?programs}"
tools_programs=(subclock-wallclock subclock-module-sim)
app_id=io.github.subclock.Subclock

for tool in dpkg-buildpackage dh dpkg-deb lintian blhc hardening-check appstreamcli desktop-file-validate \
    systemd-analyze; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/setup installs it)"
        exit 77
    fi
done
if ! (cd "$src" && dpkg-checkbuilddeps) 2>/dev/null; then
    echo "SKIP: the build dependencies of debian/control are not all installed (scripts/setup)"
    exit 77
fi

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

out="$scratch/out"
if ! SUBCLOCK_JOBS="${SUBCLOCK_JOBS:-4}" "$src/packaging/build-debs" "$out" >"$scratch/debs" 2>"$scratch/build-debs.err"; then
    cat "$scratch/build-debs.err"
    echo "FAIL: dpkg-buildpackage could not make the packages"
    exit 1
fi
arch="$(dpkg --print-architecture)"
debian_version="$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)"
deb() { echo "$out/${1}_${debian_version}_$arch.deb"; }

# --- the source package: the upstream tarball, the debian/ part and the .dsc naming both
[[ "$debian_version" == "$version"-* ]] || fail "debian/changelog's version $debian_version is not $version-REVISION"
for f in "subclock_$version.orig.tar.xz" "subclock_$debian_version.debian.tar.xz" "subclock_$debian_version.dsc"; do
    [ -f "$out/$f" ] || fail "the source package lacks $f"
done
if tar -tJf "$out/subclock_$version.orig.tar.xz" 2>/dev/null | grep -q "^subclock-$version/debian/"; then
    fail "the upstream tarball holds debian/"
fi

# --- the binary packages: what each is for, its fields and its files
for p in subclock subclock-tools subclock-dbgsym subclock-tools-dbgsym; do
    [ -f "$(deb "$p")" ] || fail "no package $p: $(ls "$out")"
done
echo "packages: $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
root="$scratch/root"
mkdir -p "$root"
for p in subclock subclock-tools; do
    dpkg-deb -x "$(deb "$p")" "$root" || fail "dpkg-deb cannot unpack $p"
done
field() { dpkg-deb -f "$(deb "$1")" "$2" 2>/dev/null; }
names() { tr ',|' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e 's/:any$//' | grep -v '^$'; }
has() { # has PACKAGE-LIST NAME: whether the list names NAME (a t64 rename counts as the same)
    grep -qx -e "$2" -e "${2}t64" <<<"$1"
}
for p in subclock subclock-tools; do
    [ "$(field "$p" Package)" = "$p" ] || fail "$p: Package is '$(field "$p" Package)'"
    [ "$(field "$p" Version)" = "$debian_version" ] || fail "$p: Version is '$(field "$p" Version)', not $debian_version"
    [ "$(field "$p" Architecture)" = "$arch" ] || fail "$p: Architecture is '$(field "$p" Architecture)', not $arch"
    [ -n "$(field "$p" Maintainer)" ] || fail "$p: no Maintainer"
    synopsis="$(field "$p" Description | head -n 1)"
    extended="$(field "$p" Description | sed -n '2p' | sed 's/^ //')"
    [ -n "$extended" ] && [ "$synopsis" != "$extended" ] || fail "$p: the description has no text of its own below the synopsis"
    dupes="$(field "$p" Depends | names | sort | uniq -d | tr '\n' ' ')"
    [ -z "$dupes" ] || fail "$p: Depends names these more than once: $dupes"
done
app_depends="$(field subclock Depends | names)"
app_recommends="$(field subclock Recommends | names)"
tools_depends="$(field subclock-tools Depends | names)"
echo "subclock Depends: $(field subclock Depends)"
echo "subclock Recommends: $(field subclock Recommends)"
echo "subclock-tools Depends: $(field subclock-tools Depends)"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6; do
    has "$app_depends" "$lib" || fail "subclock: Depends does not name $lib"
done
# The fonts and Qt's Chinese texts serve only the window: a headless rack PC does without them.
for font in fonts-noto-cjk fonts-wine fonts-arphic-uming fonts-arphic-ukai qt6-translations-l10n; do
    has "$app_recommends" "$font" || fail "subclock: Recommends does not name $font"
    ! has "$app_depends" "$font" || fail "subclock: $font is a hard dependency"
    ! has "$tools_depends" "$font" || fail "subclock-tools: depends on $font"
done
# The stand-ins run without a window or a serial port.
for lib in libqt6gui6 libqt6widgets6 libqt6serialport6; do
    ! has "$tools_depends" "$lib" || fail "subclock-tools: depends on $lib, which the tools do not load"
done
contents() { dpkg-deb --fsys-tarfile "$(deb "$1")" | tar -t | sed 's,^\./,/,'; }
app_files="$(contents subclock)"
tools_files="$(contents subclock-tools)"
grep -qx /usr/bin/subclock <<<"$app_files" || fail "subclock: no /usr/bin/subclock"
for t in "${tools_programs[@]}"; do
    grep -qx "/usr/bin/$t" <<<"$tools_files" || fail "subclock-tools: no /usr/bin/$t"
    ! grep -qx "/usr/bin/$t" <<<"$app_files" || fail "subclock: ships the tool $t"
done
for p in "${programs[@]}"; do
    f="$root/usr/bin/$p"
    [ -x "$f" ] || fail "/usr/bin/$p is missing or not executable"
    ! readelf -d "$f" 2>/dev/null | grep -E 'RPATH|RUNPATH' | grep -qF "$src" || fail "/usr/bin/$p keeps a run path into the sources"
    # stripped, its symbols in the -dbgsym package of its own package
    readelf -S "$f" | grep -q '\.debug_info' && fail "/usr/bin/$p is not stripped"
    id="$(readelf -n "$f" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
    owner=subclock
    [[ " ${tools_programs[*]} " == *" $p "* ]] && owner=subclock-tools
    contents "$owner-dbgsym" | grep -qx "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ||
        fail "$owner-dbgsym lacks the symbols of /usr/bin/$p (build id $id)"
done
for f in "$root"/usr/bin/*; do
    [[ " ${programs[*]} " == *" $(basename "$f") "* ]] || fail "/usr/bin/$(basename "$f") is not one of the programs"
done
stray="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr ! -name lib)"
[ -z "$stray" ] || fail "files outside /usr and /lib: $stray"
[ ! -e "$root/usr/local" ] || fail "files under /usr/local"
[ ! -e "$root/etc" ] || fail "files under /etc: $(cd "$root" && find etc | head -n 5)"

# --- the Debian documents: copyright, changelogs, manual pages
for p in subclock subclock-tools; do
    doc="$root/usr/share/doc/$p"
    head -n 1 "$doc/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$p: no copyright file in the machine-readable format"
    grep -q '^License: Expat' "$doc/copyright" 2>/dev/null || fail "$p: the copyright file does not give the MIT (Expat) licence"
    [[ "$(gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1)" == "subclock ($debian_version) "* ]] ||
        fail "$p: changelog.Debian.gz is missing or its newest entry is not $debian_version"
    gzip -dc "$doc/changelog.gz" 2>/dev/null | grep -q "^## $version " || fail "$p: changelog.gz (CHANGELOG.md) lacks $version"
done
for p in "${programs[@]}"; do
    gzip -dc "$root/usr/share/man/man1/$p.1.gz" 2>/dev/null | grep -q '^\.TH' || fail "no manual page /usr/share/man/man1/$p.1.gz"
done

# --- desktop: the entry, icons and AppStream file under the program's id
desktop="$root/usr/share/applications/$app_id.desktop"
if desktop_entry "$desktop" "the desktop entry"; then
    key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
    exec_program="$(key Exec)"
    [ -x "$root/usr/bin/${exec_program%% *}" ] || fail "Exec=$(key Exec) does not start a program of the package"
    [ "$(key Type)" = Application ] || fail "Type is not Application"
    [ -n "$(key 'Name\[zh_CN\]')" ] || fail "no Chinese Name[zh_CN]"
    [[ ";$(key Categories)" == *";Utility;"* ]] || fail "Categories '$(key Categories)' lacks Utility"
    [ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)', not the id $app_id"
fi
autostart="$root/usr/share/subclock/autostart/subclock.desktop"
if desktop_entry "$autostart" "the autostart entry"; then
    grep -qx 'Exec=subclock --open-channel' "$autostart" || fail "the autostart entry does not open the channel"
    grep -qx "Icon=$app_id" "$autostart" || fail "the autostart entry's icon is not $app_id"
fi
png_size() { # "WIDTH HEIGHT" from the IHDR chunk, or nothing for a file that is not a PNG
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
for size in 16 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ "$(png_size "$png" 2>/dev/null)" = "$size $size" ] || fail "icon ${size}x${size} is missing or not a ${size}x${size} PNG"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" 2>/dev/null || fail "the scalable icon is missing or not an SVG"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
if [ ! -f "$metainfo" ]; then
    fail "no AppStream file $app_id.metainfo.xml"
else
    grep -q "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the AppStream file does not launch $app_id.desktop"
    as_out="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || fail "appstreamcli validate: $as_out"
fi

# --- starting with the machine: the units, the system user, and what debhelper made of them
system_unit="$root/lib/systemd/system/subclock.service"
user_unit="$root/usr/lib/systemd/user/subclock.service"
for unit in "$system_unit" "$user_unit"; do
    grep -qx 'ExecStart=/usr/bin/subclock --headless' "$unit" 2>/dev/null || fail "${unit#"$root"} does not run /usr/bin/subclock --headless"
done
grep -v '^#' "$user_unit" | grep -q 'network-online' && fail "the user unit names network-online.target, which a user session does not have"
grep -qx 'User=subclock' "$system_unit" || fail "the system unit does not run as the user subclock"
sysusers="$root/usr/lib/sysusers.d/subclock.conf"
grep -Eq '^u subclock .* /var/lib/subclock ' "$sysusers" 2>/dev/null || fail "no sysusers entry for the user subclock with its home /var/lib/subclock"
ctl="$scratch/control"
dpkg-deb -e "$(deb subclock)" "$ctl"
grep -q 'systemd-sysusers.* subclock.conf' "$ctl/postinst" 2>/dev/null || fail "postinst does not make the user with systemd-sysusers"
# debhelper's enabling snippet (system or --user) enables a unit on a new installation
grep -q "was-enabled defaults to true" "$ctl/postinst" && fail "postinst enables a unit on a new installation"
grep -q "was-enabled 'subclock.service'" "$ctl/postinst" || fail "postinst does not keep the administrator's choice (was-enabled)"
grep -q "deb-systemd-invoke stop 'subclock.service'" "$ctl/prerm" 2>/dev/null || fail "prerm does not stop the unit on removal"
grep -q "deb-systemd-helper purge 'subclock.service'" "$ctl/postrm" 2>/dev/null || fail "postrm does not disable the unit on purge"
grep -q "deb-systemd-helper --user purge 'subclock.service'" "$ctl/postrm" || fail "postrm does not forget the user unit on purge"
security="$(systemd-analyze security --offline=true "$system_unit" 2>&1 | tail -n 1)"
exposure="$(sed -n 's/.*exposure level for subclock.service: \([0-9.]*\).*/\1/p' <<<"$security")"
echo "systemd-analyze security: $security"
if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }'; then
    fail "the system unit's exposure is '${exposure:-?}', more than 2.5: $security"
fi

# --- Debian's own checks: lintian on the .changes (every package and the source), the
# hardening of each program, blhc on the build log
changes="$out/subclock_${debian_version}_$arch.changes"
lint="$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" 2>&1)"
status=$?
lint="$(grep -v 'running with root privileges' <<<"$lint" || true)"
if [ $status -ne 0 ] || [ -n "$lint" ]; then
    fail "lintian --pedantic: $lint"
else
    echo "lintian --pedantic: nothing to say"
fi
# Debian 12's C start files carry no CET note, so no program linked there shows IBT/SHSTK
# (a one-line C program neither): that one item is left to a newer toolchain.
for p in "${programs[@]}"; do
    hc="$(hardening-check --nocfprotection "$root/usr/bin/$p" 2>&1)" || fail "hardening-check /usr/bin/$p: $hc"
done
grep -q -- '-fcf-protection' "$out/build.log" || fail "the build did not ask for control-flow protection"
bl="$(blhc "$out/build.log" 2>&1)" || fail "blhc: $(head -n 5 <<<"$bl")"
echo "hardening-check, blhc: clean"

# --- installed into a throw-away overlay of this machine, as root
overlay_test() {
    local upper="$scratch/upper" work="$scratch/work" merged="$scratch/merged"
    mkdir -p "$upper" "$work" "$merged"
    cat >"$scratch/inside.sh" <<'INSIDE'
set -uo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd /
ip link set lo up
debs=(/tmp/subclock-test/debs/subclock_*.deb /tmp/subclock-test/debs/subclock-tools_*.deb)
wants=/etc/systemd/system/multi-user.target.wants/subclock.service
# the files (not folders, which the overlay copies up as it goes) written since the start
snapshot() { (cd /tmp/subclock-test/upper && find . -path ./tmp -prune -o ! -type d -print | sort); }

if ! dpkg -i "${debs[@]}" >/tmp/subclock-test/dpkg.log 2>&1; then
    cat /tmp/subclock-test/dpkg.log
    fail "dpkg -i failed"
    exit 1
fi
entry="$(getent passwd subclock)" || fail "installing did not make the user subclock"
[ "$(cut -d: -f6 <<<"$entry")" = /var/lib/subclock ] || fail "the user's home is not /var/lib/subclock: $entry"
[ "$(cut -d: -f3 <<<"$entry")" -lt 1000 ] || fail "subclock is not a system user: $entry"
[ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "installing enabled the system unit"
[ -z "$(find /etc/systemd/user -name subclock.service 2>/dev/null)" ] || fail "installing enabled the user unit"
verify="$(systemd-analyze verify /lib/systemd/system/subclock.service 2>&1)" || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify has something to say: $verify"
systemctl enable subclock.service >/dev/null 2>&1 || fail "systemctl enable subclock.service failed"
[ -L "$wants" ] || fail "systemctl enable made no link $wants"

# The unit's ExecStart as systemd runs it: its user and groups, no capability, no new
# privileges, the user's environment, the state folder made for it (StateDirectory=).
unit=/lib/systemd/system/subclock.service
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
user="$(sed -n 's/^User=//p' "$unit")"
home="$(getent passwd "$user" | cut -d: -f6)"
state="/var/lib/$(sed -n 's/^StateDirectory=//p' "$unit")"
install -d -o "$user" -g "$user" -m "$(sed -n 's/^StateDirectoryMode=//p' "$unit")" "$state"
as_service=(setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs --bounding-set=-all --inh-caps=-all
    env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/usr/sbin/nologin LANG=C.UTF-8
    PATH=/usr/local/bin:/usr/bin:/bin STATE_DIRECTORY="$state")
as_service() { "${as_service[@]}" "$@"; }
# the operator's set-up, as the window leaves it after the channel was opened once
as_service mkdir -p "$home/.config/subclock" "$home/.local/share/subclock"
printf '[qvr2024]\nqvrzs=1\nqvrkb1=08:00:00\nqvrsc1=01:00:00\nqvrjs1=9:00:00\n' |
    as_service tee "$home/.local/share/subclock/config.ini" >/dev/null
printf '[String]\nqvrszwj=%s\nmbip=127.0.0.1\nmbdkh=5700\nRJ45xylx=UDP_Server\nlastchannel=network\n' \
    "$home/.local/share/subclock/config.ini" | as_service tee "$home/.config/subclock/QVR2024.ini" >/dev/null
snapshot >/tmp/subclock-test/before-run
subclock-wallclock --raw --quiet --bind 127.0.0.1 --port 5700 >/tmp/subclock-test/frames 2>&1 &
clock=$!
# shellcheck disable=SC2086 # ExecStart is split into words as systemd does
"${as_service[@]}" $exec_start >/tmp/subclock-test/service.err 2>&1 &
service=$!
deadline=$((SECONDS + 60))
until [ "$(grep -c . /tmp/subclock-test/frames)" -ge 3 ] || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
[ "$(grep -c . /tmp/subclock-test/frames)" -ge 3 ] || fail "the service sent no frames: $(tail -n 5 /tmp/subclock-test/service.err)"
kill -TERM "$service"
code=0
wait "$service" || code=$?
[ $code -eq 0 ] || fail "the service ended with $code on SIGTERM"
kill "$clock" 2>/dev/null
wait "$clock" 2>/dev/null
log="$home/.local/state/subclock/subclock.log"
grep -q "start: subclock .* (headless); settings $home/.config/subclock/QVR2024.ini; data file $home/.local/share/subclock/config.ini; 1 slots" "$log" 2>/dev/null ||
    fail "the service's log lacks its start line: $(head -n 3 "$log" 2>&1)"
grep -q "stop requested: SIGTERM" "$log" 2>/dev/null || fail "the service's log lacks its stop"
# ProtectSystem=strict leaves it the state folder alone: it wrote nothing anywhere else.
wrote="$(comm -13 /tmp/subclock-test/before-run <(snapshot) | grep -v "^\.$state\(/\|$\)" || true)"
[ -z "$wrote" ] || fail "the service wrote outside $state: $wrote"

# Removal: the programs and units go, the enabled link points nowhere; purge: the link, the
# state folder and debhelper's records go; the user stays (Debian keeps the users it made).
dpkg -r subclock-tools subclock >/tmp/subclock-test/dpkg.log 2>&1 || { cat /tmp/subclock-test/dpkg.log; fail "dpkg -r failed"; }
[ ! -e /usr/bin/subclock ] && [ ! -e "$unit" ] || fail "removing left the program or the unit"
[ ! -e "$wants" ] || fail "after removal $wants still starts something"
dpkg --purge subclock-tools subclock >/tmp/subclock-test/dpkg.log 2>&1 || { cat /tmp/subclock-test/dpkg.log; fail "dpkg --purge failed"; }
[ ! -L "$wants" ] || fail "purging left the link $wants"
[ ! -e "$state" ] || fail "purging left $state"
getent passwd subclock >/dev/null || fail "purging removed the user subclock"
exit $((failures > 0))
INSIDE
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --pid --fork --net sh -c '
        set -e
        mount -t overlay overlay -o "lowerdir=/,upperdir=$1,workdir=$2" "$3"
        mount -t proc proc "$3/proc"
        mount --rbind /dev "$3/dev"
        mount -t tmpfs tmpfs "$3/run"
        mount -t tmpfs tmpfs "$3/tmp"
        mkdir -p "$3/tmp/subclock-test/debs" "$3/tmp/subclock-test/upper"
        cp "$4"/*.deb "$3/tmp/subclock-test/debs/"
        cp "$5" "$3/tmp/subclock-test/inside.sh"
        mount --bind "$1" "$3/tmp/subclock-test/upper"
        exec chroot "$3" bash /tmp/subclock-test/inside.sh
    ' sh "$upper" "$work" "$merged" "$out" "$scratch/inside.sh" || return 1
    # After the purge, nothing the machine does not have already is left in the overlay but
    # dpkg's records and logs and the user in the account files; caches that triggers rewrote
    # (the icon cache, the menu's) are files the machine has.
    local left
    left="$(cd "$upper" && find . ! -type d ! -type c -print | while read -r f; do
        [ -e "/${f#./}" ] || [ -L "/${f#./}" ] || echo "${f#.}"
    done | grep -Ev '^/var/(lib/dpkg|log|cache)/' || true)"
    [ -z "$left" ] || { echo "FAIL: after purging, these are left: $left"; return 1; }
}
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v setpriv >/dev/null; then
    echo "note: the installation in an overlay needs root, unshare and setpriv: left out"
elif ! unshare --mount sh -c "mkdir -p '$scratch/probe/u' '$scratch/probe/w' '$scratch/probe/m' &&
        mount -t overlay overlay -o lowerdir=/,upperdir='$scratch/probe/u',workdir='$scratch/probe/w' '$scratch/probe/m'" 2>/dev/null; then
    echo "note: this machine cannot mount an overlay of its root: the installation is left out"
else
    echo "== installing into an overlay of this machine's root"
    overlay_test || fail "the installation in the overlay (above)"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
