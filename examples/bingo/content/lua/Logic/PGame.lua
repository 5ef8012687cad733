-- The start screen: reads the server configuration, checks and updates the content with a
-- progress bar fed by the update events, then starts the game.
PGame = PGame or {}

local gm = nil
local update = {files = 0, bytes = 0, startedAt = 0, done = 0}

local function gameManager()
  gm = gm or Morvane.LuaHelper.GetGameManager()
  return gm
end

local function sizeText(bytes)
  if bytes >= 1048576 then return string.format("%.2f MB", bytes / 1048576) end
  return string.format("%.1f KB", bytes / 1024)
end

-- The bar on the start screen (and, for the log, the same bar drawn in text).
local function showProgress(fraction, label)
  fraction = math.max(0, math.min(1, fraction))
  local filled = math.floor(fraction * 20 + 0.5)
  Bingo.log("progress [%s%s] %3d%% %s", string.rep("#", filled), string.rep(".", 20 - filled),
            math.floor(fraction * 100 + 0.5), label or "")
  if Screens.start then Screens.progress(fraction, label) end
end

local function startGame(reload)
  Bingo.log("starting the game (%s)", reload and "reloading the updated scripts" or "shipped scripts")
  gameManager():StartGame(reload)
end

local function openStartScreen()
  Screens.openStart("Checking for new content")
  Bingo.log("start screen open")
end

local function verify()
  Bingo.log("game server %s:%d, zone %s", Morvane.AppConst.SocketAddress,
            Morvane.AppConst.SocketPort, Morvane.AppConst.Zone)
  Bingo.log("checking content at %s", tostring(Morvane.AppConst.WebUrl))
  update.checkStartedAt = Engine.Time.realtimeSinceStartup
  gameManager():VerifyResource()
end

-- The server configuration beside the content may move the game server (port, zone).
local function readServerConfig()
  local url = Morvane.AppConst.Instance.ConfigWebUrl
  Bingo.log("reading the server configuration %s", url)
  HttpDownloader.New(url, gameManager(), function(d)
    local config = d.error == "" and Bingo.decode(d.text) or nil
    if config then
      Morvane.AppConst.SocketPort = config.gamePort or Morvane.AppConst.SocketPort
      Morvane.AppConst.Zone = config.zone or Morvane.AppConst.Zone
    else
      Bingo.log("server configuration unavailable (%s); using the settings", tostring(d.error))
    end
    verify()
  end)
end

function PGame.Start()
  Morvane.LuaHelper.GetLuaManager():DoFile("Logic/Screens")
  local config = Morvane.AppConst.Instance
  Bingo.log("start screen: content version %s, %s mode", Engine.Application.version,
            config.DebugMode and "debug" or "release")
  Engine.Prefs.SetInt("bingo.launches", Engine.Prefs.GetInt("bingo.launches", 0) + 1)
  openStartScreen()
  showProgress(0, "checking for new content")
  readServerConfig()
end

local handlers = {}

function handlers.UpdateReady(list)
  local records = Bingo.toTable(list)
  update.files, update.bytes = #records, 0
  local names = {}
  for _, r in ipairs(records) do
    update.bytes = update.bytes + (r.FileSize or 0)
    names[#names + 1] = r.FileName
  end
  Bingo.log("update ready: %d file(s), %s: %s", update.files, sizeText(update.bytes),
            table.concat(names, ", "))
  update.startedAt = Engine.Time.realtimeSinceStartup
  gameManager():UpdateResource(list, 0, "")
end

function handlers.UpdateNotRequired(key)
  if key ~= "" then return end  -- one folder had nothing; the full check goes on
  Bingo.log("content is up to date")
  Bingo.updateSummary = "content up to date"
  showProgress(1, "up to date")
  startGame(false)
end

function handlers.UpdateDownload(status, fileName, size)
  Bingo.log("downloading %s (%s)", fileName, size)
end

function handlers.UpdateDownBytes(done, total)
  if total > 0 then showProgress(done / total, sizeText(done) .. " of " .. sizeText(total)) end
end

function handlers.UpdateProgress(finished, count, record)
  update.done = finished
  Bingo.log("updated %d/%d: %s", finished, count, record and record.FileName or "?")
  if finished == 1 and Screens.start then Screens.snapshot("bingo-start") end
end

function handlers.UpdateFinish()
  local seconds = Engine.Time.realtimeSinceStartup - update.startedAt
  Bingo.updateSummary = string.format("%d file(s), %s in %.2f s", update.files,
                                      sizeText(update.bytes), seconds)
  Bingo.log("update finished: %s", Bingo.updateSummary)
  showProgress(1, "done")
  startGame(true)
end

function handlers.UpdateFail(record, err)
  Bingo.log("update failed at %s: %s", record and record.FileName or "a manifest", tostring(err))
  if record then
    Bingo.quit(4, "the content update failed")
  end
end

function handlers.OnApplicationPause(paused)
  Bingo.log("application %s", paused and "paused" or "resumed")
end

-- Every host event arrives here.
function PGame.OnEvent(name, ...)
  local handler = handlers[name]
  if handler then return handler(...) end
  Bingo.log("event %s", name)
end
