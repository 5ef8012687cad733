/*
 * Plays an app store inside the process. initialize queues connect, which builds the product list
 * and tells the listener. initiatePurchase then queues finishPurchase, and a purchase that
 * succeeds passes through makeReceipt, save and deliver to the listener's ProcessPurchase. The
 * unfinished list ties these together: it blocks a second purchase of a product, feeds redelivery
 * after a connection and is written to the state file when it changes. The generation number,
 * raised by initialize and releaseListener, marks work still queued from before as stale.
 * Purchases need a completed connection first, otherwise they fail with PurchasingUnavailable.
 */
#include "sdk/services/simulated_store.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/engine_log.h"
#include "engine/json_document.h"

namespace morvane::sdk {

namespace {
using ordered_json = nlohmann::ordered_json;

// Base64 gives four characters for each started group of three bytes, so a 256-byte signature
// takes 4 * 86 = 344. EVP_EncodeBlock also writes a closing zero, which lands on the string's own
// terminator.
std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  // A negative result from the encoder becomes an empty string instead of a huge size.
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

// Compact JSON with keys in the order they were assigned. Invalid UTF-8, for instance in a host's
// payload, is replaced instead of making dump throw.
std::string dumped(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}
}  // namespace

// The RSA key the store signs Google Play purchase data with: read from a PEM file, or made when
// first needed.
class RsaSigner {
 public:
  explicit RsaSigner(std::string keyFile) : keyFile_(std::move(keyFile)) {}
  // Freeing a null key does nothing, so a signer that was never used needs no check.
  ~RsaSigner() { EVP_PKEY_free(key_); }
  // The signer owns a raw key pointer; a copy would free it a second time.
  RsaSigner(const RsaSigner&) = delete;
  RsaSigner& operator=(const RsaSigner&) = delete;

  // Base64 of the RSA/SHA-1 signature of the bytes; empty (and logged) when there is no key.
  std::string sign(std::string_view data) {
    if (!ensureKey()) return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t size = 0;
    std::string signature;
    // The first EVP_DigestSign call has no output buffer and only asks for the largest signature
    // size. The second signs and sets size to the real length, which is why base64 gets size and
    // not raw.size().
    if (EVP_DigestSignInit(context, nullptr, EVP_sha1(), nullptr, key_) == 1 &&
        EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) == 1) {
      std::string raw(size, '\0');
      if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(raw.data()), &size,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1)
        signature = base64(reinterpret_cast<const unsigned char*>(raw.data()), size);
    }
    EVP_MD_CTX_free(context);
    return signature;
  }

  // With no key file the key lives only in this signer, so the text returned here matches only
  // receipts signed by the same store object.
  std::string publicKeyBase64() {
    if (!ensureKey()) return {};
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it has to go back through
    // OPENSSL_free.
    const int size = i2d_PUBKEY(key_, &der);
    if (size <= 0) return {};
    std::string text = base64(der, static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return text;
  }

 private:
  // Tries to get a key once and remembers the outcome. After a failure, later calls return false
  // at once, so the file is not read again and the error is logged a single time.
  bool ensureKey() {
    if (key_ || failed_) return key_ != nullptr;
    if (keyFile_.empty()) {
      key_ = EVP_RSA_gen(2048);
    } else if (FILE* file = std::fopen(keyFile_.c_str(), "rb")) {
      key_ = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
      std::fclose(file);
    }
    if (!key_) {
      failed_ = true;
      engine::EngineLog::instance().error("store stand-in: no RSA signing key" +
                                          (keyFile_.empty()
                                               ? std::string(" could be made")
                                               : " in services.store.signingKeyFile " + keyFile_) +
                                          "; receipts go unsigned");
    }
    return key_ != nullptr;
  }

  std::string keyFile_;
  EVP_PKEY* key_ = nullptr;
  bool failed_ = false;
};

// The signer takes its file name from profile_, not from the moved-from parameter. This works
// because profile_ is declared before signer_ and members are initialised in declaration order.
SimulatedStore::SimulatedStore(StoreProfile profile, Journal& journal,
                               ServiceDeliveryQueue& mainThread, std::filesystem::path stateFile,
                               std::string packageName)
    : profile_(std::move(profile)),
      journal_(journal),
      mainThread_(mainThread),
      stateFile_(std::move(stateFile)),
      packageName_(std::move(packageName)),
      signer_(std::make_unique<RsaSigner>(profile_.signingKeyFile)),
      clock_([] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      }) {
  // Needs stateFile_ in place; purchases kept by an earlier run are then ready before the first
  // connection.
  load();
}

