#!/usr/bin/env bash
# Builds everything (library, tests, benchmarks, stand-alone app, VST3) in the
# Debug configuration and runs the whole test suite. Each stage's wall time goes to
# stderr and to build/stage-times.txt (scripts/stage.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/stage.sh

bash scripts/install-deps.sh

jobs=$(nproc)
mkdir -p build && : > build/stage-times.txt
stage "configure" cmake --preset debug
stage "JUCE library" cmake --build --preset debug --parallel "$jobs" --target orbalinde_juce
stage "library sources" cmake --build --preset debug --parallel "$jobs" --target orbalinde_lib
stage "tests" cmake --build --preset debug --parallel "$jobs" --target orbalinde_tests
stage "benchmarks" cmake --build --preset debug --parallel "$jobs" --target orbalinde_bench
stage "stand-alone, VST3, the rest" cmake --build --preset debug --parallel "$jobs"
# Tests run headless: no X display is used even when one is set.
stage "test run" env -u DISPLAY -u WAYLAND_DISPLAY \
    ctest --test-dir build/debug --output-on-failure --no-tests=error -j "$jobs"
