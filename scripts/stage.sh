# Sourced: `stage NAME COMMAND...` runs the command and reports its wall time, on
# stderr and as a line of build/stage-times.txt ("NAME<TAB>SECONDS").
stage()
{
    local name="$1" start end
    shift
    start=$(date +%s)
    "$@"
    end=$(date +%s)
    echo "stage \"$name\": $((end - start)) s" >&2
    mkdir -p build
    printf '%s\t%s\n' "$name" "$((end - start))" >> build/stage-times.txt
}
