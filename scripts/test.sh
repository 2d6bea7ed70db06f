#!/usr/bin/env bash
# Builds everything (library, tests, benchmarks, stand-alone app, VST3) with the
# "checked" preset (optimised, assertions on: CMakePresets.json) and runs the whole
# test suite; ORBALINDE_PRESET names another preset (debug, asan, tsan). Each stage's
# wall time goes to stderr and to build/stage-times.txt, and all of them are printed at
# the end, a failed run's included (scripts/stage.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/stage.sh

bash scripts/install-deps.sh

preset=${ORBALINDE_PRESET:-checked}
jobs=$(nproc)
mkdir -p build && : > build/stage-times.txt
stage "configure" cmake --preset "$preset"
stage "JUCE library" cmake --build --preset "$preset" --parallel "$jobs" --target orbalinde_juce
stage "library sources" cmake --build --preset "$preset" --parallel "$jobs" --target orbalinde_lib
stage "tests" cmake --build --preset "$preset" --parallel "$jobs" --target orbalinde_tests
stage "benchmarks" cmake --build --preset "$preset" --parallel "$jobs" --target orbalinde_bench
stage "stand-alone, VST3, the rest" cmake --build --preset "$preset" --parallel "$jobs"
# Tests run headless: no X display is used even when one is set.
stage "test run" env -u DISPLAY -u WAYLAND_DISPLAY \
    ctest --preset "$preset" --no-tests=error -j "$jobs"
