#!/usr/bin/env bash
# Smoke test of the stand-alone application that needs neither a display nor a
# sound card.
#
# Starts the application under xvfb-run, with a private JACK server on the dummy
# backend and a temporary HOME (so ~/.config/Orbalinde.settings and the user's
# Orbalinde data stay untouched), and checks that
#   - the process is still running a few seconds after start-up;
#   - its window "Orbalinde" is mapped and has a sensible size;
#   - clicks on the first band's tile and on its connection's source open the source
#     editor below the editor (reported as warnings when they do not), and the area the
#     window grew into for it is painted, not left black;
#   - it registered its JACK ports and audio flows through it: jack_iodelay sends
#     its test signal into Orbalinde:in_1 and measures it coming back from
#     Orbalinde:out_1;
#   - started without a display, it says that it needs one and exits with status 1,
#     not on a signal, before making a window;
#   - it quits cleanly on SIGINT and, started again, on SIGTERM: exit status 0 and
#     its settings and its state saved each time, and (Debug builds) no JUCE
#     assertion or leaked object reported;
# and saves a screenshot of the window as build/smoke-standalone.png (SMOKE_SCREENSHOT
# names another file). Before each run the private HOME gets a default state
# (scripts/smoke-state.xml), which the application loads at start-up: a few bands, an
# LFO on the first one's gain, and a UI layout that shows the band list; so the
# screenshot shows the equaliser's editor with bands in it, their tiles in the band
# list, and below the editor the LFO's connection row and its editor.
#
# Usage: scripts/smoke-standalone.sh [path/to/Orbalinde]
#   Without an argument the Release stand-alone is built first, as scripts/run.sh
#   does. Installs xvfb, xauth, x11-utils, x11-apps, netpbm, jackd2 and xdotool when
#   they are missing.
#   SMOKE_SECONDS (default 3) is how long the application runs before the checks.
set -euo pipefail

log() { echo "smoke: $*" >&2; }
fail() { echo "smoke: FAIL: $*" >&2; exit 1; }

# The private server's ports. A JACK client may hang on a server that gave up on
# another client, or end with an error after listing: every JACK tool here runs under a
# time limit, and a listing counts for what it printed.
ports() { timeout 20 jack_lsp 2>/dev/null || true; }

# Polls a command every 0.2 s until it succeeds or the seconds are up.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 5))
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# ------------------------------------------------------------------------------
# Second stage, run by xvfb-run: DISPLAY points at the virtual X server, HOME and
# JACK_DEFAULT_SERVER at the private ones.

