-- The scratch card bonus after the round: a card from the bundle "scratch" over the prize,
-- scratched by a finger (scripted in the headless run, the player's under morvane dev). The
-- card reports how much is uncovered; a snapshot shows it half scratched.
Scratch = Scratch or {}
Scratch.PRIZE = 200

local function frames(n)
  for _ = 1, n do coroutine.step() end
end

local function uncovered(card)
  return math.floor(100 * card.markedPixels / math.max(1, card.pixelCount))
end

-- One stroke of the finger across the card at height y (screen pixels), over a few frames. It
-- starts far enough to the left that its first drag event (where scratching starts) is still
-- left of the card.
local function stroke(r, y)
  local x = r.x - 140
  Engine.Input.TouchDown(x, y)
  coroutine.step()
  for _ = 1, 7 do
    x = x + (r.width + 180) / 7
    Engine.Input.TouchMove(x, y)
    coroutine.step()
  end
  Engine.Input.TouchUp(x, y)
  coroutine.step()
end

function Scratch.Play(done)
  if not Bingo.global("ScratchReceiver") then
    Bingo.missing("the scratch card (ScratchReceiver)", "no bonus after the round")
    return done()
  end
  local root = Engine.SceneObject.Create("ScratchScreen")
  root:AddComponent("Canvas")
  root:AddComponent("UIElement").sizeDelta = Engine.Vector2(Engine.Screen.width, Engine.Screen.height)
  Morvane.LuaHelper.GetResManager():LoadUIPrefab("scratch", "ScratchBonus", root, {}, function(bonus)
    local cardObject = bonus and UIInterface.FindChild(bonus, "Card")
    local card = cardObject and cardObject:GetComponent("ScratchReceiver")
    if not card or not card:initScratch() then
      Bingo.log("scratch bonus: the card did not load; no bonus")
      root:Destroy()
      return done()
    end
    cardObject.localScale = Engine.Vector3(2, 2, 1)
    local finished = false
    local function finish()
      if finished then return end
      finished = true
      Bingo.log("scratch bonus: %d%% uncovered, prize %d coins", uncovered(card), Scratch.PRIZE)
      root:Destroy()
      done()
    end
    card:SetStartFunc(function() Bingo.log("scratch bonus: scratching started") end)
    card:SetTrigger(function(o)
      Bingo.log("scratch bonus: %s revealed at %d%% uncovered", o.name, uncovered(card))
      card:ClearAll()
      if Engine.Application.isDevLoop then finish() end
    end)
    Bingo.log("scratch bonus: a card of %d counted pixels", card.pixelCount)
    if Engine.Application.isDevLoop then return end
    coroutine.start(function()
      frames(2)
      local r = cardObject:GetComponent("UIElement").worldRect
      -- From the bottom up in bands a little narrower than the brush (40 screen pixels).
      local rows = math.floor(r.height / 36)
      for k = 0, rows do
        stroke(r, r.y + 10 + k * 36)
        if k == math.floor(rows / 2) then
          Bingo.log("scratch bonus: half way, %d%% uncovered", uncovered(card))
          Screens.snapshot("bingo-scratch")
        end
      end
      frames(10)
      finish()
    end)
  end)
end
