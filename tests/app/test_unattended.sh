#!/usr/bin/env bash
# The real program with nobody at the desk, black-box, in a private network namespace where only
# loopback exists: subclock --headless sends the window's frames byte for byte from the same
# settings and data file, starts without a display, keeps trying a TCP clock that appears late
# and one that reboots, ends within 2 s of SIGTERM with the channel closed, and logs what it did.
# The log survives kill -9, and a log that cannot be written never stops the frames.
# Usage: test_unattended.sh BIN_DIR        (exit 77: skipped, no network namespace here)
set -euo pipefail
bin="$1"

if [ "${SUBCLOCK_IN_NETNS:-}" != 1 ]; then
    if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v setpriv >/dev/null ||
        ! command -v ip >/dev/null; then
        echo "SKIP: a private network namespace needs root, unshare, setpriv and ip"
        exit 77
    fi
    # The program must never set this machine's clock: CAP_SYS_TIME is gone for everything below.
    exec env SUBCLOCK_IN_NETNS=1 unshare -n -- \
        setpriv --bounding-set=-sys_time --inh-caps=-sys_time bash "$0" "$@"
fi
ip link set lo up
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

work_dir

# A data file with two slots, and settings naming it, the clocks and the channel last opened.
cat >"$work/data.ini" <<'INI'
[qvr2024]
qvrzs=2
qvrkb1=08:00:00
qvrsc1=01:00:00
qvrjs1=9:00:00
qvrkb2=23:00:00
qvrsc2=02:00:00
qvrjs2=1:00:00
INI
# settings DIR PROTOCOL PORT
settings() {
    mkdir -p "$1/subclock"
    cat >"$1/subclock/QVR2024.ini" <<INI
[String]
qvrszwj=$work/data.ini
mbip=127.0.0.1
mbdkh=$3
RJ45xylx=$2
lastchannel=network
INI
}

# headless NAME CONFIG [OPTIONS...]: the program without a display, its log under $work/NAME.
headless() {
    local name="$1" config="$2"
    shift 2
    mkdir -p "$work/$name"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$config" \
        XDG_STATE_HOME="$work/$name/state" "$bin/subclock" --headless "$@" \
        >"$work/$name/stdout" 2>"$work/$name/stderr" &
    last_pid=$!
    pids+=("$last_pid")
}

# stops PID NAME: SIGTERM, then the exit within 2 s and its code 0.
stops() {
    local pid="$1" name="$2" start end code=0
    start=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid" || code=$?
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    [ "$code" -eq 0 ] && pass "$name: exit code 0 after SIGTERM" || fail "$name: exit code $code after SIGTERM"
    [ "$ms" -le 2000 ] && pass "$name: ended $ms ms after SIGTERM" || fail "$name: ended $ms ms after SIGTERM"
}

log_line_re='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} [a-z.]+ (debug|info|warning|critical|fatal) '

# ---- 1. UDP: the headless program and the window, from the same settings and data file, side by
# side to one receiver; the frames of each second must be the same bytes. The window has a copy
# of the settings: on the same store the second to start would be refused.
echo "== UDP_Server: headless beside the window"
settings "$work/udp" UDP_Server 5600
settings "$work/udp-window-config" UDP_Server 5600
"$bin/subclock-wallclock" --raw --quiet --bind 127.0.0.1 --port 5600 >"$work/udp.frames" 2>&1 &
udp_receiver=$!
pids+=("$udp_receiver")
headless udp "$work/udp"
headless_pid=$last_pid
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/udp-window-config" XDG_STATE_HOME="$work/udp-window/state" \
    "$bin/subclock" --open-channel --log >"$work/window.stdout" 2>"$work/window.stderr" &
window_pid=$!
pids+=("$window_pid")

