#!/usr/bin/env bash
# Runs the tests that open real desktop windows (the floating popup, the editor the
# program assembles, driven through its window by the journeys) alone: CTest's label
# "display". CTest runs them on a private virtual X display it starts first
# (scripts/virtual-display.sh), one at a time, each in a process of its own; the whole
# suite (scripts/test.sh, `ctest --preset <preset>`) runs them too.
#
# Usage: scripts/display-tests.sh [path/to/orbalinde_tests]   (Xvfb and xprop come with
# scripts/install-deps.sh)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tests=${1:-build/checked/orbalinde_tests}
exec ctest --test-dir "$(dirname "$tests")" --label-regex '^display$' --output-on-failure --no-tests=error
