# Sourced: `stage NAME COMMAND...` runs the command and reports its wall time, on
# stderr and as a line of build/stage-times.txt ("NAME<TAB>SECONDS"), whether the
# command succeeds or fails; it answers the command's status (under `set -e` the
# sourcing script then ends there, with the time recorded).
#
# The outermost script that sources this prints every recorded stage time when it ends,
# however it ends (a failed stage included); scripts it runs leave that to it.
stage()
{
    local name="$1" start end status=0
    shift
    start=$(date +%s)
    "$@" || status=$?
    end=$(date +%s)
    if ((status == 0)); then
        echo "stage \"$name\": $((end - start)) s" >&2
    else
        echo "stage \"$name\": $((end - start)) s, failed (status $status)" >&2
    fi
    mkdir -p build
    printf '%s\t%s\n' "$name" "$((end - start))" >> build/stage-times.txt
    return "$status"
}

if [[ -z "${ORBALINDE_STAGE_TIMES_SHOWN_BY:-}" ]]; then
    export ORBALINDE_STAGE_TIMES_SHOWN_BY=$$
    trap 'status=$?; if [[ -s build/stage-times.txt ]]; then echo "stage times (s):" >&2; cat build/stage-times.txt >&2; fi; exit $status' EXIT
fi
