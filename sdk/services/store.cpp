/*
 * Converts the store's enums to and from their names and reads a subscription's state out of a
 * receipt. Each name table is indexed by the enum's numeric value, so one table serves both
 * directions. readSubscriptionInfo peels the receipt's nested JSON strings layer by layer and
 * judges expiry against the time its caller passes in.
 */
#include "sdk/services/store.h"

#include <nlohmann/json.hpp>

#include "engine/json_document.h"

namespace morvane::sdk {

namespace {

// The position in the table is the enum value: ProductUnavailable stands at index 2 of the
// purchase reasons and becomes value 2. The match is exact and case-sensitive.
template <class Enum>
std::optional<Enum> fromNames(const std::vector<std::string_view>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Enum>(i);
  return std::nullopt;
}

// The order must follow the enum's values; inserting a name in the middle shifts the meaning of
// those after it.
const std::vector<std::string_view>& initializationFailureReasonNames() {
  static const std::vector<std::string_view> names{"PurchasingUnavailable", "NoProductsAvailable",
                                                   "AppNotKnown"};
  return names;
}

const std::vector<std::string_view>& productTypeNames() {
  static const std::vector<std::string_view> names{"Consumable", "NonConsumable", "Subscription"};
  return names;
}

SubscriptionAnswer answer(bool yes) {
  return yes ? SubscriptionAnswer::True : SubscriptionAnswer::False;
}

}  // namespace

std::string_view initializationFailureReasonName(InitializationFailureReason reason) {
  // at() throws std::out_of_range for a value beyond the table instead of reading past it.
  return initializationFailureReasonNames().at(static_cast<std::size_t>(reason));
}

std::optional<InitializationFailureReason> initializationFailureReasonFromName(
    std::string_view name) {
  return fromNames<InitializationFailureReason>(initializationFailureReasonNames(), name);
}

// Also decides which outcome texts SimulatedStore treats as failures, through
// purchaseFailureReasonFromName.
const std::vector<std::string_view>& purchaseFailureReasonNames() {
  static const std::vector<std::string_view> names{
      "PurchasingUnavailable", "ExistingPurchasePending",
      "ProductUnavailable",    "SignatureInvalid",
      "UserCancelled",         "PaymentDeclined",
      "DuplicateTransaction",  "Unknown"};
  return names;
}

std::string_view purchaseFailureReasonName(PurchaseFailureReason reason) {
  return purchaseFailureReasonNames().at(static_cast<std::size_t>(reason));
}

std::optional<PurchaseFailureReason> purchaseFailureReasonFromName(std::string_view name) {
  return fromNames<PurchaseFailureReason>(purchaseFailureReasonNames(), name);
}

std::string_view productTypeName(ProductType type) {
  return productTypeNames().at(static_cast<std::size_t>(type));
}

std::optional<ProductType> productTypeFromName(std::string_view name) {
  return fromNames<ProductType>(productTypeNames(), name);
}

std::string_view subscriptionAnswerName(SubscriptionAnswer answer) {
  switch (answer) {
    case SubscriptionAnswer::True:
      return "True";
    case SubscriptionAnswer::False:
      return "False";
    case SubscriptionAnswer::Unsupported:
      // Leaves the switch so that the final return also covers values outside the enumerators.
      break;
  }
  return "Unsupported";
}

// Returns nothing when the receipt is not JSON, comes from another store or lacks a layer.
std::optional<SubscriptionInfo> readSubscriptionInfo(const StoreProduct& product,
                                                     std::int64_t nowSeconds) {
  auto receipt = engine::parseJson(product.receipt, "receipt of " + product.definition.id);
  if (!receipt || !receipt->is_object()) return std::nullopt;
  const auto& r = receipt.value();
  const std::string store = r.value("Store", std::string());
  if (store == "AmazonApps") {
    // Amazon tells only that the subscription is active.
    SubscriptionInfo info;
    info.subscribed = SubscriptionAnswer::True;
    info.expired = SubscriptionAnswer::False;
    return info;
  }
  // contains has to come first, because indexing a const JSON object with an absent key is
  // undefined.
  if (store != "GooglePlay" || !r.contains("Payload") || !r["Payload"].is_string())
    return std::nullopt;
  auto payload = engine::parseJson(r["Payload"].get<std::string>(), "receipt payload");
  if (!payload || !payload->is_object() || !payload->contains("json") ||
      !payload.value()["json"].is_string())
    return std::nullopt;
  auto data = engine::parseJson(payload.value()["json"].get<std::string>(), "purchase data");
  if (!data || !data->is_object()) return std::nullopt;
  const auto& d = data.value();
  // value() supplies the default for an absent key but throws when the key holds the wrong type;
  // the catch turns that into no answer.
  try {
    SubscriptionInfo info;
    info.purchaseDate = d.value("purchaseTime", std::int64_t{0}) / 1000;
    // Milliseconds to seconds. Without an expiry this is 0, which reads as long expired.
    const std::int64_t expiry = d.value("expiryTimeMillis", std::int64_t{0}) / 1000;
    // The expiry second itself already counts as expired. With expiry 1702592000 and now
    // 1702591000, 1000 seconds remain.
    const bool expired = nowSeconds >= expiry;
    info.subscribed = answer(d.value("purchaseState", 0) == 0 && !expired);
    info.expired = answer(expired);
    // Without autoRenewing the subscription counts as not cancelled.
    info.cancelled = answer(!d.value("autoRenewing", true));
    // The developer payload is itself JSON in a string. If it cannot be parsed, freeTrial keeps
    // its default and the other answers still stand.
    if (auto developer = engine::parseJson(d.value("developerPayload", std::string()), "payload");
        developer && developer->is_object())
      info.freeTrial = answer(developer->value("is_free_trial", false));
    info.remainingSeconds = expired ? 0.0 : static_cast<double>(expiry - nowSeconds);
    return info;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace morvane::sdk
