-- Where a DAW's automation of an equaliser's bell gain is heard, against where it was
-- written: run by ardour7-lua (headless, Dummy backend) through automation-timing.sh,
-- which reads the export with step-position.py.
--
-- Makes a session at 48 kHz with one stereo track: a steady 1 kHz tone (steady-tone.lua,
-- a Lua DSP installed under the name "Orbalinde bench steady tone"), then the plug-in
-- under test with one bell at 1 kHz, whose gain is automated from 0 dB to +12 dB at 2 s
-- (a step over one frame, or a ramp over 0.5 s), then exports 0 .. 4 s of the master bus
-- as 32-bit float WAV. Ardour compensates the plug-in's latency, so a plug-in that hears
-- automation with the audio it came with is heard at 2 s.
--
-- Environment:
--   ORB_DIR      folder for the session and the export (made anew)
--   ORB_PLUGIN   lsp-fir, lsp-iir (the open LSP parametric equaliser, FIR or IIR mode) or
--                orbalinde (the VST3 named "Orbalinde", found on Ardour's VST3 path)
--   ORB_SHAPE    step or ramp
--   ORB_STATE    (orbalinde) a file holding the plug-in's state as base64: one linear-phase
--                bell at 1 kHz, its gain bound to host slot 1 (made by the test
--                HostAutomationTiming.WritesAnArdourState, see automation-timing.sh)

local dir = os.getenv ("ORB_DIR") or "/tmp/orbalinde-automation-timing"
local which = os.getenv ("ORB_PLUGIN") or "lsp-fir"
local shape = os.getenv ("ORB_SHAPE") or "step"
local phase = os.getenv ("ORB_PHASE") or "make"
local rate = 48000
local mark = tonumber (os.getenv ("ORB_MARK") or "96000") -- a multiple of 25 frames
-- Automation lists count time in beats here (a tick is 12.5 frames at 120 bpm): a step is
-- a ramp over two ticks, ending at the mark; a ramp starts at the mark.
local rampFrames = shape == "ramp" and rate / 2 or 25
local rampStart = shape == "ramp" and mark or mark - rampFrames

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the engine did not start")

-- The nth control parameter whose label is `label`.
local function param (proc, label)
	local plug = proc:to_insert ():plugin (0)
	for n = 0, plug:parameter_count () - 1 do
		local port, ok = plug:nth_parameter (n, true)
		if ok[2] and plug:parameter_label (port) == label then
			return n
		end
	end
	error ("no parameter " .. label)
end

if phase == "make" then
	os.execute ("rm -rf '" .. dir .. "/session'")
	assert (create_session (dir .. "/session", "timing", rate), "no session")

	local track = Session:new_audio_track (1, 2, nil, 1, "tone", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Orbalinde bench steady tone")
	assert (not tone:isnil (), "steady-tone.lua is not installed")
	track:add_processor_by_index (tone, 0, nil, true)

	local proc
	if which == "orbalinde" then
		-- The bell and its binding come with the state the shell script puts in the saved
		-- session before the measuring phase loads it.
		proc = ARDOUR.LuaAPI.new_plugin (Session, "Orbalinde", ARDOUR.PluginType.VST3, "")
		assert (not proc:isnil (), "the Orbalinde VST3 is not on Ardour's VST3 path")
		track:add_processor_by_index (proc, 1, nil, true)
	elseif which == "latent-in" or which == "latent-out" then
		proc = ARDOUR.LuaAPI.new_luaproc (Session, "Orbalinde bench latent gain")
		assert (not proc:isnil (), "latent-gain.lua is not installed")
		track:add_processor_by_index (proc, 1, nil, true)
		assert (ARDOUR.LuaAPI.set_processor_param (proc, 1, which == "latent-in" and 0 or 1))
	else
		proc = ARDOUR.LuaAPI.new_plugin (Session, "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", ARDOUR.PluginType.LV2, "")
		assert (not proc:isnil (), "the LSP parametric equaliser is not installed")
		track:add_processor_by_index (proc, 1, nil, true)
		local set = function (label, v) assert (ARDOUR.LuaAPI.set_processor_param (proc, param (proc, label), v)) end
		set ("Equalizer mode", which == "lsp-fir" and 1 or 0)
		set ("Filter type 0", 1) -- bell
		set ("Frequency 0", 1000)
		set ("Quality factor 0", 1)
		set ("Gain 0", 1)
	end
	Session:save_state ("", false, false, false, false, false)
	close_session ()
	return
end

-- phase "measure": the saved session, automated and exported.
assert (load_session (dir .. "/session", "timing"), "the session did not load")
local track = Session:route_by_name ("tone"):to_track ()
local proc = track:nth_plugin (1)
local plug = proc:to_insert ():plugin (0)
print ("plug-in", plug:name (), "latency", proc:signal_latency ())

local gainParam, g0, g1
if which == "orbalinde" then
	-- The first host-automation slot, bound to the bell's gain: 0.5 + dB / 30.
	gainParam = tonumber (os.getenv ("ORB_SLOT_PARAM") or "-1")
	if gainParam < 0 then
		for n = 0, plug:parameter_count () - 1 do
			local port, ok = plug:nth_parameter (n, true)
			if ok[2] then print (n, plug:parameter_label (port)) end
		end
		error ("set ORB_SLOT_PARAM to the slot's parameter number")
	end
	g0, g1 = 0.5, 0.5 + 12 / 30
elseif which == "latent-in" or which == "latent-out" then
	gainParam = 0
	g0, g1 = 1.0, 10 ^ (12 / 20)
else
	gainParam = param (proc, "Gain 0")
	g0, g1 = 1.0, 10 ^ (12 / 20)
end

local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, gainParam)
assert (not al:isnil (), "the gain is not automatable")
cl:clear_list ()
-- A point of the same value as the one before is not added, so the level held up to the
-- change differs from the first by a hair (-0.00001 dB).
cl:add (Temporal.timepos_t (0), g0, false, false)
cl:add (Temporal.timepos_t (rampStart), g0 * 0.999999, false, false)
cl:add (Temporal.timepos_t (rampStart + rampFrames), g1, false, false)
for ev in cl:events ():iter () do print ("automation point", ev.when:samples (), ev.value) end
local port = plug:nth_parameter (gainParam, true)
local control = proc:to_insert ():to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
assert (not control:isnil (), "no control for the gain")
control:set_automation_state (ARDOUR.AutoState.Play)

local export = Session:simple_export ()
export:set_name ("timing")
export:set_folder (dir)
export:set_range (0, 4 * rate)
export:set_preset (os.getenv ("ORB_EXPORT_PRESET") or "")
assert (export:run_export (), "the export failed")
close_session ()
