#!/usr/bin/env bash
# A private virtual X display for the tests that open real windows.
#
#   scripts/virtual-display.sh start FOLDER   starts Xvfb on a free display number from 200
#                                             on, writes it to FOLDER/number and returns
#   scripts/virtual-display.sh stop FOLDER    ends that server
#   scripts/virtual-display.sh atoms          registers the atoms on $DISPLAY
#
# CTest starts and stops it around the display tests (fixture "virtual_display"), which
# read the number from the file (tests/TestMain.cpp) and run one test per process, one
# at a time. A bare X server knows none of the atoms a window manager registers, and
# JUCE sets some of them (WM_PROTOCOLS, ...) on every window it makes; they are
# registered first, as a window manager would have done (the server keeps them:
# -noreset). Xvfb and xprop come with scripts/install-deps.sh.
set -euo pipefail

register_atoms() {
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
        xprop -root -f ORBALINDE_ATOM 32a -set ORBALINDE_ATOM "$atom"
    done
    xprop -root -remove ORBALINDE_ATOM
}

# Whether the lock of display number $1 names process $2 (Xvfb writes its process id
# into it, padded with spaces).
owns_lock() {
    [[ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" == "$2" ]]
}

case "${1:-}" in
    start)
        folder=$2
        mkdir -p "$folder"
        bash "$0" stop "$folder"
        : >"$folder/number"
        # A number far above the ones people and xvfb-run take (0, 99 up): JUCE connects
        # to :0 where no display is set, and a test that runs headless must not find
        # this one there. Its own session, its output to a file: CTest waits for every
        # process that holds a test's output open.
        for number in $(seq 200 400); do
            [[ -e "/tmp/.X$number-lock" || -e "/tmp/.X11-unix/X$number" ]] && continue
            setsid Xvfb ":$number" -screen 0 1280x1024x24 -noreset -nolisten tcp \
                </dev/null >"$folder/xvfb.log" 2>&1 &
            echo $! >"$folder/pid"
            # Ours once its socket is there and the number's lock names it: a server
            # another run started on the same number a moment before holds the lock,
            # and this one gives up.
            pid=$(cat "$folder/pid")
            for _ in $(seq 100); do
                [[ -e "/tmp/.X11-unix/X$number" ]] && owns_lock "$number" "$pid" && break
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            if [[ -e "/tmp/.X11-unix/X$number" ]] && owns_lock "$number" "$pid" && kill -0 "$pid" 2>/dev/null; then
                echo "$number" >"$folder/number"
                break
            fi
            kill "$pid" 2>/dev/null || true
        done
        [[ -s "$folder/number" ]] || { cat "$folder/xvfb.log" >&2; echo "virtual-display: Xvfb did not start" >&2; exit 1; }
        DISPLAY=":$(head -n 1 "$folder/number")" register_atoms
        echo "virtual display :$(head -n 1 "$folder/number")"
        ;;
    stop)
        folder=$2
        if [[ -s "$folder/pid" ]]; then
            pid=$(cat "$folder/pid")
            # Only the server started here, not a process that took its number since.
            if [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
                kill "$pid"
            fi
            rm -f "$folder/pid"
        fi
        ;;
    atoms)
        register_atoms
        ;;
    *)
        echo "usage: $0 start FOLDER | stop FOLDER | atoms" >&2
        exit 2
        ;;
esac
