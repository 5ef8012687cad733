-- The first script the host runs; then it calls Main().
function Main()
  print("hello: Main() runs, app version " .. Engine.Application.version)
end
