#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/services/store_product.h"

namespace morvane::sdk {

// Why the store could not be reached. The values are shared with the host's initialisation status.
enum class InitializationFailureReason {
  PurchasingUnavailable = 0,
  NoProductsAvailable = 1,
  AppNotKnown = 2
};
std::string_view initializationFailureReasonName(InitializationFailureReason reason);
std::optional<InitializationFailureReason> initializationFailureReasonFromName(
    std::string_view name);

enum class PurchaseFailureReason {
  PurchasingUnavailable,
  ExistingPurchasePending,
  ProductUnavailable,
  SignatureInvalid,
  UserCancelled,
  PaymentDeclined,
  DuplicateTransaction,
  Unknown,
};
std::string_view purchaseFailureReasonName(PurchaseFailureReason reason);
std::optional<PurchaseFailureReason> purchaseFailureReasonFromName(std::string_view name);
const std::vector<std::string_view>& purchaseFailureReasonNames();

std::string_view productTypeName(ProductType type);
std::optional<ProductType> productTypeFromName(std::string_view name);

// The host's answer to a delivered purchase: Complete ends it; Pending keeps it in the store
// until confirmPendingPurchase.
enum class PurchaseProcessingResult { Complete, Pending };

// One product as the host configures it: its id, type and store-specific ids (store-specific id,
// store name).
struct ProductConfiguration {
  std::string id;
  ProductType type = ProductType::Consumable;
  std::vector<std::pair<std::string, std::string>> storeIds;
};

struct StoreConfiguration {
  std::vector<ProductConfiguration> products;
};

// The connection's product collection and purchase operations; exists once the store connected.
class StoreController {
 public:
  virtual ~StoreController() = default;
  virtual const std::vector<StoreProduct>& all() const = 0;
  virtual const StoreProduct* withId(std::string_view id) const = 0;
  virtual const StoreProduct* withStoreSpecificId(std::string_view id) const = 0;
  virtual void initiatePurchase(const StoreProduct& product, const std::string& payload) = 0;
  // Ends a purchase the host answered Pending; nothing happens when none is pending.
  virtual void confirmPendingPurchase(const StoreProduct& product) = 0;
};

// The host's receiver of the store's callbacks, on the main thread.
class StoreListener {
 public:
  virtual ~StoreListener() = default;
  virtual void OnInitialized(StoreController& controller) = 0;
  virtual void OnInitializeFailed(InitializationFailureReason reason) = 0;
  // The product carries the purchase's receipt and transaction id.
  virtual PurchaseProcessingResult ProcessPurchase(const StoreProduct& product) = 0;
  virtual void OnPurchaseFailed(const StoreProduct& product, PurchaseFailureReason reason) = 0;
};

// The store library: catalogue, connection, purchases. One connection at a time: initialize
// again (with a new listener) replaces the earlier one. Main thread.
class Store {
 public:
  using DeferredListener = std::function<void(const StoreProduct&)>;

  virtual ~Store() = default;
  // Connects with this listener (held until replaced or released) and configuration; the
  // listener hears the outcome on a later frame.
  virtual void initialize(StoreListener& listener, StoreConfiguration configuration) = 0;
  // The listener is going away: nothing more is delivered to it.
  virtual void releaseListener(StoreListener& listener) = 0;
  virtual void clearTransactionLog() = 0;
  // Google Play's deferred purchases (a payment the buyer completes later).
  virtual void setDeferredPurchaseListener(DeferredListener listener) = 0;
  // The store's name as receipts spell it ("GooglePlay", "AmazonApps").
  virtual std::string storeName() const = 0;
};

// A subscription's state as read from its receipt.
enum class SubscriptionAnswer { True, False, Unsupported };
std::string_view subscriptionAnswerName(SubscriptionAnswer answer);

struct SubscriptionInfo {
  std::int64_t purchaseDate = 0;  // seconds since 1970-01-01 UTC
  SubscriptionAnswer subscribed = SubscriptionAnswer::Unsupported;
  SubscriptionAnswer expired = SubscriptionAnswer::Unsupported;
  SubscriptionAnswer cancelled = SubscriptionAnswer::Unsupported;
  SubscriptionAnswer freeTrial = SubscriptionAnswer::Unsupported;
  double remainingSeconds = 0;
};

// Reads a subscription's state from the receipt of a purchased product at `nowSeconds` (seconds
// since 1970 UTC); none when the receipt cannot be read.
std::optional<SubscriptionInfo> readSubscriptionInfo(const StoreProduct& product,
                                                     std::int64_t nowSeconds);

}  // namespace morvane::sdk
