-- The entry point: the host runs this file from the Lua bundle "lua", then calls Main().
function Main()
  print("hello: Main() on " .. Engine.Device.model .. ", app version " .. Engine.Application.version)
end
