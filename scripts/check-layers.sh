#!/usr/bin/env bash
# Checks that the source folders include one another in one direction only:
#   core -> params -> dsp -> plugin -> eq -> analysis, curves -> ui -> editor -> eqeditor
# A file may include headers of its own folder and of folders to its left. The
# plug-in's creation function (src/plugin/PluginEntry.cpp) assembles the product
# from every folder and is the one exception.
# Usage: scripts/check-layers.sh [source root]   (run by ctest as "layering")
set -euo pipefail
root=${1:-"$(dirname "${BASH_SOURCE[0]}")/../src"}

declare -A rank=([core]=0 [params]=1 [dsp]=2 [plugin]=3 [eq]=4 [analysis]=5 [curves]=5
                 [ui]=6 [editor]=7 [eqeditor]=8)
exceptions=("plugin/PluginEntry.cpp")

violations=0
while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    folder=${relative%%/*}
    [[ -n "${rank[$folder]+set}" ]] || continue
    for exception in "${exceptions[@]}"; do
        [[ "$relative" == "$exception" ]] && continue 2
    done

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

if ((violations > 0)); then
    echo "layering: $violations include(s) against the folder order" >&2
    exit 1
fi
echo "layering: every include runs in the folder order"
