#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sdk/services/store_product.h"

namespace morvane {

// One field of a purchase result as the scripts get it: a text, a flag, a number (seconds for
// "remaining_time"), or the product's metadata object.
using PurchaseResultValue = std::variant<std::string, bool, double, sdk::ProductMetadata>;
using PurchaseResultFields = std::vector<std::pair<std::string, PurchaseResultValue>>;

struct PurchaseSucceeded {
  PurchaseResultFields fields;
  // False for a purchase whose payment is still pending at the store (Google Play state 4): the
  // scripts hear of it once it is paid.
  bool callReceiver = true;
};

// The result of a delivered purchase whose product has a receipt. `lookedUp` is the product
// GetProduct finds for it (its type decides whether subscription fields are read); `nowSeconds`
// is the time (since 1970 UTC) the subscription state is read at.
PurchaseSucceeded PurchaseSucceededResult(const sdk::StoreProduct& product,
                                          const sdk::StoreProduct* lookedUp,
                                          std::int64_t nowSeconds);

// "errorcode" (the reason's name), "product_id", "transaction_id".
PurchaseResultFields PurchaseFailedResult(std::string_view reason, const std::string& productId,
                                          const std::string& transactionId);

// Whether a receipt holds what the subscription reader needs; logs what it lacks.
bool CheckSubscriptionInfo(std::string_view receipt);

// RSA/SHA-1 check of Google Play purchase data against its Base64 signature and the Base64
// (DER) public key the store console gives. False for any malformed input.
bool VerifyPurchaseSignature(std::string_view purchaseData, std::string_view signatureBase64,
                             std::string_view publicKeyBase64);

// A time since 1970 UTC as "2026-12-24T08:30:00Z".
std::string Iso8601Utc(std::int64_t seconds);

}  // namespace morvane