inside_x() {
    local app=$1 work=$2 signal=$3 screenshot=$4
    # Global, not local: the EXIT trap reads them after a failure.
    app_pid="" iodelay_pid=""

    # JACK names a client that comes while one of the same name is still there
    # "Orbalinde-01": the run before's client leaves first (jackd may notice its end
    # late on a busy machine).
    earlier_client_gone() { ! ports | grep '^Orbalinde[-:]' >/dev/null; }
    earlier_client_gone || log "the JACK client of the run before is still there: waiting for it to leave"
    wait_for 60 earlier_client_gone || fail "the JACK client of the run before is still there: $(ports | tr '\n' ' ')"

    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    # Whatever is still running when this stage ends (on a failure) goes.
    trap 'kill -KILL ${app_pid:+"$app_pid"} ${iodelay_pid:+"$iodelay_pid"} 2>/dev/null || true' EXIT

    # (grep reads all of its input in these pipelines: with pipefail, a writer
    # cut off by grep -q would make a match look like a failure.)
    alive() { kill -0 "$app_pid" 2>/dev/null; }
    has_port() { ports | grep -x "$1" >/dev/null; }
    app_ports() { has_port 'Orbalinde:out_1' || ! alive; }
    app_window() { xwininfo -root -tree 2>/dev/null | grep -F '"Orbalinde": (' >/dev/null || ! alive; }
    app_gone() { ! alive; }

    # Stacks of the application's threads, for a start-up that never gets as far.
    stacks() {
        command -v gdb >/dev/null || return 0
        echo "----- the application's threads" >&2
        gdb -p "$app_pid" -batch -ex 'thread apply all bt 20' 2>/dev/null | grep -E '^(Thread|#)' >&2 || true
    }

    # Generous limits: a start that works ends each wait at once, and a loaded machine
    # may take long to start a Debug build.
    wait_for 90 app_ports || true
    alive || fail "the application exited during start-up"
    if ! has_port 'Orbalinde:out_1'; then
        stacks
        fail "no JACK ports of client \"Orbalinde\" after 90 s (JACK has: $(ports | tr '\n' ' '))"
    fi
    log "JACK ports: $(ports | grep '^Orbalinde:' | tr '\n' ' ')"

    wait_for 90 app_window || true
    alive || fail "the application exited before showing its window"
    local window
    window=$(xwininfo -root -tree | awk '/"Orbalinde": \(/ && !found { print $1; found = 1 }')
    [[ -n "$window" ]] || { stacks; fail "no window named \"Orbalinde\" after 90 s"; }

    sleep "${SMOKE_SECONDS:-3}"
    alive || fail "the application exited after start-up"

    local info width height
    info=$(xwininfo -id "$window")
    width=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
    height=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
    grep -q 'Map State: IsViewable' <<<"$info" || fail "window $window is not viewable"
    ((width >= 100 && height >= 100)) || fail "window $window is only ${width}x${height}"
    log "window $window: ${width}x${height}, viewable"

    # The state shows the band list (its UI layout), so the band tiles are the last row
    # of the editor. The source editor is opened as a user does it: a click on the name
    # of the first band's tile (7 rows of 24 pixels above the status bar of 28; a tile's
    # name runs along its top) shows the band's connection rows below the editor, and a
    # click on the first connection's source name (after two icons of 24 pixels) shows
    # that source with its editor. Each shown area grows the window downwards. A click
    # that misses (another layout) is reported, not failed: the journeys of the display
    # tests check the rows themselves.
    local left top title=26 status=28 row=24 before after bottom grown=
    left=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")
    top=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")
    window_height() { xwininfo -id "$window" | awk '/^ *Height:/ { print $2 }'; }
    height_grew() { local h; h=$(window_height); ((h > before)); }
    before=$height
    bottom=$((top + before))
    xdotool mousemove $((left + 3 * row)) $((bottom - status - 7 * row + row / 2)) click 1 || true
    if wait_for 5 height_grew; then
        sleep 0.5
        after=$(window_height)
        log "connection rows shown: the window went from $before to $after pixels high"
        xdotool mousemove $((left + 3 * row)) $((bottom - status + row / 2)) click 1 || true
        before=$after
        if wait_for 5 height_grew; then
            sleep 0.5
            grown=$(window_height)
            log "source editor shown: the window went from $before to $grown pixels high"
        else
            log "WARNING: a click on the connection's source left the window $after pixels high"
        fi
    else
        log "WARNING: a click on the band's tile showed no connection below the editor"
    fi

    # The window as drawn now, for people to look at: a moment first for the areas
    # the last click showed to be painted (a loaded machine paints them late;
    # SMOKE_PAINT_SECONDS sets it).
    sleep "${SMOKE_PAINT_SECONDS:-3}"
    mkdir -p "$(dirname "$screenshot")"
    xwd -silent -id "$window" >"$work/window.xwd" || fail "cannot capture window $window"
    xwdtopnm "$work/window.xwd" 2>/dev/null | pnmtopng >"$screenshot" 2>/dev/null \
        || fail "cannot convert the screenshot to PNG"
    [[ -s "$screenshot" ]] || fail "the screenshot $screenshot is empty"
    log "screenshot: $screenshot"

    # The strip the window grew into last must have been painted: X leaves a window's
    # new area black until the program draws it.
    if [[ -n "${grown:-}" ]] && ((grown - status - before > 8)); then
        local colours
        colours=$(xwdtopnm "$work/window.xwd" 2>/dev/null | pnmcut -top $((before + 4)) -height $((grown - status - before - 8)) 2>/dev/null \
            | ppmhist -noheader 2>/dev/null | awk '{ print $1, $2, $3 }')
        [[ "$colours" == "0 0 0" ]] && fail "the area the window grew into (rows $before to $((grown - status))) was never painted"
        log "the area the window grew into is painted"
    fi

    # Audio: a loop jack_delay:out -> Orbalinde -> jack_delay:in. jack_iodelay only
    # reports a latency once it finds its own signal on its input.
    stdbuf -oL jack_iodelay >"$work/iodelay.log" 2>&1 &
    iodelay_pid=$!
    wait_for 60 has_port 'jack_delay:in' || fail "jack_iodelay did not start"
    timeout 60 jack_connect jack_delay:out Orbalinde:in_1 || fail "cannot connect jack_delay:out to Orbalinde:in_1"
    timeout 60 jack_connect Orbalinde:out_1 jack_delay:in || fail "cannot connect Orbalinde:out_1 to jack_delay:in"

    if ! wait_for 60 grep -q 'total roundtrip latency' "$work/iodelay.log"; then
        alive || fail "the application exited while audio was checked"
        fail "no test signal came back through the application (jack_iodelay: $(tail -n 1 "$work/iodelay.log"))"
    fi
    log "audio passes through: $(grep -m 1 'total roundtrip latency' "$work/iodelay.log" | sed 's/^ *//')"
    kill "$iodelay_pid" 2>/dev/null || true
    wait "$iodelay_pid" 2>/dev/null || true
    iodelay_pid=""

    alive || fail "the application exited while audio was checked"

    # The application quits on SIGINT and SIGTERM as its window's close button makes it
    # quit: the state saved, then the application shut down.
    kill "-$signal" "$app_pid"
    wait_for 60 app_gone || { stacks; fail "the application did not quit within 60 s of SIG$signal"; }
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    ((status == 0)) || fail "the application exited with status $status on SIG$signal"
    log "quit cleanly on SIG$signal"
}

