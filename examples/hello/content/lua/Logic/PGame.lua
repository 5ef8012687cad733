-- The start: ask the content server what changed, download it, then start the game.
PGame = {}

local gm

function PGame.Start()
  gm = Morvane.LuaHelper.GetGameManager()
  print("hello: checking for new content")
  gm:VerifyResource()
end

-- Every host event arrives here: its name, then its arguments.
function PGame.OnEvent(name, ...)
  local args = {...}
  if name == "UpdateReady" then
    print("hello: update ready: " .. args[1].Count .. " file(s)")
    gm:UpdateResource(args[1], 0, "")
  elseif name == "UpdateFinish" then
    print("hello: update finished")
    gm:StartGame(true) -- reload the scripts and bundles just downloaded
  elseif name == "UpdateNotRequired" and args[1] == "" then
    print("hello: content is up to date")
    gm:StartGame(false)
  elseif name == "UpdateFail" then
    print("hello: update failed: " .. tostring(args[2]))
    -- Under morvane dev the game goes on with the content it has.
    if not Engine.Application.isDevLoop then Engine.Application.Quit(1) end
  end
end
