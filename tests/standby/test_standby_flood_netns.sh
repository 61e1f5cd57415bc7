#!/usr/bin/env bash
# A flood at the standby's clock port beside a live primary, black-box, on the lab's network of
# namespaces (standbylab.sh): the primary at 10.77.0.1 (clock list: the clock and the standby),
# the standby at 10.77.0.2 (--standby --primary 10.77.0.1), and FLOODERS senders (default 4) at
# 10.77.0.66 and on, together sending junk to the standby's port at RATE datagrams a second for
# SECONDS. By default they are further addresses of the standby's own PC, so the datagrams reach
# its socket without the lab's veths and bridge (which carry some 100 k to 200 k a second per
# sender on a busy machine); "lan" makes them PCs of the bridge. The rate reached is printed,
# never checked: it is the machine's. The primary's frames must not be
# crowded out: no takeover, no frame of the standby at the clock.
# Usage: test_standby_flood_netns.sh BIN_DIR [SECONDS] [RATE] [FLOODERS] [local|lan]
#        (default 10 s at 1 M/s; the 60 s run is bench/standby_flood.sh; exit 77: no network
#        namespaces)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standbylab.sh"
lab_reexec "$0" "$@"
bin="$1"
seconds="${2:-10}"
rate="${3:-1000000}"
flooders="${4:-4}"
# lan: the flooders are PCs of the bridge; local: they are addresses of the standby's own PC
# (the datagrams reach its socket without the veths, so the rate is the socket's to bear)
where="${5:-local}"
trap lab_cleanup EXIT

lab_data_file "$lab/data.ini"
lab_up
lab_pc primary 10.77.0.1
lab_pc standby 10.77.0.2
for i in $(seq 1 "$flooders"); do
    if [ "$where" = local ]; then
        lab_in standby ip addr add "10.77.0.$((65 + i))/24" dev p-standby
    else
        lab_pc "flooder$i" "10.77.0.$((65 + i))"
    fi
done
lab_pc clocks 10.77.0.11
lab_clock clock1 clocks 10.77.0.11
clk="$lab/clock1.frames"
lab_settings "$lab/cfg-primary" "$lab/data.ini" "10.77.0.11;10.77.0.2"
lab_settings "$lab/cfg-standby" "$lab/data.ini" "10.77.0.11"

after() { [ "$(frames_from "$clk" "$1" "$2")" -ge "$3" ]; }
lab_program primary primary "$lab/cfg-primary"
lab_wait 30 after 10.77.0.1 0 2
lab_program standby standby "$lab/cfg-standby" --standby --primary 10.77.0.1
slog="$lab/standby/subclock.log"
lab_wait 30 grep -qs "hearing the primary" "$slog"
grep -- "listening at UDP port" "$slog" | sed 's/^.*standby: /standby: /'

from=$(lab_now)
: >"$lab/labsend.out"
flood_pids=()
for i in $(seq 1 "$flooders"); do
    pc="flooder$i"
    [ "$where" = local ] && pc=standby
    lab_send_bg "$pc" --bind "10.77.0.$((65 + i))" --to 10.77.0.2:5000 --flood $((rate / flooders)) "$seconds"
    flood_pids+=("$last_pid")
done
for p in "${flood_pids[@]}"; do wait "$p" || true; done
cat "$lab/labsend.out"
awk '/^flood:/ { n += $3; t = $6 > t ? $6 : t } END { printf "flood in all: %d datagrams in %.1f s, %.0f a second\n", n, t, n / t }' \
    "$lab/labsend.out"
takeovers=$(log_count "$slog" "taking over")
standby_frames=$(frames_from "$clk" 10.77.0.2 "$from")
primary_frames=$(frames_from "$clk" 10.77.0.1 "$from")
echo "during the flood: $takeovers takeovers, $standby_frames frames of the standby and $primary_frames of the primary at the clock"
failures=0
[ "$takeovers" -eq 0 ] && echo "ok: no takeover" || { echo "FAIL: $takeovers takeovers"; failures=1; }
[ "$standby_frames" -eq 0 ] && echo "ok: no frame of the standby" || { echo "FAIL: the standby sent"; failures=1; }
[ "$primary_frames" -ge $((seconds - 2)) ] && echo "ok: the primary's frames went on" ||
    { echo "FAIL: $primary_frames frames of the primary"; failures=1; }
exit "$failures"
