/*
 * Carries the scripts' Facebook calls to the social SDK or to Graph over HTTP and turns each
 * answer into an event for the one registered receiver. Graph work funnels through GraphRequest,
 * which adds the token, classifies the outcome and passes a GraphResult to a continuation that
 * builds the payload. Share and invitation dialogs answer through their own callbacks instead.
 * InitSDK has to finish before Login opens a dialog or LogEvent records anything. The receiver,
 * the friend list and its page counter live in the single instance, so a listing in several pages
 * builds up there.
 */
#include "src/services/facebook_util.h"

#include <cctype>
#include <stdexcept>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/web/web_form.h"
#include "engine/web/web_service.h"
#include "sdk/services/services.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {

using fb_json = nlohmann::ordered_json;

// A Graph listing that keeps handing out pages ends after this many.
constexpr int kMaxFriendPages = 1000;

// Logs when the services are missing, so callers only test for null and return. They then send no
// event and run no callback.
sdk::SimulatedFacebook* facebookSdk() {
  auto* services = sdk::Services::currentOrNull();
  if (!services) {
    LogWriter::LuaPrint("FacebookUtil: the outside services are not set up");
    return nullptr;
  }
  return &services->facebook();
}

// The quiet counterpart of facebookSdk: journalling is optional, and a missing journal is skipped
// without a log line.
sdk::Journal* servicesJournal() {
  auto* services = sdk::Services::currentOrNull();
  return services ? &services->journal() : nullptr;
}

// A JSON value as the SDK's dictionaries hand it over: texts as they are, the rest as JSON.
std::string entryText(const fb_json& value) {
  // Bytes that are not valid UTF-8 are replaced, because dump would otherwise throw on them. A
  // nested object becomes compact JSON text, the number 5 becomes "5" and null becomes "null".
  return value.is_string() ? value.get<std::string>()
                           : value.dump(-1, ' ', false, fb_json::error_handler_t::replace);
}

// Like entryText, but only texts and numbers: anything else is a malformed listing.
std::string listingText(const fb_json& value) {
  // The exception below is caught in OnFriendsPage, which ends the whole listing. A numeric id
  // such as 42 becomes the text "42".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  throw std::runtime_error("a friend entry is neither text nor a number");
}

// The ids "1" and "2" give "1,2"; an empty list gives an empty text.
std::string joinedIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

// The result has no trailing slash because GraphRequest appends a target that begins with one.
std::string graphBase() {
  std::string host = HostSettings::Instance().get("graphHost");
  // A setting that names its own scheme keeps it, so plain http stays possible; a bare host gets
  // https.
  if (host.find("://") == std::string::npos) host = "https://" + host;
  while (host.ends_with('/')) host.pop_back();
  return host;
}

// Read again for every request, so a changed setting applies from the next one. stod takes the
// leading number, so "15s" means 15 seconds; text without a number, or one out of range, throws
// and gives 20.
double graphTimeout() {
  const std::string& text = HostSettings::Instance().get("graphTimeout");
  try {
    return std::stod(text);
  } catch (const std::exception&) {
    return 20;
  }
}

// Analytics event names as the analytics service takes them: a letter, then letters, digits and
// underscores, 40 at most.
bool validAnalyticsName(const std::string& name) {
  // The empty test must come first, since name[0] is read last. The casts to unsigned char are
  // needed because the character tests are undefined for negative values. "level_1" passes, while
  // "1level" and "level-1" are refused.
  if (name.empty() || name.size() > 40 || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

// Built on the first call and kept until the process ends. The callbacks in this class capture a
// bare this and depend on that lifetime.
FacebookUtil& FacebookUtil::Instance() {
  static FacebookUtil instance;
  return instance;
}

// Replaces the profile token and the current access token, each both as it stands and URL-escaped,
// since a request target carries the escaped form. Without services there is no token to look for,
// and the text comes back unchanged.
std::string FacebookUtil::Masked(std::string text) const {
  auto* fb = sdk::Services::currentOrNull() ? &sdk::Services::current().facebook() : nullptr;
  if (!fb) return text;
  std::vector<std::string> secrets{fb->profileToken()};
  if (fb->token()) secrets.push_back(fb->token()->token);
  for (const auto& secret : secrets) {
    // An empty text is found at every position, so without this skip the loop below would insert
    // masks without end.
    if (secret.empty()) continue;
    for (const std::string& form : {secret, engine::escapeUrlComponent(secret)}) {
      for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at)) {
        const std::string masked = sdk::Journal::mask(secret);
        text.replace(at, form.size(), masked);
        // The search goes on behind the inserted mask, so the mask itself is never searched again.
        at += masked.size();
      }
    }
  }
  return text;
}

