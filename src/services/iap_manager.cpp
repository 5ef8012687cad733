/*
 * Connects the game to the device store, passes purchase results to the Lua scripts and runs a
 * second checkout through signed web-store URLs. Products are registered first; Initialize then
 * hands them to the store, which answers through the listener, and the listener sets or clears the
 * controller that later purchases need. Web requests run as tasks on the game manager and parse a
 * JSON answer. Store and web results alike end in StoreListener::Deliver, which calls the
 * registered Lua receiver. The web order, user and product are static state shared between calls,
 * so the order in which they are set matters.
 */
#include "src/services/iap_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/runtime.h"
#include "engine/script_error.h"
#include "engine/task.h"
#include "engine/web/web_form.h"
#include "engine/web/web_service.h"
#include "sdk/services/services.h"
#include "sdk/services/web_store_signature.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/base.h"
#include "src/frame/facade.h"
#include "src/frame/host_settings.h"
#include "src/frame/names.h"
#include "src/network/receive_function.h"
#include "src/services/store_price.h"
#include "src/util/event_processor.h"

namespace morvane {

namespace {

void storeDebugLog(const std::string& line) {
  engine::EngineLog::instance().log(line);
}

void storeDebugError(const std::string& line) {
  engine::EngineLog::instance().error(line);
}

// Returns null, with an error in the log, while the services are not set up; the caller has to
// test the result.
sdk::Store* storeService() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    storeDebugError("IAPManager: the outside services are not set up");
    return nullptr;
  }
  return &services->store();
}

std::function<double()>& urlClock() {
  // An empty function means the system clock is used. SetUrlClock fills it and timestamp() reads
  // it.
  static std::function<double()> clock;
  return clock;
}

double systemSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

const std::string& setting(const char* key) {
  return HostSettings::Instance().get(key);
}

// The manager component the web store's tasks run on (the game manager).
engine::Component* taskHost() {
  return AppFacade::Instance().GetManager<engine::Component>(ManagerName::Game);
}

// Fetches a web-store URL and hands the answer's JSON object (or none, logged) to `done`.
engine::Task webStoreRequest(std::string url, std::string what,
                             std::function<void(const nlohmann::json*)> done) {
  // The url, text and callback are held by value in the coroutine, so they outlive the caller
  // while the request runs. On each path `done` is called once, with null for a failed request or
  // an unusable answer.
  auto request = engine::WebService::instance().start(engine::WebRequestOptions::get(url));
  co_await engine::waitFor(*request);
  if (!request->succeeded()) {
    // Never the address: it carries the signature.
    LogWriter::LuaPrint("web store " + what + " failed: " + request->errorReason());
    done(nullptr);
    co_return;
  }
  auto answer = engine::parseJson(request->body(), "web store " + what + " answer");
  if (!answer || !answer->is_object()) {
    LogWriter::LuaPrint("web store " + what + " answer is not a JSON object");
    done(nullptr);
    co_return;
  }
  // The pointer refers to a local of this task, so `done` has to copy whatever it wants to keep.
  done(&answer.value());
}

// Runs a hook the scripts may have set; a script error is reported, never thrown at the store.
template <class F>
void callHook(const char* what, F&& call) {
  // Only script errors are caught here; any other exception still passes to the caller.
  try {
    call();
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, what);
  }
}

// A missing key and a value that is not a string both give empty text. Numbers are not converted:
// {"order_id": 42} reads as "".
std::string textField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MarketProduct

std::string MarketProduct::GetFormattedPriceString() const {
  return FormatCurrency(Price, DeviceNumberFormat::current());
}

// ---------------------------------------------------------------------------------------------
// StoreListener

void StoreListener::Deliver(const PurchaseResultFields& fields, const std::string& what) {
  if (!HasReceiver()) {
    LogWriter::LuaPrint("IAPManager: no purchase receiver registered, " + what +
                        " dropped (an unfinished purchase comes again at the next connection)");
    return;
  }
  // Used only to build the Lua table from the fields; the call itself goes to the registered
  // function, with the registered table as its first argument.
  ReceiveFunction receiver;
  receiver.set(m_luaRcvListener);
  ReceiveFunction::Fields values;
  for (const auto& [key, value] : fields) {
    // Each field holds one of several types. Product metadata is passed to Lua as a host object,
    // while the other types become plain Lua values.
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, sdk::ProductMetadata>)
            values.emplace_back(key, luabind::Value::host(v));
          else
            values.emplace_back(key, luabind::Value(v));
        },
        value);
  }
  luabind::Value table = receiver.table(values);
  try {
    m_luaRcvListener.call(m_luaRcvTab, table);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, "store purchase receiver");
  }
}

