-- Shared by the Ardour session scripts. The test prepends the settings:
-- plugin_name, plugin_type (an ARDOUR.PluginType name), work_dir and the expected
-- number of parameters.

function start_engine ()
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy audio backend")
	assert (AudioEngine:start (false) == 0, "the dummy audio backend did not start")
end

function add_plugin (session, track, name, kind, position)
	local processor = ARDOUR.LuaAPI.new_plugin (session, name, kind, "")
	assert (not processor:isnil (), "plug-in not found: " .. name)
	assert (track:add_processor_by_index (processor, position, nil, true) == 0, "could not add " .. name)
	return processor
end

-- The plug-in's input controls, in order, by label.
function controls (processor)
	local plugin = processor:to_insert ():plugin (0)
	local result = {}
	local n = 0
	for j = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (j) and plugin:parameter_is_input (j) then
			result[#result + 1] = { index = n, label = plugin:parameter_label (j) }
			n = n + 1
		end
	end
	return result
end

function set_control (processor, label, value)
	for _, control in ipairs (controls (processor)) do
		if control.label == label then
			assert (ARDOUR.LuaAPI.set_processor_param (processor, control.index, value), "could not set " .. label)
			return
		end
	end
	error ("no control labelled " .. label)
end

-- One line per control, for the test to compare: "VALUE <tab> label <tab> value".
function print_controls (processor)
	for _, control in ipairs (controls (processor)) do
		local value = ARDOUR.LuaAPI.get_processor_param (processor, control.index, true)
		print (string.format ("VALUE\t%s\t%.9g", control.label, value))
	end
end

function find_plugin (session)
	for route in session:get_routes ():iter () do
		local i = 0
		while true do
			local processor = route:nth_plugin (i)
			if processor:isnil () then break end
			if processor:display_name () == plugin_name or processor:name () == plugin_name then
				return processor
			end
			i = i + 1
		end
	end
	error ("the reopened session has no " .. plugin_name)
end
