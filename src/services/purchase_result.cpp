/*
 * Turns store purchases into the named fields that scripts receive, and checks purchase
 * signatures. A Google Play receipt is JSON nested as text: the outer object holds "Store" and
 * "Payload", the payload holds "json" and "signature", and "json" holds the purchase data.
 * PurchaseSucceededResult opens these layers one at a time with objectOf and textOf, so a layer it
 * cannot read costs only the fields beneath it. It asks CheckSubscriptionInfo before reading
 * subscription details. VerifyPurchaseSignature works on its own, from just the data, signature
 * and key it is given.
 */
#include "src/services/purchase_result.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "sdk/services/store.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/util_toolbox.h"

namespace morvane {

namespace {

using nlohmann::json;

// A JSON object read from text, or none.
std::optional<json> objectOf(std::string_view text, std::string_view where) {
  // Valid JSON that is not an object, such as "[1]" or "5", also gives none, so callers can use
  // contains and find on the result directly.
  auto parsed = engine::parseJson(text, where);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

// A missing key and a JSON null both give an empty text. A string comes back without its quotes
// and anything else as JSON text, so 12 gives "12" and a nested object can be parsed again by
// objectOf.
std::string textOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Turns the decoder's exception into an empty optional, so malformed Base64 becomes an ordinary
// false in VerifyPurchaseSignature.
std::optional<std::string> decodedBase64(std::string_view text) {
  try {
    return UtilToolbox::base64_decode(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string Iso8601Utc(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  // The result takes 20 characters and a terminator for a four-digit year; 0 seconds gives
  // "1970-01-01T00:00:00Z".
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool CheckSubscriptionInfo(std::string_view receiptText) {
  auto receipt = objectOf(receiptText, "receipt");
  if (!receipt || !receipt->contains("Store") || !receipt->contains("Payload")) {
    LogWriter::LuaPrint("The product receipt does not contain enough information");
    return false;
  }
  const json& payload = (*receipt)["Payload"];
  // contains is also true for a key whose value is null, so that case needs its own test.
  if (payload.is_null()) return false;
  const std::string store = textOf(*receipt, "Store");
  // An Amazon receipt passes with any payload that is not null, and a store other than these two
  // fails without a log line. Only Google Play receipts go through the deeper checks below.
  if (store != "GooglePlay") return store == "AmazonApps";
  // The payload may be JSON text or a nested object; dumping the object lets both take the same
  // path.
  auto inner = objectOf(payload.is_string() ? payload.get<std::string>() : payload.dump(),
                        "receipt payload");
  if (!inner || !inner->contains("json")) {
    LogWriter::LuaPrint(
        "The product receipt does not contain enough information, the 'json' field is missing");
    return false;
  }
  auto data = objectOf(textOf(*inner, "json"), "purchase data");
  if (!data || !data->contains("developerPayload")) {
    LogWriter::LuaPrint(
        "The product receipt does not contain enough information, the 'developerPayload' field is "
        "missing");
    return false;
  }
  auto developer = objectOf(textOf(*data, "developerPayload"), "developer payload");
  // Only the presence of the two keys counts, so a value of false passes too.
  if (developer && developer->contains("is_free_trial") &&
      developer->contains("has_introductory_price_trial"))
    return true;
  LogWriter::LuaPrint(
      "The product receipt does not contain enough information, the product is not purchased "
      "using 1.19 or later");
  return false;
}

PurchaseSucceeded PurchaseSucceededResult(const sdk::StoreProduct& product,
                                          const sdk::StoreProduct* lookedUp,
                                          std::int64_t nowSeconds) {
  PurchaseSucceeded result;
  auto& fields = result.fields;
  // A receipt that is not JSON still gives the fields it can; the store name is then unknown.
  auto receipt = objectOf(product.receipt, "receipt of " + product.definition.id);
  if (!receipt)
    engine::EngineLog::instance().error("IAPManager: the receipt of " + product.definition.id +
                                        " is not a JSON object");
  const std::string store = receipt ? textOf(*receipt, "Store") : "";
  const std::string payload = receipt ? textOf(*receipt, "Payload") : "";
  // These first four fields are present in every successful result. Without a readable receipt,
  // store and transaction_id are empty texts.
  fields.emplace_back("store", store);
  fields.emplace_back("metadata", product.metadata);
  fields.emplace_back("transaction_id", receipt ? textOf(*receipt, "TransactionID") : "");
  fields.emplace_back("product_id", product.definition.id);

  // The type comes from the looked-up product, while the receipt comes from the delivered one. A
  // null lookedUp skips the whole block, and isSubscription is set even when no details can be
  // read.
  if (lookedUp && lookedUp->definition.type == sdk::ProductType::Subscription) {
    fields.emplace_back("isSubscription", true);
    if (CheckSubscriptionInfo(product.receipt)) {
      if (auto info = sdk::readSubscriptionInfo(product, nowSeconds)) {
        auto name = [](sdk::SubscriptionAnswer a) {
          return std::string(sdk::subscriptionAnswerName(a));
        };
        fields.emplace_back("purchase_date", Iso8601Utc(info->purchaseDate));
        fields.emplace_back("subscribed", name(info->subscribed));
        fields.emplace_back("expired", name(info->expired));
        fields.emplace_back("cancelled", name(info->cancelled));
        fields.emplace_back("free_trial", name(info->freeTrial));
        fields.emplace_back("remaining_time", info->remainingSeconds);
      }
    }
  }

  if (store == "GooglePlay") {
    auto inner = objectOf(payload, "receipt payload of " + product.definition.id);
    if (!inner || !inner->contains("json")) {
      engine::EngineLog::instance().error("IAPManager: the Google Play receipt of " +
                                          product.definition.id + " has no \"json\" payload");
    } else {
      const std::string data = textOf(*inner, "json");
      fields.emplace_back("purchase_data", data);
      fields.emplace_back("data_signature", textOf(*inner, "signature"));
      // Only this step ends when the purchase data cannot be read.
      if (auto purchase = objectOf(data, "purchase data of " + product.definition.id)) {
        fields.emplace_back("order_id", textOf(*purchase, "orderId"));
        auto state = purchase->find("purchaseState");
        // Only a JSON number counts: 4 or 4.0 holds the receiver back, while the text "4" or a
        // missing state leaves callReceiver true. The fields gathered so far are returned either
        // way.
        if (state != purchase->end() && state->is_number() && state->get<double>() == 4)
          result.callReceiver = false;
      }
    }
  } else if (store == "AmazonApps") {
    engine::EngineLog::instance().log("purchase case AmazonApps.Name");
    // For Amazon the whole receipt goes out as purchase_data, with no signature or order id.
    fields.emplace_back("purchase_data", product.receipt);
  }
  return result;
}

PurchaseResultFields PurchaseFailedResult(std::string_view reason, const std::string& productId,
                                          const std::string& transactionId) {
  return {{"errorcode", std::string(reason)},
          {"product_id", productId},
          {"transaction_id", transactionId}};
}

// purchaseData must be the signed text byte for byte; the same JSON written out again with other
// spacing fails.
bool VerifyPurchaseSignature(std::string_view purchaseData, std::string_view signatureBase64,
                             std::string_view publicKeyBase64) {
  auto der = decodedBase64(publicKeyBase64);
  auto signature = decodedBase64(signatureBase64);
  if (!der || !signature || der->empty() || signature->empty()) return false;
  // d2i_PUBKEY moves the pointer it is given past the key, so it gets this local copy.
  const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der->size()));
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The verify call can return a negative number on error, so only a result of exactly 1 counts as
  // valid. A failed init skips the verification but still reaches the two frees below.
  const bool valid =
      EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
      EVP_DigestVerify(
          context, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
          reinterpret_cast<const unsigned char*>(purchaseData.data()), purchaseData.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

}  // namespace morvane