void StoreListener::OnInitialized(sdk::StoreController& controller) {
  // A non-null controller is what the rest of the manager takes as "connected": purchases, lookups
  // and confirmations all test this pointer.
  _manager._storeController = &controller;
  _manager._initializationStatus = InitializationStatus::InitializedSuccess;
  LogWriter::LuaPrint("StoreListener OnInitialized");
  storeDebugLog("Available items:");
  const std::vector<sdk::StoreProduct> products = controller.all();
  for (const auto& product : products) {
    // Products that cannot be bought are skipped entirely: they are neither cached nor reported to
    // the price handler.
    if (!product.availableToPurchase) continue;
    // Besides queueing the write, this makes the cache stop reading files for declared products.
    if (auto* cache = IAPManager::AlterStore()) cache->AddDefinedProduct(product);
    ReportPrice(product);
    storeDebugLog(product.metadata.localizedTitle);
  }
}

void StoreListener::ReportPrice(const sdk::StoreProduct& product) {
  if (!m_priceHandler.isFunction()) return;
  const std::string text =
      StorePriceText(product.metadata.localizedPriceString, product.metadata.isoCurrencyCode);
  // The number is read from the same text the player sees. A negative result means it could not be
  // read, and the store's own decimal is used instead, narrowed to float so that both ways give
  // the same precision.
  double price = IAPManager::GetPrice(text);
  if (price < 0) price = static_cast<float>(product.metadata.localizedPrice);
  try {
    m_priceHandler.call(m_luaRcvTab, product.definition.id, product.metadata.isoCurrencyCode, price,
                        text);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, "store price handler");
  }
}

void StoreListener::OnInitializeFailed(sdk::InitializationFailureReason reason) {
  const std::string name(sdk::initializationFailureReasonName(reason));
  storeDebugError("OnInitializeFailed " + name);
  // With the controller cleared, Purchase returns false and GetProduct can answer only from the
  // cache.
  _manager._storeController = nullptr;
  // The cast relies on InitializationStatus using the same numbers as the store's failure reasons;
  // change the two enums together.
  _manager._initializationStatus = static_cast<InitializationStatus>(reason);
  switch (reason) {
    case sdk::InitializationFailureReason::PurchasingUnavailable:
      if (_manager.OnPurchasingDisabled)
        callHook("IAPManager.OnPurchasingDisabled", [&] { _manager.OnPurchasingDisabled(); });
      storeDebugError("PurchasingUnavailable");
      break;
    case sdk::InitializationFailureReason::NoProductsAvailable:
      storeDebugError("No products available for purchase! check your IAPSettings.");
      break;
    case sdk::InitializationFailureReason::AppNotKnown:
      storeDebugError("Is your App correctly uploaded on the relevant publisher console?");
      break;
  }
}

sdk::PurchaseProcessingResult StoreListener::ProcessPurchase(const sdk::StoreProduct& product) {
  // Without a receipt there is nothing to hand over, so the receiver is not called, but the
  // purchasing flag is still cleared below.
  if (product.hasReceipt()) {
    // The lookup may come from the store or, if the store does not list the product, from the
    // cache with this receipt. It may also find nothing, which is passed on as null.
    auto lookedUp = _manager.GetProduct(product.definition.id, product.receipt);
    auto result =
        PurchaseSucceededResult(product, lookedUp ? &*lookedUp : nullptr, IAPManager::Now());
    if (result.callReceiver) Deliver(result.fields, "the purchase of " + product.definition.id);
  }
  IAPManager::IsPurchasing = false;
  // Pending keeps the purchase open in the store until the scripts call FinishTransaction.
  // Returning a completed result here would close it before the scripts have granted the goods.
  return sdk::PurchaseProcessingResult::Pending;
}

void StoreListener::OnPurchaseFailed(const sdk::StoreProduct& product,
                                     sdk::PurchaseFailureReason reason) {
  // Cleared before the receiver and the hook run, so a script that starts a new purchase from
  // either of them keeps the flag it sets.
  IAPManager::IsPurchasing = false;
  const std::string name(sdk::purchaseFailureReasonName(reason));
  Deliver(PurchaseFailedResult(name, product.definition.id, product.transactionID),
          "the failed purchase of " + product.definition.id);
  if (_manager.OnPurchaseFailed)
    callHook("IAPManager.OnPurchaseFailed", [&] { _manager.OnPurchaseFailed(product, name); });
}

