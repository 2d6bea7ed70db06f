-- A session of several instances of the Orbalinde VST3 made, saved and closed, then
-- reopened and exported before Ardour exits: the case where Ardour's exit once ended in
-- "double free or corruption". Run by ardour7-lua (headless, Dummy backend), twice: once
-- with ORB_PHASE=make, then with ORB_PHASE=reopen (as often as wanted), for instance
-- under AddressSanitizer with an ASan build of the VST3 on Ardour's VST3 path:
--   LD_PRELOAD=$(gcc -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0 ardour7-lua reopen-export.lua
--
-- Environment:
--   ORB_DIR        folder for the session and the export
--   ORB_INSTANCES  how many tracks, each with one instance (7)
--   ORB_PHASE      make or reopen
--   ORB_EXPORT_PRESET  an export preset's id (the default: Ardour's first)

local dir = os.getenv ("ORB_DIR") or "/tmp/orbalinde-reopen-export"
local instances = tonumber (os.getenv ("ORB_INSTANCES") or "7")
local phase = os.getenv ("ORB_PHASE") or "make"
local rate = 48000

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the engine did not start")

if phase == "make" then
	os.execute ("rm -rf '" .. dir .. "/session'")
	assert (create_session (dir .. "/session", "reopen", rate), "no session")
	local tracks = Session:new_audio_track (1, 2, nil, instances, "eq", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)

	for track in tracks:iter () do
		local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Orbalinde bench steady tone")
		assert (not tone:isnil (), "steady-tone.lua is not installed")
		track:add_processor_by_index (tone, 0, nil, true)
		local proc = ARDOUR.LuaAPI.new_plugin (Session, "Orbalinde", ARDOUR.PluginType.VST3, "")
		assert (not proc:isnil (), "the Orbalinde VST3 is not on Ardour's VST3 path")
		track:add_processor_by_index (proc, 1, nil, true)
	end

	Session:save_state ("", false, false, false, false, false)
	close_session ()
	return
end

assert (load_session (dir .. "/session", "reopen"), "the session did not load")
local export = Session:simple_export ()
export:set_name ("reopen")
export:set_folder (dir)
export:set_range (0, 2 * rate)
export:set_preset (os.getenv ("ORB_EXPORT_PRESET") or "")
assert (export:run_export (), "the export failed")
print ("exported")
close_session ()
print ("closed")
