#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::sdk {

// The maker's web store on loopback, for tests and `morvane serve`: it answers the three signed
// endpoints with JSON and keeps the orders it sold until they are consumed. Every request must
// carry the endpoint's parameters in ascending key order and a valid signature under the shared
// key (a refusal is 403 with "errorcode" "SignatureInvalid"). Answers:
//   GET /inapp/checkout?...                 {"result": "paid", "order_id", "product_id",
//                                            "purchase_data", "data_signature"} or
//                                           {"result": "failed", "errorcode", "product_id",
//                                            "transaction_id"}
//   GET /inapp/get_purchases_with_sign?...  {"purchases": [{"order_id", "product_id",
//                                            "purchase_data", "data_signature"}, ...]}
//   GET /inapp/consume_purchase?...         {"consumed": order id}, or 404 {"errorcode":
//                                            "UnknownOrder"}
// purchase_data is a JSON text (orderId, productId, userId, purchaseTime); data_signature its
// signature under the same key. Not an HTTP server itself: the caller's server hands it each
// request target. Safe from several threads.
class WebCheckoutStandIn {
 public:
  struct Answer {
    int status = 200;
    std::string body;  // JSON
  };

  explicit WebCheckoutStandIn(std::string signingKey);

  // Whether a request path (without the query) is one of the endpoints.
  static bool handles(std::string_view path);
  // The answer to a GET of the target (path and query).
  Answer answer(std::string_view target);

  // The next checkout fails with this error code (a purchase failure reason's name) instead of
  // being paid; empty: paid.
  void setNextFailure(std::string errorcode);
  // The orders sold and not consumed yet, oldest first.
  std::vector<std::string> openOrders() const;

 private:
  struct Order {
    std::string id, productId, userId, purchaseData, signature;
  };
  Answer checkout(const std::vector<std::pair<std::string, std::string>>& params);
  Answer purchases(const std::vector<std::pair<std::string, std::string>>& params);
  Answer consume(const std::vector<std::pair<std::string, std::string>>& params);

  const std::string key_;
  mutable std::mutex mutex_;
  std::vector<Order> orders_;
  std::string nextFailure_;
  std::uint64_t nextOrder_ = 1;
};

}  // namespace morvane::sdk
