-- Drives Ardour's headless session tool (ardour7-lua) for ardour_host_test.cpp.
-- GT_PHASE=create: a new session on the dummy backend with one stereo track carrying the plug-in;
-- plays a sine through it, changes parameters while rolling, saves.
-- Before that it gives each of programs 1 to 11 its own gain, through the host's program list.
-- GT_PHASE=reload: loads that session in a fresh process and prints the plug-in's parameters, then
-- the gain of every program.
-- GT_PHASE=program-create: edits program 0, picks program 3 from the host's program list, edits it
-- while rolling, prints the level it plays and saves with program 3 selected.
-- GT_PHASE=program-reload: loads that session in a fresh process, rolls, prints the level and the
-- edited values, then switches to program 0 and back to 3 and prints them again.
local dir = os.getenv("GT_SESSION_DIR")
local phase = os.getenv("GT_PHASE")
-- The plug-in's parameter indices, handed over by the test from the plug-in's own named constants.
local param = {}
for _, name in ipairs({"inputVolume", "ampGain", "ampLow", "cabTypeA", "outputVolume", "limiterOn", "count"}) do
  param[name] = tonumber(os.getenv("GT_PARAM_" .. name))
  assert(param[name], "GT_PARAM_" .. name .. " not given")
end
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
-- "Sine Wave" picks a random frequency per run (20 Hz to 9.6 kHz), which the cabinet may all but
-- remove; this device plays fixed tones around 1 kHz at -18 dBFS.
backend:set_device_name("Sine Wave 1K, 1/3 Oct")

local function level(track)
  return track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
end

-- Polls a condition every 10 ms until it holds or `seconds` pass; returns whether it held.
local function wait_until(condition, seconds)
  for _ = 1, seconds * 100 do
    if condition() then
      return true
    end
    ARDOUR.LuaAPI.usleep(10000)
  end
  return condition()
end

