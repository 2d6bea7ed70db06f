#!/usr/bin/env bash
# Validates the VST3 bundle with pluginval at strictness 10, with its tests in a random
# order, once per seed, on a virtual display (the editor tests need one).
#
# Usage: scripts/pluginval.sh [path/to/Orbalinde.vst3]
#   Without an argument the Release bundle is built first (preset "release").
#   PLUGINVAL names the pluginval binary; without it, it is built from
#   ../shared/tools/pluginval (see its README) into ~/.cache/pluginval-build.
#   PLUGINVAL_SEEDS (default "1 2 ... 20") are the seeds to run.
# Prints one line per seed and a summary; fails when any seed fails. The log of a
# failed seed is kept in build/pluginval-seed-N.log.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

log() { echo "pluginval: $*" >&2; }

bundle=${1:-}
if [[ -z "$bundle" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --parallel 3 --target Orbalinde_VST3 >/dev/null
  bundle=build/release/Orbalinde_artefacts/Release/VST3/Orbalinde.vst3
fi
[[ -d "$bundle" ]] || { log "no bundle at $bundle"; exit 1; }

validator=${PLUGINVAL:-}
if [[ -z "$validator" ]]; then
  tools=$(cd .. && pwd)/shared/tools/pluginval
  [[ -f "$tools/build.sh" ]] || { log "set PLUGINVAL (no pluginval source at $tools)"; exit 1; }
  validator=$(bash "$tools/build.sh")
fi

command -v xvfb-run >/dev/null || { log "xvfb-run is missing (apt-get install xvfb xauth)"; exit 1; }

seeds=${PLUGINVAL_SEEDS:-$(seq -s ' ' 1 20)}
passed=0 failed=0
mkdir -p build
start=$SECONDS

for seed in $seeds; do
  logfile=build/pluginval-seed-$seed.log
  if env -u DISPLAY xvfb-run -a "$validator" --strictness-level 10 --randomise --random-seed "$seed" \
       --validate "$bundle" >"$logfile" 2>&1; then
    passed=$((passed + 1))
    rm -f "$logfile"
    log "seed $seed: passed"
  else
    failed=$((failed + 1))
    log "seed $seed: FAILED ($(grep -m1 -E '!!!|FAILED' "$logfile" || true); log in $logfile)"
  fi
done

log "$passed passed, $failed failed, $((SECONDS - start)) s"
[[ $failed -eq 0 ]]