// Defined here because unique_ptr can only destroy RsaSigner where its full definition is visible.
SimulatedStore::~SimulatedStore() = default;

// Each frame beyond the first is one more trip through the queue, and only the last post carries
// the delay. With frames 3 and 0.5 seconds, fn is reposted twice and then waits 0.5 seconds; 0 or
// 1 frames go straight to the timed post.
void SimulatedStore::post(std::function<void()> fn, double seconds, int frames) {
  if (frames <= 1) return mainThread_.post(std::move(fn), seconds);
  // Frames first, one pass of the queue each, then the seconds from there.
  mainThread_.post([this, fn = std::move(fn), seconds, frames]() mutable {
    post(std::move(fn), seconds, frames - 1);
  });
}

// May be called again to start over with another listener or configuration. Unfinished purchases
// and outcomes set by setNextOutcome survive the restart.
void SimulatedStore::initialize(StoreListener& listener, StoreConfiguration configuration) {
  std::string ids;
  for (auto& p : configuration.products) ids += (ids.empty() ? "" : ",") + p.id;
  journal_.call("store", "initialize", {ids});
  listener_ = &listener;
  configuration_ = std::move(configuration);
  connected_ = false;
  products_.clear();
  // Purchases started under the previous connection must not make their products look pending in
  // this one.
  inFlight_.clear();
  // The queued connect carries its own copy of the number, so a later initialize or release turns
  // it into a no-op.
  const std::uint64_t generation = ++generation_;
  post([this, generation] { connect(generation); }, profile_.connectDelay,
       profile_.connectDelayFrames);
}

// A listener that has already been replaced is ignored, so its late release cannot disconnect its
// successor. Unfinished purchases stay for the next connection.
void SimulatedStore::releaseListener(StoreListener& listener) {
  if (listener_ != &listener) return;
  listener_ = nullptr;
  ++generation_;
  connected_ = false;
  products_.clear();
}

// Only journals the call; the unfinished purchases are left as they are.
void SimulatedStore::clearTransactionLog() {
  journal_.call("store", "clearTransactionLog");
}

// An empty function is accepted and turns the notice off; finishPurchase tests for it before
// calling.
void SimulatedStore::setDeferredPurchaseListener(DeferredListener listener) {
  journal_.call("store", "setDeferredPurchaseListener", {listener ? "set" : "none"});
  deferred_ = std::move(listener);
}

// Returns a pointer into the profile, or null when the id is not listed. Callers use null to fall
// back to defaults.
const StoreCatalogueProduct* SimulatedStore::catalogue(const std::string& id) const {
  for (auto& p : profile_.products)
    if (p.id == id) return &p;
  return nullptr;
}