// Conversion data and the analytics switch survive a reset, so scripts that register later can
// still read the stored attribution data.
void FacebookUtil::Reset() {
  m_luaRcvListener = nullptr;
  fb_Products.clear();
  installedFacebookFriends.clear();
  friendPages_ = 0;
}

void FacebookUtil::Report(const std::string& event, const Payload& payload) {
  // Results that arrive while no receiver is registered have nowhere to go.
  if (!m_luaRcvListener) {
    LogWriter::LuaPrint("FacebookUtil: no receiver registered, \"" + event + "\" dropped");
    return;
  }
  m_luaRcvListener(event, payload);
}

// Calls the receiver directly instead of through Report, because data arriving early is kept
// rather than dropped and needs no log line about it.
void FacebookUtil::RcvConversionData(const std::string& data) {
  conversionData = data;
  // Data that arrives before the scripts registered is only stored; they read it later.
  if (m_luaRcvListener) m_luaRcvListener("conversion", Payload(data));
}

// --------------------------------------------------------------------------------------------
// Start and login

void FacebookUtil::InitSDK() {
  auto* fb = facebookSdk();
  if (!fb) return;
  // The SDK is looked up again inside the callback, since the services may be gone when the start
  // finishes; that case reports "Failed".
  auto report = [this] {
    auto* sdk = facebookSdk();
    Report("inited", {{"status", sdk && sdk->isInitialized() ? "Success" : "Failed"}});
  };
  // An SDK already running reports at once, before this call returns, so the receiver must be
  // registered beforehand.
  if (fb->isInitialized()) return report();
  fb->init(report);
}

void FacebookUtil::Login() {
  auto* fb = facebookSdk();
  if (!fb) return;
  // Not started: only start; the scripts log in again after "inited".
  if (!fb->isInitialized()) return InitSDK();
  fb->logIn({"public_profile", "email", "user_friends"},
            [this](const sdk::FacebookDialogResult& r) {
              std::string status, result;
              // The order decides the status when several marks are set: an error outranks a
              // cancel, and a cancel outranks an empty answer. "Null" and "Empty" leave the result
              // text empty.
              if (!r.present) {
                status = "Null";
              } else if (!r.error.empty()) {
                status = "Error";
                result = r.error;
              } else if (r.cancelled) {
                status = "Cancelled";
                result = r.raw;
              } else if (r.raw.empty()) {
                status = "Empty";
              } else {
                status = "Success";
                result = r.raw;
              }
              // Only the log line is masked. The receiver gets the SDK's text as it came.
              LogWriter::LuaPrint(Masked("FB HandleResult" + status + "||" + result));
              Report("login", {{"status", status}, {"result", result}});
            });
}

bool FacebookUtil::IsLogined() const {
  auto* services = sdk::Services::currentOrNull();
  return services && services->facebook().isLoggedIn();
}

void FacebookUtil::Logout() {
  // IsLogined also proves that the services exist, which the call to current() relies on.
  if (IsLogined()) sdk::Services::current().facebook().logOut();
}

std::string FacebookUtil::GetAceessToken() const {
  auto* services = sdk::Services::currentOrNull();
  // A missing token gives an empty text rather than an error, so callers that need one must test
  // for that.
  if (!services || !services->facebook().token()) {
    LogWriter::LuaPrint("GetAceessToken Null");
    return {};
  }
  return services->facebook().token()->token;
}

