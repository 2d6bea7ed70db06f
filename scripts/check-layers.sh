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

# Includes.
while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    folder=${relative%%/*}
    [[ -n "${rank[$folder]+set}" ]] || continue

    while IFS=: read -r line included; do
        target=${included%%/*}
        [[ -n "${rank[$target]+set}" ]] || continue
        if ((rank[$target] > rank[$folder])); then
            echo "layering: src/$relative:$line includes \"$included\" from a higher folder" >&2
            violations=$((violations + 1))
        fi
    done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/[^"]+"' "$file" \
                 | sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/' || true)
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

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

    for folder in "${order[@]}"; do
        defined="$work/$folder.defined"
        undefined="$work/$folder.undefined"
        : >"$defined"
        : >"$undefined"

        if [[ -s "$work/$folder.objects" ]]; then
            checked=$((checked + 1))
            xargs -d '\n' nm -P --defined-only <"$work/$folder.objects" 2>/dev/null \
                | awk 'NF >= 2 && $1 !~ /:$/ { print $1 }' | sort -u >"$defined"
            xargs -d '\n' nm -P --undefined-only <"$work/$folder.objects" 2>/dev/null \
                | awk 'NF >= 2 && $1 !~ /:$/ && $2 == "U" { print $1 }' | sort -u >"$undefined"
        fi
    done

    if ((checked == 0)); then
        echo "layering: no compiled objects under $build; links not checked" >&2
    fi

    for folder in "${order[@]}"; do
        # What the folder and the folders at or before its rank define...
        below="$work/$folder.below"
        : >"$below.unsorted"
        for other in "${order[@]}"; do
            ((rank[$other] <= rank[$folder])) && cat "$work/$other.defined" >>"$below.unsorted"
        done
        sort -u "$below.unsorted" >"$below"

        # ...and what it uses that only a later folder defines.
        for other in "${order[@]}"; do
            ((rank[$other] > rank[$folder])) || continue
            while IFS= read -r symbol; do
                [[ -n "$symbol" ]] || continue
                echo "layering: src/$folder uses $(echo "$symbol" | c++filt), defined in src/$other" >&2
                violations=$((violations + 1))
            done < <(comm -23 "$work/$folder.undefined" "$below" | comm -12 - "$work/$other.defined")
        done
    done
fi

if ((violations > 0)); then
    echo "layering: $violations include(s) or symbol use(s) against the folder order" >&2
    exit 1
fi
echo "layering: every include${build:+ and every link} runs in the folder order"
