#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::sdk {

// The social Graph API on loopback, for tests: it answers the paths the host asks with JSON,
// checking the access token on each. Not an HTTP server itself: the caller's server hands it the
// method, path and query of each request. Answers:
//   GET  /me?fields=a,b&access_token=T            {"id", and each asked field the player has}
//   GET  /me/friends?fields=...&limit=N[&after=C]  {"data": [{"installed", "id", "name"}],
//                                                  "paging": {"cursors": {"after"}, "next"}}
//                                                  ("next" only while friends remain)
//   GET  /app/products?access_token=T             {"data": [{"product_id", ...}, ...]}
//   GET  /app/purchases?access_token=T            {"data": [{"purchase_token", "product_id",
//                                                  "consumed": false}, ...]}
//   POST /PURCHASE_TOKEN/consume?access_token=T   {"success": true}; the purchase leaves the list
// A missing or wrong token is 400 with {"error": {"message", "type": "OAuthException",
// "code": 190}}; an unknown path or purchase 404 with an error object. Safe from several threads.
class GraphStandIn {
 public:
  struct Answer {
    int status = 200;
    std::string body;  // JSON
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;

  explicit GraphStandIn(std::string accessToken);

  void setPlayer(Fields fields);  // the player's profile fields, "id" among them
  void addFriend(std::string id, std::string name);
  void addProduct(Fields product);
  void addPurchase(std::string purchaseToken, std::string productId);

  Answer answer(std::string_view method, std::string_view path, std::string_view query);

  // The purchases consumed so far, by purchase token.
  std::vector<std::string> consumed() const;
  std::size_t requestCount() const;

 private:
  struct Friend {
    std::string id, name;
  };
  struct Purchase {
    std::string token, productId;
  };

  const std::string token_;
  mutable std::mutex mutex_;
  Fields player_;
  std::vector<Friend> friends_;
  std::vector<Fields> products_;
  std::vector<Purchase> purchases_;
  std::vector<std::string> consumed_;
  std::size_t requests_ = 0;
};

}  // namespace morvane::sdk