if [[ "${1:-}" == "--inside-x" ]]; then
    shift
    inside_x "$@"
    exit 0
fi

# ------------------------------------------------------------------------------
# First stage: tools, application, private HOME and JACK server.

cd "$(dirname "${BASH_SOURCE[0]}")/.."
script=$(pwd)/scripts/smoke-standalone.sh

packages=(xvfb xauth x11-utils x11-apps netpbm jackd2 xdotool)
missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
    log "installing ${missing[*]}"
    sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || fail "run as root or install sudo"
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if (($# > 0)); then
    app=$(realpath "$1")
else
    bash scripts/install-deps.sh
    cmake --preset release
    cmake --build --preset release --target Orbalinde_Standalone --parallel "$(nproc)"
    app=$(pwd)/build/release/Orbalinde_artefacts/Release/Standalone/Orbalinde
fi
[[ -x "$app" ]] || fail "$app is not an executable"
log "application: $app"

# Without a display the application says so and exits with a status of its own, before
# any window is made (no signal: a crash in the window's constructor would be one).
nodisplay_status=0
nodisplay_out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" 2>&1 </dev/null) || nodisplay_status=$?
((nodisplay_status != 0)) || fail "started without a display, the application did not exit with an error"
((nodisplay_status < 128)) || fail "started without a display, the application ended on signal $((nodisplay_status - 128)): $nodisplay_out"
grep -q 'needs a graphical display' <<<"$nodisplay_out" \
    || fail "started without a display, the application did not say it needs one: $nodisplay_out"
log "without a display: exit status $nodisplay_status, \"$(head -n 1 <<<"$nodisplay_out")\""

screenshot=$(realpath -m "${SMOKE_SCREENSHOT:-build/smoke-standalone.png}")
work=$(mktemp -d -t orbalinde-smoke.XXXXXX)
jack_pid=""
passed=0

cleanup() {
    if [[ -n "$jack_pid" ]]; then
        kill "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
    fi
    if ((passed)); then
        rm -rf "$work"
    else
        for f in app.log iodelay.log jackd.log xvfb.log; do
            [[ -s "$work/$f" ]] || continue
            echo "----- $f (last 20 lines)" >&2
            grep -v 'BadAtom' "$work/$f" | tail -n 20 >&2 || true
        done
        log "logs kept in $work"
    fi
}
trap cleanup EXIT

# A private HOME whose settings file makes the stand-alone use JACK (even where
# ALSA has devices) and not mute its input, so the audio check can loop through.
# It is written afresh before each run, so each run has to save it again.
export HOME="$work/home"
mkdir -p "$HOME/.config"
write_settings() {
    cp scripts/standalone-jack.settings "$HOME/.config/Orbalinde.settings"
}

# The state the application loads at start-up: the per-user default state of the
# product ("default.xml" in the maker's folder under ~/.config). Its UI layout
# ("uistate") shows the band list and counts over the one of the global settings file
# (in the common data folder, which is not private).
write_state() {
    local folder="$HOME/.config/Vexo/Orbalinde"
    if [[ ! -s scripts/smoke-state.xml ]]; then
        log "no scripts/smoke-state.xml: the application starts without bands"
        return 0
    fi
    mkdir -p "$folder"
    cp scripts/smoke-state.xml "$folder/default.xml"
}

# A JACK server of our own: a running server of the user's is left alone.
export JACK_DEFAULT_SERVER="orbalinde-smoke-$$"
unset DISPLAY WAYLAND_DISPLAY
# A client may answer the server late on a busy machine: 10 s before the server gives
# up on it (its own limit is half a second).
jackd --no-realtime --timeout 10000 --name "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 60 >/dev/null 2>&1 || fail "the JACK dummy server did not start"

for signal in INT TERM; do
    write_settings
    write_state
    xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1280x1024x24" \
        bash "$script" --inside-x "$app" "$work" "$signal" "$screenshot"

    # The settings file is rewritten on a clean shutdown (audio set-up, window place),
    # and a quit by signal saves the plug-in's state as the close button does.
    grep -q 'name="windowX"' "$HOME/.config/Orbalinde.settings" \
        || fail "the application did not save its settings on quitting by SIG$signal"
    grep -q 'name="filterState"' "$HOME/.config/Orbalinde.settings" \
        || fail "the application did not save its state on quitting by SIG$signal"
    if grep -E 'JUCE Assertion failure|Leaked objects detected' "$work/app.log" >&2; then
        fail "the application reported assertions or leaks (SIG$signal)"
    fi
done

passed=1
log "PASS"