# Two senders (two source ports), each with some frames.
two_senders() {
    [ "$(awk '{print $1}' "$work/udp.frames" | sort -u | wc -l)" -ge 2 ] &&
        [ "$(awk '{n[$1]++} END {m = 0; for (s in n) if (m == 0 || n[s] < m) m = n[s]; print m}' "$work/udp.frames")" -ge 5 ]
}
if wait_for 60 two_senders; then
    # Frames keyed by the current time they carry (bytes 9 to 17); a second both sent must carry
    # the same 36 bytes from both.
    verdict="$(awk '
        { key = substr($2, 19, 18); if (seen[key] == "") { seen[key] = $2; from[key] = $1 }
          else if (from[key] != $1) { both++; if (seen[key] != $2) { bad++; print "differ: " seen[key] " " $2 } } }
        END { print "seconds sent by both: " both + 0 "; differing: " bad + 0 }' "$work/udp.frames")"
    echo "$verdict"
    if grep -q "differing: 0$" <<<"$verdict" && ! grep -q "seconds sent by both: [0-2];" <<<"$verdict"; then
        pass "the headless frames are the window's, byte for byte"
    else
        fail "the frames differ or too few seconds were sent by both"
    fi
else
    fail "not both senders reached the receiver: $(awk '{print $1}' "$work/udp.frames" | sort | uniq -c | tr '\n' ' ')"
    cat "$work/udp/stderr" "$work/window.stderr"
fi
stops "$headless_pid" "headless (UDP)"
# The window ends on SIGTERM as the headless program does (a session logging out), its channel
# closed first.
stops "$window_pid" "window (UDP)"
wlog="$work/udp-window/state/subclock/subclock.log"
for expected in "subclock.app info stop requested: SIGTERM" "subclock.channels info network channel closed" \
    "subclock.app info stop: SIGTERM"; do
    grep -Eq -- "$expected" "$wlog" && pass "window log: $expected" || fail "window log lacks: $expected"
done
kill "$udp_receiver" 2>/dev/null || true
wait "$udp_receiver" 2>/dev/null || true

hlog="$work/udp/state/subclock/subclock.log"
if [ -s "$hlog" ]; then
    bad_lines="$(grep -Evc "$log_line_re" "$hlog" || true)"
    [ "$bad_lines" -eq 0 ] && pass "every log line is date time.ms category level text" ||
        fail "$bad_lines log lines out of form"
    for expected in \
        "subclock.app info start: subclock [0-9.]+ \(headless\); settings $work/udp/subclock/QVR2024.ini; data file $work/data.ini; 2 slots" \
        "subclock.schedule info loaded $work/data.ini: 2 slots" \
        "subclock.channels .*(opened|open)" \
        "subclock.app info stop requested: SIGTERM" \
        "subclock.app info box: 已关闭协议端口，不再进行传输数据。" \
        "subclock.app info stop: SIGTERM"; do
        grep -Eq -- "$expected" "$hlog" && pass "log: $expected" || fail "log lacks: $expected"
    done
    # The channel is closed before the program says it stops.
    closed=$(grep -n "已关闭协议端口" "$hlog" | head -1 | cut -d: -f1)
    stopped=$(grep -n "stop: SIGTERM" "$hlog" | head -1 | cut -d: -f1)
    [ -n "$closed" ] && [ -n "$stopped" ] && [ "$closed" -lt "$stopped" ] &&
        pass "the channel closed before the stop" || fail "the channel was not closed before the stop"
else
    fail "no log at $hlog"
fi

