# What the black-box test scripts share, sourced by them: a tally of checks said one a line, and
# waits with a deadline (never a fixed sleep). Defines functions and $failures, runs nothing.
#
#   fail TEXT / pass TEXT          a check that failed (counted in $failures) or passed
#   check DESCRIPTION COMMAND...   pass or fail as COMMAND succeeds
#   expect_eq DESCRIPTION ACTUAL EXPECTED
#   expect_le DESCRIPTION ACTUAL MOST
#   wait_for SECONDS COMMAND...    polls until COMMAND succeeds; 1 when the deadline passes
#   count TEXT FILE                lines of FILE with TEXT (0 when FILE is not there)
#   at_least N TEXT FILE           whether FILE has at least N lines with TEXT
#   work_dir                       a fresh folder in $work and $pids for the processes started
#                                  in it: at exit each is killed and the folder goes (KEEP_WORK=1
#                                  keeps it)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
check() { # check DESCRIPTION COMMAND...
    local what="$1"
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
expect_eq() { # expect_eq DESCRIPTION ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then pass "$1 ($2)"; else fail "$1: $2, not $3"; fi
}
expect_le() { # expect_le DESCRIPTION ACTUAL MOST
    if [ "$2" -le "$3" ]; then pass "$1 ($2)"; else fail "$1: $2, more than $3"; fi
}

wait_for() {
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

count() {
    local n
    n=$(grep -c -- "$1" "$2" 2>/dev/null) || true
    echo "${n:-0}"
}
at_least() { [ "$(count "$2" "$3")" -ge "$1" ]; }

work_dir() {
    work="$(mktemp -d)"
    pids=()
    trap work_cleanup EXIT
}
work_cleanup() {
    for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null || true; done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