// Runs from the queue and ends in either OnInitializeFailed or OnInitialized, unless the request
// has become stale by then.
void SimulatedStore::connect(std::uint64_t generation) {
  if (generation != generation_ || !listener_) return;
  StoreListener& listener = *listener_;
  if (profile_.initFailure) {
    journal_.event("store", "onInitializeFailed",
                   {std::string(initializationFailureReasonName(*profile_.initFailure))});
    listener.OnInitializeFailed(*profile_.initFailure);
    return;
  }
  products_.clear();
  bool anyAvailable = false;
  for (auto& config : configuration_.products) {
    StoreProduct product;
    product.definition.id = config.id;
    product.definition.type = config.type;
    // The product's own id serves unless the configuration lists another for this store's name. If
    // several entries match, the last one wins.
    product.definition.storeSpecificId = config.id;
    for (auto& [storeId, storeName] : config.storeIds)
      if (storeName == profile_.name) product.definition.storeSpecificId = storeId;
    if (auto* entry = catalogue(config.id)) {
      product.availableToPurchase = entry->available;
      product.metadata.localizedPriceString = entry->price;
      product.metadata.localizedPrice = entry->decimalPrice;
      product.metadata.isoCurrencyCode = entry->currency;
      product.metadata.localizedTitle = entry->title;
      product.metadata.localizedDescription = entry->description;
    }
    anyAvailable = anyAvailable || product.availableToPurchase;
    products_.push_back(std::move(product));
  }
  // One available product is enough to connect. An empty configuration also ends here, and the
  // list is cleared so that lookups find nothing after the failure.
  if (!anyAvailable) {
    products_.clear();
    journal_.event("store", "onInitializeFailed", {"NoProductsAvailable"});
    listener.OnInitializeFailed(InitializationFailureReason::NoProductsAvailable);
    return;
  }
  // Set before the callback so the listener can already start a purchase from inside
  // OnInitialized.
  connected_ = true;
  journal_.event("store", "onInitialized", {std::to_string(products_.size())});
  listener.OnInitialized(*this);
  // Purchases the host has not finished come again, as a real store delivers them.
  const auto waiting = unfinished_;
  // Walks a copy because deliver, and the listener through confirmPendingPurchase, erase from
  // unfinished_ during the loop.
  for (const auto& purchase : waiting) {
    // A callback may release the listener or initialize again. The rest then stays in unfinished_
    // for the next connection.
    if (generation != generation_ || !connected_) break;
    // A purchase of a product missing from the current configuration is skipped but kept.
    if (withId(purchase.productId)) deliver(purchase);
  }
}

// The pointer refers into products_ and dangles once initialize, connect or releaseListener
// rebuilds or clears the list.
const StoreProduct* SimulatedStore::withId(std::string_view id) const {
  for (auto& p : products_)
    if (p.definition.id == id) return &p;
  return nullptr;
}

const StoreProduct* SimulatedStore::withStoreSpecificId(std::string_view id) const {
  for (auto& p : products_)
    if (p.definition.storeSpecificId == id) return &p;
  return nullptr;
}

// Checks run in a fixed order: connection, availability, then a purchase already pending. The
// first that fails decides the reason.
void SimulatedStore::initiatePurchase(const StoreProduct& requested, const std::string& payload) {
  const std::string productId = requested.definition.id;
  journal_.call("store", "initiatePurchase", {productId, payload});
  const StoreProduct* product = withId(productId);
  // Failures go through the queue, so the listener is never called from inside initiatePurchase.
  // The product is copied because products_ may have changed by then; an unknown product is
  // reported as the caller passed it.
  auto fail = [&](PurchaseFailureReason reason) {
    StoreProduct failed = product ? *product : requested;
    const std::uint64_t generation = generation_;
    mainThread_.post([this, generation, failed, reason] {
      if (generation != generation_ || !listener_) return;
      journal_.event("store", "onPurchaseFailed",
                     {failed.definition.id, std::string(purchaseFailureReasonName(reason))});
      listener_->OnPurchaseFailed(failed, reason);
    });
  };
  if (!connected_) return fail(PurchaseFailureReason::PurchasingUnavailable);
  if (!product || !product->availableToPurchase)
    return fail(PurchaseFailureReason::ProductUnavailable);
  // Blocks the product both while a purchase is under way and after it succeeded but was neither
  // completed nor confirmed.
  const bool waiting = std::any_of(unfinished_.begin(), unfinished_.end(),
                                   [&](const Unfinished& u) { return u.productId == productId; });
  if (waiting || inFlight_.count(productId))
    return fail(PurchaseFailureReason::ExistingPurchasePending);
  inFlight_.insert(productId);
  std::string outcome = catalogue(productId) ? catalogue(productId)->outcome : "Success";
  // An override is used up here, so it serves one purchase. An attempt refused by the checks above
  // leaves it in place.
  if (auto next = nextOutcome_.find(productId); next != nextOutcome_.end()) {
    outcome = next->second;
    nextOutcome_.erase(next);
  }
  const std::uint64_t generation = generation_;
  post([this, generation, productId, payload,
        outcome] { finishPurchase(generation, productId, payload, outcome); },
       profile_.purchaseDelay, profile_.purchaseDelayFrames);
}

