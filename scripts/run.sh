#!/usr/bin/env bash
# Builds the stand-alone application in Release and starts it.
# Extra arguments are passed to the application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

cmake --preset release
cmake --build --preset release --target Orbalinde_Standalone --parallel "$(nproc)"
exec build/release/Orbalinde_artefacts/Release/Standalone/Orbalinde "$@"
