-- The rewarded ad after the round: shown through the ads stand-in the device profile describes.
-- The music is silenced while the video plays and restored after, through the sound manager.
Ads = Ads or {}

function Ads.ShowRewarded(done)
  local ads = Bingo.global("InteAdManager")
  local getInstance = Bingo.member(ads, "getInstance")
  local manager = nil
  if getInstance then
    local ok, made = pcall(getInstance)
    manager = ok and made or nil
  end
  if not Bingo.member(manager, "showRewardedVideo") then
    Bingo.missing("rewarded ads (InteAdManager.showRewardedVideo)", "no ad after the round")
    Ads.outcome = "no ads on this host"
    return done()
  end
  local sound = Bingo.global("Morvane.LuaHelper.GetSoundManager")
  sound = sound and sound() or nil
  local finished = false
  local function finish(outcome)
    if finished then return end
    finished = true
    Ads.outcome = outcome
    done()
  end
  manager:showRewardedVideo(function(status)
    Bingo.log("rewarded ad: %s", tostring(status))
    if status == "rewarded" then
      Bingo.log("rewarded ad watched: 50 bonus coins")
      Ads.outcome = "ad watched"
    elseif status == "hide" then
      finish(Ads.outcome or "ad closed early")
    elseif status ~= "show" and status ~= "click" then
      finish("ad " .. tostring(status))
    end
  end, function(music)
    Bingo.log("rewarded ad: music %s", music and "back on" or "off")
    if sound then Bingo.try(sound, "SetBGMVolume", music and 1 or 0) end
  end, function()
    Bingo.log("rewarded ad started")
  end)
end
