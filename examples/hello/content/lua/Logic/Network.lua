-- The host calls Network.Start() when the game starts. Hello uses no game server.
Network = {}
function Network.Start() end