void SimulatedStore::finishPurchase(std::uint64_t generation, const std::string& productId,
                                    const std::string& payload, const std::string& outcome) {
  // Done before any return, so a deferred or failed purchase leaves the product open to another
  // attempt.
  inFlight_.erase(productId);
  if (generation != generation_ || !listener_) return;
  const StoreProduct* product = withId(productId);
  if (!product) return;
  // A deferred purchase gets no receipt and no unfinished entry; the notice is all that follows.
  if (outcome == "Deferred") {
    journal_.event("store", "onDeferredPurchase", {productId});
    if (deferred_) deferred_(*product);
    return;
  }
  // Outcomes that are neither Deferred nor a failure reason's name count as a success,
  // PendingPayment among them.
  if (auto reason = purchaseFailureReasonFromName(outcome)) {
    journal_.event("store", "onPurchaseFailed", {productId, outcome});
    listener_->OnPurchaseFailed(*product, *reason);
    return;
  }
  const bool pendingPayment = outcome == "PendingPayment";
  Unfinished purchase;
  purchase.productId = productId;
  // Tokens run sim-purchase-token-1, -2 and so on. The counter is saved with the purchases, so a
  // later run that reads the state file continues the numbering.
  purchase.transactionId = "sim-purchase-token-" + std::to_string(nextTransaction_++);
  purchase.receipt = makeReceipt(*product, purchase.transactionId, payload, pendingPayment);
  // Recorded and saved before delivery: if the process ends inside the listener, the purchase
  // comes again next time. deliver also needs the entry there to remove it on Complete.
  unfinished_.push_back(purchase);
  save();
  deliver(purchase);
}

// Shared by new purchases and redeliveries. Any answer other than Complete leaves the entry until
// it is confirmed or delivered again.
void SimulatedStore::deliver(const Unfinished& purchase) {
  const StoreProduct* product = withId(purchase.productId);
  if (!product || !listener_) return;
  // Receipt and transaction id go on a copy; the entries in products_ stay without them.
  StoreProduct bought = *product;
  bought.receipt = purchase.receipt;
  bought.transactionID = purchase.transactionId;
  journal_.event("store", "processPurchase", {purchase.productId, purchase.transactionId});
  const auto answer = listener_->ProcessPurchase(bought);
  if (answer == PurchaseProcessingResult::Complete) {
    // Looked up after the callback because the listener may have changed the list, or confirmed
    // this very purchase, in the meantime.
    auto it = std::find_if(unfinished_.begin(), unfinished_.end(), [&](const Unfinished& u) {
      return u.transactionId == purchase.transactionId;
    });
    if (it != unfinished_.end()) {
      unfinished_.erase(it);
      save();
    }
  }
}

// Matching by product id is enough because initiatePurchase refuses a second purchase while one is
// kept. Confirming a product with no entry changes nothing.
void SimulatedStore::confirmPendingPurchase(const StoreProduct& product) {
  journal_.call("store", "confirmPendingPurchase", {product.definition.id});
  auto it = std::find_if(unfinished_.begin(), unfinished_.end(),
                         [&](const Unfinished& u) { return u.productId == product.definition.id; });
  if (it == unfinished_.end()) return;
  unfinished_.erase(it);
  save();
}

