#!/usr/bin/env bash
# Where Ardour (7, headless: ardour7-lua, Dummy backend) makes an equaliser heard when it
# automates a bell's gain, against where the automation was written: a steady 1 kHz tone
# through the plug-in, the gain stepped (or ramped) from 0 to +12 dB at 2 s, the master
# exported, and the level's change found in the export (step-position.py).
#
# Usage: automation-timing.sh PLUGIN [step|ramp] [MARK_FRAME]
#   PLUGIN: latent-in | latent-out   the reference: a Lua gain with 6144 frames of latency
#                                    applied to its input or to its output (latent-gain.lua)
#           lsp-fir | lsp-iir        the open LSP parametric equaliser (lsp-plugins-lv2)
#           orbalinde                the Orbalinde VST3 on Ardour's VST3 path (~/.vst3),
#                                    with the state in ORB_STATE_BLOCK: a file holding the
#                                    processor's state block (one linear-phase bell at 1 kHz,
#                                    its gain bound to the first host slot), and the slot's
#                                    parameter number in ORB_SLOT_PARAM (printed when unset)
# A plug-in that hears automation with the audio it came with is heard a latency late in
# Ardour (latent-in: +6144 frames); one that applies it to its output, on time (latent-out).
# Installs the Lua scripts and an export preset (32-bit float WAV) into ~/.config/ardour7.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=${1:?plugin}
shape=${2:-step}
mark=${3:-96000}
work=${ORB_DIR:-/tmp/orbalinde-automation-timing/$plugin}
config=${XDG_CONFIG_HOME:-$HOME/.config}/ardour7
mkdir -p "$work" "$config/scripts" "$config/export"
cp "$here/steady-tone.lua" "$config/scripts/_orbalinde_steady_tone.lua"
cp "$here/latent-gain.lua" "$config/scripts/_orbalinde_latent_gain.lua"
preset=0b5e0d7a-5c1e-4d55-9b3a-6f1d2a4e8c01
cat >"$config/export/orbalinde-bench-float.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="Orbalinde bench 32-bit float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
PRESET
if [[ $plugin == orbalinde ]]; then
    # Ardour lists a VST3 once its scanner has indexed it.
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Orbalinde.vst3"
fi
export ORB_DIR=$work ORB_PLUGIN=$plugin ORB_SHAPE=$shape ORB_MARK=$mark ORB_EXPORT_PRESET=$preset
ORB_PHASE=make ardour7-lua "$here/automation-timing.lua" >"$work/make.log" 2>&1
if [[ $plugin == orbalinde ]]; then
    python3 "$here/put-vst3-state.py" "$work/session/timing.ardour" "${ORB_STATE_BLOCK:?a state block file}"
fi
ORB_PHASE=measure ardour7-lua "$here/automation-timing.lua" >"$work/measure.log" 2>&1 || { tail -20 "$work/measure.log"; exit 1; }
grep -E "^plug-in" "$work/measure.log" || true
if [[ $shape == ramp ]]; then
    python3 "$here/step-position.py" "$work/export.wav" 1000 "$mark" $((mark + 24000))
else
    python3 "$here/step-position.py" "$work/export.wav" 1000 "$mark"
fi
