#!/usr/bin/env bash
# Builds everything (library, tests, benchmarks, stand-alone app, VST3) in the
# Debug configuration and runs the whole test suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset debug
cmake --build --preset debug --parallel "$jobs"
# Tests run headless: no X display is used even when one is set.
env -u DISPLAY -u WAYLAND_DISPLAY \
    ctest --test-dir build/debug --output-on-failure --no-tests=error -j "$jobs"
