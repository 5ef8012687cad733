-- The game's start logic: the host runs this file from the bundle "lua_logic" and calls PGame.Start.
PGame = {}

local pauses = 0

function PGame.Start()
  local config = Morvane.AppConst.Instance
  print("hello: PGame.Start, debug mode " .. tostring(config.DebugMode)
        .. ", content from " .. Morvane.Util.DataPath)
  print("hello: scene bundle version " .. config:SeperateBundleVersion("Scene"))
  Engine.Prefs.SetInt("hello.starts", Engine.Prefs.GetInt("hello.starts", 0) + 1)
  print("hello: started " .. Engine.Prefs.GetInt("hello.starts") .. " time(s) with this data folder")
end

-- Every host event arrives here.
function PGame.OnEvent(name, ...)
  print("hello: event " .. name .. " " .. tostring((...)))
  if name == "OnApplicationPause" then
    pauses = pauses + 1
    if pauses == 2 then  -- back from the background: done
      print("hello: quitting after " .. string.format("%.1f", Engine.Time.realtimeSinceStartup) .. " s")
      Engine.Application.Quit(0)
    end
  end
end
