#!/usr/bin/env bash
# How long the clocks go without frames when the primary dies, and when the standby that took
# over dies too: the real programs on the lab's network of namespaces
# (tests/standby/standbylab.sh), a primary, a chain of two standbys and one virtual wall clock.
# KILLS times (default 20): the primary is started, heard by both standbys, and killed with -9 at
# a moment that moves through the second; the first standby takes over, and is killed in turn at
# such a moment; the second takes over. Then both are started again and the second gives back.
# Per kill, at the clock: from the last frame of the one killed to the first of the one after it
# (the seconds the clocks miss), and from the kill to that first frame; and the most senders any
# second had (1: never two).
# Usage: bench/standby_takeover.sh BIN_DIR [KILLS] [TAKEOVER_AFTER]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tests/standby/standbylab.sh"
lab_reexec "$0" "$@"
bin="$1"
kills="${2:-20}"
takeover="${3:-2.5}"
trap lab_cleanup EXIT

lab_data_file "$lab/data.ini"
lab_up
lab_pc primary 10.77.0.1
lab_pc standby 10.77.0.2
lab_pc second 10.77.0.4
lab_pc clocks 10.77.0.11
lab_clock clock1 clocks 10.77.0.11
lab_settings "$lab/cfg-primary" "$lab/data.ini" "10.77.0.11;10.77.0.2;10.77.0.4"
lab_settings "$lab/cfg-standby" "$lab/data.ini" "10.77.0.11;10.77.0.4"
lab_settings "$lab/cfg-second" "$lab/data.ini" "10.77.0.11"

after() { [ "$(frames_from "$lab/clock1.frames" "$1" "$2")" -ge "$3" ]; }
lab_program primary primary "$lab/cfg-primary"
primary_pid=$last_pid
lab_wait 30 after 10.77.0.1 0 2
lab_program second second "$lab/cfg-second" --standby --primary 10.77.0.1 --primary 10.77.0.2 --takeover-after "$takeover"
lab_wait 30 grep -qs "hearing the primary" "$lab/second/subclock.log"

# kill_at_phase ADDRESS PID I: waits for three frames of ADDRESS, kills PID at i/kills of the
# way through a second of its frames, and puts the moment of the kill in $killed.
kill_at_phase() {
    local start edge target
    start=$(lab_now)
    lab_wait 30 after "$1" "$start" 3
    edge=$(awk -v a="$1" -v t="$start" '{ split($2, s, ":") } s[1] == a && $1 > t { last = $1 } END { printf "%.6f", last }' "$lab/clock1.frames")
    target=$(awk -v e="$edge" -v i="$3" -v n="$kills" 'BEGIN { printf "%.6f", e + 1 + (i - 0.5) / n }')
    until [ "$(awk -v a="$target" -v b="$EPOCHREALTIME" 'BEGIN { print (b >= a) }')" = 1 ]; do :; done
    killed=$(lab_now)
    lab_kill "$2"
}
gap() { # gap FROM TO KILLED: "GAP KILL_TO_FRAME" in ms
    awk -v f="$1" -v g="$2" -v t="$3" '{ split($2, s, ":") }
        s[1] == f && $1 < t { last = $1 }
        s[1] == g && $1 > t && first == "" { first = $1 }
        END { printf "%.0f %.0f", (first - last) * 1000, (first - t) * 1000 }' "$lab/clock1.frames"
}

: >"$lab/results"
for i in $(seq 1 "$kills"); do
    lab_program "standby$i" standby "$lab/cfg-standby" --standby --primary 10.77.0.1 --takeover-after "$takeover"
    standby_pid=$last_pid
    lab_wait 30 grep -qs "hearing the primary" "$lab/standby$i/subclock.log"
    from=$(lab_now)
    kill_at_phase 10.77.0.1 "$primary_pid" "$i"
    lab_wait 30 after 10.77.0.2 "$killed" 1
    first=$(gap 10.77.0.1 10.77.0.2 "$killed")
    kill_at_phase 10.77.0.2 "$standby_pid" "$i"
    killed2=$killed
    lab_wait 30 after 10.77.0.4 "$killed2" 1
    second=$(gap 10.77.0.2 10.77.0.4 "$killed2")
    lab_wait 30 after 10.77.0.4 "$killed2" 3
    restarted=$(lab_now)
    lab_program "primary$i" primary "$lab/cfg-primary"
    primary_pid=$last_pid
    # given back: the second standby's frames stop while the primary's go on
    lab_wait 30 after 10.77.0.1 "$restarted" 3
    senders=$(most_senders "$lab/clock1.frames" "$from" "$restarted")
    echo "$first $second $senders" >>"$lab/results"
    echo "kill $i: first standby: gap $(echo "$first" | cut -d' ' -f1) ms, kill to frame $(echo "$first" | cut -d' ' -f2) ms;" \
        "second standby: gap $(echo "$second" | cut -d' ' -f1) ms, kill to frame $(echo "$second" | cut -d' ' -f2) ms;" \
        "most senders in a second: $senders"
done

summary() { # column name
    sort -n -k"$1" "$lab/results" | awk -v c="$1" -v name="$2" '{ v[NR] = $c } END {
        printf "%-34s min %5d  median %5d  max %5d ms (n=%d)\n", name, v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}
echo "== takeover-after $takeover s, $kills kills of each"
summary 1 "primary's last -> first standby's"
summary 2 "kill -> first standby's first frame"
summary 3 "first standby's last -> second's"
summary 4 "kill -> second standby's first frame"
echo "most senders in any second: $(sort -n -k5 "$lab/results" | tail -1 | cut -d' ' -f5)"
echo "second standby: takeovers logged $(log_count "$lab/second/subclock.log" "taking over"), give-backs $(log_count "$lab/second/subclock.log" "primary back")"
