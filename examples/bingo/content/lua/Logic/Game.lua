-- The game: a round of bingo in the room of the game server. Run by GameManager.StartGame; the
-- host calls Game.OnInitOK once this file and Logic/Network are loaded.
Game = Game or {}
Game.PURCHASE = "coins_500"

local lm = Morvane.LuaHelper.GetLuaManager()
for _, file in ipairs({"Logic/Rules", "Logic/Card", "Logic/Store", "Logic/Ads", "Logic/OfflineRound"}) do
  lm:DoFile(file)
end

-- The theme is a text asset of the bundle "theme"; the content update changes it.
local function loadTheme(done)
  if not Bingo.member(lm, "AddSingleTexts") then
    Bingo.missing("LuaManager.AddSingleTexts", "the card keeps the built-in theme")
    return done("built-in")
  end
  local ok = Bingo.try(lm, "AddSingleTexts", "theme", {"Theme"}, function(assets)
    local first = Bingo.toTable(assets)[1]
    local text = first and Bingo.member(first, "text") or nil
    done(text and text:gsub("%s+$", "") or "built-in")
  end)
  if not ok then done("built-in") end
end

function Game.OnInitOK()
  Bingo.log("game scripts %s ready: %s", Rules.SCRIPTS, Rules.BANNER)
  loadTheme(function(theme)
    Game.theme = theme
    Bingo.log("card theme: %s", theme)
    Network.Play()
  end)
end

-- The card arrives from the server (or the offline round).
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
  local panels = Morvane.LuaHelper.GetPanelManager()
  if not Bingo.member(panels, "CreatePanel") then
    Bingo.missing("PanelManager.CreatePanel", "the card is shown in the log only")
    return
  end
  local root = Engine.SceneObject.Find("UIRoot") or Engine.SceneObject.Create("UIRoot")
  Bingo.try(panels, "ClosePanel", "Start")
  Bingo.try(panels, "CreatePanel", "Card", root, Game, function(panel) Game.panel = panel end)
end

-- A cell is daubed by a touch on it: through the pointer input of the card screen when this host
-- delivers touches, else straight from the script.
function Game.touchCell(cell)
  if Game.panel and Bingo.global("Engine.Input.SimulateTap") then
    local target = Bingo.try(Game.panel, "FindChild", "Grid/Cell" .. cell)
    if target then
      Engine.Input.SimulateTap(target)
      return
    end
  end
  Bingo.missing("scripted touches on the card (Engine.Input)", "cells are daubed from the script")
  Game.OnCellTapped(cell)
end

function Game.OnCellTapped(cell)
  if Game.card.daubed[cell] then return end
  Game.card:daub(cell)
  Game.daubs = (Game.daubs or 0) + 1
  Bingo.log("daubed %d (cell %d)", Game.card.numbers[cell], cell)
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
  if cell then Game.touchCell(cell) end
end

function Game.OnResult(result)
  if result.bingo then
    Bingo.log("BINGO accepted (checked by %s): %s after %d numbers, prize %d coins",
              Network.offline and "the script, offline" or "the server", result.line, result.called,
              result.prize)
    Game.result = string.format("bingo (%s) after %d numbers", result.line, result.called)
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
  Bingo.log("summary: update %s; %s; %d numbers called, %d daubed; result %s",
            Bingo.updateSummary or "none", Network.summary(), Game.called or 0, Game.daubs or 0,
            Game.result or "none")
  Network.Leave()
  Bingo.quit(0, "the round is over")
end