std::string FacebookUtil::GetUserId() const {
  auto* services = sdk::Services::currentOrNull();
  if (!services || !services->facebook().token()) {
    LogWriter::LuaPrint("GetUserId Null");
    return {};
  }
  return services->facebook().token()->userId;
}

// Looks only at the permissions stored with the token held now and asks Graph nothing. No services
// or no token counts as not granted.
bool FacebookUtil::hasUserFriendPermission() const {
  auto* services = sdk::Services::currentOrNull();
  const auto* token = services ? services->facebook().token() : nullptr;
  if (!token) return false;
  for (const auto& p : token->permissions)
    if (p == "user_friends") return true;
  return false;
}

// --------------------------------------------------------------------------------------------
// Graph requests

void FacebookUtil::GraphRequest(const std::string& method, const std::string& path,
                                std::function<void(const GraphResult&)> done) {
  // The slash is added when missing, so "app/products" and "/app/products" reach the same address.
  std::string target = path.starts_with('/') ? path : "/" + path;
  auto* services = sdk::Services::currentOrNull();
  const auto* token = services ? services->facebook().token() : nullptr;
  // "/me" gets "?access_token=..." and "/me?fields=id" gets "&access_token=...". A path that
  // already names the parameter is left alone, even when its value is empty, so the token is not
  // sent twice.
  if (token && target.find("access_token=") == std::string::npos)
    target += (target.find('?') == std::string::npos ? "?" : "&") + std::string("access_token=") +
              engine::escapeUrlComponent(token->token);
  // What log lines and the journal may show of the request: the path, the token masked.
  const std::string shown = method + " " + Masked(target);
  if (auto* journal = servicesJournal()) journal->call("graph", method, {Masked(target)});

  const std::string url = graphBase() + target;
  // A POST has an empty body, as its parameters travel in the query. Other methods start as a GET
  // and take their real verb from the assignment below.
  auto options = method == "POST" ? engine::WebRequestOptions::post(url, "")
                                  : engine::WebRequestOptions::get(url);
  options.method = method;
  options.timeoutSeconds = graphTimeout();
  // The continuation owns copies of what it needs, because this function has returned by the time
  // the answer comes. done is called without a test, so it must hold a function.
  engine::WebService::instance().startDetached(std::move(options), [this, shown,
                                                                    done = std::move(done)](
                                                                       engine::WebRequest&
                                                                           request) {
    GraphResult result;
    result.raw = request.body();
    // Parsed before the outcome is known, because a failed HTTP request may also carry a JSON body
    // that explains it.
    auto parsed = engine::parseOrderedJson(result.raw, "Graph answer to " + shown);
    const bool isObject = parsed && parsed->is_object();
    // Tested ahead of the general failure so that Graph's own message wins. A 400 without a
    // readable message becomes "HTTP 400".
    if (request.error() == engine::WebError::HttpStatus) {
      // Graph errors carry {"error": {"message": ...}}; other bodies only the status.
      std::string message;
      if (isObject) {
        const fb_json& body = parsed.value();
        auto error = body.find("error");
        if (error != body.end() && error->is_object()) {
          auto text = error->find("message");
          if (text != error->end() && text->is_string()) message = text->get<std::string>();
        }
      }
      result.error = message.empty() ? "HTTP " + std::to_string(request.status()) : message;
    } else if (!request.succeeded()) {
      result.error = "Graph request " + shown + " failed: " + request.errorReason();
      if (!request.errorText().empty()) result.error += " (" + request.errorText() + ")";
    } else if (!isObject) {
      result.error = "malformed Graph answer to " + shown + ": not a JSON object";
    } else {
      // The dictionary is set in this branch alone, where error stays empty. Continuations rely on
      // that: an empty error means the dictionary may be dereferenced.
      result.dictionary = std::move(parsed).value();
    }
    // Graph's message could quote the request, so it is masked before it reaches the log, the
    // journal and the scripts.
    result.error = Masked(result.error);
    if (!result.error.empty()) LogWriter::LuaPrint("FacebookUtil: " + result.error);
    if (auto* journal = servicesJournal())
      journal->event("graph", "answer", {shown, std::to_string(request.status()), result.error});
    done(result);
  });
}

