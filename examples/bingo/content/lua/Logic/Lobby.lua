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
      root:Destroy()
      done()
    end)
  end)
end
