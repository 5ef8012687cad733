// Binding of the store classes and the store stand-in's control.
#include "src/services/store_bindings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "luabind/luabind.h"
#include "sdk/services/services.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/script_numbers.h"
#include "src/services/iap_manager.h"

namespace morvane {
namespace {

using luabind::Class;
using luabind::defaults;

// Registers the types that carry data between scripts and the store. The store's own records
// (metadata, definition, product) are read-only and have no constructor, so scripts receive them
// but cannot make or alter them. ProductDef, MarketProduct and IAPSettings are the scripts' input:
// they can be constructed, and their fields can be written.
void bindProductRecords(luabind::Interpreter& lua) {
  // The one product type enum serves both directions: scripts pass it to ProductDef.Create and
  // read it back from a store product's definition.
  luabind::Enum<sdk::ProductType>(lua, "Purchasing.ProductType")
      .value("Consumable", sdk::ProductType::Consumable)
      .value("NonConsumable", sdk::ProductType::NonConsumable)
      .value("Subscription", sdk::ProductType::Subscription);
  // These are the values of IAPManager's InitializationStatus property. That property can also be
  // written, so scripts may set any of them.
  luabind::Enum<InitializationStatus>(lua, "Purchasing.InitializationStatus")
      .value("PurchasingUnavailable", InitializationStatus::PurchasingUnavailable)
      .value("NoProductsAvailable", InitializationStatus::NoProductsAvailable)
      .value("AppNotKnown", InitializationStatus::AppNotKnown)
      .value("NotInitialized", InitializationStatus::NotInitialized)
      .value("InitializedSuccess", InitializationStatus::InitializedSuccess);

  using Metadata = sdk::ProductMetadata;
  // The price comes in two forms: localizedPriceString is text for display, and localizedPrice is
  // a number for calculations, to be read together with isoCurrencyCode.
  Class<Metadata>(lua, "Purchasing.ProductMetadata")
      .readonlyField("localizedPriceString", &Metadata::localizedPriceString)
      .doc("The price as the store writes it for the device")
      .readonlyField("localizedTitle", &Metadata::localizedTitle)
      .doc("The product's title in the device's language")
      .readonlyField("localizedDescription", &Metadata::localizedDescription)
      .doc("The product's description in the device's language")
      .readonlyField("isoCurrencyCode", &Metadata::isoCurrencyCode)
      .doc("The currency's ISO 4217 code")
      .readonlyField("localizedPrice", &Metadata::localizedPrice)
      .doc("The price as a number");

  using Definition = sdk::ProductDefinition;
  // Two ids sit side by side: id is the game's key, and storeSpecificId is what the connected
  // store calls the same product. They need not be equal, so a lookup has to use the method that
  // matches the id at hand: GetProduct or GetProduct_SpecificID.
  Class<Definition>(lua, "Purchasing.ProductDefinition")
      .readonlyField("id", &Definition::id)
      .doc("The product's key")
      .readonlyField("storeSpecificId", &Definition::storeSpecificId)
      .doc("The product's id in the connected store")
      .readonlyField("type", &Definition::type)
      .doc("Consumable, NonConsumable or Subscription")
      .readonlyField("enabled", &Definition::enabled)
      .doc("True when the product may be sold");

  using Product = sdk::StoreProduct;
  // A product groups its definition and metadata with the state of its purchase. hasReceipt is a
  // property and not a field because it is worked out by a call on the product each time it is
  // read.
  Class<Product>(lua, "Purchasing.Product")
      .readonlyField("definition", &Product::definition)
      .doc("Id, store-specific id and type")
      .readonlyField("metadata", &Product::metadata)
      .doc("Price, title, description and currency")
      .readonlyField("availableToPurchase", &Product::availableToPurchase)
      .doc("True when the store sells it now")
      .property("hasReceipt", [](const Product& p) { return p.hasReceipt(); })
      .doc("True when the product carries a purchase receipt")
      .readonlyField("receipt", &Product::receipt)
      .doc("The purchase receipt (JSON text), empty when none")
      .readonlyField("transactionID", &Product::transactionID)
      .doc("The purchase's transaction id, empty when none");

  // The key and type can be reached in two ways: GKU and PType are read-only views, while m_GKU
  // and m_pType are the fields behind them and can be written. Add returns the definition itself,
  // so calls can be chained, one per store, after Create.
  Class<ProductDef>(lua, "Purchasing.ProductDef")
      .constructor<>()
      .doc("An empty definition")
      .staticMethod("Create", [](const std::string& gku,
                                 sdk::ProductType type) { return ProductDef::Create(gku, type); })
      .doc("A definition with the key and type and no store ids")
      .method("Add", &ProductDef::Add)
      .doc("Sets the product's id in one store; returns the same definition")
      .property("GKU", [](const ProductDef& d) { return d.GKU(); })
      .doc("The product's key across stores")
      .property("PType", [](const ProductDef& d) { return d.PType(); })
      .doc("The product's type")
      .field("dictIDs", &ProductDef::dictIDs)
      .doc("Store name to store-specific id")
      .field("m_GKU", &ProductDef::m_GKU)
      .doc("The key field behind GKU")
      .field("m_pType", &ProductDef::m_pType)
      .doc("The type field behind PType");

  // One catalogue record holds a separate product id for each store. Of these, GooglePlayProductId
  // is the one IAPManager's GetMarketProduct_SpecificID compares, so a record without it is not
  // found by that search. All fields can be written because scripts fill the catalogue in
  // themselves.
  Class<MarketProduct>(lua, "Purchasing.MarketProduct")
      .constructor<>()
      .doc("An empty catalogue record")
      .field("Index", &MarketProduct::Index)
      .doc("Position in the catalogue")
      .field("Id", &MarketProduct::Id)
      .doc("The game's product id")
      .field("GooglePlayProductId", &MarketProduct::GooglePlayProductId)
      .doc("The Google Play product id")
      .field("AmazonProductId", &MarketProduct::AmazonProductId)
      .doc("The Amazon product id")
      .field("IosStoreProductId", &MarketProduct::IosStoreProductId)
      .doc("The App Store product id")
      .field("MacStoreProductId", &MarketProduct::MacStoreProductId)
      .doc("The Mac App Store product id")
      .field("WindowsStoreProductId", &MarketProduct::WindowsStoreProductId)
      .doc("The Windows Store product id")
      .field("Type", &MarketProduct::Type)
      .doc("The product type (Purchasing.ProductType)")
      .field("Description", &MarketProduct::Description)
      .doc("The product's description")
      .field("Amount", &MarketProduct::Amount)
      .doc("How much the product gives")
      .field("Promotion", &MarketProduct::Promotion)
      .doc("The promotion's extra amount")
      .field("HasSpinPromotion", &MarketProduct::HasSpinPromotion)
      .doc("True when a spin promotion comes with it")
      .field("Price", &MarketProduct::Price)
      .doc("The price")
      .field("Discount", &MarketProduct::Discount)
      .doc("The discount")
      .field("TagType", &MarketProduct::TagType)
      .doc("The catalogue's tag kind")
      .method("GetFormattedPriceString", &MarketProduct::GetFormattedPriceString)
      .doc("Price as money in the device's culture");

  // The two lists are kept apart but searched in a fixed order, Products before Products_Special.
  // If both hold a record with the same Google Play id, the one in Products is found. A manager
  // takes these settings through its _settings field.
  Class<IAPSettings>(lua, "Purchasing.IAPSettings")
      .constructor<>()
      .doc("Empty settings")
      .field("SandboxEnabled", &IAPSettings::SandboxEnabled)
      .doc("True uses the store's test environment")
      .field("GooglePublicKey", &IAPSettings::GooglePublicKey)
      .doc("The store console's public key (Base64)")
      .field("Products", &IAPSettings::Products)
      .doc("The catalogue records, as a list of MarketProduct")
      .field("Products_Special", &IAPSettings::Products_Special)
      .doc("The special offers' records, searched after Products");

  // The product cache, a component that scripts install through IAPManager.AddAlterStore. Its
  // counters and the use_remote flag are read-only here, so scripts can watch the cache's progress
  // but not disturb its timing. No constructor is bound.
  Class<GoogleAlterIAPListener>(lua, "Purchasing.GoogleAlterIAPListener")
      .base<engine::Component>()
      .readonlyField("writer_counter", &GoogleAlterIAPListener::writer_counter)
      .doc("Frames counted towards the next cache file write")
      .readonlyField("read_counter", &GoogleAlterIAPListener::read_counter)
      .doc("Frames counted towards the next cache file read")
      .readonlyField("use_remote", &GoogleAlterIAPListener::use_remote)
      .doc("True once the store reported a product: cache files are no longer read")
      .method("BuildProductFromCache", &GoogleAlterIAPListener::BuildProductFromCache)
      .doc("The product rebuilt from its cache file with the receipt, or nil");
}

// Binds the purchase manager in two layers. Static members hold what does not depend on one
// manager: the product registry, the purchasing flag, the signing function and the web checkout's
// state. Methods and properties of an instance need a manager, which Initialize returns and
// Instance gives back later. Initialize can replace the manager, so a script that keeps one in a
// variable may hold a different object from the current Instance.
void bindManager(luabind::Interpreter& lua) {
  using M = IAPManager;
  using luabind::LuaFunction;
  using luabind::LuaTable;
  using SignFunction = std::function<std::string(std::string, std::string)>;
  using Handler = std::function<void(std::string)>;
  // Accepts any number and kind of arguments and returns nothing, so script calls to the names
  // bound to it run through without an error and without a result.
  auto noEffect = [](luabind::VarArgs) {};
  // Names registered twice, such as AddProduct and FinishTransaction, are overloads told apart by
  // their arguments. Each goes through a lambda, because a plain pointer to an overloaded function
  // would be ambiguous. With defaults(...) trailing arguments may be left out: Initialize() means
  // Initialize(false), which does not ask for a new manager.
  Class<M>(lua, "Purchasing.IAPManager")
      .staticMethod("AddProduct", [](const ProductDef& d) { M::AddProduct(d); })
      .doc("Registers a product under its key and tells the product cache")
      .staticMethod("AddProduct",
                    [](const std::string& key, const ProductDef& d) { M::AddProduct(key, d); })
      .staticMethod("Initialize", &M::Initialize, defaults(false))
      .doc("The manager, connecting to the store (renew: a new manager and listener)")
      .staticProperty("Instance", [] { return M::Instance(); })
      .doc("The current manager, or nil")
      .staticProperty(
          "IsPurchasing", [] { return M::IsPurchasing; }, [](bool on) { M::IsPurchasing = on; })
      .doc("True while a purchase awaits its result")
      .staticProperty("_initialized", [] { return M::_initialized; })
      .doc("True once a manager was built by Initialize")
      .staticProperty("dictProducts",
                      [] {
                        // Copied entry by entry into an ordered map, so the script gets a
                        // snapshot. Adding to it or removing from it registers nothing; products
                        // are registered through AddProduct.
                        std::map<std::string, ProductDef> copy(M::dictProducts().begin(),
                                                               M::dictProducts().end());
                        return copy;
                      })
      .doc("The registered products by key (a copy)")
      .staticProperty("S_gaIAPlistener", [] { return M::AlterStore(); })
      .doc("The installed product cache, or nil")
      .staticMethod("AddAlterStore", &M::AddAlterStore)
      .doc("Installs the product cache")
      .staticMethod("AddAlterLuaReceiver", noEffect)
      .doc("No effect")
      .staticMethod("SyncAlterListener", noEffect)
      .doc("No effect")
      .staticMethod("AlterFinishPurchase", noEffect)
      .doc("No effect")
      .staticMethod("Dispose", noEffect)
      .doc("No effect")
      .staticMethod("GetPrice",
                    [](const std::string& text) { return ScriptFloat{M::GetPrice(text)}; })
      .doc("The price in a price text, -1 when there is none")
      .method("RegisterRcvListener", &M::RegisterRcvListener,
              defaults(LuaFunction(), LuaFunction()))
      .doc("Sets the receiver table, purchase receiver, iOS check and price handler")
      .property(
          "InitializationStatus", [](M& m) { return m._initializationStatus; },
          [](M& m, InitializationStatus s) { m._initializationStatus = s; })
      .doc("The store connection's status")
      .field("_settings", &M::_settings)
      .doc("The catalogue records GetMarketProduct_SpecificID reads")
      .property(
          "OnPurchasingDisabled", [](M& m) { return m.OnPurchasingDisabled; },
          [](M& m, kinds::Action f) {
            // The script's function passes through luabind::hostFunction on its way into the
            // manager, while the two handlers below are wrapped by hand because they take a
            // product by reference.
            m.OnPurchasingDisabled = luabind::hostFunction(std::move(f));
          })
      .doc("Called when purchasing is unavailable on the device")
      .property(
          "OnPurchaseFailed",
          [](M& m) {
            // Reading the property gives a function holding a copy of the handler set at that
            // moment. Assigning a new handler later does not change a function already read. The
            // product and reason are taken by value here, whereas the stored handler takes them by
            // reference.
            return std::function<void(sdk::StoreProduct, std::string)>(
                [f = m.OnPurchaseFailed](sdk::StoreProduct p, std::string r) { f(p, r); });
          },
          [](M& m, kinds::PurchaseFailure f) {
            // What is stored is always a callable, even when the script assigns nil. The test for
            // a missing function happens inside, at call time, so after a nil assignment the
            // manager can still call the handler and nothing happens.
            m.OnPurchaseFailed = [f](const sdk::StoreProduct& p, const std::string& r) {
              if (f) f(p, r);
            };
          })
      .doc("Called with the product and reason after a failed purchase is reported")
      .property(
          "OnProcessPurchase",
          [](M& m) {
            // Like the getter above, a copy of the current handler behind a by-value signature. A
            // script can read the handler, wrap it in its own function and assign that back
            // without calling itself in a loop.
            return std::function<void(sdk::StoreProduct)>(
                [f = m.OnProcessPurchase](sdk::StoreProduct p) { f(p); });
          },
          [](M& m, kinds::PurchaseResult f) {
            // The script function is captured by value and stays alive as long as the manager
            // keeps this handler. As with OnPurchaseFailed, nil is stored as a handler that does
            // nothing.
            m.OnProcessPurchase = [f](const sdk::StoreProduct& p) {
              if (f) f(p);
            };
          })
      .doc("Kept for scripts; the host does not call it")
      .method("GetProducts", &M::GetProducts)
      .doc("Every product of the store")
      .method("GetProduct", &M::GetProduct, defaults(std::string()))
      .doc("The store's product with the id, else one rebuilt from the cache, else nil")
      .method("GetProduct_SpecificID", &M::GetProduct_SpecificID)
      .doc("The product with the store-specific id, or nil")
      .method("GetMarketProduct_SpecificID", &M::GetMarketProduct_SpecificID)
      .doc("The catalogue record with the Google Play id, or nil")
      .method("Purchase", &M::Purchase, defaults(std::string()))
      .doc("Starts a purchase; false when the product or the store is missing")
      .method("FinishTransaction", [](M& m, const std::string& id) { m.FinishTransaction(id); })
      .doc("Confirms the pending purchase of the product to the store")
      .method("FinishTransaction", [](M& m, const std::string& id,
                                      const std::string& tid) { m.FinishTransaction(id, tid); })
      .method("ContinuePromotionalPurchases", &M::ContinuePromotionalPurchases)
      .doc("No effect on this platform")
      .method("SetStorePromotionVisibility", &M::SetStorePromotionVisibility)
      .doc("No effect on this platform")
      .method("RestoreTransactions", [](M&, luabind::LuaRef) {})
      .doc("No effect on this platform (the callback is not called)")
      // The web checkout.
      .staticMethod("PurchaseKizor", &M::PurchaseKizor)
      .doc("Starts a web checkout (product, user)")
      .staticMethod("KizorcheckOrders", &M::KizorcheckOrders,
                    defaults(std::optional<std::string>()))
      .doc("Checks the user's web orders on a later frame")
      .staticMethod("KizorConsume", &M::KizorConsume)
      .doc("Consumes the current web order")
      .staticMethod("KizorPurchaseSuccess", &M::KizorPurchaseSuccess)
      .doc("Reports a paid web checkout to the purchase receiver")
      .staticMethod("KizorPurchaseFailed", &M::KizorPurchaseFailed)
      .doc("Reports a failed web checkout to the purchase receiver")
      .staticMethod("Url_WithParams_Checkout_Get", &M::Url_WithParams_Checkout_Get)
      .doc("The signed checkout URL (user, product)")
      .staticMethod("Url_WithParams_GetPurchasesWS_Get", &M::Url_WithParams_GetPurchasesWS_Get)
      .doc("The signed list-of-purchases URL (user)")
      .staticMethod("Url_WithParams_ConsumePurchase_Get", &M::Url_WithParams_ConsumePurchase_Get)
      .doc("The signed consume URL (user, order)")
      .staticMethod("GetSign", &M::GetSign)
      .doc("The signature of a message, empty without a signing function")
      .staticProperty("Url_Checkout", [] { return M::Url_Checkout(); })
      .doc("The checkout endpoint: host and path, no scheme")
      .staticProperty("Url_GetPurchasesWithSign", [] { return M::Url_GetPurchasesWithSign(); })
      .doc("The list-of-purchases endpoint: host and path, no scheme")
      .staticProperty("Url_ConsumePurchase", [] { return M::Url_ConsumePurchase(); })
      .doc("The consume endpoint: host and path, no scheme")
      .staticField("Url_WithParams_Checkout", &M::Url_WithParams_Checkout)
      .doc("The last checkout URL built")
      .staticField("Url_WithParams_GetPurchasesWS", &M::Url_WithParams_GetPurchasesWS)
      .doc("The last list-of-purchases URL built")
      .staticField("Url_WithParams_ConsumePurchase", &M::Url_WithParams_ConsumePurchase)
      .doc("The last consume URL built")
      .staticField("g_userId", &M::g_userId)
      .doc("The user of the last checkout or order check")
      .staticField("productId", &M::productId)
      .doc("The product of the last checkout")
      .staticField("g_orderId", &M::g_orderId)
      .doc("The web order KizorConsume consumes, or nil")
      .staticProperty(
          "OnGetSignDelegate",
          [] {
            // The function returned can be called whether or not a signer is set, so a nil check
            // on this property does not show if one is there. It keeps the signer that was current
            // when the property was read.
            return SignFunction([f = M::OnGetSignDelegate](std::string k, std::string m) {
              // Without a signer the signature is an empty text, the same answer GetSign gives in
              // that case.
              return f ? f(k, m) : std::string();
            });
          },
          [](kinds::SignCallback f) {
            // Here nil has to become a truly empty function, unlike in the purchase handlers
            // above: the getter tests the delegate itself to see whether a signer exists. A
            // wrapper around nil would pass that test and then fail when called.
            M::OnGetSignDelegate =
                f ? M::SignFunction(
                        [f](const std::string& k, const std::string& m) { return f(k, m); })
                  : M::SignFunction();
          })
      .doc("The signing function (key bytes, message) -> signature")
      .staticProperty(
          "PurchaseKizorFunc",
          [] {
            // The same pattern as the signing function: a copy of the current handler that can be
            // called in any case.
            return Handler([f = M::PurchaseKizorFunc](std::string url) {
              // Without a handler the URL is dropped and the call does nothing.
              if (f) f(url);
            });
          },
          [](kinds::StringAction f) {
            // Nil clears the handler to an empty function, so the test in the getter sees that
            // none is set. A script function is wrapped to take the URL by reference, as
            // CheckoutHandler is called.
            M::PurchaseKizorFunc = f ? M::CheckoutHandler([f](const std::string& url) { f(url); })
                                     : M::CheckoutHandler();
          })
      .doc("The checkout handler, called with the checkout URL");
}

// The control of the store stand-in: what tests and scripts steer it with.
struct StoreStandInTag {};

// Finds the store's control through the current services at each call, giving null when there are
// none. The result is for immediate use and should not be kept, as it points into the services
// object.
sdk::SimulatedStore* standIn() {
  auto* services = sdk::Services::currentOrNull();
  return services ? &services->storeControl() : nullptr;
}

// Registers the store's control under StandIn, next to the Facebook and Android ones. All its
// members are static and look the store up when called, so binding works before the services have
// been created.
void bindStandIn(luabind::Interpreter& lua) {
  Class<StoreStandInTag>(lua, "StandIn.Store")
      .staticMethod("SetNextOutcome",
                    [](const std::string& productId, const std::string& outcome) {
                      auto* store = standIn();
                      // The test for null comes first and stops the evaluation, so without a store
                      // the call is skipped and the script reads false.
                      return store && store->setNextOutcome(productId, outcome);
                    })
      .doc("The next purchase of the product ends so (Success, PendingPayment, Deferred, a reason)")
      .staticMethod("UnfinishedPurchases",
                    [] {
                      auto* store = standIn();
                      // Both arms must have the same type, hence the typed empty list. A script
                      // sees an empty list both when nothing is pending and when there is no
                      // store.
                      return store ? store->unfinishedPurchases() : std::vector<std::string>{};
                    })
      .doc("The products whose purchases the store keeps, oldest first")
      .staticMethod("PublicKey",
                    [] {
                      auto* store = standIn();
                      // An empty text stands for "no store", so a script that checks receipts with
                      // this key should test for it first.
                      return store ? store->publicKeyBase64() : std::string();
                    })
      .doc("The public key receipts are signed with (Base64 DER)")
      .staticProperty("Connected",
                      [] {
                        auto* store = standIn();
                        // No services at all reads the same as a store that is not connected:
                        // false in both cases.
                        return store && store->connected();
                      })
      .doc("True while the store is connected");
}

}  // namespace

void bindStoreClasses(luabind::Interpreter& lua) {
  bindProductRecords(lua);
  bindManager(lua);
  bindStandIn(lua);
}

}  // namespace morvane
