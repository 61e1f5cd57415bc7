# A small network for trying a primary and a standby without hardware, sourced by
# test_standby_netns.sh and bench/standby_takeover.sh. Everything lives in network namespaces the
# script makes: the one it runs in holds a bridge (the LAN), and every PC of the lab is a
# namespace of its own, held open by a sleeping process and joined to the bridge by a veth pair.
# Nothing reaches the machine's own interfaces.
#
#   lab_reexec SCRIPT ARGS...   run SCRIPT again inside a fresh network namespace, without
#                               CAP_SYS_TIME (exit 77 when this machine cannot)
#   lab_up                      the bridge
#   lab_pc NAME ADDRESS...      a PC with these addresses on 10.77.0.0/24
#   lab_in NAME COMMAND...      run COMMAND in PC NAME's namespace
#   lab_clock NAME PC ADDRESS   a virtual wall clock at ADDRESS:5000 in PC, its frames in
#                               $lab/NAME.frames as "EPOCH.US SENDER:PORT HEX" lines
#   lab_data_file PATH          a schedule of two slots (08:00 for 1 h, 23:00 for 30 min), so
#                               the countdown changes every second at any time of day
#   lab_settings DIR DATAFILE ADDRESSES [PROTOCOL]
#   lab_program NAME PC CONFIG OPTIONS...   subclock --headless OPTIONS in PC, started in the
#                               background; its pid in $last_pid, its log in $lab/NAME/subclock.log
#   lab_send PC ARGS...         subclock-labsend ARGS in PC (frames of a clock that is off, a
#                               replayed remote shutdown, a flood), in the foreground
#   lab_send_bg PC ARGS...      the same in the background, its pid in $last_pid
#   lab_cleanup                 ends every process the lab started

lab_reexec() {
    if [ "${SUBCLOCK_IN_LAB:-}" = 1 ]; then
        return 0
    fi
    local tool
    for tool in unshare nsenter setpriv ip; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: the lab needs $tool"
            exit 77
        fi
    done
    if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
        echo "SKIP: the lab needs root and network namespaces"
        exit 77
    fi
    # The programs must never set this machine's clock: CAP_SYS_TIME is gone for everything below.
    exec env SUBCLOCK_IN_LAB=1 unshare -n -- setpriv --bounding-set=-sys_time --inh-caps=-sys_time \
        bash "$@"
}

lab="$(mktemp -d)"
declare -A lab_holder=()
lab_pids=()

lab_cleanup() {
    local p
    {
        for p in "${lab_pids[@]}" "${lab_holder[@]}"; do kill -9 "$p" || true; done
        for p in "${lab_pids[@]}" "${lab_holder[@]}"; do wait "$p" || true; done
    } 2>/dev/null
    rm -rf "$lab"
}

lab_up() {
    ip link set lo up
    ip link add lab0 type bridge
    ip link set lab0 up
}

lab_pc() {
    local name="$1" a
    shift
    unshare -n sleep 100000 &
    lab_holder[$name]=$!
    # the holder's namespace exists once unshare has exec'd sleep
    local deadline=$(($(date +%s) + 20))
    until [ "$(readlink "/proc/${lab_holder[$name]}/ns/net")" != "$(readlink /proc/self/ns/net)" ]; do
        [ "$(date +%s)" -lt "$deadline" ] || { echo "lab: no namespace for $name"; return 1; }
        sleep 0.05
    done
    ip link add "b-$name" type veth peer name "p-$name"
    ip link set "p-$name" netns "${lab_holder[$name]}"
    ip link set "b-$name" master lab0 up
    lab_in "$name" ip link set lo up
    for a in "$@"; do lab_in "$name" ip addr add "$a/24" dev "p-$name"; done
    lab_in "$name" ip link set "p-$name" up
}

lab_in() {
    local name="$1"
    shift
    nsenter -t "${lab_holder[$name]}" -n -- "$@"
}

