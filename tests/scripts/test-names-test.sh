#!/usr/bin/env bash
# Every CTest name of the build is one a newcomer can read and find again in the next
# build: a parametrised test carries its parameter's name, never the parameter's
# printed value (raw bytes that hold pointers, so change from build to build).
# Usage: test-names-test.sh build/<preset>
set -uo pipefail
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[[ -n "$names" ]] || { echo "FAIL: ctest lists no tests in $1" >&2; exit 1; }
bad=$(grep -E ' #|GetParam|-byte object|[0-9A-F]{2}-[0-9A-F]{2} [0-9A-F]{2}-[0-9A-F]{2}' <<<"$names")
if [[ -n "$bad" ]]; then
    echo "FAIL: these test names carry a parameter's printed value:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "PASS: $(wc -l <<<"$names") names"
