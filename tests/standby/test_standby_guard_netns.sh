#!/usr/bin/env bash
# What the LAN may do to a standby, black-box, on the lab's network of namespaces (standbylab.sh):
#
#   primary   10.77.0.1   subclock --headless; clock list: the clock and both standbys
#   standby   10.77.0.2   subclock --headless --standby --primary 10.77.0.1; list: the clock and
#                         the second standby (the first of the chain)
#   second    10.77.0.4   --standby --primary 10.77.0.1 --primary 10.77.0.2; list: the clock
#   skewed    10.77.0.60  subclock-labsend: a primary whose clock is 3 s ahead
#   apart     10.77.0.21  --standby --primary 10.77.0.60
#   probe     10.77.0.22  the same as a window's --dump-state
#   stranger  10.77.0.66  subclock-labsend: remote shutdowns of another host
#   clocks    10.77.0.11  subclock-wallclock
#
# 1. Two PCs 3 s apart: no takeover, the warning once, the state shows the difference.
# 2. A shutdown from another host, and one from the primary's address after it died: the standby
#    keeps the clocks. The primary's own shutdown (frames, then the shutdown at once): it stands
#    down, and listens again when the primary's frames return.
# 3. The chain: kill the primary, then the first standby: each takeover within takeover-after
#    + 1 s of the last frame, and never two senders in any second at the clock.
# Usage: test_standby_guard_netns.sh BIN_DIR      (exit 77: skipped, no network namespaces here)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standbylab.sh"
lab_reexec "$0" "$@"
bin="$1"
trap lab_cleanup EXIT
source "$here/../support/checks.sh"
sleep_for() { # sleep_for SECONDS, on the lab's clock of the moment
    local until
    until=$(awk -v t="$EPOCHREALTIME" -v s="$1" 'BEGIN { printf "%.6f", t + s }')
    until [ "$(awk -v a="$until" -v b="$EPOCHREALTIME" 'BEGIN { print (b >= a) }')" = 1 ]; do sleep 0.05; done
}

takeover_ms=2500
lab_data_file "$lab/data.ini"
lab_up
lab_pc primary 10.77.0.1
lab_pc standby 10.77.0.2
lab_pc second 10.77.0.4
lab_pc skewed 10.77.0.60
lab_pc apart 10.77.0.21
lab_pc probe 10.77.0.22
lab_pc stranger 10.77.0.66
lab_pc clocks 10.77.0.11
lab_clock clock1 clocks 10.77.0.11
clk="$lab/clock1.frames"

lab_settings "$lab/cfg-primary" "$lab/data.ini" "10.77.0.11;10.77.0.2;10.77.0.4"
lab_settings "$lab/cfg-standby" "$lab/data.ini" "10.77.0.11;10.77.0.4"
lab_settings "$lab/cfg-second" "$lab/data.ini" "10.77.0.11"
lab_settings "$lab/cfg-apart" "$lab/data.ini" "10.77.0.11"

# ---- 1. two PCs 3 s apart
lab_send_bg skewed --bind 10.77.0.60 --to 10.77.0.21:5000 --to 10.77.0.22:5000 --frames 40 --shift 3
skewed_pid=$last_pid
lab_program apart apart "$lab/cfg-apart" --standby --primary 10.77.0.60
apart_pid=$last_pid
alog="$lab/apart/subclock.log"
warned() { [ "$(log_count "$alog" "calibrate both PCs")" -ge 1 ]; }
check "the standby beside a primary 3 s ahead warns" lab_wait 30 warned
# The window's state, as --dump-state prints it once the first frame is heard.
dump=$(lab_window_dump probe probe "$lab/cfg-apart" --standby --primary 10.77.0.60 -platform offscreen || true)
line=$(echo "$dump" | grep "channel group" || true)
expect_eq "the window's state shows the difference" "$line" "channel group: 备用：监听主机 10.77.0.60（时间相差 3.0 秒）"
sleep_for 15
expect_eq "no takeover beside a primary 3 s ahead" "$(log_count "$alog" "taking over")" 0
expect_eq "no frame of that standby at the clock" "$(frames_from "$clk" 10.77.0.21)" 0
expect_eq "the difference warned of once" "$(log_count "$alog" "calibrate both PCs")" 1
grep -m1 "calibrate both PCs" "$alog" | grep -q "3.0 s from ours" && pass "the warning gives the difference" ||
    fail "the warning: $(grep -m1 'calibrate both PCs' "$alog")"
lab_kill "$apart_pid"
lab_kill "$skewed_pid"