// The fields go into the query as given, so the caller supplies them ready for a URL. On success
// each top-level field of the answer becomes a text entry beside "status", nested objects as JSON
// text.
void FacebookUtil::GetProfile(const std::string& fields) {
  GraphRequest("GET", "/me?fields=" + fields, [this](const GraphResult& r) {
    Payload table = Payload::object();
    if (r.present) {
      if (r.error.empty()) {
        table["status"] = "Success";
        for (const auto& [key, value] : r.dictionary->items()) table[key] = entryText(value);
      } else {
        table["status"] = "Error";
        table["reason"] = r.error;
      }
    }
    LogWriter::LuaPrint("FB OnProfileCallback||");
    Report("getname", table);
  });
}

void FacebookUtil::GetInstalledFriend(const std::string& after) {
  // An empty cursor starts a new listing. With a cursor the friends gathered earlier stay, and the
  // new pages are added to them.
  if (after.empty()) installedFacebookFriends.clear();
  friendPages_ = 0;
  RequestFriendsPage(after);
}

// The cursor goes along into the continuation, so OnFriendsPage can tell whether the next one
// differs.
void FacebookUtil::RequestFriendsPage(const std::string& after) {
  std::string path = "/me/friends?fields=installed,id,name&limit=50";
  if (!after.empty()) path += "&after=" + engine::escapeUrlComponent(after);
  GraphRequest("GET", path, [this, after](const GraphResult& r) { OnFriendsPage(r, after); });
}

// Takes one page and either asks for the next or finishes. The receiver hears nothing between
// pages; FinishFriends sends one event at the end.
void FacebookUtil::OnFriendsPage(const GraphResult& r, const std::string& after) {
  if (!r.present || !r.error.empty() || r.raw.empty()) return FinishFriends("Error");
  try {
    const auto& answer = *r.dictionary;
    if (auto e = answer.find("error"); e != answer.end() && e->is_string())
      return FinishFriends(e->get<std::string>());
    auto data = answer.find("data");
    if (data == answer.end() || !data->is_array()) return FinishFriends("emptyData");
    // An empty page ends the listing normally and reports the friends collected from the pages
    // before it.
    if (data->empty()) return FinishFriends("Success");
    // An entry without an id or a name makes at() throw and ends the listing with the status set
    // in the catch below. An id met twice keeps the later name.
    for (const auto& element : *data)
      installedFacebookFriends[listingText(element.at("id"))] = listingText(element.at("name"));
    auto paging = answer.find("paging");
    if (paging != answer.end() && paging->is_object() && paging->contains("next")) {
      // Only the cursor is taken from the answer. The "next" link shows that more pages exist but
      // is not followed, as RequestFriendsPage builds the address itself.
      const std::string next = paging->at("cursors").at("after").get<std::string>();
      // A repeated cursor would fetch the same page forever. The counter stops listings whose
      // cursors keep changing: page 1000 is still read, but if it announces another, the listing
      // fails.
      if (next == after || ++friendPages_ >= kMaxFriendPages)
        throw std::runtime_error("the listing's cursor does not move on");
      return RequestFriendsPage(next);
    }
    FinishFriends("Success");
  } catch (const std::exception& e) {
    LogWriter::LuaPrint(std::string("FacebookUtil: friend listing unreadable: ") + e.what());
    FinishFriends("Eception");
  }
}

void FacebookUtil::FinishFriends(const std::string& status) {
  Payload table{{"status", status}};
  // Friends are sent only with a complete listing; other statuses go out without "data". Starting
  // from an object keeps "data" a table even when there are no friends.
  if (status == "Success") {
    Payload data = Payload::object();
    for (const auto& [id, name] : installedFacebookFriends) data[id] = name;
    table["data"] = std::move(data);
  }
  Report("getInstalledFriends", table);
}

