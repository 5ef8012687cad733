-- The store: one coin pack bought after the round, through the store stand-in the device profile
-- describes. Purchase results arrive at Store.OnPurchase as a table of named fields; a purchase
-- stays pending at the store until the game confirms it with FinishTransaction (here at once, as
-- if the game server had credited the coins).
Store = Store or {}

local pending = nil

local function describe(result)
  local keys = {}
  for k, v in pairs(type(result) == "table" and result or {}) do
    if k ~= "metadata" and k ~= "purchase_data" and k ~= "data_signature" then
      keys[#keys + 1] = tostring(k) .. "=" .. tostring(v)
    end
  end
  table.sort(keys)
  return table.concat(keys, " ")
end

local function finish(outcome)
  Store.outcome = outcome
  local done = pending
  pending = nil
  if done then done() end
end

function Store.OnPurchase(receiver, result)
  Bingo.log("store result: %s", describe(result))
  if result.errorcode then
    return finish("purchase failed: " .. tostring(result.errorcode))
  end
  if result.product_id ~= Store.product then return end
  local title = result.metadata and result.metadata.localizedTitle or "?"
  Bingo.try(Store.manager, "FinishTransaction", result.product_id)
  finish("bought " .. tostring(title) .. " (order " .. tostring(result.order_id) .. ")")
end

function Store.OnPrice(receiver, productId, currency, price, priceText)
  Bingo.log("store price: %s %s (%s %.2f)", productId, tostring(priceText), tostring(currency), price)
  if pending and productId == Store.product and not Store.started then
    Store.started = true
    local ok, started = Bingo.try(Store.manager, "Purchase", productId, "bingo-demo")
    Bingo.log("purchase of %s %s", productId, (ok and started) and "started" or "not started")
    if not (ok and started) then finish("purchase not started") end
  end
end

-- Buys product, then calls done (also when there is no store on this host, or it does not answer
-- within a few seconds).
function Store.Buy(product, done)
  local iap = Bingo.global("Purchasing.IAPManager")
  local def = Bingo.global("Purchasing.ProductDef")
  if not (Bingo.member(iap, "Initialize") and Bingo.member(def, "Create")) then
    Bingo.missing("the store (Purchasing.IAPManager, ProductDef)", "no purchase after the round")
    Store.outcome = "no store on this host"
    return done()
  end
  pending = done
  Store.product = product
  local ok, err = pcall(function()
    iap.AddProduct(def.Create(product, Purchasing.ProductType.Consumable):Add("GooglePlay", "bingo." .. product))
    Store.manager = iap.Initialize(false)
    Store.manager:RegisterRcvListener(Store, Store.OnPurchase, nil, Store.OnPrice)
  end)
  if not ok then
    Bingo.log("store set-up failed: %s", tostring(err))
    return finish("store set-up failed")
  end
  -- A store that is already connected takes the purchase at once; otherwise the price report of
  -- the product (after the store connects) starts it.
  local ok, started = Bingo.try(Store.manager, "Purchase", product, "bingo-demo")
  if ok and started then
    Store.started = true
    Bingo.log("purchase of %s started", product)
  else
    Bingo.log("store: connecting to buy %s", product)
  end
  coroutine.start(function()
    coroutine.wait(5)
    if pending then
      Bingo.log("store: no answer (status %s)", tostring(Store.manager.InitializationStatus))
      finish("the store did not answer")
    end
  end)
end
