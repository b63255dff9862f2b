pcall (function () io.stdout:setvbuf ("line") end)
-- Run by scripts/check-ardour.sh in ardour7-lua (headless Ardour) on a JACK
-- server of its own, twice. First it puts Tavrix on a MIDI track of a new
-- session, loads a factory preset by its label, prints the plug-in's controls
-- as Ardour shows them and saves the session; then, with TAVRIX_STEP=reopen,
-- it opens that session (in a new process, as a user would: the framework the
-- plug-in is built on does not survive being shut down and started again in
-- one process) and prints them once more. One line per control input port:
--   CONTROL <stage> <port index> <value> <toggled> <enumeration> <logarithmic> <name> <format> <label>
-- where <format> is how Ardour prints the value (its unit: "%.1f Hz") and
-- <label> the scale point's label for the value of an enumeration.
-- Before loading the preset it sets the player's setup, as a player would:
-- TAVRIX_SETUP holds "PORT_INDEX=VALUE" pairs, separated by spaces.
-- Environment: TAVRIX_SESSION_DIR (a folder to create), TAVRIX_PRESET (a label).

local uri = "https://tavrix.audio/plugins/tavrix"
local dir = os.getenv ("TAVRIX_SESSION_DIR")
local label = os.getenv ("TAVRIX_PRESET")

-- The label Ardour offers for an enumeration's value, or "".
local function label_of (plugin, index, value)
	local pd = ARDOUR.ParameterDescriptor ()
	plugin:get_parameter_descriptor (index, pd)
	for label, point in pairs (ARDOUR.LuaAPI.desc_scale_points (pd) or {}) do
		if point == value then return label end
	end
	return ""
end

local function print_controls (stage, route)
	local proc = route:the_instrument ()
	assert (not proc:isnil (), "no instrument on the track")
	local plugin = proc:to_insert ():plugin (0)
	local automatable = proc:to_automatable ()
	for index = 0, 255 do
		local ok, control = pcall (function ()
			return automatable:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), false)
		end)
		if ok and control and not control:isnil () then
			local d = control:desc ()
			local label = d.enumeration and label_of (plugin, index, control:get_value ()) or ""
			print (string.format ("CONTROL\t%s\t%d\t%.9g\t%s\t%s\t%s\t%s\t%s\t%s", stage, index, control:get_value (),
				tostring (d.toggled), tostring (d.enumeration), tostring (d.logarithmic), control:name (),
				d.print_fmt, label))
		end
	end
end

AudioEngine:set_backend ("JACK", "", "")

if os.getenv ("TAVRIX_STEP") == "reopen" then
	assert (load_session (dir, "tavrix"), "cannot open the saved session again")
	ARDOUR.LuaAPI.usleep (500000)
	local route = Session:route_by_name ("Tavrix")
	assert (not route:isnil (), "the reopened session has no track Tavrix")
	print_controls ("reopened", route)
	close_session ()
	return
end

assert (create_session (dir, "tavrix", 48000), "cannot create a session in " .. dir)

local info = ARDOUR.LuaAPI.new_plugin_info (uri, ARDOUR.PluginType.LV2)
assert (not info:isnil (), "Ardour finds no LV2 plug-in " .. uri)
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "Tavrix",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local route = tracks:front ()
local plugin = route:the_instrument ():to_insert ():plugin (0)
ARDOUR.LuaAPI.usleep (300000)

local automatable = route:the_instrument ():to_automatable ()
for index, value in string.gmatch (os.getenv ("TAVRIX_SETUP") or "", "(%d+)=([%d.]+)") do
	local control = automatable:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, tonumber (index)), false)
	assert (control and not control:isnil (), "no control for port " .. index)
	control:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
end
ARDOUR.LuaAPI.usleep (300000) -- the plug-in takes them in its process cycles

local preset = plugin:preset_by_label (label)
assert (preset and preset.valid, "Ardour lists no preset " .. label)
print (string.format ("PRESET\t%s\t%s", label, tostring (plugin:load_preset (preset))))
ARDOUR.LuaAPI.usleep (500000) -- a few process cycles
print_controls ("preset", route)

Session:save_state ("", false, false, false, false, false)
close_session ()