-- Ardour lists the plug-in's programs as presets "VST3-P:<class id>:<4-digit program>".
-- Ardour's Lua tells nothing of when the plug-in has taken a program (load_preset queues the program
-- change for the next process cycle, and the values the plug-in then reports are those of a program
-- the script cannot know beforehand): a pause of several cycles (1024 frames each at 48 kHz) follows
-- each load, and the reload phase reads every program back, which fails if a change was lost.
local function program_loader(plug)
  local first = plug:preset_by_label("800 Rhythm Main").uri
  local prefix = first:sub(1, #first - 4)
  return function(k)
    assert(plug:load_preset(plug:preset_by_uri(prefix .. string.format("%04d", k))), "program " .. k)
    ARDOUR.LuaAPI.usleep(100000)
  end
end

-- The track's level, averaged over half a second of a steady tone.
local function steady_level(track)
  local sum = 0
  for _ = 1, 50 do
    ARDOUR.LuaAPI.usleep(10000)
    sum = sum + level(track)
  end
  return sum / 50
end

local function roll(s, track)
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  wait_until(function() return s:transport_rolling() end, 10)
  print("rolling=" .. tostring(s:transport_rolling()))
  wait_until(function() return level(track) > -60 end, 10)
end

local function print_edits(proc, tag)
  for _, name in ipairs({"ampGain", "ampLow"}) do
    print(tag .. "_" .. name .. "=" .. ARDOUR.LuaAPI.get_processor_param(proc, param[name], true))
  end
end

-- A new session on the dummy backend: one stereo track with the plug-in as its first processor.
local function new_session()
  local s = create_session(dir, "gt", 48000)
  assert(s, "create_session failed")
  local proc = ARDOUR.LuaAPI.new_plugin(s, "Glimmerhausen Tessaryn", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "plug-in not found")
  local tracks = s:new_audio_track(2, 2, nil, 1, "gt", ARDOUR.PresentationInfo.max_order,
                                   ARDOUR.TrackMode.Normal, true)
  local track = tracks:front()
  assert(track:add_processor_by_index(proc, 0, nil, true), "cannot insert the plug-in")
  return s, track, proc
end

-- The session the create phase saved, loaded in this fresh process: the session, the track and its
-- plug-in.
local function reload_session()
  local s = load_session(dir, "gt")
  assert(s, "load_session failed")
  local route = s:route_by_name("gt")
  local proc = route:nth_plugin(0)
  assert(not proc:isnil(), "plug-in missing after reload")
  return s, route:to_track(), proc
end

-- Stops the transport, saves the session and closes it.
local function stop_and_save(s)
  s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait_until(function() return not s:transport_rolling() end, 10)
  s:save_state("")
  print("saved")
  close_session()
end

if phase == "program-create" then
  local s, track, proc = new_session()
  roll(s, track)
  print("level_default=" .. steady_level(track))
  local load_program = program_loader(proc:to_insert():plugin(0))
  ARDOUR.LuaAPI.set_processor_param(proc, param.ampGain, 0.9)
  ARDOUR.LuaAPI.usleep(100000)
  load_program(3)
  ARDOUR.LuaAPI.set_processor_param(proc, param.ampGain, 0.3)
  ARDOUR.LuaAPI.set_processor_param(proc, param.ampLow, 0.8)
  -- several cycles for the plug-in to take the values and the output to settle
  ARDOUR.LuaAPI.usleep(500000)
  print("level_saved=" .. steady_level(track))
  print_edits(proc, "saved")
  stop_and_save(s)
elseif phase == "program-reload" then
  local s, track, proc = reload_session()
  print_edits(proc, "reloaded")
  roll(s, track)
  ARDOUR.LuaAPI.usleep(500000)
  print("level_reloaded=" .. steady_level(track))
  local load_program = program_loader(proc:to_insert():plugin(0))
  load_program(0)
  load_program(3)
  print_edits(proc, "back")
  close_session()
elseif phase == "create" then
  local s, track, proc = new_session()
  roll(s, track) -- the tone through the plug-in on the track's meter
  local before = level(track)
  print("level_before=" .. before)
  local plug = proc:to_insert():plugin(0)
  local load_program = program_loader(plug)
  for k = 1, 11 do
    load_program(k)
    ARDOUR.LuaAPI.set_processor_param(proc, param.ampGain, 0.05 * k)
    ARDOUR.LuaAPI.usleep(100000)
  end
  load_program(0)
  -- input and output volume to full: +12 dB; the meter shows the louder tone (up to 10 s)
  ARDOUR.LuaAPI.set_processor_param(proc, param.inputVolume, 1.0)
  ARDOUR.LuaAPI.set_processor_param(proc, param.outputVolume, 1.0)
  wait_until(function() return level(track) > before + 3 end, 10)
  print("level_after=" .. level(track))
  -- more changes while rolling, for the reload to find
  ARDOUR.LuaAPI.set_processor_param(proc, param.inputVolume, 1.0)
  ARDOUR.LuaAPI.set_processor_param(proc, param.ampGain, 0.25)
  ARDOUR.LuaAPI.set_processor_param(proc, param.cabTypeA, 0.75)
  ARDOUR.LuaAPI.set_processor_param(proc, param.limiterOn, 1.0)
  -- As with the programs, nothing tells when the plug-in has taken these: several cycles pass
  -- before the stop, and the reload phase finds the values in the plug-in's saved state.
  ARDOUR.LuaAPI.usleep(300000)
  stop_and_save(s)
else
  local _, _, proc = reload_session()
  for i = 0, param.count - 1 do
    local v = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
    print("param" .. i .. "=" .. v)
  end
  local plug = proc:to_insert():plugin(0)
  local load_program = program_loader(plug)
  for k = 1, 11 do
    load_program(k)
    print("program" .. k .. "_gain=" .. ARDOUR.LuaAPI.get_processor_param(proc, param.ampGain, true))
  end
  close_session()
end
print("finished")
