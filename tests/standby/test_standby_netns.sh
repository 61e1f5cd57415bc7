#!/usr/bin/env bash
# A primary and two standby PCs, black-box, on a LAN of network namespaces (standbylab.sh): the
# real programs, three virtual wall clocks, and a reference PC that sends the same schedule to a
# clock of its own, so every second's frame can be compared with what a primary sends for it.
#
#   primary   10.77.0.1   subclock --headless; clock list: the three clocks and both standbys
#   standby   10.77.0.2   subclock --headless --standby --primary 10.77.0.1; the same schedule
#   other     10.77.0.3   subclock --headless --standby --primary 10.77.0.1; another schedule,
#                         its clock list only itself (its own frames come back to it and must not
#                         count)
#   clocks    10.77.0.11, .12, .13: subclock-wallclock each
#   reference 127.0.0.1 in a namespace of its own: the same schedule to its own wall clock
#
# 1. While the primary sends, the standbys send nothing; the other schedule is warned of once.
# 2. kill -9 the primary: the clocks get frames again within takeover-after + 1 s, from the
#    standby, each the reference's frame of that second, no second twice.
# 3. The primary again: from its second frame on only the primary sends; at most one second has
#    frames of both, the same bytes. Each standby took over once and gave back once.
# 4. A primary without the standbys in its list: its frames reach the clocks as ever, each
#    second once, the reference's bytes.
# Usage: test_standby_netns.sh BIN_DIR      (exit 77: skipped, no network namespaces here)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standbylab.sh"
lab_reexec "$0" "$@"
bin="$1"
trap lab_cleanup EXIT
source "$here/../support/checks.sh"

takeover_ms=2500
clocks=(clock1 clock2 clock3)

# Two slots, so the countdown changes every second at any time of day; the other schedule has
# every start and end 5 s later, so its frames differ at any time of day too.
lab_data_file "$lab/data.ini"
sed -e 's/=08:00:00/=08:00:05/' -e 's/=9:00:00/=9:00:05/' -e 's/=23:00:00/=23:00:05/' -e 's/=23:30:00/=23:30:05/' \
    "$lab/data.ini" >"$lab/other.ini"
# The standby shares nothing with the primary: its own copy of the data file.
cp "$lab/data.ini" "$lab/standby-data.ini"

lab_up
lab_pc primary 10.77.0.1
lab_pc standby 10.77.0.2
lab_pc other 10.77.0.3
lab_pc clocks 10.77.0.11 10.77.0.12 10.77.0.13
lab_pc reference 10.77.0.50

lab_clock clock1 clocks 10.77.0.11
lab_clock clock2 clocks 10.77.0.12
lab_clock clock3 clocks 10.77.0.13
lab_clock refclock reference 127.0.0.1

all="10.77.0.11;10.77.0.12;10.77.0.13;10.77.0.2;10.77.0.3"
lab_settings "$lab/cfg-primary" "$lab/data.ini" "$all"
lab_settings "$lab/cfg-primary-alone" "$lab/data.ini" "10.77.0.11;10.77.0.12;10.77.0.13"
lab_settings "$lab/cfg-standby" "$lab/standby-data.ini" "10.77.0.11;10.77.0.12;10.77.0.13;10.77.0.2"
lab_settings "$lab/cfg-other" "$lab/other.ini" "10.77.0.3"
lab_settings "$lab/cfg-reference" "$lab/data.ini" "127.0.0.1"

lab_program reference reference "$lab/cfg-reference"
lab_program primary primary "$lab/cfg-primary"
primary_pid=$last_pid
frames_at_clock1() { [ "$(frames_from "$lab/clock1.frames" 10.77.0.1)" -ge "$1" ]; }
check "the primary's frames reach the clocks" lab_wait 30 frames_at_clock1 2

lab_program standby standby "$lab/cfg-standby" --standby --primary 10.77.0.1
standby_pid=$last_pid
lab_program other other "$lab/cfg-other" --standby --primary 10.77.0.1
slog="$lab/standby/subclock.log"
olog="$lab/other/subclock.log"
heard() { [ "$(log_count "$1" "hearing the primary 10.77.0.1")" -ge 1 ]; }
check "the standby hears the primary" lab_wait 30 heard "$slog"
check "the other standby hears the primary" lab_wait 30 heard "$olog"

# ---- 1. the primary alone sends; the other schedule is told once
quiet_from=$(lab_now)
sleep_until() { [ "$(awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { print (b >= a) }')" = 1 ]; }
lab_wait 30 sleep_until "$(awk -v t="$quiet_from" 'BEGIN { printf "%.6f", t + 5 }')"
for c in "${clocks[@]}"; do
    n=$(frames_from "$lab/$c.frames" 10.77.0.2)
    [ "$n" -eq 0 ] && pass "$c: no frame of the standby while the primary sends" ||
        fail "$c: $n frames of the standby while the primary sends"
done
warned=$(log_count "$olog" "differs from ours")
[ "$warned" -eq 1 ] && pass "the other schedule is warned of once" || fail "the other schedule is warned of $warned times"
grep -- "differs from ours" "$olog" || true
[ "$(log_count "$slog" "differs from ours")" -eq 0 ] && pass "the same schedule is not warned of" ||
    fail "the same schedule was warned of"

