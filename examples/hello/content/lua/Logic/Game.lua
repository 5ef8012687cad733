-- The game: one screen from the template "Hello" of the bundle "hello". Tapping its button
-- changes the message. The host runs this file from StartGame, then calls Game.OnInitOK().
-- Under `morvane dev` each saved edit runs it again: the screen of the last start is replaced,
-- and the player taps the button (the headless run taps it itself, then quits).
Game = Game or {}
Morvane.LuaHelper.GetLuaManager():DoFile("Logic/Words")

local function snapshot(name)
  local path = Engine.Application.persistentDataPath .. "/" .. name .. ".png"
  assert(Engine.Snapshot.Write(path))
  print("hello: snapshot " .. path)
end

function Game.OnInitOK()
  print("hello: content " .. Words.content)
  if Game.root then Game.root:Destroy() end
  Game.root = Engine.SceneObject.Create("UI")
  local res = Morvane.LuaHelper.GetResManager()
  res:LoadUIPrefab("hello", "Hello", Game.root, nil, function(screen)
    Game.message = screen:FindChild("Message"):GetComponent("Text")
    if Words.greeting then Game.message.text = Words.greeting end
    local button = screen:FindChild("Button")
    button:GetComponent("Button"):AddClickListener(Game.OnTapped)
    print("hello: screen shows \"" .. Game.message.text .. "\"")
    if Engine.Application.isDevLoop then return end
    snapshot("hello-before")
    -- Tap the middle of the button, as a player would; the touch lands on the next frame.
    local rect = button:GetComponent("UIElement").worldRect
    Engine.Input.Tap(rect.x + rect.width / 2, rect.y + rect.height / 2)
  end)
end

function Game.OnTapped()
  Game.message.text = Words.tapped
  print("hello: tapped; screen shows \"" .. Game.message.text .. "\"")
  if Engine.Application.isDevLoop then return end
  snapshot("hello-after")
  Engine.Application.Quit(0)
end
