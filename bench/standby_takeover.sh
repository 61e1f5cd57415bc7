#!/usr/bin/env bash
# How long the clocks go without frames when the primary dies: the real programs on the lab's
# network of namespaces (tests/standby/standbylab.sh), a primary, a standby and one virtual wall
# clock. KILLS times (default 20): the primary is started, heard by the standby, and killed with
# -9 at a moment that moves through the second; then it is started again and the standby gives
# back. Per kill, at the clock: from the primary's last frame to the standby's first (the
# seconds the clocks miss), and from the kill to the standby's first frame.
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
lab_pc clocks 10.77.0.11
lab_clock clock1 clocks 10.77.0.11
lab_settings "$lab/cfg-primary" "$lab/data.ini" "10.77.0.11;10.77.0.2"
lab_settings "$lab/cfg-standby" "$lab/data.ini" "10.77.0.11"

after() { [ "$(frames_from "$lab/clock1.frames" "$1" "$2")" -ge "$3" ]; }
lab_program primary primary "$lab/cfg-primary"
primary_pid=$last_pid
lab_wait 30 after 10.77.0.1 0 2
lab_program standby standby "$lab/cfg-standby" --standby --primary 10.77.0.1 --takeover-after "$takeover"
lab_wait 30 grep -qs "hearing the primary" "$lab/standby/subclock.log"

: >"$lab/results"
for i in $(seq 1 "$kills"); do
    # A kill at i/kills of the way through a second of the primary's frames.
    start=$(lab_now)
    lab_wait 30 after 10.77.0.1 "$start" 3
    edge=$(awk -v t="$start" '{ split($2, s, ":") } s[1] == "10.77.0.1" && $1 > t { last = $1 } END { printf "%.6f", last }' "$lab/clock1.frames")
    target=$(awk -v e="$edge" -v i="$i" -v n="$kills" 'BEGIN { printf "%.6f", e + 1 + (i - 0.5) / n }')
    until [ "$(awk -v a="$target" -v b="$EPOCHREALTIME" 'BEGIN { print (b >= a) }')" = 1 ]; do :; done
    killed=$(lab_now)
    lab_kill "$primary_pid"
    lab_wait 30 after 10.77.0.2 "$killed" 1
    awk -v t="$killed" '{ split($2, s, ":") }
        s[1] == "10.77.0.1" && $1 < t { last = $1 }
        s[1] == "10.77.0.2" && $1 > t && first == "" { first = $1 }
        END { printf "%.0f %.0f\n", (first - last) * 1000, (first - t) * 1000 }' "$lab/clock1.frames" >>"$lab/results"
    echo "kill $i: $(tail -1 "$lab/results" | awk '{ print "gap " $1 " ms, kill to frame " $2 " ms" }')"
    restarted=$(lab_now)
    lab_program "primary$i" primary "$lab/cfg-primary"
    primary_pid=$last_pid
    # given back: the standby's frames stop while the primary's go on
    lab_wait 30 after 10.77.0.1 "$restarted" 3
done

summary() { # column name
    sort -n -k"$1" "$lab/results" | awk -v c="$1" -v name="$2" '{ v[NR] = $c } END {
        printf "%-34s min %5d  median %5d  max %5d ms (n=%d)\n", name, v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}
echo "== takeover-after $takeover s, $kills kills"
summary 1 "last primary frame -> standby's first"
summary 2 "kill -> standby's first frame"
echo "takeovers logged: $(log_count "$lab/standby/subclock.log" "taking over"), give-backs: $(log_count "$lab/standby/subclock.log" "primary back")"