# ---- 2. TCP_Client: the clock appears well after the start; the retry every 5 s reaches it.
echo "== TCP_Client: the clock is late"
settings "$work/tcp" TCP_Client 5601
headless tcp "$work/tcp"
tcp_pid=$last_pid
tlog="$work/tcp/state/subclock/subclock.log"
# tcp_clock NAME: the virtual wall clock the TCP_Client connects to, its frames in
# $work/NAME.frames, what it says in $work/NAME.receiver, its pid in $receiver_pid.
tcp_clock() {
    "$bin/subclock-wallclock" --raw --tcp-listen --bind 127.0.0.1 --port 5601 \
        >"$work/$1.frames" 2>"$work/$1.receiver" &
    receiver_pid=$!
    pids+=("$receiver_pid")
}
if wait_for 30 at_least 1 "subclock.channels warning" "$tlog"; then
    # The clock comes more than one retry period after the first failure.
    sleep 7
    tcp_clock tcp
    if wait_for 30 at_least 3 "" "$work/tcp.frames"; then
        pass "the late TCP clock gets frames"
    else
        fail "the late TCP clock got no frames"
    fi
    boxes=$(count "box: 连接失败" "$tlog")
    [ "$boxes" -eq 1 ] && pass "one box line for the failures" || fail "$boxes box lines for the failures"
    kill -0 "$tcp_pid" && pass "the program survived the late clock" || fail "the program ended"

    # The clock reboots: its connection goes, it listens again 5 s later and is served again
    # (the retry every 5 s: frames within about 6 s, the deadline is generous).
    kill -9 "$receiver_pid"
    wait "$receiver_pid" 2>/dev/null || true
    if wait_for 15 at_least 1 "subclock.channels warning the TCP_Client connection to 127.0.0.1 port 5601 went away: .* (connecting again every 5 s)" "$tlog"; then
        pass "the lost TCP clock is logged"
    else
        fail "the lost TCP clock is not logged"
    fi
    sleep 5
    tcp_clock tcp2
    if wait_for 30 at_least 2 "" "$work/tcp2.frames"; then
        pass "the rebooted TCP clock gets frames again"
    else
        fail "the rebooted TCP clock got no frames"
    fi
    [ "$(count "subclock.channels info the TCP_Client connection to 127.0.0.1 port 5601 is back after" "$tlog")" -eq 1 ] &&
        pass "log: the TCP clock is back" || fail "log lacks: the TCP clock is back"
    lost=$(count "box: 与子钟的TCP连接中断，子钟恢复后自动重新连接：" "$tlog")
    [ "$lost" -eq 1 ] && pass "one box line for the loss" || fail "$lost box lines for the loss"
    stops "$tcp_pid" "headless (TCP)"
    wait_for 10 at_least 1 "connection closed" "$work/tcp2.receiver" &&
        pass "the clock saw the connection closed" || fail "the connection to the clock was not closed"
else
    fail "no failure logged while the TCP clock is absent"
    cat "$work/tcp/stderr"
fi

# ---- 3. kill -9: every line logged until then is in the file, whole.
echo "== kill -9"
headless killed "$work/udp"
killed_pid=$last_pid
klog="$work/killed/state/subclock/subclock.log"
if wait_for 30 at_least 1 "subclock.app info start:" "$klog"; then
    kill -9 "$killed_pid"
    wait "$killed_pid" 2>/dev/null || true
    [ -z "$(tail -c 1 "$klog")" ] && pass "the log ends with a whole line" || fail "the log ends in a broken line"
    grep -q "loaded $work/data.ini: 2 slots" "$klog" && pass "the lines before kill -9 are kept" ||
        fail "lines before kill -9 lost"
else
    fail "no start line before kill -9"
fi

# ---- 4. A log that cannot be written: the frames go on, stderr says so once. A FIFO nobody
# reads would hold the program before its first frame, deaf to SIGTERM, if it were opened.
echo "== a log that cannot be written"
: >"$work/not-a-folder"
mkfifo "$work/log.fifo"
for case in "folder:--log $work/not-a-folder/sub/subclock.log" "full disk:--log /dev/full" \
    "fifo:--log $work/log.fifo"; do
    name="${case%%:*}"
    read -r -a options <<<"${case#*:}"
    rm -f "$work/udp.frames"
    "$bin/subclock-wallclock" --raw --quiet --bind 127.0.0.1 --port 5600 >"$work/udp.frames" 2>&1 &
    receiver_pid=$!
    pids+=("$receiver_pid")
    headless "nolog-${name// /-}" "$work/udp" "${options[@]}"
    pid=$last_pid
    if wait_for 30 at_least 3 "" "$work/udp.frames"; then
        pass "$name: the frames go on"
    else
        fail "$name: no frames"
    fi
    stops "$pid" "$name"
    warned=$(count "cannot be written" "$work/nolog-${name// /-}/stderr")
    [ "$warned" -eq 1 ] && pass "$name: said once on stderr" || fail "$name: said $warned times on stderr"
    kill "$receiver_pid" 2>/dev/null || true
    wait "$receiver_pid" 2>/dev/null || true
done

echo "== $failures failures"
[ "$failures" -eq 0 ]
