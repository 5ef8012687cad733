-- The lobby: a scrollable list of rooms (a recycling list: a handful of row views refilled as
-- the list scrolls) built from the UI templates of the bundle "lobby". A scripted finger flicks
-- the list, as a player would; a snapshot shows it mid-scroll; then the game joins its room.
Lobby = {}
Lobby.ROOMS = 40

local function child(parent, name)
  return UIInterface.FindChild(parent, name)
end

local fills = 0
local function fillRoom(row, index)
  fills = fills + 1
  local players = (index * 7) % 50 + 1
  child(row, "Label"):GetComponent("Text").text =
    string.format("Room %d      %d players", index + 1, players)
end

-- A drag over several frames from (x, y) by dy per frame, then the finger lifts.
local function flick(x, y, dy, steps)
  Engine.Input.TouchDown(x, y)
  coroutine.step()
  for _ = 1, steps do
    y = y + dy
    Engine.Input.TouchMove(x, y)
    coroutine.step()
  end
  Engine.Input.TouchUp(x, y)
  coroutine.step()
end

-- The card themes the carousel offers: one card each, made here and handed to the carousel.
Lobby.THEMES = {
  {name = "classic", color = Engine.Color(0.1, 0.3, 0.2, 1)},
  {name = "festive", color = Engine.Color(0.45, 0.08, 0.2, 1)},
  {name = "night", color = Engine.Color(0.08, 0.08, 0.2, 1)},
  {name = "ocean", color = Engine.Color(0.05, 0.3, 0.5, 1)},
}

local function themeCards(carousel)
  local strip = carousel.content.sceneObject
  for _, theme in ipairs(Lobby.THEMES) do
    local card = Engine.SceneObject.Create(theme.name, strip)
    local ui = card:AddComponent("UIElement")
    ui.anchorMin = Engine.Vector2(0, 1)
    ui.anchorMax = Engine.Vector2(0, 1)
    ui.pivot = Engine.Vector2(0, 1)
    ui.sizeDelta = Engine.Vector2(600, 300)
    card:AddComponent("Image").color = theme.color
    local labelObject = Engine.SceneObject.Create("Label", card)
    labelObject:AddComponent("UIElement"):StretchToParent()
    local label = labelObject:AddComponent("Text")
    label.text = string.upper(theme.name)
    label.fontSize = 90
    label.alignment = Engine.TextAnchor.MiddleCenter
    carousel:AddListItem(ui)
  end
  carousel:ArrangeItems()
end

local function frames(n)
  for _ = 1, n do coroutine.step() end
end

function Lobby.open(done)
  local res = Morvane.LuaHelper.GetResManager()
  res:LoadPrefab("lobby", {"Lobby", "RoomRow"}, function(prefabs)
    local found = Bingo.toTable(prefabs)
    local screenAsset, rowAsset = found[1], found[2]
    if not screenAsset or not rowAsset then
      Bingo.log("lobby: templates missing; straight to the room")
      done()
      return
    end
    if Screens.start then Screens.start:Destroy() Screens.start = nil end
    local root = Engine.SceneObject.Create("LobbyScreen")
    root:AddComponent("Canvas")
    root:AddComponent("UIElement").sizeDelta = Engine.Vector2(Engine.Screen.width, Engine.Screen.height)
    local screen = UIInterface.AddChild(root, screenAsset, "Lobby")
    screen:GetComponent("UIElement"):StretchToParent()
    local rooms = child(screen, "Rooms")
    local list = rooms:GetComponent("RecurWrapScroll")
    list:InitWithElt(rowAsset, Lobby.ROOMS)
    local content = list.content.sceneObject
    for k = 1, list.RecurCount do
      child(content, tostring(k)):GetComponent("RecurWrapScrollItem"):SetUpdateFunc(fillRoom)
    end
    list:UpdateItemPos(true, true)
    Bingo.log("lobby: %d rooms in a list of %d row views", Lobby.ROOMS, list.RecurCount)
    local pulled = false
    list.UpLeftReleaseAction = function() pulled = true end
    local themes = child(screen, "Themes")
    local carousel = themes:GetComponent("WrapScroll")
    themeCards(carousel)
    carousel:SetItemsChangeListener(function(card) Lobby.theme = card.name end)

    coroutine.start(function()
      frames(2)
      local r = rooms:GetComponent("UIElement").worldRect
      local x = r.x + r.width / 2
      -- Up the screen: the content follows the finger and later rooms come in.
      flick(x, r.y + 200, 70, 10)
      frames(4)
      Bingo.log("lobby: rooms list mid-scroll: rooms %d to %d on screen, %d row views, %d fills",
                math.floor(list.content.anchoredPosition.y / 180) + 1,
                math.min(Lobby.ROOMS, math.floor((list.content.anchoredPosition.y + 1100) / 180) + 1),
                list.RecurCount, fills)
      Screens.snapshot("bingo-lobby-rooms")
      frames(120)
      -- Back down to the top and past it: the list resists, springs back and reports the pull.
      flick(x, r.y + r.height - 100, -120, 12)
      frames(60)
      Bingo.log("lobby: back at the top (position %.2f, pulled past it: %s), %d row views, %d fills",
                list.normalizedPosition.y, tostring(pulled), list.RecurCount, fills)

      -- The theme carousel: a finger drags it left by 240 (past 30% of its 600) and lets go.
      local t = themes:GetComponent("UIElement").worldRect
      local tx, ty = t.x + t.width / 2 + 120, t.y + t.height / 2
      Engine.Input.TouchDown(tx, ty)
      coroutine.step()
      for _ = 1, 8 do
        tx = tx - 30
        Engine.Input.TouchMove(tx, ty)
        coroutine.step()
      end
      Bingo.log("lobby: theme carousel between cards (moved %d)", carousel.DragDelta)
      Screens.snapshot("bingo-lobby-themes")
      Engine.Input.TouchUp(tx, ty)
      frames(30)
      Bingo.log("lobby: theme carousel settled on %s", tostring(Lobby.theme))
      -- And back: a drag to the right past the first card wraps round to the last one.
      Engine.Input.TouchDown(tx, ty)
      coroutine.step()
      for _ = 1, 8 do
        tx = tx + 30
        Engine.Input.TouchMove(tx, ty)
        coroutine.step()
      end
      Engine.Input.TouchUp(tx, ty)
      frames(30)
      Engine.Input.TouchDown(tx - 200, ty)
      coroutine.step()
      for _ = 1, 8 do
        tx = tx + 30
        Engine.Input.TouchMove(tx - 200, ty)
        coroutine.step()
      end
      Engine.Input.TouchUp(tx - 200, ty)
      frames(30)
      Bingo.log("lobby: theme carousel wrapped round to %s", tostring(Lobby.theme))
      root:Destroy()
      done()
    end)
  end)
end
