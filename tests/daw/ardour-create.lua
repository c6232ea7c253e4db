-- Builds one of the sessions the test reopens and exports, each a stereo track with a
-- sine generator feeding the plug-in. One session per process: Ardour 7.3's session tool
-- hangs when it creates a third session with the plug-in in the same process.
--   preset:    the factory preset "Cumulus", then Smear moved away from the preset's value,
--              the level reference for "edited"
--   edited:    as "preset", then Output at its lowest, -24 dB
--   bypassed:  the plug-in's own bypass parameter on, or the host's bypass where the
--              plug-in maps that to its bypass parameter
--   dry:       the sine generator alone, the reference for "bypassed"

start_engine ()

local function make_session (name, setup)
	local session = create_session (work_dir .. "/" .. name, name, 48000)
	assert (session, "could not create the session " .. name)
	ARDOUR.LuaAPI.list_plugins ()
	local tracks = session:new_audio_track (2, 2, nil, 1, "Vorlune", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	assert (track:n_inputs ():n_audio () == 2, "the track is not stereo")
	add_plugin (session, track, "SinGen", ARDOUR.PluginType.Lua, 0)
	if setup then
		local processor = add_plugin (session, track, plugin_name, ARDOUR.PluginType[plugin_type], 1)
		setup (processor)
		-- The plug-in reports changes made off its message thread with the next blocks.
		wait_for_blocks ()
		print ("SESSION\t" .. name)
		print_controls (processor)
	end
	session:save_state ("", false, false, false, false, false)
	close_session ()
end

local function load_factory_preset (processor, label)
	local plugin = processor:to_insert ():plugin (0)
	local preset = plugin:preset_by_label (label)
	assert (preset and preset.valid, "no factory preset " .. label)
	assert (plugin:load_preset (preset), "could not load the preset " .. label)
end

-- Smear is one of the values the preset sets.
local function edit_preset (processor)
	load_factory_preset (processor, "Cumulus")
	-- A user edits a while after choosing the preset, not within the same block.
	wait_for_blocks ()
	set_control (processor, "Smear", smear_edited)
end

local setups = {
	edited = function (processor)
		edit_preset (processor)
		set_control (processor, "Output", output_lowest)
	end,
	preset = edit_preset,
	bypassed = function (processor)
		if bypass_label == "" then processor:deactivate () else set_control (processor, bypass_label, bypass_on) end
	end,
	dry = false,
}
assert (setups[session_name] ~= nil, "no such session: " .. session_name)
make_session (session_name, setups[session_name])