void FacebookUtil::InitIAP() {
  GraphRequest("GET", "app/products", [this](const GraphResult& r) {
    Payload table = Payload::object();
    if (r.error.empty()) {
      table["status"] = "Success";
      auto data = r.dictionary->find("data");
      // Without a "data" list the event still says "Success" but carries no product entries.
      if (data != r.dictionary->end() && data->is_array()) {
        // Entries 0, 1, 2, ... beside "status": kept in a list the binding spreads out.
        Payload entries = Payload::array();
        for (const auto& element : *data) entries.push_back(element);
        table[kIndexedEntries] = std::move(entries);
      }
    } else {
      table["status"] = "Error";
      table["reason"] = r.error;
    }
    Report("get_products", table);
  });
}

void FacebookUtil::Purchase(const std::string& productId) {
  auto* fb = facebookSdk();
  if (!fb) return;
  // The result arrives in the callback, where the "purchase" event is built. A dialog that returns
  // no result at all sends an empty table, without a status.
  fb->pay(productId, "purchaseiap", 1, [this](const sdk::FacebookDialogResult& r) {
    Payload table = Payload::object();
    if (!r.present) return Report("purchase", table);
    if (r.error.empty()) {
      table["status"] = "Success";
      table["purchase_data"] = r.raw;
      // The SDK's separate fields go in beside the raw text, so scripts can read single values
      // without parsing purchase_data.
      for (const auto& [k, v] : r.fields) table[k] = v;
    } else {
      table["status"] = "Error";
      table["errorcode"] = r.error;
      table["errorcode_i"] = r.errorCode;
    }
    Report("purchase", table);
  });
}

// Shared by CheckLeakOrders and Consume, which differ only in request and event name. The whole
// answer goes out as text under purchase_data, and its top-level fields again as single entries.
void FacebookUtil::GraphToReceiver(const std::string& method, const std::string& path,
                                   const std::string& event) {
  GraphRequest(method, path, [this, event](const GraphResult& r) {
    Payload table = Payload::object();
    if (r.error.empty()) {
      table["status"] = "Success";
      table["purchase_data"] = r.raw;
      for (const auto& [key, value] : r.dictionary->items()) table[key] = entryText(value);
    } else {
      table["status"] = "Error";
      table["errorcode"] = r.error;
    }
    Report(event, table);
  });
}

void FacebookUtil::CheckLeakOrders() {
  // Without a token the query goes out with an empty one, as the getter logs.
  GraphToReceiver("GET", "/app/purchases?access_token=" + GetAceessToken(), "leakOrders");
}

void FacebookUtil::Consume(const std::string& /*productId*/, const std::string& purchaseToken) {
  // The purchase token is escaped because it forms one path segment; a slash inside it would
  // otherwise split the path. The access token is already in the query, so GraphRequest adds none.
  GraphToReceiver(
      "POST",
      "/" + engine::escapeUrlComponent(purchaseToken) + "/consume?access_token=" + GetAceessToken(),
      "consume");
}

// --------------------------------------------------------------------------------------------
// Dialogs

void FacebookUtil::ShareWith(const std::string& url, ShareCallback callback,
                             bool evenWhenCancelled) {
  auto* fb = facebookSdk();
  if (!fb) return;
  fb->shareLink(
      url, [callback = std::move(callback), evenWhenCancelled](const sdk::FacebookDialogResult& r) {
        // Cancelling is the only outcome filtered here, and the callback is not told which outcome
        // it was.
        if (r.cancelled && !evenWhenCancelled) return;
        if (callback) callback();
      });
}

void FacebookUtil::Share(const std::string& url, ShareCallback callback) {
  ShareWith(url, std::move(callback), false);
}

void FacebookUtil::Share_callback_contain_cancel(const std::string& url, ShareCallback callback) {
  ShareWith(url, std::move(callback), true);
}