// A deferred purchase has no final outcome yet. The scripts receive it in the form of a failure
// with the reason "Deferred", and the purchasing flag is released so the player is not held up.
void StoreListener::OnDeferredPurchase(const sdk::StoreProduct& product) {
  storeDebugLog("OnDeferredPurchase " + product.definition.id);
  IAPManager::IsPurchasing = false;
  Deliver(PurchaseFailedResult("Deferred", product.definition.id, product.transactionID),
          "the deferred purchase of " + product.definition.id);
}

// ---------------------------------------------------------------------------------------------
// IAPManager: registry and connection

std::vector<std::pair<std::string, ProductDef>>& IAPManager::dictProducts() {
  // A vector rather than a map, so products keep the order of registration, and Initialize passes
  // them to the store in that order.
  static std::vector<std::pair<std::string, ProductDef>> registry;
  return registry;
}

void IAPManager::AddProduct(const std::string& key, const ProductDef& definition) {
  auto& registry = dictProducts();
  auto it = std::find_if(registry.begin(), registry.end(),
                         [&](const auto& entry) { return entry.first == key; });
  // A known key is overwritten in its place: registering A, B and then A again leaves the new A
  // first and B second.
  if (it != registry.end())
    it->second = definition;
  else
    registry.emplace_back(key, definition);
}

// Initialize copies the registry into the store configuration, so a product added afterwards
// reaches the store only with the next renewed manager.
void IAPManager::AddProduct(const ProductDef& definition) {
  AddProduct(definition.GKU(), definition);
  auto* cache = AlterStore();
  // Only products with a Google Play id are queued for a cache read; the others are still
  // registered for the store.
  if (cache && definition.dictIDs.count("GooglePlay"))
    cache->AddUndefinedProduct(definition.GKU(), definition.PType());
}

IAPManager::IAPManager(Key) {}

IAPManager::~IAPManager() {
  // The store was given a reference to _listener, which is a member of this object, so it must let
  // go before the member is destroyed. Services that are already gone need no release.
  if (auto* services = sdk::Services::currentOrNull()) services->store().releaseListener(_listener);
}

void IAPManager::Reset() {
  // Goes first, so the destructor releases the listener before the shared state below is cleared.
  // A clock set through SetUrlClock is left in place.
  instance_.reset();
  _initialized = false;
  IsPurchasing = false;
  dictProducts().clear();
  g_userId.clear();
  productId.clear();
  g_orderId.reset();
  Url_WithParams_Checkout.clear();
  Url_WithParams_GetPurchasesWS.clear();
  Url_WithParams_ConsumePurchase.clear();
  OnGetSignDelegate = nullptr;
  PurchaseKizorFunc = nullptr;
}

IAPManager* IAPManager::Initialize(bool renew) {
  // The previous manager goes once the new one exists, so the two never share an address
  // (scripts' handles to the old one then read as gone, not as the new one).
  std::unique_ptr<IAPManager> previous;
  if (renew) {
    _initialized = false;
    previous = std::move(instance_);
  }
  // Without renew, a second call returns the existing manager and does not contact the store
  // again.
  if (_initialized) return instance_.get();
  instance_ = std::make_unique<IAPManager>(Key{});
  IAPManager& manager = *instance_;
  sdk::StoreConfiguration configuration;
  for (const auto& [key, definition] : dictProducts()) {
    // The registry key is the product's id in the game; the ids used by the individual stores are
    // added as pairs of id and store name.
    sdk::ProductConfiguration product{key, definition.PType(), {}};
    for (const auto& [store, id] : definition.dictIDs) product.storeIds.emplace_back(id, store);
    configuration.products.push_back(std::move(product));
  }
  if (auto* store = storeService()) {
    store->initialize(manager._listener, std::move(configuration));
    store->clearTransactionLog();
    // The store may keep this callback longer than the manager lives. The Ref then yields null and
    // the call is ignored, where a plain pointer would dangle.
    engine::Ref<IAPManager> self(manager);
    store->setDeferredPurchaseListener([self](const sdk::StoreProduct& product) {
      if (auto* m = self.get()) m->_listener.OnDeferredPurchase(product);
    });
  }
  // Set even if the services were missing, so it means that a manager exists, not that the store
  // answered; _initializationStatus tells that. Connecting again takes a call with renew set.
  _initialized = true;
  LogWriter::LuaPrint("IAPManager Initialize!");
  return instance_.get();
}

