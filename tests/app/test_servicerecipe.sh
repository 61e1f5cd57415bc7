#!/usr/bin/env bash
# The README's recipe for the system service, followed as written: its commands, taken from the
# README itself, copy an operator's settings and data file into a folder that stands for
# /var/lib/subclock, and the real program then runs there headless as the unit runs it (as
# another user when this runs as root, so the operator's 0700 home is as closed to it as to the
# service). Frames of the copied schedule must reach a virtual wall clock on 127.0.0.1; a data
# file the program cannot read must end it with exit code 1 and one line; a data file not there
# yet must not.
# Usage: test_servicerecipe.sh BIN_DIR README
set -euo pipefail
bin="$(cd "$1" && pwd)"
readme="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

work_dir
chmod 755 "$work" # the service's user must reach its home below it

# The service runs as a user of its own; as root here, that is nobody, without the right to set
# the clock. Otherwise this user, who has no such right anyway.
as_service=()
service_owner=""
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
        echo "SKIP: running the service as another user needs setpriv and the user nobody"
        exit 77
    fi
    as_service=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
        --bounding-set=-sys_time --inh-caps=-sys_time)
    service_owner="nobody:"
fi

# The operator: a home only they can enter, their settings (as the program writes them: every
# value quoted) naming a clock on loopback and a data file in their home, one slot in it.
op="$work/home/studio"
svc="$work/var/lib/subclock"
port=$((20000 + RANDOM % 30000))
mkdir -p "$op/.config/subclock"
chmod 700 "$op"
cat >"$op/schedule.ini" <<'INI'
[qvr2024]
qvrzs=1
qvrkb1=03:17:29
qvrsc1=00:00:01
qvrjs1=3:17:30
INI
cat >"$op/.config/subclock/QVR2024.ini" <<INI
[String]
qvrszwj="$op/schedule.ini"
mbip="127.0.0.1"
mbdkh="$port"
RJ45xylx="UDP_Server"
lastchannel="network"
INI

# The recipe: the first sh block after the README's system-service item, its paths moved into
# the work folder, without the steps that change the machine (the user, the unit).
recipe="$(awk '/^- As a system service/ { found = 1 }
               found && /^ *```sh/ { inside = 1; next }
               inside && /^ *```/ { exit }
               inside { sub(/^  /, ""); print }' "$readme")"
if [ -z "$recipe" ]; then
    fail "no recipe found in $readme"
    exit 1
fi
grep -q 'qvrszwj' <<<"$recipe" || fail "the recipe does not set the data file's path"
script="$(sed -e '/^sudo useradd /d' -e '/^sudo systemctl /d' -e 's/^sudo //' \
    -e "s|^data=.*|data=\"$op/schedule.ini\"|" -e "s|/var/lib/subclock|$svc|g" <<<"$recipe")"
if [ -n "$service_owner" ]; then
    script="$(sed -e "s|^chown -R subclock: |chown -R $service_owner |" <<<"$script")"
else
    script="$(sed -e '/^chown /d' <<<"$script")"
fi
echo "== the recipe, as run here:"
echo "$script"
mkdir -p "$svc"
if HOME="$op" bash -euo pipefail -c "$script"; then
    pass "the recipe ran"
else
    fail "the recipe failed"
fi

# service NAME: the program as the unit starts it, in the service's home; its output under
# $work/NAME.
service() {
    local name="$1"
    mkdir -p "$work/$name"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$svc" XDG_CONFIG_HOME="$svc/.config" \
        XDG_DATA_HOME="$svc/.local/share" XDG_STATE_HOME="$svc/.local/state" \
        "${as_service[@]}" "$bin/subclock" --headless >"$work/$name/stdout" 2>"$work/$name/stderr" &
    last_pid=$!
    pids+=("$last_pid")
}
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }

echo "== the service, with the copied settings and schedule"
"$bin/subclock-wallclock" --bind 127.0.0.1 --port "$port" >"$work/frames" 2>&1 &
clock_pid=$!
pids+=("$clock_pid")
service run
service_pid=$last_pid
if wait_for 30 grep -q "start 03:17:29" "$work/frames"; then
    pass "frames of the copied schedule reach the clock"
else
    fail "no frame of the copied schedule: $(tail -n 3 "$work/frames" | tr '\n' ' ')"
    cat "$work/run/stderr"
fi
if grep -q "data file $svc/.local/share/subclock/config.ini; 1 slots" "$work/run/stderr"; then
    pass "the service reads its own copy of the data file"
else
    fail "the service's start line does not name its copy: $(grep ' start: ' "$work/run/stderr")"
fi
kill -TERM "$service_pid"
code=0
wait "$service_pid" || code=$?
[ "$code" -eq 0 ] && pass "exit code 0 after SIGTERM" || fail "exit code $code after SIGTERM"

# unreadable NAME WHAT: the service with a data file it cannot read ends at once with exit code 1
# and one line naming the file.
unreadable() {
    local name="$1" what="$2" file="$3"
    service "$name"
    local pid=$last_pid code=0
    if ! wait_for 30 ended "$pid"; then
        fail "$what: the program still runs"
        return
    fi
    wait "$pid" || code=$?
    [ "$code" -eq 1 ] && pass "$what: exit code 1" || fail "$what: exit code $code"
    # stderr (the journal) and the log: the line that ends it, once, an error in the log
    local n new
    n="$(grep -cF "subclock.schedule: the data file $file cannot be read (" "$work/$name/stderr" || true)"
    new="$(tail -n +$((logged + 1)) "$log" | grep ' critical ' || true)"
    if [ "$n" -eq 1 ] && [ "$(grep -c . <<<"$new")" -eq 1 ] &&
        grep -qF "subclock.schedule critical the data file $file cannot be read (" <<<"$new"; then
        pass "$what: one line names the file"
    else
        fail "$what: $n lines on stderr, critical lines in the log: $new"
    fi
    logged="$(wc -l <"$log")"
}

data="$svc/.local/share/subclock/config.ini"
settings="$svc/.config/subclock/QVR2024.ini"
log="$svc/.local/state/subclock/subclock.log"
logged="$(wc -l <"$log")"
echo "== a data file the service cannot read"
chmod 000 "$data"
unreadable noread "a data file without read permission" "$data"
chmod 600 "$data"
if [ -n "$service_owner" ]; then
    # What the old recipe left: the path still in the operator's home.
    cp "$settings" "$work/settings.copy"
    sed -i "s|^qvrszwj=.*|qvrszwj=\"$op/schedule.ini\"|" "$settings"
    unreadable stale "qvrszwj still in the operator's home" "$op/schedule.ini"
    cp "$work/settings.copy" "$settings"
fi

echo "== a fresh installation: no data file yet"
rm "$data"
service fresh
fresh_pid=$last_pid
if wait_for 30 grep -q ' start: ' "$work/fresh/stderr"; then
    settled() { grep -q 'channel opened' "$work/fresh/stderr" || ended "$fresh_pid"; }
    wait_for 30 settled || true
    if running "$fresh_pid" && [ "$(tail -n +$((logged + 1)) "$log" | grep -c ' critical ')" -eq 0 ]; then
        pass "no data file yet: the service runs"
    else
        fail "no data file yet: $(cat "$work/fresh/stderr")"
    fi
else
    fail "no data file yet: no start line"
fi
kill -TERM "$fresh_pid" 2>/dev/null || true
wait "$fresh_pid" 2>/dev/null || true

[ "$failures" -eq 0 ] || {
    echo "$failures failures"
    exit 1
}
echo "all passed"
