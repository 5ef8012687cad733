-- The entry point: the host runs this file from the Lua bundle "lua", then calls Main().
-- Shared helpers of the game live here, in the table Bingo, so every later script can use them.
Bingo = Bingo or {}

-- Every line the game writes starts with "bingo:"; the log writer keeps them in the data folder.
function Bingo.log(fmt, ...)
  print("bingo: " .. string.format(fmt, ...))
end

-- Where this host lacks a piece the game would use, say so once, plainly, and carry on.
local reported = {}
function Bingo.missing(feature, fallback)
  if reported[feature] then return end
  reported[feature] = true
  Bingo.log("[degraded] %s is not available on this host; %s", feature, fallback)
end

-- A member of a host object or class, or nil when this host does not have it (a lookup of an
-- unknown member may raise).
function Bingo.member(object, name)
  if object == nil then return nil end
  local ok, value = pcall(function() return object[name] end)
  if ok then return value end
  return nil
end

-- A global reached by a dotted path ("Morvane.GameManager"), or nil.
function Bingo.global(path)
  local value = _G
  for part in path:gmatch("[^%.]+") do
    value = Bingo.member(value, part)
    if value == nil then return nil end
  end
  return value
end

-- Calls a method when the object has it: true and the results, or false when it is missing or
-- fails (the failure is logged).
function Bingo.try(object, name, ...)
  local method = Bingo.member(object, name)
  if type(method) ~= "function" and type(method) ~= "userdata" and type(method) ~= "table" then
    return false
  end
  local results = {pcall(method, object, ...)}
  if not results[1] then
    Bingo.log("%s failed: %s", name, tostring(results[2]))
    return false
  end
  return unpack(results)
end

-- Host lists reach Lua as bound objects; this gives a plain 1-based table either way.
function Bingo.toTable(list)
  if type(list) == "table" then return list end
  if list == nil then return {} end
  local ok, t = pcall(function() return list:ToTable() end)
  if ok and type(t) == "table" then return t end
  local out = {}
  local count = Bingo.member(list, "Count") or Bingo.member(list, "Length") or 0
  for i = 0, count - 1 do out[#out + 1] = list[i] end
  return out
end

local okJson, cjson = pcall(require, "cjson")
Bingo.json = okJson and cjson or nil

function Bingo.decode(bytes)
  if type(bytes) ~= "string" or not Bingo.json then return nil end
  local ok, value = pcall(Bingo.json.decode, bytes)
  return ok and value or nil
end

function Bingo.encode(value)
  return Bingo.json and Bingo.json.encode(value) or ""
end

-- Under morvane dev the game stays up for the next edit instead.
function Bingo.quit(code, why)
  if Engine.Application.isDevLoop then
    Bingo.log("%s (status %d); morvane dev keeps the game running: save a file to restart it",
              why, code)
    return
  end
  Bingo.log("quitting with status %d: %s", code, why)
  Engine.Application.Quit(code)
end

function Main()
  Bingo.startedAt = Engine.Time.realtimeSinceStartup
  Bingo.log("Main() on %s, app version %s, data folder %s", Engine.Device.model,
            Engine.Application.version, Engine.Application.persistentDataPath)
end
