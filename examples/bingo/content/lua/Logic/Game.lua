-- The game: a round of bingo in the room of the game server. Run by GameManager.StartGame; the
-- host calls Game.OnInitOK once this file and Logic/Network are loaded.
Game = Game or {}
Game.PURCHASE = "coins_500"

local lm = Morvane.LuaHelper.GetLuaManager()
for _, file in ipairs({"Logic/Rules", "Logic/Screens", "Logic/Card", "Logic/Store", "Logic/Ads", "Logic/Lobby", "Logic/Chat"}) do
  lm:DoFile(file)
end

-- The theme is a text asset of the bundle "theme"; the content update changes it.
local function loadTheme(done)
  lm:AddSingleTexts("theme", {"Theme"}, function(assets)
    local first = Bingo.toTable(assets)[1]
    done(first and (first.text:gsub("%s+$", "")) or "built-in")
  end)
end

function Game.OnInitOK()
  -- A restart of the scripts (morvane dev) plays a new round.
  Game.card, Game.result, Game.finishing, Game.pendingTouches = nil, nil, nil, nil
  Bingo.log("game scripts %s ready: %s", Rules.SCRIPTS, Rules.BANNER)
  loadTheme(function(theme)
    Game.theme = theme
    Bingo.log("card theme: %s", theme)
    Lobby.open(function() Network.Play() end)
  end)
end

-- The card arrives from the server.
function Game.OnCard(numbers, round)
  Game.card = BingoCard.new(numbers)
  Game.round = round
  Game.called = 0
  Game.claimed = false
  Bingo.log("round %d: card dealt", round)
  for _, row in ipairs(Game.card:rows()) do Bingo.log("  %s", row) end
  Game.openCardScreen()
end

function Game.openCardScreen()
  Screens.openCard(Game.card.numbers, Game.theme, function(cell) Game.OnCellTapped(cell, true) end)
  Bingo.log("card screen open: 25 cells take touches")
  Chat.open(Screens.card)
  coroutine.start(function()
    Bingo.log("pinch out: card scale %.2f", Screens.pinch(400))  -- stops at 1.5
    Bingo.log("pinch in: card scale %.2f", Screens.pinch(20))  -- stops at 1
  end)
end

-- A number on the card is daubed by a touch on its cell, as a player would; the touch lands a
-- frame later. When a touch made on an earlier frame did not reach its cell by the next number,
-- the script daubs the cell itself (and says so). Numbers that arrive together (after a hitch)
-- all have their touches land on the next frame.
function Game.touchCell(cell)
  local frame = Engine.Time.frameCount
  local pending = Game.pendingTouches or {}
  for waiting, at in pairs(pending) do
    if at < frame and not Game.card.daubed[waiting] then
      Bingo.log("the touch on cell %d did not arrive; daubing it from the script", waiting)
      Game.OnCellTapped(waiting)
    end
    if at < frame then pending[waiting] = nil end
  end
  pending[cell] = frame
  Game.pendingTouches = pending
  Engine.Input.Tap(Screens.cellPoint(cell))
end

function Game.OnCellTapped(cell, byTouch)
  if Game.pendingTouches then Game.pendingTouches[cell] = nil end
  if Game.card.daubed[cell] then return end
  if byTouch then Game.touches = (Game.touches or 0) + 1 end
  Game.card:daub(cell)
  Game.daubs = (Game.daubs or 0) + 1
  Bingo.log("daubed %d (cell %d%s)", Game.card.numbers[cell], cell, byTouch and ", by touch" or "")
  Screens.daub(cell)
  Network.Daub(Game.card.numbers[cell])
  local line = Game.card:line()
  if line and not Game.claimed then
    Game.claimed = true
    Bingo.log("claiming bingo: %s", line)
    Network.Claim(line)
  end
end

function Game.OnNumber(n, count)
  Game.called = count
  local cell = Game.card and Game.card:cell(n)
  Bingo.log("number %d called (%d so far)%s", n, count, cell and ", on the card" or "")
  Screens.showCalled(string.format("%d   (%d called)", n, count))
  -- Under morvane dev the player daubs; the headless run touches the cell itself.
  if cell and not Engine.Application.isDevLoop then Game.touchCell(cell) end
end

function Game.OnResult(result)
  if result.bingo then
    Bingo.log("BINGO accepted by the server: %s after %d numbers, prize %d coins", result.line,
              result.called, result.prize)
    Game.result = string.format("bingo (%s) after %d numbers", result.line, result.called)
    Screens.showCalled("BINGO!  " .. result.line)
    Screens.snapshot("bingo-card")
  else
    Bingo.log("claim refused: %s", tostring(result.reason))
    Game.result = "claim refused: " .. tostring(result.reason)
  end
  Game.afterRound()
end

function Game.OnRoundOver(winner, called)
  if winner ~= "" and winner ~= Network.userName then
    Bingo.log("round over: %s won after %d numbers", winner, called)
    Game.result = Game.result or ("lost to " .. winner)
    Game.afterRound()
  elseif winner == "" then
    Bingo.log("round over: no winner after %d numbers", called)
    Game.result = Game.result or "no winner"
    Game.afterRound()
  end
end

-- After the round: the store and the rewarded ad, as far as this host has them, then the end.
function Game.afterRound()
  if Game.finishing then return end
  Game.finishing = true
  Store.Buy(Game.PURCHASE, function()
    Ads.ShowRewarded(function()
      Game.finish()
    end)
  end)
end

function Game.finish()
  Bingo.log("summary: update %s; %s; %d numbers called, %d daubed (%d by touch); store: %s; ad: %s; result %s",
            Bingo.updateSummary or "none", Network.summary(), Game.called or 0, Game.daubs or 0,
            Game.touches or 0, Store.outcome or "none", Ads.outcome or "none", Game.result or "none")
  Network.Leave()
  Bingo.quit(0, "the round is over")
end
