#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdk/services/journal.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"
#include "sdk/services/store.h"

namespace morvane::sdk {

class RsaSigner;

// The store stand-in, driven by the profile's catalogue. initialize connects after the profile's
// delay (or fails with its reason); the products are the configured ones, described by the
// catalogue (a configured product the catalogue lacks is unavailable). A purchase ends as the
// product's outcome says, after the purchase delay, with a receipt in the store's shape; Google
// Play purchase data are signed with RSA/SHA-1. Like a real store it keeps every purchase the
// host did not complete or confirm (in its state file when it has one, so they outlive the
// process), delivers them again at the next connection, and refuses a second purchase of such a
// product with ExistingPurchasePending. Every call and delivery is journaled. Main thread.
class SimulatedStore : public Store, public StoreController {
 public:
  // stateFile: where unfinished purchases are kept between runs (empty: in memory only);
  // packageName goes into Google Play purchase data.
  SimulatedStore(StoreProfile profile, Journal& journal, ServiceDeliveryQueue& mainThread,
                 std::filesystem::path stateFile, std::string packageName);
  ~SimulatedStore() override;

  // Store
  void initialize(StoreListener& listener, StoreConfiguration configuration) override;
  void releaseListener(StoreListener& listener) override;
  void clearTransactionLog() override;
  void setDeferredPurchaseListener(DeferredListener listener) override;
  std::string storeName() const override { return profile_.name; }

  // StoreController
  const std::vector<StoreProduct>& all() const override { return products_; }
  const StoreProduct* withId(std::string_view id) const override;
  const StoreProduct* withStoreSpecificId(std::string_view id) const override;
  void initiatePurchase(const StoreProduct& product, const std::string& payload) override;
  void confirmPendingPurchase(const StoreProduct& product) override;

  // The control tests and scripts use.
  // The next purchase of the product ends this way ("Success", "PendingPayment", "Deferred" or
  // a failure reason's name) instead of the catalogue's outcome; false for an unknown outcome.
  bool setNextOutcome(const std::string& productId, const std::string& outcome);
  // The products of the purchases the store keeps (not completed or confirmed), oldest first.
  std::vector<std::string> unfinishedPurchases() const;
  // The signing key's public half, Base64 of its DER form (as a store console shows it).
  std::string publicKeyBase64();
  bool connected() const { return connected_; }
  // Seconds since 1970 UTC for purchase times (the system clock unless set).
  void setClock(std::function<std::int64_t()> nowSeconds) { clock_ = std::move(nowSeconds); }

 private:
  struct Unfinished {
    std::string productId;
    std::string transactionId;
    std::string receipt;
  };
  void connect(std::uint64_t generation);
  void finishPurchase(std::uint64_t generation, const std::string& productId,
                      const std::string& payload, const std::string& outcome);
  void deliver(const Unfinished& purchase);
  std::string makeReceipt(const StoreProduct& product, const std::string& transactionId,
                          const std::string& payload, bool paymentPending);
  const StoreCatalogueProduct* catalogue(const std::string& id) const;
  void post(std::function<void()> fn, double seconds, int frames);
  void load();
  void save();

  StoreProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  std::filesystem::path stateFile_;
  std::string packageName_;
  std::unique_ptr<RsaSigner> signer_;
  std::function<std::int64_t()> clock_;

  StoreListener* listener_ = nullptr;
  StoreConfiguration configuration_;
  DeferredListener deferred_;
  std::uint64_t generation_ = 0;  // one per initialize; late work of an older one is dropped
  bool connected_ = false;
  std::vector<StoreProduct> products_;
  std::map<std::string, std::string> nextOutcome_;
  std::set<std::string> inFlight_;  // purchases started, not yet ended
  std::vector<Unfinished> unfinished_;
  std::uint64_t nextTransaction_ = 1;
};

}  // namespace morvane::sdk
