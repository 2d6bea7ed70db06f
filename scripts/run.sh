#!/usr/bin/env bash
# Builds the stand-alone application and the VST3 plug-in in Release and starts
# the stand-alone application.
# Extra arguments are passed to the application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The application opens a window on an X display: without one there is nothing to
# build it for (a display that is set but cannot be opened, the application reports).
if [[ -z "${DISPLAY:-}" ]]; then
    echo "run.sh: Orbalinde needs a graphical display, and no X display is set (DISPLAY is empty)." >&2
    echo "run.sh: start it from a desktop session, or on a virtual display: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi

bash scripts/install-deps.sh

cmake --preset release
cmake --build --preset release --target Orbalinde_Standalone Orbalinde_VST3 --parallel "$(nproc)"
exec build/release/Orbalinde_artefacts/Release/Standalone/Orbalinde "$@"
