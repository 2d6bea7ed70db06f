#!/usr/bin/env bash
# Checks that the source folders depend on one another in one direction only:
#   core -> params -> dsp -> plugin -> eq -> analysis, curves -> ui -> editor -> eqeditor -> program
# A file may include headers of its own folder and of folders to its left, and, given
# a build folder, the compiled code of each folder may use only symbols defined in its
# own folder, in folders to its left, or outside Orbalinde's sources (JUCE, the system):
# so each folder links with the folders before it alone. program holds the creation
# function, which assembles the product from every folder.
# Usage: scripts/check-layers.sh [source root] [build folder]   (run by ctest as "layering")
set -euo pipefail
root=${1:-"$(dirname "${BASH_SOURCE[0]}")/../src"}
root=$(cd "$root" && pwd)
build=${2:-}

order=(core params dsp plugin eq analysis curves ui editor eqeditor program)
declare -A rank=([core]=0 [params]=1 [dsp]=2 [plugin]=3 [eq]=4 [analysis]=5 [curves]=5
                 [ui]=6 [editor]=7 [eqeditor]=8 [program]=9)

violations=0

# Includes: one grep over the whole tree and one awk (a process or two per file costs
# minutes on a machine whose cores are all taken).
ranks=$(for folder in "${!rank[@]}"; do printf '%s=%s ' "$folder" "${rank[$folder]}"; done)
include_violations=$({ grep -rnoE --include='*.h' --include='*.cpp' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/[^"]+"' "$root" || true; } \
    | awk -v root="$root/" -v ranks="$ranks" '
        BEGIN { n = split (ranks, pairs, " "); for (i = 1; i <= n; ++i) { split (pairs[i], kv, "="); rank[kv[1]] = kv[2] } }
        {
            # path:line:#include "target/..."
            first = index ($0, ":"); path = substr ($0, 1, first - 1); rest = substr ($0, first + 1)
            second = index (rest, ":"); line = substr (rest, 1, second - 1)
            relative = substr (path, length (root) + 1); folder = relative; sub (/\/.*/, "", folder)
            included = rest; sub (/^[^"]*"/, "", included); sub (/".*$/, "", included)
            target = included; sub (/\/.*/, "", target)
            if ((folder in rank) && (target in rank) && rank[target] + 0 > rank[folder] + 0)
            {
                printf "layering: src/%s:%s includes \"%s\" from a higher folder\n", relative, line, included > "/dev/stderr"
                ++count
            }
        }
        END { print count + 0 }')
violations=$((violations + include_violations))

# Links: the objects CMake compiled from each folder's sources (objects of sources that
# no longer exist are left out).
if [[ -n "$build" ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    checked=0

    for folder in "${order[@]}"; do
        : >"$work/$folder.objects"
    done

    while IFS= read -r -d '' object; do
        source=${object##*/src/}
        source=${source%.o}
        folder=${source%%/*}
        [[ -n "${rank[$folder]+set}" && -f "$root/$source" ]] && echo "$object" >>"$work/$folder.objects"
    done < <(find "$build/CMakeFiles" -path '*/src/*' -name '*.o' -print0 2>/dev/null)
    # A unity build compiles the library's sources in batches of one folder each,
    # named unity_<folder>_<n>_cxx.cxx.
    while IFS= read -r -d '' object; do
        folder=${object##*/unity_}
        folder=${folder%_*_cxx.cxx.o}
        [[ -n "${rank[$folder]+set}" ]] && echo "$object" >>"$work/$folder.objects"
    done < <(find "$build/CMakeFiles/orbalinde_lib.dir/Unity" -name 'unity_*_cxx.cxx.o' -print0 2>/dev/null)

    # Every symbol each folder defines or uses, one nm a folder, then one awk: a use is
    # against the order when no folder at or before its own defines the symbol and a
    # later one does.
    for folder in "${order[@]}"; do
        if [[ -s "$work/$folder.objects" ]]; then
            checked=$((checked + 1))
            xargs -d '\n' nm -P <"$work/$folder.objects" 2>/dev/null \
                | awk -v folder="$folder" -v rank="${rank[$folder]}" \
                    'NF >= 2 && $1 !~ /:$/ { print folder, rank, ($2 == "U" || $2 == "w" || $2 == "v") ? "uses" : "defines", $1 }'
        fi
    done >"$work/symbols"

    if ((checked == 0)); then
        echo "layering: no compiled objects under $build; links not checked" >&2
    fi

    awk '
        $3 == "defines" { if (! ($4 in lowest) || $2 + 0 < lowest[$4] + 0) { lowest[$4] = $2; definer[$4] = $1 } next }
        { used[$1 " " $4] = $2 }
        END {
            for (key in used)
            {
                split (key, parts, " ")
                symbol = parts[2]
                if ((symbol in lowest) && lowest[symbol] + 0 > used[key] + 0)
                    print parts[1], definer[symbol], symbol
            }
        }' "$work/symbols" | sort >"$work/against"

    while read -r folder other symbol; do
        echo "layering: src/$folder uses $(echo "$symbol" | c++filt), defined in src/$other" >&2
        violations=$((violations + 1))
    done <"$work/against"
fi

if ((violations > 0)); then
    echo "layering: $violations include(s) or symbol use(s) against the folder order" >&2
    exit 1
fi
echo "layering: every include${build:+ and every link} runs in the folder order"