IAPManager* IAPManager::RegisterRcvListener(luabind::LuaTable table, luabind::LuaFunction receiver,
                                            luabind::LuaFunction iosCheck,
                                            luabind::LuaFunction priceHandler) {
  // The handlers belong to this manager's listener, so a manager made by Initialize(true) needs
  // them registered again.
  _listener.m_luaRcvTab = std::move(table);
  _listener.m_luaRcvListener = std::move(receiver);
  _listener.m_luaCheckiOSAppStorePurchase = std::move(iosCheck);
  _listener.m_priceHandler = std::move(priceHandler);
  return this;
}

std::int64_t IAPManager::Now() {
  // Drops the fraction and reads the system clock directly, so a clock set for the URLs has no
  // effect on purchase times.
  return static_cast<std::int64_t>(systemSeconds());
}

// ---------------------------------------------------------------------------------------------
// IAPManager: products and purchases

std::vector<sdk::StoreProduct> IAPManager::GetProducts() const {
  return _storeController ? _storeController->all() : std::vector<sdk::StoreProduct>{};
}

// The store's entry wins and is returned as listed; the receipt is used only when the product is
// rebuilt from the cache. The caller gets a copy, so it holds no pointer into the controller.
std::optional<sdk::StoreProduct> IAPManager::GetProduct(const std::string& id,
                                                        const std::string& receipt) const {
  if (_storeController)
    if (const auto* product = _storeController->withId(id)) return *product;
  if (auto* cache = AlterStore()) return cache->BuildProductFromCache(id, receipt);
  return std::nullopt;
}

// There is no fallback to the cache here, because cached texts are found by product id and not by
// store-specific id.
std::optional<sdk::StoreProduct> IAPManager::GetProduct_SpecificID(const std::string& id) const {
  if (_storeController)
    if (const auto* product = _storeController->withStoreSpecificId(id)) return *product;
  return std::nullopt;
}

std::optional<MarketProduct> IAPManager::GetMarketProduct_SpecificID(
    const std::string& googlePlayId) const {
  // The ordinary list is searched before the special one, and the first match is returned if an id
  // appears in both.
  for (const auto* list : {&_settings.Products, &_settings.Products_Special})
    for (const auto& product : *list)
      if (product.GooglePlayProductId == googlePlayId) return product;
  return std::nullopt;
}

// True means only that the store accepted the request for processing; the outcome comes later
// through ProcessPurchase, OnPurchaseFailed or OnDeferredPurchase.
bool IAPManager::Purchase(const std::string& id, const std::string& payload) {
  std::optional<sdk::StoreProduct> product;
  if (_storeController)
    if (const auto* listed = _storeController->withId(id)) product = *listed;
  // Reached when the store is not connected or does not list the id. The cached product stands in
  // for the missing entry, with an empty receipt because nothing has been bought yet.
  if (!product) {
    LogWriter::LuaPrint("Build Product:" + id);
    auto* cache = AlterStore();
    if (!cache) return false;
    product = cache->BuildProductFromCache(id, "");
    if (!product) return false;
  }
  // A rebuilt product is not enough on its own: the purchase itself still goes through the
  // controller.
  if (!_storeController) return false;
  // Set before the call, since the listener clears it and may be called before initiatePurchase
  // returns.
  IsPurchasing = true;
  _storeController->initiatePurchase(*product, payload);
  return true;
}

// Closes a purchase that ProcessPurchase left pending. If it stops early at one of the checks, the
// purchase stays open.
void IAPManager::FinishTransaction(const std::string& id) {
  if (!_storeController) {
    LogWriter::LuaPrint("FinishTransaction " + id + ": the store is not connected");
    return;
  }
  const auto* product = _storeController->withId(id);
  if (!product) {
    LogWriter::LuaPrint("FinishTransaction " + id + ": no such product in the store");
    return;
  }
  _storeController->confirmPendingPurchase(*product);
}

// Reads the number with the device's current number format; ReportPrice treats a negative result
// as unreadable text.
float IAPManager::GetPrice(const std::string& priceText) {
  return StorePrice(priceText, DeviceNumberFormat::current());
}

// ---------------------------------------------------------------------------------------------
// IAPManager: web checkout

