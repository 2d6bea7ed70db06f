#!/usr/bin/env bash
# Builds the stand-alone application and the VST3 plug-in in Release and starts
# the stand-alone application.
# Extra arguments are passed to the application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

cmake --preset release
cmake --build --preset release --target Orbalinde_Standalone Orbalinde_VST3 --parallel "$(nproc)"
exec build/release/Orbalinde_artefacts/Release/Standalone/Orbalinde "$@"
