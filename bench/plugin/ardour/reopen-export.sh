#!/usr/bin/env bash
# Ardour (7, headless: ardour7-lua, Dummy backend) reopens a session of several Orbalinde
# VST3 instances, exports it and exits, RUNS times (reopen-export.lua); prints for each
# run how it ended, and keeps every run's output in $ORB_DIR/run-N.log.
#
# Usage: reopen-export.sh [RUNS] [plain|asan]
#   ORB_INSTANCES  instances (7); ORB_STATE_BLOCK  a processor state block put into each
#   (put-vst3-state.py), else each keeps a new instance's state.
#   ORB_RUN_SECONDS  how long a run may take (300; 900 under asan) before it counts as hung:
#   its threads' stacks go to run-N.stacks (with gdb) and it is ended. Ardour 7.3 can hang
#   at the export's start: Session::start_audio_export holds the engine's process lock
#   while it waits for the butler, and a butler still to adjust its playback buffering
#   (work the session's start queues) waits for that same lock; such a run says so.
#   asan: Ardour runs with AddressSanitizer's runtime preloaded (for an ASan build of the
#   VST3 on ~/.vst3, or to have every malloc and free of the process checked), with a shim
#   that turns glibc's bindtextdomain into a no-op: under a preloaded ASan runtime it
#   deadlocks in Ardour's start-up, and the headless session needs no translations.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-4}
mode=${2:-plain}
work=${ORB_DIR:-/tmp/orbalinde-reopen-export}
config=${XDG_CONFIG_HOME:-$HOME/.config}/ardour7
mkdir -p "$work" "$config/scripts"
cp "$here/steady-tone.lua" "$config/scripts/_orbalinde_steady_tone.lua"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Orbalinde.vst3"
export ORB_DIR=$work
ORB_PHASE=make ardour7-lua "$here/reopen-export.lua" >"$work/make.log" 2>&1
if [[ -n ${ORB_STATE_BLOCK:-} ]]; then
    python3 "$here/put-vst3-state.py" "$work/session/reopen.ardour" "$ORB_STATE_BLOCK"
fi
run=(ardour7-lua)
if [[ $mode == asan ]]; then
    printf '%s\n' 'char *bindtextdomain (const char *d, const char *dir) { (void) d; return (char *) (dir ? dir : "/usr/share/locale"); }' \
        'char *bind_textdomain_codeset (const char *d, const char *c) { (void) d; return (char *) c; }' >"$work/nobindtext.c"
    gcc -shared -fPIC -O2 -o "$work/libnobindtext.so" "$work/nobindtext.c"
    run=(env LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7
         ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp
         LD_PRELOAD="$(gcc -print-file-name=libasan.so) $work/libnobindtext.so"
         ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0} /usr/lib/ardour7/luasession)
fi
limit=${ORB_RUN_SECONDS:-$([[ $mode == asan ]] && echo 900 || echo 300)}
for ((i = 1; i <= runs; ++i)); do
    status=0 hung=
    ORB_PHASE=reopen "${run[@]}" "$here/reopen-export.lua" >"$work/run-$i.log" 2>&1 &
    pid=$!
    for ((t = 0; t < limit; ++t)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 1
    done
    if kill -0 "$pid" 2>/dev/null; then
        # ardour7-lua and env exec luasession: $pid is the session's process
        if command -v gdb >/dev/null; then
            timeout 120 gdb -q -batch -p "$pid" -ex 'thread apply all bt 12' >"$work/run-$i.stacks" 2>&1 || true
        fi
        if grep -q butler_transport_work "$work/run-$i.stacks" 2>/dev/null && grep -q wait_until_finished "$work/run-$i.stacks"; then
            hung="hung at the export's start (Ardour: the butler waits for the process lock the export holds)"
        else
            hung="hung (stacks in run-$i.stacks)"
        fi
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" || status=$?
    verdict=$(grep -m1 -oE "ERROR: AddressSanitizer: [a-z-]+|double free or corruption|corrupted [a-z_ .-]+|Segmentation fault" "$work/run-$i.log" || true)
    echo "run $i: ${hung:-exit $status}${verdict:+, $verdict}$(grep -q '^closed' "$work/run-$i.log" && echo ', session closed')"
done