void FacebookUtil::OpenAppRequest(std::vector<std::string> to, const std::string& filter,
                                  const std::string& title, const std::string& message,
                                  InviteCallback callback) {
  auto* fb = facebookSdk();
  if (!fb) return;
  fb->appRequest({message, std::move(to), filter, title},
                 [this, callback = std::move(callback)](const sdk::FacebookDialogResult& r) {
                   if (!callback) return;
                   engine::EngineLog::instance().log(Masked(r.raw));
                   // An error, a cancel and a missing request id all look the same to the caller.
                   // Request 88 sent to 1 and 2 gives the data "88#1,2".
                   if (!r.error.empty() || r.cancelled || r.requestId.empty())
                     return callback({{"ok", false}});
                   callback({{"ok", true}, {"data", r.requestId + "#" + joinedIds(r.recipients)}});
                 });
}

void FacebookUtil::inviteDlg(const std::string& title, const std::string& message,
                             InviteCallback callback) {
  // Names no recipients and leaves the choice to the dialog, narrowed by the filter. appRequest
  // does the reverse, with a fixed list and no filter.
  OpenAppRequest({}, "app_non_users", title, message, std::move(callback));
}

void FacebookUtil::appRequest(const std::string& recipients, const std::string& title,
                              const std::string& message, InviteCallback callback) {
  std::vector<std::string> to;
  // For "1,2" the first round takes "1" and moves start to 2; the second finds no comma, takes the
  // rest and stops. The final substr count is far too large, which substr cuts to the end of the
  // text. An empty text yields one empty entry.
  for (std::size_t start = 0;;) {
    const std::size_t comma = recipients.find(',', start);
    to.push_back(recipients.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  OpenAppRequest(std::move(to), "", title, message, std::move(callback));
}

// --------------------------------------------------------------------------------------------
// Events

void FacebookUtil::LogEvent(const std::string& name,
                            const std::map<std::string, std::string>& parameters,
                            std::optional<double> valueToSum) {
  auto* services = sdk::Services::currentOrNull();
  // Events logged before the SDK has started are dropped without a log line, not queued.
  if (!services || !services->facebook().isInitialized()) return;
  services->facebook().logAppEvent(name, valueToSum, {parameters.begin(), parameters.end()});
}

void FacebookUtil::LogAnalytics(const std::string& name, const AnalyticsParameters& parameters) {
  try {
    if (!validAnalyticsName(name))
      throw std::invalid_argument("invalid analytics event name \"" + name + "\"");
    std::vector<std::string> args{name};
    for (const auto& [key, value] : parameters) {
      // The type is written behind each value, as in "value=0.5 (double)". JSON output gives the
      // short form of a double, where to_string would write "0.500000".
      if (auto* d = std::get_if<double>(&value))
        args.push_back(key + "=" + fb_json(*d).dump() + " (double)");
      else if (auto* i = std::get_if<std::int64_t>(&value))
        args.push_back(key + "=" + std::to_string(*i) + " (long)");
      else
        args.push_back(key + "=" + std::get<std::string>(value) + " (string)");
    }
    if (auto* journal = servicesJournal()) journal->call("analytics", "logEvent", args);
  } catch (const std::exception& e) {
    LogWriter::LuaPrint(std::string("catched ") + e.what());
  }
}

void FacebookUtil::LogGAEvent(const std::string& name,
                              const std::optional<AnalyticsParameters>& parameters) {
  // Events sent before the switch is on are lost, not kept for later.
  if (!analyticsEnabled_) return;
  LogAnalytics(name, parameters.value_or(AnalyticsParameters{}));
}

void FacebookUtil::LogGAPurchaseEvent(const std::string& product, const std::string& currency,
                                      float price) {
  if (!analyticsEnabled_) return;
  // Widening the float keeps its rounding: a price of 4.99 is recorded as 4.989999771118164.
  LogAnalytics(
      "purchase",
      {{"item_id", product}, {"currency", currency}, {"value", static_cast<double>(price)}});
}

}  // namespace morvane
