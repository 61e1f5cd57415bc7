# Sourced by the scripts (". scripts/lib.sh"): the Debian packages that are missing, a private
# X server and a wait with a deadline. Defines nothing else and runs nothing by itself.

# "sudo" for apt-get, unless we are root.
subclock_sudo=()
[ "$(id -u)" -eq 0 ] || subclock_sudo=(sudo)
subclock_apt_updated=0

# subclock_installed PACKAGE: whether dpkg has the package installed.
subclock_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# subclock_apt_update: apt-get update, once per script run.
subclock_apt_update() {
    if [ "$subclock_apt_updated" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive "${subclock_sudo[@]}" apt-get update -q
        subclock_apt_updated=1
    fi
}

# subclock_need WHO PACKAGE...: installs those of the packages that are missing, saying which,
# with apt-get update only when something is to be installed.
subclock_need() {
    local who="$1" p missing=()
    shift
    for p in "$@"; do
        subclock_installed "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "$who: installing ${missing[*]}"
    subclock_apt_update
    DEBIAN_FRONTEND=noninteractive "${subclock_sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}


# subclock_wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds, for at most
# SECONDS; says what it gave up on.
subclock_wait_for() {
    local seconds="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "gave up waiting for $what" >&2
            return 1
        fi
        sleep 0.2
    done
}

# subclock_xvfb_start WORK_DIR [SCREEN]: a private X server on a free display number (Xvfb
# picks it), for the programs started afterwards: sets DISPLAY and subclock_xvfb_pid.
subclock_xvfb_pid=""
subclock_xvfb_start() {
    local work="$1" screen="${2:-1600x1000x24}"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    subclock_xvfb_pid=$!
    subclock_wait_for 30 "Xvfb to start" test -s "$work/display" || return 1
    DISPLAY=":$(tr -dc 0-9 <"$work/display")"
    export DISPLAY
}

# subclock_xvfb_stop: ends the X server that subclock_xvfb_start started, if any.
subclock_xvfb_stop() {
    if [ -n "$subclock_xvfb_pid" ]; then
        kill "$subclock_xvfb_pid" 2>/dev/null || true
        wait "$subclock_xvfb_pid" 2>/dev/null || true
        subclock_xvfb_pid=""
    fi
}
