-- The store: one coin pack bought after the round, through the store stand-in the device profile
-- describes. Purchase results arrive at Store.OnPurchase as a table of named fields.
Store = Store or {}

local pending = nil

local function describe(result)
  local keys = {}
  for k, v in pairs(type(result) == "table" and result or {}) do
    keys[#keys + 1] = tostring(k) .. "=" .. tostring(v)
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
  finish("purchase result received")
end

function Store.OnPrice(receiver, productId, currency, price, priceText)
  Bingo.log("store price: %s %s (%s)", productId, tostring(priceText), tostring(currency))
  if pending and productId == Store.product and not Store.started then
    Store.started = true
    local ok, started = Bingo.try(Store.manager, "Purchase", productId, "bingo-demo")
    Bingo.log("purchase of %s %s", productId, (ok and started) and "started" or "not started")
    if not (ok and started) then finish("purchase not started") end
  end
end

-- Buys product, then calls done (also when there is no store on this host).
function Store.Buy(product, done)
  local iap = Bingo.global("IAPManager")
  local def = Bingo.global("ProductDef")
  if not (Bingo.member(iap, "Initialize") and Bingo.member(def, "Create")) then
    Bingo.missing("the store (IAPManager, ProductDef)", "no purchase after the round")
    Store.outcome = "no store on this host"
    return done()
  end
  pending = done
  Store.product = product
  local ok, err = pcall(function()
    iap.AddProduct(def.Create(product, 0):Add("GooglePlay", product))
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
end