// Builds JSON nested as strings: for GooglePlay the receipt's Payload holds json and signature,
// and json holds the purchase data. readSubscriptionInfo unwraps the same layers.
std::string SimulatedStore::makeReceipt(const StoreProduct& product,
                                        const std::string& transactionId,
                                        const std::string& payload, bool paymentPending) {
  const std::int64_t now = clock_();
  // The digits after the last dash: sim-purchase-token-42 gives 42.
  const std::string serial = transactionId.substr(transactionId.find_last_of('-') + 1);
  ordered_json receipt;
  receipt["Store"] = profile_.name;
  receipt["TransactionID"] = transactionId;
  if (profile_.name == "GooglePlay") {
    const bool subscription = product.definition.type == ProductType::Subscription;
    const bool freeTrial = subscription && catalogue(product.definition.id) &&
                           catalogue(product.definition.id)->freeTrial;
    ordered_json developer;
    developer["developerPayload"] = payload;
    developer["is_free_trial"] = freeTrial;
    developer["has_introductory_price_trial"] = false;
    developer["is_updated"] = false;
    developer["accountId"] = "";
    ordered_json data;
    // Pads the serial to five digits, so 42 becomes 00042. The min keeps the subtraction from
    // wrapping when the serial is longer, which then goes in whole.
    data["orderId"] = "GPA.3300-0000-0000-" +
                      std::string(5 - std::min<std::size_t>(5, serial.size()), '0') + serial;
    data["packageName"] = packageName_;
    data["productId"] = product.definition.storeSpecificId;
    data["purchaseTime"] = now * 1000;
    // readSubscriptionInfo takes only 0 as subscribed, so a pending payment does not count yet.
    data["purchaseState"] = paymentPending ? 4 : 0;
    data["purchaseToken"] = transactionId;
    data["quantity"] = 1;
    data["acknowledged"] = false;
    if (subscription) {
      data["autoRenewing"] = true;
      // Days become seconds, then milliseconds: 30 days from 1700000000 gives 1702592000000.
      data["expiryTimeMillis"] =
          (now + static_cast<std::int64_t>(profile_.subscriptionDays * 86400)) * 1000;
    }
    data["developerPayload"] = dumped(developer);
    // Serialised once and used for both fields, since the signature holds only for these exact
    // bytes. Without a key the signature is an empty string.
    const std::string json = dumped(data);
    ordered_json inner;
    inner["json"] = json;
    inner["signature"] = signer_->sign(json);
    receipt["Payload"] = dumped(inner);
  } else if (profile_.name == "AmazonApps") {
    ordered_json inner;
    inner["receiptId"] = transactionId;
    inner["userId"] = "sim-amazon-user";
    inner["isSandbox"] = true;
    inner["sku"] = product.definition.storeSpecificId;
    inner["purchaseDate"] = now * 1000;
    receipt["Payload"] = dumped(inner);
  } else {
    // For any other store name the caller's payload passes through unchanged.
    receipt["Payload"] = payload;
  }
  return dumped(receipt);
}

// Rejects an unknown outcome before journaling or storing it. A second call for the same product
// replaces the first.
bool SimulatedStore::setNextOutcome(const std::string& productId, const std::string& outcome) {
  if (outcome != "Success" && outcome != "PendingPayment" && outcome != "Deferred" &&
      !purchaseFailureReasonFromName(outcome))
    return false;
  journal_.call("store", "control.setNextOutcome", {productId, outcome});
  nextOutcome_[productId] = outcome;
  return true;
}

std::vector<std::string> SimulatedStore::unfinishedPurchases() const {
  std::vector<std::string> ids;
  for (auto& u : unfinished_) ids.push_back(u.productId);
  return ids;
}

std::string SimulatedStore::publicKeyBase64() {
  return signer_->publicKeyBase64();
}

// A missing file is a normal first run and is not logged.
void SimulatedStore::load() {
  if (stateFile_.empty()) return;
  std::ifstream in(stateFile_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = engine::parseJson(text.str(), stateFile_.string());
  try {
    // Thrown so that a parse error and a missing or mistyped field end in the same handler.
    if (!parsed) throw std::runtime_error(parsed.error());
    const auto& state = parsed.value();
    // Read before the purchases, so if one of them is unreadable the numbering still continues.
    nextTransaction_ = state.at("nextTransaction").get<std::uint64_t>();
    for (auto& u : state.at("unfinished"))
      unfinished_.push_back({u.at("product").get<std::string>(),
                             u.at("transactionId").get<std::string>(),
                             u.at("receipt").get<std::string>()});
  } catch (const std::exception& e) {
    // The store's own record is lost: start afresh rather than refuse to start.
    unfinished_.clear();
    engine::EngineLog::instance().warning("store stand-in: state file " + stateFile_.string() +
                                          " unreadable, starting empty: " + e.what());
  }
}

// Rewrites the whole state each time, oldest purchase first. A failed write is only logged, and
// the list in memory stays in force.
void SimulatedStore::save() {
  if (stateFile_.empty()) return;
  ordered_json state;
  state["nextTransaction"] = nextTransaction_;
  state["unfinished"] = ordered_json::array();
  for (auto& u : unfinished_)
    state["unfinished"].push_back(
        {{"product", u.productId}, {"transactionId", u.transactionId}, {"receipt", u.receipt}});
  std::string error;
  if (!writeWholeFile(stateFile_, dumped(state), &error))
    engine::EngineLog::instance().error("store stand-in: " + error);
}

}  // namespace morvane::sdk
