/*
 * Serves the three endpoints from memory. A request target is first checked for a known path and a
 * matching signature, then split into pairs whose keys must be exactly the endpoint's, in order.
 * After that the mutex is taken and one of three handlers works on the shared order list: checkout
 * appends an order, purchases lists one user's orders, and consume erases one.
 */
#include "sdk/services/web_checkout_stand_in.h"

#include "engine/web/web_form.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "sdk/services/web_store_signature.h"

namespace morvane::sdk {

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;
using ordered_json = nlohmann::ordered_json;

constexpr std::string_view kCheckout = "/inapp/checkout";
constexpr std::string_view kPurchases = "/inapp/get_purchases_with_sign";
constexpr std::string_view kConsume = "/inapp/consume_purchase";

// Gives the first match, or an empty string when the key is missing; answer() has checked the key
// list before a handler asks. Values stay percent-encoded as they were sent, so user ids are
// compared in that form.
std::string valueOf(const Params& params, std::string_view key) {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return {};
}

// The replace handler turns invalid UTF-8, which can arrive in the query, into U+FFFD; the default
// handler would throw.
WebCheckoutStandIn::Answer jsonAnswer(int status, const ordered_json& body) {
  return {status, body.dump(-1, ' ', false, ordered_json::error_handler_t::replace)};
}

WebCheckoutStandIn::Answer refused(int status, std::string errorcode, std::string why) {
  return jsonAnswer(status,
                    {{"result", "failed"}, {"errorcode", std::move(errorcode)}, {"why", why}});
}

}  // namespace

WebCheckoutStandIn::WebCheckoutStandIn(std::string signingKey) : key_(std::move(signingKey)) {}

bool WebCheckoutStandIn::handles(std::string_view path) {
  return path == kCheckout || path == kPurchases || path == kConsume;
}

WebCheckoutStandIn::Answer WebCheckoutStandIn::answer(std::string_view target) {
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  if (!handles(path)) return refused(404, "Unknown", "no such endpoint");
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  // The signed text is the query before "&sign=", exactly as the client wrote it.
  const std::size_t signAt = query.rfind("&sign=");
  if (signAt == std::string_view::npos) return refused(403, "SignatureInvalid", "no sign pair");
  const std::string_view message = query.substr(0, signAt);
  // 6 is the length of "&sign=". Base64 can contain '+', '/' and '=', which a URL may carry
  // escaped, so the signature is unescaped before the comparison while the message is not.
  auto signature = engine::unescapeUrlComponent(query.substr(signAt + 6));
  if (!signature || *signature != webStoreSignature(key_, message))
    return refused(403, "SignatureInvalid", "the signature does not match the query");
  Params params;
  std::string_view rest = message;
  while (!rest.empty()) {
    // For "a=1&b=2" the first pass takes "a=1" and drops 4 characters. The last pair has no '&'
    // behind it, so min() limits the cut to the 3 left; remove_prefix past the end is undefined.
    const std::string_view pair = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return refused(400, "Unknown", "a pair without '='");
    params.emplace_back(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
  }
  // Equal neighbours pass this test; a repeated key is caught by the comparison with the wanted
  // list below.
  if (!std::is_sorted(params.begin(), params.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; }))
    return refused(400, "Unknown", "the parameters are not in ascending key order");
  std::vector<std::string> keys;
  for (const auto& [k, v] : params) keys.push_back(k);
  const std::vector<std::string> wanted =
      path == kCheckout    ? std::vector<std::string>{"app_id",  "is_test",   "platform",
                                                      "product", "timestamp", "user_id"}
      : path == kPurchases ? std::vector<std::string>{"app_id", "platform", "timestamp", "user_id"}
                           : std::vector<std::string>{"app_id", "order_id", "platform", "user_id"};
  if (keys != wanted) return refused(400, "Unknown", "the parameters are not the endpoint's");
  // The handlers rely on this lock being held. The mutex is not recursive, so they must not call
  // setNextFailure or openOrders.
  std::lock_guard lock(mutex_);
  if (path == kCheckout) return checkout(params);
  if (path == kPurchases) return purchases(params);
  return consume(params);
}

WebCheckoutStandIn::Answer WebCheckoutStandIn::checkout(const Params& params) {
  const std::string product = valueOf(params, "product");
  const std::string user = valueOf(params, "user_id");
  // The exchange empties the setting, so it fails one checkout. No order is stored and no order
  // number is used up.
  if (!nextFailure_.empty()) {
    const std::string error = std::exchange(nextFailure_, std::string());
    return jsonAnswer(200, {{"result", "failed"},
                            {"errorcode", error},
                            {"product_id", product},
                            {"transaction_id", ""}});
  }
  Order order;
  // The counter never goes back, so the id of a consumed order is not given out again.
  order.id = "KZ-" + std::to_string(nextOrder_++);
  order.productId = product;
  order.userId = user;
  ordered_json data{{"orderId", order.id},
                    {"productId", product},
                    {"userId", user},
                    {"purchaseTime", valueOf(params, "timestamp")}};
  // The signature covers this exact text, which is why the answer carries it as a string and not
  // as a nested object.
  order.purchaseData = data.dump();
  order.signature = webStoreSignature(key_, order.purchaseData);
  orders_.push_back(order);
  return jsonAnswer(200, {{"result", "paid"},
                          {"order_id", order.id},
                          {"product_id", order.productId},
                          {"purchase_data", order.purchaseData},
                          {"data_signature", order.signature}});
}

WebCheckoutStandIn::Answer WebCheckoutStandIn::purchases(const Params& params) {
  const std::string user = valueOf(params, "user_id");
  // Made an array explicitly, so a user without orders gets [] and not null.
  ordered_json list = ordered_json::array();
  for (const auto& order : orders_) {
    if (order.userId != user) continue;
    list.push_back({{"order_id", order.id},
                    {"product_id", order.productId},
                    {"purchase_data", order.purchaseData},
                    {"data_signature", order.signature}});
  }
  return jsonAnswer(200, {{"purchases", list}});
}

WebCheckoutStandIn::Answer WebCheckoutStandIn::consume(const Params& params) {
  const std::string id = valueOf(params, "order_id");
  const std::string user = valueOf(params, "user_id");
  // Another user's order gets the same 404 as an unknown id, and so does consuming an order twice.
  auto it = std::find_if(orders_.begin(), orders_.end(),
                         [&](const Order& o) { return o.id == id && o.userId == user; });
  if (it == orders_.end()) return refused(404, "UnknownOrder", "no open order " + id);
  orders_.erase(it);
  return jsonAnswer(200, {{"consumed", id}});
}

void WebCheckoutStandIn::setNextFailure(std::string errorcode) {
  std::lock_guard lock(mutex_);
  nextFailure_ = std::move(errorcode);
}

std::vector<std::string> WebCheckoutStandIn::openOrders() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& order : orders_) ids.push_back(order.id);
  return ids;
}

}  // namespace morvane::sdk
