#!/usr/bin/env bash
# Builds the decimal-comma locale the number-formatting tests switch to (de_DE.UTF-8,
# from the locale sources of Debian's "locales") into <folder>/de_DE.UTF-8, where the
# tests find it through LOCPATH (tests/support/CommaLocale.h). CTest runs it as the
# fixture "comma-locale" with no time limit: localedef takes seconds on a quiet machine
# and minutes on a loaded one. A locale already built is kept.
# Usage: build-comma-locale.sh build/<preset>/test-locales
set -euo pipefail
folder=${1:?usage: build-comma-locale.sh <folder>}
target="$folder/de_DE.UTF-8"

if [[ -f "$target/LC_NUMERIC" ]]; then
    echo "comma-locale: $target is built"
    exit 0
fi

command -v localedef >/dev/null || { echo "comma-locale: localedef is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$folder"
# Built aside and moved in whole, so that a test never reads half a locale.
work=$(mktemp -d "$folder/.building.XXXXXX")
trap 'rm -rf "$work"' EXIT

# localedef exits with 1 when it only warned; what it wrote is checked instead.
localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" || true

if [[ ! -f "$work/de_DE.UTF-8/LC_NUMERIC" ]]; then
    echo "comma-locale: localedef made no de_DE.UTF-8 (are the locale sources of Debian's \"locales\" installed?)" >&2
    exit 1
fi

mv -T "$work/de_DE.UTF-8" "$target" 2>/dev/null || [[ -f "$target/LC_NUMERIC" ]]
echo "comma-locale: built $target"
