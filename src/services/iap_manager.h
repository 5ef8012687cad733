#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/tracked.h"
#include "luabind/ref.h"
#include "sdk/services/store.h"
#include "src/services/google_alter_iap_listener.h"
#include "src/services/product_def.h"
#include "src/services/purchase_result.h"

namespace morvane {

class IAPManager;

// The host's status of the store connection; the failure values are the store's reasons.
enum class InitializationStatus {
  PurchasingUnavailable = 0,
  NoProductsAvailable = 1,
  AppNotKnown = 2,
  NotInitialized = 3,
  InitializedSuccess = 4,
};

// A catalogue record kept for the scripts.
struct MarketProduct {
  std::int32_t Index = 0;
  std::int32_t Id = 0;
  std::string GooglePlayProductId, AmazonProductId, IosStoreProductId, MacStoreProductId,
      WindowsStoreProductId;
  sdk::ProductType Type = sdk::ProductType::Consumable;
  std::string Description;
  double Amount = 0, Promotion = 0;
  bool HasSpinPromotion = false;
  double Price = 0, Discount = 0;
  std::int32_t TagType = 0;
  // Price as money in the device's culture.
  std::string GetFormattedPriceString() const;
};

struct IAPSettings {
  bool SandboxEnabled = false;
  std::string GooglePublicKey;
  std::vector<MarketProduct> Products;
  std::vector<MarketProduct> Products_Special;
};

// The store's callback receiver and the scripts' four functions: the receiver table (passed back
// first), the purchase receiver, the iOS check (kept, never called here) and the price handler.
class StoreListener : public sdk::StoreListener {
 public:
  explicit StoreListener(IAPManager& manager) : _manager(manager) {}

  void OnInitialized(sdk::StoreController& controller) override;
  void OnInitializeFailed(sdk::InitializationFailureReason reason) override;
  sdk::PurchaseProcessingResult ProcessPurchase(const sdk::StoreProduct& product) override;
  void OnPurchaseFailed(const sdk::StoreProduct& product,
                        sdk::PurchaseFailureReason reason) override;
  // The deferral of a Google Play purchase.
  void OnDeferredPurchase(const sdk::StoreProduct& product);

  // Calls the purchase receiver with (receiver table, a new table of the fields). Without a
  // receiver the result is dropped with a log line: the store delivers an unfinished purchase
  // again at its next connection.
  void Deliver(const PurchaseResultFields& fields, const std::string& what);
  bool HasReceiver() const { return m_luaRcvListener.isFunction(); }

  IAPManager& _manager;
  luabind::LuaTable m_luaRcvTab;
  luabind::LuaFunction m_luaRcvListener;
  luabind::LuaFunction m_luaCheckiOSAppStorePurchase;
  luabind::LuaFunction m_priceHandler;

 private:
  void ReportPrice(const sdk::StoreProduct& product);
};

// The purchase manager: the product registry the scripts fill, the store connection, purchases
// and their results, and the maker's web checkout. One instance at a time (Initialize(true)
// makes a new one); everything runs on the main thread. The host never completes a purchase by
// itself: a delivered purchase stays pending at the store until FinishTransaction.
class IAPManager : public engine::Tracked {
 public:
  // --- registry and connection ---
  static void AddProduct(const ProductDef& definition);
  static void AddProduct(const std::string& key, const ProductDef& definition);
  static IAPManager* Initialize(bool renew);
  static IAPManager* Instance() { return instance_.get(); }
  static inline bool IsPurchasing = false;
  static inline bool _initialized = false;
  // The registry in the order keys were first added.
  static std::vector<std::pair<std::string, ProductDef>>& dictProducts();
  // Drops the manager and the registry (shutdown, tests).
  static void Reset();

  // Installs the product cache the manager consults when the store lacks a product (replacing
  // any earlier one; null removes it).
  static void AddAlterStore(GoogleAlterIAPListener* listener) { S_gaIAPlistener = listener; }
  // The installed cache, or null (also once its component is gone).
  static GoogleAlterIAPListener* AlterStore() { return S_gaIAPlistener.get(); }
  static inline engine::Ref<GoogleAlterIAPListener> S_gaIAPlistener;

