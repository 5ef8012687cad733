/*
 * Answers Graph-style requests from lists held in memory. Tests fill the lists through the
 * setters; answer then parses the query, checks the token and picks a branch by method and path,
 * and the graph helpers build the JSON. One mutex guards the changing state, and answer holds it
 * for the whole request, so code inside it must not call the public methods that lock it again.
 * Consuming a purchase is the one request that changes the lists.
 */
#include "sdk/services/graph_stand_in.h"

#include "engine/web/web_form.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace morvane::sdk {

namespace {

using graph_json = nlohmann::ordered_json;
using GraphParams = std::vector<std::pair<std::string, std::string>>;

// Splits at each ampersand and at the first equals sign, so "a=b=c" gives a the value "b=c", and a
// name without a sign gets an empty value. One component that cannot be unescaped rejects the
// whole query.
std::optional<GraphParams> graphParams(std::string_view query) {
  GraphParams params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    auto key = engine::unescapeUrlComponent(pair.substr(0, eq), true);
    auto value =
        engine::unescapeUrlComponent(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    params.emplace_back(std::move(*key), std::move(*value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

// The first match wins when a key is repeated. An absent key and an empty value look the same to
// the caller.
std::string graphParam(const GraphParams& params, std::string_view key) {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return {};
}

GraphStandIn::Answer graphAnswer(int status, const graph_json& body) {
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw on it.
  return {status, body.dump(-1, ' ', false, graph_json::error_handler_t::replace)};
}

GraphStandIn::Answer graphError(int status, std::string message, std::string type, int code) {
  return graphAnswer(
      status,
      {{"error", {{"message", std::move(message)}, {"type", std::move(type)}, {"code", code}}}});
}

graph_json graphObject(const GraphStandIn::Fields& fields) {
  // Starting from an explicit object makes empty fields come out as {} and not null.
  graph_json out = graph_json::object();
  for (const auto& [k, v] : fields) out[k] = v;
  return out;
}

}  // namespace

GraphStandIn::GraphStandIn(std::string accessToken) : token_(std::move(accessToken)) {}

void GraphStandIn::setPlayer(Fields fields) {
  std::lock_guard lock(mutex_);
  player_ = std::move(fields);
}

void GraphStandIn::addFriend(std::string id, std::string name) {
  std::lock_guard lock(mutex_);
  friends_.push_back({std::move(id), std::move(name)});
}

void GraphStandIn::addProduct(Fields product) {
  std::lock_guard lock(mutex_);
  products_.push_back(std::move(product));
}

void GraphStandIn::addPurchase(std::string purchaseToken, std::string productId) {
  std::lock_guard lock(mutex_);
  purchases_.push_back({std::move(purchaseToken), std::move(productId)});
}

std::vector<std::string> GraphStandIn::consumed() const {
  std::lock_guard lock(mutex_);
  return consumed_;
}

std::size_t GraphStandIn::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

GraphStandIn::Answer GraphStandIn::answer(std::string_view method, std::string_view path,
                                          std::string_view query) {
  std::lock_guard lock(mutex_);
  // Counted before any check, so refused requests are included.
  ++requests_;
  auto params = graphParams(query);
  if (!params) return graphError(400, "Malformed query", "GraphMethodException", 100);
  if (graphParam(*params, "access_token") != token_)
    return graphError(400, "Invalid OAuth access token.", "OAuthException", 190);

  if (method == "GET" && path == "/me") {
    graph_json me = graph_json::object();
    std::string fields = graphParam(*params, "fields");
    // id is returned even when it is not asked for. A requested name the player lacks is left out
    // without an error.
    std::vector<std::string> asked{"id"};
    for (std::size_t start = 0; start <= fields.size();) {
      // With no further comma, the end of the string closes the last name. Empty names are
      // skipped, so "name,,email" asks for name and email.
      const std::size_t comma = std::min(fields.find(',', start), fields.size());
      if (comma > start) asked.push_back(fields.substr(start, comma - start));
      start = comma + 1;
    }
    for (const auto& name : asked)
      for (const auto& [k, v] : player_)
        if (k == name) me[k] = v;
    return graphAnswer(200, me);
  }
  if (method == "GET" && path == "/me/friends") {
    std::size_t limit = 25, from = 0;
    try {
      if (auto l = graphParam(*params, "limit"); !l.empty()) limit = std::stoul(l);
      // substr drops the cursor's leading letter, so "c25" starts at index 25. stoul throws on
      // text that is not a number or is too large, which becomes the 400 below.
      if (auto a = graphParam(*params, "after"); !a.empty()) from = std::stoul(a.substr(1));
    } catch (const std::exception&) {
      return graphError(400, "Invalid paging parameter", "GraphMethodException", 100);
    }
    // At least one friend per page keeps the cursor moving forward, even for a limit of 0.
    limit = std::clamp<std::size_t>(limit, 1, 5000);
    graph_json data = graph_json::array();
    // With 30 friends and the default limit, the first page ends at 25 and offers a next link; the
    // page after "c25" holds the last 5 and offers none. A start beyond the list gives an empty
    // page.
    const std::size_t end = std::min(friends_.size(), from + limit);
    for (std::size_t i = std::min(from, end); i < end; ++i)
      data.push_back({{"installed", true}, {"id", friends_[i].id}, {"name", friends_[i].name}});
    graph_json page{{"data", data}};
    // Cursors are "c" and the index of the next friend.
    const std::string after = "c" + std::to_string(end);
    page["paging"] = {{"cursors", {{"before", "c" + std::to_string(from)}, {"after", after}}}};
    // The link carries no access token, so whoever follows it has to add one.
    if (end < friends_.size())
      page["paging"]["next"] = "/me/friends?limit=" + std::to_string(limit) + "&after=" + after;
    page["summary"] = {{"total_count", friends_.size()}};
    return graphAnswer(200, page);
  }
  if (method == "GET" && path == "/app/products") {
    graph_json data = graph_json::array();
    for (const auto& p : products_) data.push_back(graphObject(p));
    return graphAnswer(200, {{"data", data}});
  }
  if (method == "GET" && path == "/app/purchases") {
    graph_json data = graph_json::array();
    for (const auto& p : purchases_)
      data.push_back(
          {{"purchase_token", p.token}, {"product_id", p.productId}, {"consumed", false}});
    return graphAnswer(200, {{"data", data}});
  }
  constexpr std::string_view kConsume = "/consume";
  // The size test demands at least one character between the slashes, so "//consume" falls through
  // to the 404.
  if (method == "POST" && path.size() > kConsume.size() + 1 && path.ends_with(kConsume)) {
    // For "/tok1/consume" this takes 13 - 1 - 8 = 4 characters, "tok1". The token is compared as
    // it stands in the path, without unescaping.
    const std::string purchase(path.substr(1, path.size() - 1 - kConsume.size()));
    auto it = std::find_if(purchases_.begin(), purchases_.end(),
                           [&](const Purchase& p) { return p.token == purchase; });
    if (it == purchases_.end())
      return graphError(404, "Unknown purchase " + purchase, "GraphMethodException", 100);
    // Once erased, the purchase is no longer listed, and consuming it again gives the 404 above
    // unless the same token was added twice.
    purchases_.erase(it);
    consumed_.push_back(purchase);
    return graphAnswer(200, {{"success", true}});
  }
  return graphError(404, "Unknown path components: " + std::string(path), "OAuthException", 2500);
}

}  // namespace morvane::sdk
