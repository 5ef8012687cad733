-- The game-server side: connect, log in, join the bingo room; every server event arrives at
-- Network.OnSocket. Game messages are JSON text in the bytes "m" of a typed object.
Network = Network or {}
Network.userName = "player1"

local net = nil
local nextId = 0
local log = {connected = false, login = "not logged in", room = nil}

-- A typed body with the request id "i".
local function body(fields)
  nextId = nextId + 1
  fields.i = nextId
  return GameServer.Object.FromTable(fields)
end

local function send(cmd, fields, inRoom)
  net:SendExMessage(cmd, body(fields), inRoom or false)
end

function Network.Start()
  net = Morvane.LuaHelper.GetNetManager()
  net:RegisterRcvListener(Network.OnSocket)
  Bingo.log("connecting to the game server %s:%d", Morvane.AppConst.SocketAddress,
            Morvane.AppConst.SocketPort)
  net:ConnectedToServer(0)
end

-- The game asks to play once its content is ready.
function Network.Play()
  Network.wantsToPlay = true
  if log.loggedIn then send("bingo.join", {seed = 7}) end
end

function Network.Daub(n)
  send("bingo.daub", {n = n})
end

function Network.Claim(line)
  send("bingo.claim", {line = line})
end

function Network.Leave()
  if net then net:RequestLogoutOut() end
end

function Network.summary()
  return string.format("login: %s; room: %s", log.login, log.room or "none")
end

local handlers = {}

function handlers.connection()
  log.connected = true
  Bingo.log("connected; logging in as %s", Network.userName)
  net:RequestLogin(Network.userName, "demo-password", body({client = "bingo"}))
end

function handlers.login(payload)
  local welcome = Bingo.decode(payload) or {}
  log.loggedIn = true
  log.login = "logged in as " .. Network.userName
  Bingo.log("logged in: welcome %s, %s coins", tostring(welcome.welcome), tostring(welcome.coins))
  if Network.wantsToPlay then send("bingo.join", {seed = 7}) end
end

handlers.loginError = function(payload)
  log.login = "login refused"
  Bingo.log("login refused: %s", type(payload) == "table" and tostring(payload.errormsg) or "?")
  Bingo.quit(5, "login refused")
end

function handlers.roomJoin(info)
  log.room = info and info.roomId or "?"
  Bingo.log("joined room %s", log.room)
end

handlers["bingo.card"] = function(payload, id, group, round)
  local m = Bingo.decode(payload)
  Game.OnCard(m.card, m.round)
end

handlers["bingo.number"] = function(payload)
  local m = Bingo.decode(payload)
  Game.OnNumber(m.n, m.count)
end

handlers["bingo.daub"] = function(payload)
  local m = Bingo.decode(payload)
  if type(m) == "table" and not m.ok then Bingo.log("the server refused the daub of %s", tostring(m.n)) end
end

handlers["bingo.claim"] = function(payload)
  local m = Bingo.decode(payload)
  if type(m) == "table" then Game.OnResult(m) end
end

handlers["bingo.result"] = function(payload)
  Game.OnResult(Bingo.decode(payload))
end

handlers["bingo.over"] = function(payload)
  local m = Bingo.decode(payload)
  Game.OnRoundOver(m.winner, m.called)
end

function handlers.connectionLost(info)
  Bingo.log("connection lost: %s", info and tostring(info.reason) or "?")
  if not Game.finishing then Bingo.quit(6, "the game-server link was lost") end
end

function handlers.sendError(info)
  Bingo.log("send error: %s (%s)", info and tostring(info.cmd) or "?", info and tostring(info.reason) or "?")
end

function handlers.hb() end

-- Every game-server event, send error and HTTP result.
function Network.OnSocket(name, ...)
  local payload = ...
  if type(name) == "string" and name:find("^bingo%.") and type(payload) == "table" then
    -- A response without a game message is the server's error form.
    Bingo.log("the server refused %s: %s (code %s)", name, tostring(payload.errormsg),
              tostring(payload.errorcode))
    if not Game.finishing then Bingo.quit(7, "the bingo room refused a request") end
    return
  end
  local handler = handlers[name]
  if handler then return handler(...) end
  Bingo.log("server event %s", tostring(name))
end