# ---- 2. remote shutdowns
lab_program primary primary "$lab/cfg-primary"
primary_pid=$last_pid
lab_program standby standby "$lab/cfg-standby" --standby --primary 10.77.0.1
standby_pid=$last_pid
slog="$lab/standby/subclock.log"
heard() { [ "$(log_count "$1" "hearing the primary 10.77.0.1")" -ge 1 ]; }
check "the standby hears the primary" lab_wait 30 heard "$slog"
# From another host while the primary sends (on Linux the system drops it before the program).
lab_send stranger --bind 10.77.0.66 --to 10.77.0.2:5000 --shutdown >/dev/null
killed_at=$(lab_now)
lab_kill "$primary_pid"
from_after() { [ "$(frames_from "$clk" "$1" "$2")" -ge "$3" ]; }
check "after another host's shutdown, the standby takes over" lab_wait 30 from_after 10.77.0.2 "$killed_at" 2
expect_le "frames again after the primary's last" "$(gap_ms "$clk" 10.77.0.1 10.77.0.2 "$killed_at")" $((takeover_ms + 1000))
# Replays while it sends: another host's, and one from the primary's address, takeover-after
# and more after the primary's last frame.
lab_send stranger --bind 10.77.0.66 --to 10.77.0.2:5000 --shutdown >/dev/null
lab_send primary --bind 10.77.0.1 --to 10.77.0.2:5000 --shutdown >/dev/null
replayed_at=$(lab_now)
check "after the replays the standby still sends" lab_wait 30 from_after 10.77.0.2 "$replayed_at" 4
expect_eq "the primary's address's late shutdown logged as ignored" \
    "$(log_count "$slog" "remote shutdown from 10.77.0.1 ignored")" 1
expect_eq "the standby never stood down" "$(log_count "$slog" "shut the clocks down")" 0

# The primary's own: its frames, then at once its shutdown (as its button sends it), from its
# address. The standby gives back at the first frame and stands down at the shutdown.
lab_send primary --bind 10.77.0.1 --to 10.77.0.2:5000 --frames 3 >/dev/null
lab_send primary --bind 10.77.0.1 --to 10.77.0.2:5000 --shutdown >/dev/null
down_at=$(lab_now)
stood() { [ "$(log_count "$slog" "shut the clocks down")" -ge 1 ]; }
check "the primary's own shutdown stands the standby down" lab_wait 10 stood
sleep_for $((takeover_ms / 1000 + 4))
expect_eq "stood down, the standby sends nothing" "$(frames_from "$clk" 10.77.0.2 "$(awk -v t="$down_at" 'BEGIN { printf "%.6f", t + 1 }')")" 0
# The primary's frames return: it listens again, and takes over at the next silence.
lab_program primary2 primary "$lab/cfg-primary"
primary_pid=$last_pid
back_at=$(lab_now)
check "the primary's frames reach the clock again" lab_wait 30 from_after 10.77.0.1 "$back_at" 3
expect_eq "the standby listens again" "$(log_count "$slog" "primary back")" 2

# ---- 3. the chain: the second standby of the primary and the first standby
lab_program second second "$lab/cfg-second" --standby --primary 10.77.0.1 --primary 10.77.0.2
second_pid=$last_pid
glog="$lab/second/subclock.log"
check "the second standby hears the primary" lab_wait 30 heard "$glog"
sleep_for 3
chain_from=$(lab_now)
killed_at=$chain_from
lab_kill "$primary_pid"
check "the first standby takes over" lab_wait 30 from_after 10.77.0.2 "$killed_at" 5
expect_le "the first standby's gap" "$(gap_ms "$clk" 10.77.0.1 10.77.0.2 "$killed_at")" $((takeover_ms + 1000))
expect_eq "the second standby waits its turn" "$(frames_from "$clk" 10.77.0.4 "$chain_from")" 0
killed2_at=$(lab_now)
lab_kill "$standby_pid"
check "the second standby takes over" lab_wait 30 from_after 10.77.0.4 "$killed2_at" 5
expect_le "the second standby's gap" "$(gap_ms "$clk" 10.77.0.2 10.77.0.4 "$killed2_at")" $((takeover_ms + 1000))
expect_eq "never two senders in a second" "$(most_senders "$clk" "$chain_from")" 1
expect_eq "the second standby took over once" "$(log_count "$glog" "taking over")" 1
grep -- "taking over" "$glog" || true
kill -0 "$second_pid" && pass "the second standby still runs" || fail "the second standby ended"

echo "== $failures failures"
[ "$failures" -eq 0 ]
