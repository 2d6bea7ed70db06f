#!/usr/bin/env bash
# scripts/stage.sh as scripts/test.sh and .ci/run use it: a stage that fails still has
# its time recorded and ends the run with its status, and the outermost script prints
# every recorded time when it ends, a failed run's included; a script it runs that
# sources stage.sh too leaves the printing to it.
# Usage: stage-times-test.sh path/to/scripts/stage.sh
set -uo pipefail
stage_sh=$(realpath "$1")
work=$(mktemp -d -t orbalinde-stage-times.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cat >"$work/inner.sh" <<INNER
set -euo pipefail
source "$stage_sh"
stage "inner" true
INNER
cat >"$work/outer.sh" <<OUTER
set -euo pipefail
source "$stage_sh"
stage "first" true
bash inner.sh
stage "broken" false
stage "never" true
OUTER

status=0
(cd "$work" && env -u ORBALINDE_STAGE_TIMES_SHOWN_BY bash outer.sh) 2>"$work/err" || status=$?
cat "$work/err" >&2

((status == 1)) || fail "the run ended with status $status, not the failed stage's 1"
grep -q 'stage "broken": [0-9]* s, failed (status 1)' "$work/err" || fail "the failed stage was not reported as failed"
[[ "$(cut -f1 "$work/build/stage-times.txt" | tr '\n' ' ')" == "first inner broken " ]] \
    || fail "build/stage-times.txt holds \"$(cut -f1 "$work/build/stage-times.txt" | tr '\n' ' ')\", not the three stages run"
[[ "$(grep -c '^stage times (s):' "$work/err")" == 1 ]] || fail "the stage times were not printed once at the end"
tail -n 3 "$work/err" | grep -q $'^broken\t' || fail "the printed times end without the failed stage"

((failures == 0)) && echo "PASS"
exit $((failures > 0))
