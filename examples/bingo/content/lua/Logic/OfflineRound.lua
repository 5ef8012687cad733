-- A round without a game server, for hosts that have no game-server session: the script deals
-- the card, calls the numbers and checks the claim itself. The online round is the real game.
OfflineRound = {}

local called, calledSet, over = 0, {}, false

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

function OfflineRound.start(name)
  local random = generator(8)
  local columns, card = {}, {}
  for c = 1, 5 do columns[c] = shuffled(15 * (c - 1) + 1, 15 * c, random) end
  for r = 1, 5 do
    for c = 1, 5 do card[#card + 1] = (r == 3 and c == 3) and 0 or columns[c][r] end
  end
  Game.OnCard(card, 1)
  local order = shuffled(1, 75, generator(1007))
  for k, n in ipairs(order) do
    if over then return end
    called = k
    calledSet[n] = true
    Game.OnNumber(n, k)
  end
  if not over then Game.OnRoundOver("", called) end
end

function OfflineRound.handle(cmd, fields)
  if cmd ~= "bingo.claim" then return end
  over = true
  -- The same check the server makes: every daubed number of the line was called.
  for cell, n in ipairs(Game.card.numbers) do
    if Game.card.daubed[cell] and n ~= 0 and not calledSet[n] then
      return Game.OnResult({bingo = false, reason = "an uncalled number is daubed"})
    end
  end
  Game.OnResult({bingo = Game.card:line() ~= nil, line = Game.card:line(), called = called, prize = 100})
end
