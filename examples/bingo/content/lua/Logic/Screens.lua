-- The two screens, built with the engine's UI toolkit: the start screen (title, status line,
-- progress bar) and the card screen (25 cells that take touches, the last number called).
Screens = Screens or {}

local WHITE = Engine.Color(1, 1, 1, 1)
local INK = Engine.Color(0.1, 0.1, 0.2, 1)
local DAUBED = Engine.Color(0.98, 0.75, 0.15, 1)

local function element(object)
  return object:GetComponent("UIElement") or object:AddComponent("UIElement")
end

-- A rectangle centred at (x, y) from the middle of its parent, w by h.
local function box(name, parent, x, y, w, h)
  local object = Engine.SceneObject.Create(name, parent)
  local ui = element(object)
  ui.sizeDelta = Engine.Vector2(w, h)
  ui.anchoredPosition = Engine.Vector2(x, y)
  return object, ui
end

local function image(object, color)
  local img = object:AddComponent("Image")
  img.color = color
  return img
end

local function label(parent, text, size, color)
  local object = Engine.SceneObject.Create("Label", parent)
  element(object):StretchToParent()
  local t = object:AddComponent("Text")
  t.text = text
  t.fontSize = size
  t.color = color or WHITE
  t.alignment = Engine.TextAnchor.MiddleCenter
  return t
end

local function canvas(name)
  local root = Engine.SceneObject.Create(name)
  root:AddComponent("Canvas")
  local ui = element(root)
  ui.sizeDelta = Engine.Vector2(Engine.Screen.width, Engine.Screen.height)
  return root
end

function Screens.openStart(banner)
  -- A restart of the scripts (morvane dev) opens it again over the last start's screens.
  for _, open in ipairs({"start", "card"}) do
    if Screens[open] then Screens[open]:Destroy() Screens[open] = nil end
  end
  Screens.cells, Screens.called = nil, nil
  local root = canvas("StartScreen")
  local back = box("Back", root, 0, 0, Engine.Screen.width, Engine.Screen.height)
  image(back, Engine.Color(0.12, 0.18, 0.36, 1))
  label(box("Title", root, 0, 500, 900, 220), "BINGO", 160)
  Screens.status = label(box("Status", root, 0, -300, 1000, 80), banner, 44)
  local bar = box("Bar", root, 0, -420, 800, 60)
  image(bar, Engine.Color(0.05, 0.05, 0.1, 1))
  -- The fill grows from the bar's left edge: a ProgressBar that widens it (Extend).
  local fill, fillUi = box("Fill", bar, 0, 0, 800, 60)
  fillUi.anchorMin = Engine.Vector2(0, 0.5)
  fillUi.anchorMax = Engine.Vector2(0, 0.5)
  fillUi.pivot = Engine.Vector2(0, 0.5)
  fillUi.anchoredPosition = Engine.Vector2(0, 0)
  local progress = bar:AddComponent("ProgressBar")
  progress.FillArea = element(bar)
  progress.Bar = image(fill, DAUBED)
  progress.barType = ProgressBarType.Extend
  progress.Value = 0
  Screens.bar = progress
  Screens.start = root
end

function Screens.progress(fraction, text)
  if Screens.bar then Screens.bar.Value = fraction end
  if Screens.status and text then Screens.status.text = text end
end

-- onTap(cell) runs when a cell is touched.
function Screens.openCard(numbers, theme, onTap)
  if Screens.start then Screens.start:Destroy() Screens.start = nil end
  local root = canvas("CardScreen")
  local back = box("Back", root, 0, 0, Engine.Screen.width, Engine.Screen.height)
  image(back, theme == "festive" and Engine.Color(0.45, 0.08, 0.2, 1) or Engine.Color(0.1, 0.3, 0.2, 1))
  label(box("Header", root, 0, 640, 1000, 160), "B   I   N   G   O", 110)
  Screens.called = label(box("Called", root, 0, -640, 1000, 100), "", 56)
  local grid = box("Grid", root, 0, 0, 1000, 1000)
  Screens.cells = {}
  for cell = 1, 25 do
    local r, c = math.floor((cell - 1) / 5), (cell - 1) % 5
    local object = box("Cell" .. cell, grid, -400 + c * 200, 400 - r * 200, 180, 180)
    local img = image(object, WHITE)
    local n = numbers[cell]
    label(object, n == 0 and "FREE" or tostring(n), n == 0 and 44 or 72, INK)
    -- A tap that wanders a little still daubs; the cell sinks a little while pressed.
    local pointer = object:AddComponent("ClickPointerRaw")
    pointer.onClick:AddListener(function() onTap(cell) end)
    local press = object:AddComponent("UIButtonScale")
    press.pressed = Engine.Vector3(0.9, 0.9, 1)
    press.duration = 0.05
    Screens.cells[cell] = {object = object, image = img, pointer = pointer}
  end
  -- Two fingers anywhere on the screen zoom the card about their midpoint, 1 to 1.5 times (the
  -- game manager starts with multi-touch off).
  Engine.Screen.multiTouchEnabled = true
  local zoom = back:AddComponent("Zoomer")
  zoom.contentRect = element(grid)
  zoom.MIN_SCALE = 1
  zoom.MAX_SCALE = 1.5
  zoom:SetSyncFunc(function() Screens.cardScale = grid.localScale.x end)
  Screens.grid = grid
  Screens.card = root
end

-- A scripted two-finger pinch below the card (fingers 5 and 6, clear of the cells): apart from
-- 200 to `to` pixels over a few frames, then lifted. Runs in a coroutine.
function Screens.pinch(to)
  local x, y = Engine.Screen.width / 2, Engine.Screen.height / 2 - 560
  local from = 200
  Engine.Input.TouchDown(x - from / 2, y, 5)
  Engine.Input.TouchDown(x + from / 2, y, 6)
  coroutine.step()
  for k = 1, 4 do
    local d = from + (to - from) * k / 4
    Engine.Input.TouchMove(x - d / 2, y, 5)
    Engine.Input.TouchMove(x + d / 2, y, 6)
    coroutine.step()
  end
  coroutine.step()
  Engine.Input.TouchUp(x - to / 2, y, 5)
  Engine.Input.TouchUp(x + to / 2, y, 6)
  coroutine.step()
  return Screens.grid and Screens.grid.localScale.x or 0
end

-- The screen point at the middle of a cell.
function Screens.cellPoint(cell)
  local rect = element(Screens.cells[cell].object).worldRect
  return rect.x + rect.width / 2, rect.y + rect.height / 2
end

function Screens.daub(cell)
  local c = Screens.cells and Screens.cells[cell]
  if c then c.image.color = DAUBED end
end

function Screens.showCalled(text)
  if Screens.called then Screens.called.text = text end
end

-- A picture of the screen in the data folder, for people to look at.
function Screens.snapshot(name)
  local path = Engine.Application.persistentDataPath .. "/" .. name .. ".png"
  local ok, err = Engine.Snapshot.Write(path)
  if ok then Bingo.log("snapshot written: %s", path) else Bingo.log("snapshot failed: %s", tostring(err)) end
end
