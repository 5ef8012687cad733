-- The bingo room of the development game server (morvane serve --game-script).
-- Game messages travel as JSON text in the byte field "m"; "i" echoes the client's request id and
-- "g" carries the round number. Requests (zone extension commands):
--   bingo.join  {i}        -> bingo.card {m = {card, round, room}}, then numbers are called
--   bingo.daub  {i, n}     -> bingo.daubed {m = {n, ok}}
--   bingo.claim {i}        -> bingo.result {m = {bingo, line, called, prize}} and bingo.over to all
-- Numbers: bingo.number {m = {n, count}} to the room every CALL_SECONDS.

local ROOM = "bingo-1"
-- The pace of the caller; tests speed it up through the environment.
local CALL_SECONDS = tonumber(os.getenv("BINGO_CALL_SECONDS") or "") or 0.12
local FIRST_CALL_SECONDS = 2 * CALL_SECONDS
local PRIZE = 100

-- A small JSON writer: flat objects and arrays of numbers, texts and booleans are all we send.
local function json(value)
  local t = type(value)
  if t == "number" then return string.format("%d", value) end
  if t == "boolean" then return tostring(value) end
  if t == "string" then return '"' .. value:gsub('[%c"\\]', function(c)
      return string.format("\\u%04x", c:byte()) end) .. '"' end
  if t == "table" then
    if #value > 0 then
      local parts = {}
      for i, v in ipairs(value) do parts[i] = json(v) end
      return "[" .. table.concat(parts, ",") .. "]"
    end
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys)
    local parts = {}
    for i, k in ipairs(keys) do parts[i] = json(k) .. ":" .. json(value[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  return "null"
end

local function message(id, round, body)
  return {i = id or 0, g = round or 0, m = server.bytes(json(body))}
end

-- A seeded generator so a round replays the same way (a linear congruential one: the same on
-- every Lua build).
local function generator(seed)
  local state = seed
  return function(n)
    state = (state * 1103515245 + 12345) % 2147483648
    return state % n + 1
  end
end

local function shuffled(from, to, random)
  local out = {}
  for v = from, to do out[#out + 1] = v end
  for i = #out, 2, -1 do
    local j = random(i)
    out[i], out[j] = out[j], out[i]
  end
  return out
end

-- A 5x5 card, row by row; column c holds numbers 15(c-1)+1 .. 15c, the centre is free (0).
local function deal(random)
  local columns = {}
  for c = 1, 5 do columns[c] = shuffled(15 * (c - 1) + 1, 15 * c, random) end
  local card = {}
  for r = 1, 5 do
    for c = 1, 5 do card[#card + 1] = (r == 3 and c == 3) and 0 or columns[c][r] end
  end
  return card
end

local LINES = {}
for r = 0, 4 do LINES[#LINES + 1] = {name = "row " .. (r + 1), r * 5 + 1, r * 5 + 2, r * 5 + 3, r * 5 + 4, r * 5 + 5} end
for c = 1, 5 do LINES[#LINES + 1] = {name = "column " .. c, c, c + 5, c + 10, c + 15, c + 20} end
LINES[#LINES + 1] = {name = "diagonal", 1, 7, 13, 19, 25}
LINES[#LINES + 1] = {name = "anti-diagonal", 5, 9, 13, 17, 21}

-- The one round of the room.
local round = {number = 0, called = {}, calledSet = {}, order = nil, players = {}, over = true}

local function roomOf()
  return server.room(ROOM)
end

local function endRound(winner, line)
  round.over = true
  if round.timer then server.cancel(round.timer) round.timer = nil end
  server.broadcast(roomOf(), "bingo.over",
                   message(0, round.number, {winner = winner or "", line = line or "",
                                             called = #round.called}))
  server.log(string.format("bingo: round %d over after %d numbers, winner %s", round.number,
                           #round.called, winner or "none"))
end

local function callNext()
  round.timer = nil
  if round.over then return end
  local n = round.order[#round.called + 1]
  if not n then return endRound(nil) end
  round.called[#round.called + 1] = n
  round.calledSet[n] = true
  server.broadcast(roomOf(), "bingo.number", message(0, round.number, {n = n, count = #round.called}))
  round.timer = server.after(CALL_SECONDS, callNext)
end

local function startRound(seed)
  round.number = round.number + 1
  round.called, round.calledSet, round.over = {}, {}, false
  round.order = shuffled(1, 75, generator(seed + 1000))
  server.log(string.format("bingo: round %d starts, numbers every %.2f s", round.number, CALL_SECONDS))
  round.timer = server.after(FIRST_CALL_SECONDS, callNext)
end

function onLogin(user, password, params)
  if password == "" then return false, "a password is needed", 3 end
  server.log("bingo: " .. user.name .. " logged in")
  return {m = server.bytes(json({welcome = user.name, coins = 500}))}
end

local handlers = {}

function handlers.join(user, params)
  local room = roomOf()
  if not room then
    local made, err = server.createRoom(user.zone, ROOM, "bingo", 30)
    if not made then return {i = params:getInt("i") or 0, c = 7, e = err} end
    room = made
  end
  local ok, err = server.joinRoom(user, room.id)
  if not ok then return {i = params:getInt("i") or 0, c = 8, e = err} end
  local seed = params:getInt("seed") or 7
  if round.over then startRound(seed) end
  local card = deal(generator(seed + user.id))
  round.players[user.id] = {card = card, daubed = {[13] = true}, claimed = false}
  server.reply(user, "bingo.card", message(params:getInt("i"), round.number,
                                           {card = card, round = round.number, room = ROOM}))
  return nil
end

function handlers.daub(user, params)
  local player = round.players[user.id]
  local n = params:getInt("n") or -1
  local ok = false
  if player and round.calledSet[n] then
    for cell, v in ipairs(player.card) do
      if v == n then player.daubed[cell] = true ok = true end
    end
  end
  return message(params:getInt("i"), round.number, {n = n, ok = ok})
end

function handlers.claim(user, params)
  local player = round.players[user.id]
  local id = params:getInt("i")
  if not player or round.over then
    return message(id, round.number, {bingo = false, reason = "no round in play"})
  end
  if player.claimed then return message(id, round.number, {bingo = false, reason = "claimed before"}) end
  for _, line in ipairs(LINES) do
    local full = true
    for k = 1, 5 do
      local cell = line[k]
      -- Every cell of the line must be daubed and its number really called.
      if not (player.daubed[cell] and (cell == 13 or round.calledSet[player.card[cell]])) then
        full = false
        break
      end
    end
    if full then
      player.claimed = true
      server.reply(user, "bingo.result", message(id, round.number,
          {bingo = true, line = line.name, called = #round.called, prize = PRIZE}))
      endRound(user.name, line.name)
      return nil
    end
  end
  return message(id, round.number, {bingo = false, reason = "no full line", called = #round.called})
end

function onExtension(user, cmd, params, room)
  local handler = handlers[cmd:match("^bingo%.(%w+)$") or ""]
  if not handler then return nil end
  return handler(user, params)
end

function onUserGone(user)
  round.players[user.id] = nil
end
