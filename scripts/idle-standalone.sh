#!/usr/bin/env bash
# What the stand-alone application costs while nobody touches its window and silence
# plays: starts it as scripts/smoke-standalone.sh does (xvfb-run, a private JACK server
# on the dummy backend at 44.1 kHz and 512-frame blocks, a temporary HOME), with the
# application's own initial state or the state file IDLE_STATE (loaded at start-up as
# the per-user default state; scripts/smoke-state.xml has an LFO on a band's gain, which
# keeps the graph moving), lets it settle, then
# reads from /proc over IDLE_SECONDS (default 20):
#   - the CPU time of the whole process, and of the message thread and the framework's
#     timer thread, as a share of a core;
#   - how often those two threads woke a second (their context switches);
# and saves a screenshot of the window (IDLE_SCREENSHOT, default build/idle-standalone.png).
#
# Usage: scripts/idle-standalone.sh path/to/Orbalinde
#   Needs xvfb, xauth, x11-utils, netpbm and jackd2 (scripts/smoke-standalone.sh
#   installs them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

log() { echo "idle: $*" >&2; }
fail() { echo "idle: FAIL: $*" >&2; exit 1; }


# The utime + stime of a task's stat (clock ticks), its context switches.
ticks_of() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1/stat"; }
switches_of() { awk '/ctxt_switches/ { n += $2 } END { print n }' "$1/status"; }
task_named() {
    local pid=$1 name=$2 task
    for task in /proc/"$pid"/task/*; do
        [[ "$(cat "$task/comm" 2>/dev/null)" == "$name" ]] && { echo "$task"; return 0; }
    done
    return 1
}

# Second stage, run by xvfb-run.
inside_x() {
    local app=$1 work=$2 seconds=$3 screenshot=$4
    # The atoms a desktop's window manager has interned: without them the window's
    # state queries fail, and a build with assertions logs every failure.
    local atom
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
        xprop -root -f ORBALINDE_ATOM 32a -set ORBALINDE_ATOM "$atom"
    done
    xprop -root -remove ORBALINDE_ATOM
    "$app" >"$work/app.log" 2>&1 &
    local pid=$!
    trap 'kill -KILL '"$pid"' 2>/dev/null || true' EXIT

    local tries=100
    until xwininfo -root -tree 2>/dev/null | grep -F '"Orbalinde": (' >/dev/null; do
        ((tries-- > 0)) || fail "no window after 20 s"
        kill -0 "$pid" 2>/dev/null || fail "the application exited"
        sleep 0.2
    done
    sleep 5 # the window settles

    local main=/proc/$pid/task/$pid timer
    timer=$(task_named "$pid" "JUCE Timer") || timer=""
    local hz p0 m0 t0 ms0 ts0 start end
    hz=$(getconf CLK_TCK)
    p0=$(ticks_of "/proc/$pid"); m0=$(ticks_of "$main"); ms0=$(switches_of "$main")
    t0=0; ts0=0
    [[ -n "$timer" ]] && { t0=$(ticks_of "$timer"); ts0=$(switches_of "$timer"); }
    start=$(date +%s.%N)
    sleep "$seconds"
    end=$(date +%s.%N)
    local p1 m1 t1 ms1 ts1
    p1=$(ticks_of "/proc/$pid"); m1=$(ticks_of "$main"); ms1=$(switches_of "$main")
    t1=0; ts1=0
    [[ -n "$timer" ]] && { t1=$(ticks_of "$timer"); ts1=$(switches_of "$timer"); }

    awk -v hz="$hz" -v s="$(echo "$end - $start" | bc -l)" \
        -v p="$((p1 - p0))" -v m="$((m1 - m0))" -v t="$((t1 - t0))" -v mw="$((ms1 - ms0))" -v tw="$((ts1 - ts0))" 'BEGIN {
        printf "over %.1f s:\n", s
        printf "  the process:       %.2f %% of a core\n", 100 * p / hz / s
        printf "  its message thread: %.2f %% of a core, %.0f wakes a second\n", 100 * m / hz / s, mw / s
        printf "  its timer thread:   %.2f %% of a core, %.0f wakes a second\n", 100 * t / hz / s, tw / s
    }'

    local window
    window=$(xwininfo -root -tree | awk '/"Orbalinde": \(/ && !found { print $1; found = 1 }')
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot" 2>/dev/null || log "no screenshot"
    kill -TERM "$pid"
    wait "$pid" || true
}

if [[ "${1:-}" == "--inside-x" ]]; then
    shift
    inside_x "$@"
    exit 0
fi

(($# == 1)) || fail "usage: $0 path/to/Orbalinde"
app=$(realpath "$1")
[[ -x "$app" ]] || fail "$app is not an executable"
seconds=${IDLE_SECONDS:-20}
[[ -z "${IDLE_STATE:-}" ]] || IDLE_STATE=$(realpath "$IDLE_STATE")
screenshot=$(realpath -m "${IDLE_SCREENSHOT:-build/idle-standalone.png}")

work=$(mktemp -d -t orbalinde-idle.XXXXXX)
jack_pid=""
cleanup() {
    [[ -n "$jack_pid" ]] && { kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME/.config" "$HOME/.config/Vexo/Orbalinde"
# The settings that make the stand-alone use JACK, as the smoke test's.
cp scripts/standalone-jack.settings "$HOME/.config/Orbalinde.settings"
if [[ -n "${IDLE_STATE:-}" ]]; then
    cp "$IDLE_STATE" "$HOME/.config/Vexo/Orbalinde/default.xml"
fi

export JACK_DEFAULT_SERVER="orbalinde-idle-$$"
unset DISPLAY WAYLAND_DISPLAY
jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 10 >/dev/null 2>&1 || fail "the JACK dummy server did not start"

xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1280x1024x24" \
    bash "$0" --inside-x "$app" "$work" "$seconds" "$screenshot"
