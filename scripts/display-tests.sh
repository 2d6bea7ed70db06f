#!/usr/bin/env bash
# Runs the tests that open real desktop windows (the floating popup, the editor the
# program assembles, driven through its window by the journeys) on a private virtual X
# display. Without a display those tests skip themselves, so the normal
# suite stays headless; CI runs this after the suite.
#
# A bare X server knows none of the atoms a window manager registers, and JUCE sets
# some of them (WM_PROTOCOLS, ...) on every window it makes; they are registered
# first, as a window manager would have done (the server keeps them: -noreset).
#
# Usage: scripts/display-tests.sh [path/to/orbalinde_tests]   (xvfb-run and xprop
# come with scripts/smoke-standalone.sh's packages)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tests=${1:-build/debug/orbalinde_tests}
filter='CompPopup*:PopupWindowFixture.*:ParameterPopupWindow.*:Layers.ThePointerOverTheGraph*:Panel.AfterEachBandChange*:LookFixture.QuestionsAre*'
# The journeys install the program's makers for good, as the program does: they run in
# a process of their own.
journeys='*Journey.*'

if [[ "${1:-}" == --inside ]]; then
    tests=$2
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
        xprop -root -f ORBALINDE_ATOM 32a -set ORBALINDE_ATOM "$atom"
    done
    xprop -root -remove ORBALINDE_ATOM
    "$tests" --gtest_filter="$filter"
    exec "$tests" --gtest_filter="$journeys"
fi

exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "${BASH_SOURCE[0]}" --inside "$tests"
