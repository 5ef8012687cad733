-- A chat line on the card screen: a HyperText whose emoji tags play as animated emoji, copies of
-- a prototype showing the content's emoji skeleton (bundle "emoji", skeleton "Emoji"), placed
-- where the text layout put each tag's placeholder. Reports what it shows and writes a snapshot.
Chat = Chat or {}
Chat.MESSAGE = "Good luck <laugh>!"

local function frames(n)
  for _ = 1, n do coroutine.step() end
end

local function element(object)
  return object:GetComponent("UIElement") or object:AddComponent("UIElement")
end

-- The emoji under the line's text, as "name@x,y" (positions in the text's own units).
local function shownEmoji(textObject)
  local out = {}
  for i = 0, textObject.childCount - 1 do
    local child = textObject:GetChild(i)
    local graphic = child:GetComponent("SkeletonGraphic")
    local entry = graphic and graphic.animationState and graphic.animationState:GetCurrent(0)
    if entry and child.activeSelf then
      out[#out + 1] = string.format("%s%s@%.0f,%.0f", entry.animationName, entry.loop and " (looping)" or "",
                                    child.localPosition.x, child.localPosition.y)
    end
  end
  return out
end

-- Opens the line below the card's grid; the emoji come a frame after the text is laid out.
function Chat.open(parent)
  local res = Morvane.LuaHelper.GetResManager()
  res:LoadSkeletonData("emoji", "Emoji", function(skeleton)
    if not skeleton then
      Bingo.log("chat: the emoji skeleton is missing; no chat line")
      return
    end
    if not pcall(function() return parent.activeSelf end) then return end  -- the screen has gone
    local line = Engine.SceneObject.Create("Chat", parent)
    local ui = element(line)
    ui.sizeDelta = Engine.Vector2(900, 76)
    ui.anchoredPosition = Engine.Vector2(0, -555)
    line:AddComponent("Image").color = Engine.Color(0, 0, 0, 0.35)
    local textObject = Engine.SceneObject.Create("Message", line)
    element(textObject):StretchToParent()
    local text = textObject:AddComponent("HyperText")
    text.fontSize = 40
    text.color = Engine.Color(1, 1, 1, 1)
    text.alignment = Engine.TextAnchor.MiddleCenter
    -- The prototype stays hidden; the text shows copies of it.
    local prototype = Engine.SceneObject.Create("EmojiProto", line)
    element(prototype).sizeDelta = Engine.Vector2(50, 50)
    local graphic = prototype:AddComponent("SkeletonGraphic")
    graphic.skeletonData = skeleton
    graphic.raycastTarget = false
    prototype:SetActive(false)
    text.emojiProtype = graphic
    text.text = Chat.MESSAGE
    Bingo.log("chat: %q laid out as %q", text.text, text:GenerateText(Chat.MESSAGE))
    coroutine.start(function()
      frames(30)  -- after the pinch, with the card at its own size
      local shown = shownEmoji(textObject)
      Bingo.log("chat line: %d emoji shown: %s", #shown, table.concat(shown, ", "))
      Screens.snapshot("bingo-chat")
    end)
  end)
end