# ---- 2. kill -9 the primary
killed_at=$(lab_now)
lab_kill "$primary_pid"
standby_at_clocks() { # standby_at_clocks N: every clock has N frames from the standby
    local c
    for c in "${clocks[@]}"; do [ "$(frames_from "$lab/$c.frames" 10.77.0.2 "$killed_at")" -ge "$1" ] || return 1; done
}
check "the standby's frames reach every clock" lab_wait 30 standby_at_clocks 3
for c in "${clocks[@]}"; do
    gap=$(awk -v t="$killed_at" '{ split($2, s, ":") }
        s[1] == "10.77.0.1" && $1 < t { last = $1 }
        s[1] == "10.77.0.2" && $1 > t && first == "" { first = $1 }
        END { printf "%d", (first - last) * 1000 }' "$lab/$c.frames")
    [ "$gap" -le $((takeover_ms + 1000)) ] && pass "$c: frames again $gap ms after the primary's last" ||
        fail "$c: frames again only $gap ms after the primary's last"
done
grep -- "taking over" "$slog" || true

# The standby's frames are the reference's for their second, and none came twice.
compare() { # compare CLOCKFILE SENDER AFTER: "same N differ N twice N missing N"
    awk -v s="$2" -v t="$3" '
        FNR == NR { split($2, a, ":"); if ($1 > t - 5) ref[substr($3, 19, 18)] = $3; next }
        { split($2, a, ":") }
        a[1] == s && $1 > t { key = substr($3, 19, 18); if (seen[key]++) twice++
            if (!(key in ref)) missing++; else if (ref[key] == $3) same++; else { differ++; print "differ: " $3 " ref " ref[key] > "/dev/stderr" } }
        END { printf "same %d differ %d twice %d missing %d\n", same, differ, twice, missing }' \
        "$lab/refclock.frames" "$1"
}
# A few seconds more of them, so that a second sent twice shows.
check "the standby goes on sending" lab_wait 30 standby_at_clocks 7
for c in "${clocks[@]}"; do
    verdict=$(compare "$lab/$c.frames" 10.77.0.2 "$killed_at")
    [[ "$verdict" =~ ^same\ ([0-9]+)\ differ\ 0\ twice\ 0\ missing\ 0$ ]] && [ "${BASH_REMATCH[1]}" -ge 3 ] &&
        pass "$c: the standby's frames are the reference's ($verdict)" || fail "$c: $verdict"
done

# ---- 3. the primary comes back
restarted_at=$(lab_now)
lab_program primary2 primary "$lab/cfg-primary"
primary_pid=$last_pid
primary_back() {
    local c
    for c in "${clocks[@]}"; do [ "$(frames_from "$lab/$c.frames" 10.77.0.1 "$restarted_at")" -ge 5 ] || return 1; done
}
check "the primary's frames reach the clocks again" lab_wait 30 primary_back
for c in "${clocks[@]}"; do
    verdict=$(awk -v t="$restarted_at" '{ split($2, s, ":") }
        $1 <= t { next }
        s[1] == "10.77.0.1" { p++; if (p == 2) second = $1; key = substr($3, 19, 18); pk[key] = $3 }
        s[1] == "10.77.0.2" { if (p >= 2) late++; key = substr($3, 19, 18); sk[key] = $3 }
        END { for (k in sk) if (k in pk) { both++; if (sk[k] != pk[k]) differ++ }
              printf "late %d both %d differ %d\n", late, both, differ }' "$lab/$c.frames")
    [ "$verdict" = "late 0 both 0 differ 0" ] || [ "$verdict" = "late 0 both 1 differ 0" ] &&
        pass "$c: only the primary from its second frame on ($verdict)" || fail "$c: $verdict"
done
for l in "$slog" "$olog"; do
    name=$(basename "$(dirname "$l")")
    t=$(log_count "$l" "taking over")
    b=$(log_count "$l" "primary back")
    [ "$t" -eq 1 ] && [ "$b" -eq 1 ] && pass "$name: took over once, gave back once" ||
        fail "$name: took over $t times, gave back $b times"
done
grep -- "primary back" "$slog" || true

# ---- 4. a primary that does not list the standbys: its frames are as ever
killed_at=$(lab_now)
lab_kill "$primary_pid"
lab_wait 30 standby_at_clocks 3 || true
alone_at=$(lab_now)
lab_program primary3 primary "$lab/cfg-primary-alone"
alone() { [ "$(frames_from "$lab/clock1.frames" 10.77.0.1 "$alone_at")" -ge 6 ]; }
check "the primary without the standbys in its list sends" lab_wait 30 alone
for c in "${clocks[@]}"; do
    first=$(awk -v t="$alone_at" '{ split($2, s, ":") } s[1] == "10.77.0.1" && $1 > t { print $1; exit }' "$lab/$c.frames")
    verdict=$(compare "$lab/$c.frames" 10.77.0.1 "$first")
    [[ "$verdict" =~ ^same\ ([0-9]+)\ differ\ 0\ twice\ 0\ missing\ 0$ ]] &&
        pass "$c: the primary's frames, each second once, the reference's ($verdict)" || fail "$c: $verdict"
done
# The standby hears nothing of it, so it goes on sending as well: the same bytes.
verdict=$(compare "$lab/clock1.frames" 10.77.0.2 "$alone_at")
echo "the standby beside a primary that does not list it: $verdict"

kill -0 "$standby_pid" && pass "the standby still runs" || fail "the standby ended"
for p in standby other; do
    if grep -Eq "warning|critical" "$lab/$p/stderr" 2>/dev/null; then :; fi
done
echo "== $failures failures"
[ "$failures" -eq 0 ]