std::string IAPManager::Url_Checkout() {
  return setting("webStoreHost") + "/inapp/checkout?";
}
std::string IAPManager::Url_GetPurchasesWithSign() {
  return setting("webStoreHost") + "/inapp/get_purchases_with_sign?";
}
std::string IAPManager::Url_ConsumePurchase() {
  return setting("webStoreHost") + "/inapp/consume_purchase?";
}

void IAPManager::SetUrlClock(std::function<double()> nowSeconds) {
  urlClock() = std::move(nowSeconds);
}

std::string IAPManager::SignedUrl(const std::string& base,
                                  std::vector<std::pair<std::string, std::string>> params) {
  // Sorting fixes the text to be signed, whatever order the caller used: user_id=7 and app_id=3
  // become "app_id=3&user_id=7". That same text is signed and placed in the URL, so the two must
  // not be built separately.
  std::sort(params.begin(), params.end());
  std::string message;
  for (const auto& [key, value] : params)
    message += (message.empty() ? "" : "&") + key + "=" + value;
  // The signature is escaped because it may hold characters with a meaning of their own in a
  // query. It is added after signing and is not part of the signed text.
  const std::string sign = "sign=" + engine::escapeUrlComponent(GetSign(message));
  return "https://" + base + message + "&" + sign;
}

namespace {
std::string timestamp() {
  // Whole seconds, rounded down: a clock value of 1700.9 gives "1700".
  const double now = urlClock() ? urlClock()() : systemSeconds();
  return std::to_string(static_cast<std::int64_t>(std::floor(now)));
}
}  // namespace

std::string IAPManager::Url_WithParams_Checkout_Get(const std::string& user_id,
                                                    const std::string& product) {
  // Both values are kept for later steps: FetchCheckout names this product if the request fails,
  // and KizorConsume uses the user id. The URL must therefore be built before either of them runs.
  g_userId = user_id;
  productId = product;
  Url_WithParams_Checkout = SignedUrl(Url_Checkout(), {{"app_id", setting("webStoreAppId")},
                                                       {"is_test", setting("webStoreTest")},
                                                       {"platform", setting("webStorePlatform")},
                                                       {"product", product},
                                                       {"timestamp", timestamp()},
                                                       {"user_id", user_id}});
  return Url_WithParams_Checkout;
}

std::string IAPManager::Url_WithParams_GetPurchasesWS_Get(const std::string& user_id) {
  Url_WithParams_GetPurchasesWS =
      SignedUrl(Url_GetPurchasesWithSign(), {{"app_id", setting("webStoreAppId")},
                                             {"platform", setting("webStorePlatform")},
                                             {"timestamp", timestamp()},
                                             {"user_id", user_id}});
  return Url_WithParams_GetPurchasesWS;
}

std::string IAPManager::Url_WithParams_ConsumePurchase_Get(const std::string& user_id,
                                                           const std::string& order_id) {
  // This request carries no timestamp, so with the same settings the same user and order give the
  // same text to sign.
  Url_WithParams_ConsumePurchase =
      SignedUrl(Url_ConsumePurchase(), {{"app_id", setting("webStoreAppId")},
                                        {"order_id", order_id},
                                        {"platform", setting("webStorePlatform")},
                                        {"user_id", user_id}});
  return Url_WithParams_ConsumePurchase;
}

std::string IAPManager::GetSign(const std::string& message) {
  // Without a delegate, or after a script error in it, the signature is empty text and the
  // finished URL ends in "sign=".
  if (!OnGetSignDelegate) return {};
  std::string signature;
  callHook("IAPManager.OnGetSignDelegate",
           [&] { signature = OnGetSignDelegate(setting("webStoreSigningKey"), message); });
  return signature;
}

std::string IAPManager::HmacSign(const std::string& key, const std::string& message) {
  return sdk::webStoreSignature(key, message);
}

void IAPManager::PurchaseKizor(const std::string& product, const std::string& userId) {
  // Built before the hook is tested, so the user and product are remembered even when no hook is
  // set.
  const std::string url = Url_WithParams_Checkout_Get(userId, product);
  if (!PurchaseKizorFunc) return;
  // Stays set until KizorPurchaseSuccess or KizorPurchaseFailed reports the result of the
  // checkout.
  IsPurchasing = true;
  callHook("IAPManager.PurchaseKizorFunc", [&] { PurchaseKizorFunc(url); });
}