  // The time subscription states are read at: seconds since 1970 UTC.
  static std::int64_t Now();

  // --- per instance ---
  struct Key {
   private:
    friend class IAPManager;
    Key() = default;
  };
  explicit IAPManager(Key);
  ~IAPManager() override;
  IAPManager(const IAPManager&) = delete;
  IAPManager& operator=(const IAPManager&) = delete;

  IAPManager* RegisterRcvListener(luabind::LuaTable table, luabind::LuaFunction receiver,
                                  luabind::LuaFunction iosCheck, luabind::LuaFunction priceHandler);
  std::vector<sdk::StoreProduct> GetProducts() const;
  std::optional<sdk::StoreProduct> GetProduct(const std::string& id,
                                              const std::string& receipt = "") const;
  std::optional<sdk::StoreProduct> GetProduct_SpecificID(const std::string& id) const;
  std::optional<MarketProduct> GetMarketProduct_SpecificID(const std::string& googlePlayId) const;
  bool Purchase(const std::string& id, const std::string& payload = "");
  void FinishTransaction(const std::string& id);
  void FinishTransaction(const std::string&, const std::string&) {}
  void ContinuePromotionalPurchases() {}
  void SetStorePromotionVisibility(const std::string&, bool) {}

  static float GetPrice(const std::string& priceText);

  IAPSettings _settings;
  StoreListener _listener{*this};
  sdk::StoreController* _storeController = nullptr;
  InitializationStatus _initializationStatus = InitializationStatus::NotInitialized;
  std::function<void()> OnPurchasingDisabled = [] {};
  std::function<void(const sdk::StoreProduct&, const std::string& reason)> OnPurchaseFailed =
      [](const sdk::StoreProduct&, const std::string&) {};
  std::function<void(const sdk::StoreProduct&)> OnProcessPurchase = [](const sdk::StoreProduct&) {};

  // --- web checkout ---
  // The endpoint bases: the web-store host followed by the path.
  static std::string Url_Checkout();
  static std::string Url_GetPurchasesWithSign();
  static std::string Url_ConsumePurchase();
  static std::string Url_WithParams_Checkout_Get(const std::string& user_id,
                                                 const std::string& product);
  static std::string Url_WithParams_GetPurchasesWS_Get(const std::string& user_id);
  static std::string Url_WithParams_ConsumePurchase_Get(const std::string& user_id,
                                                        const std::string& order_id);
  static std::string GetSign(const std::string& message);
  static void PurchaseKizor(const std::string& productId, const std::string& userId);
  static void KizorcheckOrders(const std::optional<std::string>& userId);
  static void KizorConsume();
  static void KizorPurchaseSuccess(const std::string& purchase_data,
                                   const std::string& data_signature,
                                   const std::string& product_id);
  static void KizorPurchaseFailed(const std::string& error, const std::string& product_id,
                                  const std::string& transaction_id);

  using SignFunction = std::function<std::string(const std::string& key, const std::string&)>;
  using CheckoutHandler = std::function<void(const std::string& url)>;
  static inline std::string g_userId;
  static inline std::string productId;
  static inline std::optional<std::string> g_orderId;
  static inline std::string Url_WithParams_Checkout;
  static inline std::string Url_WithParams_GetPurchasesWS;
  static inline std::string Url_WithParams_ConsumePurchase;
  static inline SignFunction OnGetSignDelegate;
  static inline CheckoutHandler PurchaseKizorFunc;
  // The "timestamp" of the signed URLs: seconds since 1970 UTC (the system clock unless set).
  static void SetUrlClock(std::function<double()> nowSeconds);

  // The built-in pieces start-up installs: HMAC-SHA256 of the message under the key, in Base64;
  // and a handler that fetches the checkout URL and reports the web store's answer.
  static std::string HmacSign(const std::string& key, const std::string& message);
  static void FetchCheckout(const std::string& url);

 private:
  static inline std::unique_ptr<IAPManager> instance_;
  static std::string SignedUrl(const std::string& base,
                               std::vector<std::pair<std::string, std::string>> params);
};

}  // namespace morvane
