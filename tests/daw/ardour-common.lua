-- Shared by the Ardour session scripts. The test prepends the settings:
-- plugin_name, plugin_type (an ARDOUR.PluginType name), work_dir and the expected
-- number of parameters.

function start_engine ()
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy audio backend")
	assert (AudioEngine:start (false) == 0, "the dummy audio backend did not start")
end

-- Lets the engine process a few blocks. A busy machine may take long over them, but
-- they must come: what follows relies on them.
function wait_for_blocks ()
	assert (ARDOUR.LuaAPI.wait_for_process_callback (8, 60000), "the engine processed no blocks")
end

function add_plugin (session, track, name, kind, position)
	local processor = ARDOUR.LuaAPI.new_plugin (session, name, kind, "")
	assert (not processor:isnil (), "plug-in not found: " .. name)
	assert (track:add_processor_by_index (processor, position, nil, true) == 0, "could not add " .. name)
	return processor
end

-- The plug-in's input control ports, in order, by label, each with a getter and a setter.
local function control_ports (processor)
	local plugin = processor:to_insert ():plugin (0)
	local result = {}
	for j = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (j) and plugin:parameter_is_input (j) then
			local index = #result
			result[#result + 1] = {
				label = plugin:parameter_label (j),
				get = function () return ARDOUR.LuaAPI.get_processor_param (processor, index, true) end,
				set = function (value) return ARDOUR.LuaAPI.set_processor_param (processor, index, value) end,
			}
		end
	end
	return result
end

-- Ardour's automation type of an LV2 plug-in's patch properties; the Lua bindings have
-- no name for it.
local plugin_property_automation = 8

-- The plug-in's parameters: control ports in VST3, patch properties in LV2, where the
-- ports are the host's own (free-wheeling, enabled).
function controls (processor)
	if plugin_type ~= "LV2" then return control_ports (processor) end
	local automatable = processor:to_automatable ()
	local result = {}
	for parameter in automatable:all_automatable_params ():iter () do
		if parameter:type () == plugin_property_automation then
			local control = automatable:automation_control (parameter, false)
			result[#result + 1] = {
				label = control:desc ().label,
				get = function () return control:get_value () end,
				set = function (value) control:set_value (value, PBD.GroupControlDisposition.NoGroup) return true end,
			}
		end
	end
	return result
end

function set_control (processor, label, value)
	for _, list in ipairs ({ controls (processor), control_ports (processor) }) do
		for _, control in ipairs (list) do
			if control.label == label then
				assert (control.set (value), "could not set " .. label)
				return
			end
		end
	end
	error ("no control labelled " .. label)
end

-- One line per control, for the test to compare: "VALUE <tab> label <tab> value".
function print_controls (processor)
	for _, control in ipairs (controls (processor)) do
		local value = control.get ()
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