void IAPManager::FetchCheckout(const std::string& url) {
  auto* host = taskHost();
  // Copied now, because another checkout may change productId before this answer arrives.
  const std::string product = productId;
  if (!host) {
    KizorPurchaseFailed("PurchasingUnavailable", product, "");
    return;
  }
  host->startTask(webStoreRequest(url, "checkout", [product](const nlohmann::json* answer) {
    if (!answer) return KizorPurchaseFailed("PurchasingUnavailable", product, "");
    if (textField(*answer, "result") == "paid") {
      // Stored before the receiver is called, so a script can call KizorConsume from inside it and
      // consume this very order.
      g_orderId = textField(*answer, "order_id");
      KizorPurchaseSuccess(textField(*answer, "purchase_data"),
                           textField(*answer, "data_signature"), textField(*answer, "product_id"));
    } else {
      // An answer that is not "paid" counts as a failure; if it carries no error code, the scripts
      // get "Unknown" as the reason.
      const std::string error = textField(*answer, "errorcode");
      KizorPurchaseFailed(error.empty() ? "Unknown" : error, textField(*answer, "product_id"),
                          textField(*answer, "transaction_id"));
    }
  }));
}

void IAPManager::KizorcheckOrders(const std::optional<std::string>& userId) {
  // The work is queued, so the user id is captured by value. Without one, the user from the last
  // checkout or order check is used again.
  EventProcessor::QueueEvent([userId] {
    if (userId) g_userId = *userId;
    auto* host = taskHost();
    if (!host) return;
    const std::string url = Url_WithParams_GetPurchasesWS_Get(g_userId);
    host->startTask(webStoreRequest(url, "order check", [](const nlohmann::json* answer) {
      if (!answer || !answer->contains("purchases") || !(*answer)["purchases"].is_array()) return;
      // Each order not yet consumed reaches the receiver as a checkout would; the last one
      // becomes the order KizorConsume consumes.
      for (const auto& order : (*answer)["purchases"]) {
        if (!order.is_object()) continue;
        // Set before each delivery, so while the receiver handles an order, KizorConsume refers to
        // that order.
        g_orderId = textField(order, "order_id");
        KizorPurchaseSuccess(textField(order, "purchase_data"), textField(order, "data_signature"),
                             textField(order, "product_id"));
      }
    }));
  });
}

void IAPManager::KizorConsume() {
  auto* host = taskHost();
  if (!host) return;
  if (!g_orderId || g_orderId->empty()) {
    LogWriter::LuaPrint("KizorConsume: no order to consume");
    return;
  }
  // The answer comes later, when g_orderId may already name another order, so the callback works
  // with its own copy.
  const std::string order = *g_orderId;
  const std::string url = Url_WithParams_ConsumePurchase_Get(g_userId, order);
  host->startTask(webStoreRequest(url, "consume", [order](const nlohmann::json* answer) {
    // The order counts as consumed only if the answer names it. Otherwise g_orderId is kept and
    // KizorConsume can be called again.
    if (!answer || textField(*answer, "consumed") != order) {
      LogWriter::LuaPrint("KizorConsume: order " + order + " was not consumed");
      return;
    }
    LogWriter::LuaPrint("KizorConsume: order " + order + " consumed");
    // Cleared only if it still names this order: if "A" is being consumed and a checkout sets "B"
    // meanwhile, the answer for "A" leaves "B" in place.
    if (g_orderId == order) g_orderId.reset();
  }));
}

void IAPManager::KizorPurchaseSuccess(const std::string& purchase_data,
                                      const std::string& data_signature,
                                      const std::string& product_id) {
  IsPurchasing = false;
  // These are static functions reached from web tasks, which can finish after Reset has removed
  // the manager; there is then no listener to deliver to.
  if (!instance_) {
    LogWriter::LuaPrint("IAPManager: no manager, the web purchase of " + product_id + " dropped");
    return;
  }
  instance_->_listener.Deliver({{"purchase_data", purchase_data},
                                {"product_id", product_id},
                                {"data_signature", data_signature}},
                               "the web purchase of " + product_id);
}

void IAPManager::KizorPurchaseFailed(const std::string& error, const std::string& product_id,
                                     const std::string& transaction_id) {
  IsPurchasing = false;
  if (!instance_) {
    LogWriter::LuaPrint("IAPManager: no manager, the failed web purchase of " + product_id +
                        " dropped");
    return;
  }
  // Uses the same result fields as a failed store purchase, so the Lua receiver can handle both
  // kinds of failure alike.
  instance_->_listener.Deliver(PurchaseFailedResult(error, product_id, transaction_id),
                               "the failed web purchase of " + product_id);
}

}  // namespace morvane