lab_stamp() {
    local line
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

lab_clock() {
    local name="$1" pc="$2" address="$3"
    : >"$lab/$name.frames"
    # nsenter itself in the background (not a function of ours), so that $! is the clock
    nsenter -t "${lab_holder[$pc]}" -n -- "$bin/subclock-wallclock" --raw --quiet --bind "$address" --port 5000 \
        > >(lab_stamp >>"$lab/$name.frames") 2>"$lab/$name.err" &
    lab_pids+=("$!")
}

lab_data_file() {
    cat >"$1" <<'INI'
[qvr2024]
qvrzs=2
qvrkb1=08:00:00
qvrsc1=01:00:00
qvrjs1=9:00:00
qvrkb2=23:00:00
qvrsc2=00:30:00
qvrjs2=23:30:00
INI
}

lab_settings() {
    local dir="$1" data="$2" addresses="$3" protocol="${4:-UDP_Server}"
    mkdir -p "$dir/subclock"
    cat >"$dir/subclock/QVR2024.ini" <<INI
[String]
qvrszwj=$data
mbip="$addresses"
mbdkh=5000
RJ45xylx=$protocol
lastchannel=network
INI
}

lab_program() {
    local name="$1" pc="$2" config="$3"
    shift 3
    mkdir -p "$lab/$name"
    # nsenter and env exec the program: $! is the program, for kill -9
    nsenter -t "${lab_holder[$pc]}" -n -- env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$config" \
        XDG_STATE_HOME="$lab/$name/state" "$bin/subclock" --headless --log "$lab/$name/subclock.log" "$@" \
        >>"$lab/$name/stdout" 2>>"$lab/$name/stderr" &
    last_pid=$!
    lab_pids+=("$last_pid")
}

lab_send() {
    local pc="$1"
    shift
    lab_in "$pc" "$bin/subclock-labsend" "$@"
}

lab_send_bg() {
    local pc="$1"
    shift
    nsenter -t "${lab_holder[$pc]}" -n -- "$bin/subclock-labsend" "$@" >>"$lab/labsend.out" 2>&1 &
    last_pid=$!
    lab_pids+=("$last_pid")
}

# lab_window_dump NAME PC CONFIG OPTIONS...: subclock --dump-state OPTIONS in PC, offscreen, in
# the foreground; what it printed on stdout.
lab_window_dump() {
    local name="$1" pc="$2" config="$3"
    shift 3
    mkdir -p "$lab/$name"
    nsenter -t "${lab_holder[$pc]}" -n -- env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
        XDG_CONFIG_HOME="$config" XDG_STATE_HOME="$lab/$name/state" "$bin/subclock" --dump-state "$@" \
        2>>"$lab/$name/stderr"
}

# most_senders FILE AFTER [BEFORE]: the most senders any one second had at a clock (the frames'
# current time, group 2, is the second), from the time AFTER on.
most_senders() {
    awk -v t="$2" -v u="${3:-9999999999}" '$1 > t && $1 < u { split($2, s, ":"); key = substr($3, 19, 18)
            if (!((key, s[1]) in seen)) { seen[key, s[1]] = 1; n[key]++ } }
        END { m = 0; for (k in n) if (n[k] > m) m = n[k]; print m }' "$1"
}

# gap_ms FILE FROM TO AT: ms from FROM's last frame before AT to TO's first frame after AT.
gap_ms() {
    awk -v f="$2" -v g="$3" -v t="$4" '{ split($2, s, ":") }
        s[1] == f && $1 < t { last = $1 }
        s[1] == g && $1 > t && first == "" { first = $1 }
        END { if (first == "" || last == "") print 999999; else printf "%d\n", (first - last) * 1000 }' "$1"
}

# lab_wait SECONDS COMMAND...: polls until COMMAND succeeds; 1 when the deadline passes.
lab_wait() {
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

lab_now() { echo "$EPOCHREALTIME"; }

# lab_kill PID: kill -9, and the process reaped without the shell's word on it.
lab_kill() {
    { kill -9 "$1" && wait "$1"; } 2>/dev/null || true
}

# frames_from FILE ADDRESS [AFTER]: how many frames from ADDRESS arrived (after the time AFTER).
frames_from() {
    awk -v a="$2" -v t="${3:-0}" '{ split($2, s, ":"); if (s[1] == a && $1 > t) n++ } END { print n + 0 }' "$1"
}
# log_count FILE TEXT: lines of the log with TEXT.
log_count() {
    local n
    n=$(grep -c -- "$2" "$1" 2>/dev/null) || true
    echo "${n:-0}"
}
