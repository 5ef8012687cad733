/*
 * Turns the "services" JSON text of a device profile into a ServicesProfile, checking types,
 * ranges and names on the way. parse() walks the top-level keys and hands each object to the read
 * function of that service, which fills its section through a Reader. A single error string is
 * passed by reference through all of them; the first message stops the walk and becomes the
 * result. Keys that are absent leave the defaults of the profile structs in place, so some checks
 * run on default values too.
 */
#include "sdk/services/services_profile.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "engine/device_profile.h"
#include "engine/json_document.h"
#include "engine/profile_reader.h"
#include "sdk/services/notifications.h"
#include "sdk/services/simulated_facebook.h"

namespace morvane::sdk {

namespace {
using json = nlohmann::ordered_json;

// The services' own reads beside the shared ones: numbers that are zero or more unless said
// otherwise, and names from a fixed set.
class Reader : public engine::ProfileReader<json> {
 public:
  using ProfileReader::ProfileReader;

  // Accepts integers and fractions alike, and leaves out untouched when the key is absent. The
  // value is stored before the range check, so after a failure out may hold a negative number;
  // parse() then discards the whole profile.
  void number(const char* key, double& out, bool nonNegative = true) {
    if (auto* v = take(key)) {
      if (!v->is_number()) return fail(path(key), "a number");
      out = v->get<double>();
      if (nonNegative && out < 0) return fail(path(key), "zero or more");
    }
  }
  void whole(const char* key, int& out) {
    if (auto* v = take(key)) {
      // The type test comes first, so 2.5 and 2.0 are both refused. The upper bound also
      // guarantees that the value fits an int.
      if (!v->is_number_integer() || v->get<long long>() < 0 || v->get<long long>() > 1000000)
        return fail(path(key), "a whole number from 0 to 1000000");
      out = v->get<int>();
    }
  }
  template <class Enum>
  void choice(const char* key, Enum& out, std::optional<Enum> (*fromName)(std::string_view),
              const std::string& allowed) {
    std::string name;
    // An absent key returns here and keeps the default; without this the empty name would be
    // looked up and rejected.
    if (!take(key)) return;
    text(key, name);
    // Stops after a value that could not be read as text, so the first message is not followed by
    // one about an unknown name.
    if (failed()) return;
    auto value = fromName(name);
    if (!value)
      return reject(origin() + ": device profile key \"" + path(key) + "\" must be one of " +
                    allowed + " (got \"" + name + "\")");
    // Assigned only once the name is known, so a rejected name leaves the earlier value.
    out = *value;
  }
};

// Joins the names for error messages: "A" and "B" become "A, B", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (auto& n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

void readAttribution(const json& object, const std::string& origin, AttributionProfile& out,
                     std::string& error) {
  Reader r(object, "services.attribution", origin, error);
  // The value takes one of three forms. null clears the data, a string is kept exactly as written,
  // and an object is stored as compact JSON text in its original key order, so { "a": 1 } becomes
  // {"a":1}. Other types fail.
  if (auto* data = r.take("conversionData")) {
    if (data->is_null())
      out.conversionData.reset();
    else if (data->is_string())
      out.conversionData = data->get<std::string>();
    else if (data->is_object())
      out.conversionData = data->dump();
    else
      r.fail(r.path("conversionData"), "an object, a string or null");
  }
  r.text("conversionFailure", out.conversionFailure);
  r.number("delay", out.delay);
  r.text("deviceId", out.deviceId);
  r.finish();
}

PushMessageProfile readMessage(const json& object, const std::string& where,
                               const std::string& origin, std::string& error) {
  Reader r(object, where, origin, error);
  PushMessageProfile out;
  r.number("at", out.at);
  r.text("from", out.message.from);
  r.text("link", out.message.link);
  PushNotification notification;
  // Either key is enough to make a notification; the other part then keeps its default. With
  // neither, out.message.notification stays unset, which differs from a notification with empty
  // texts.
  bool hasNotification = r.take("title") || r.take("body");
  r.text("title", notification.title);
  r.text("body", notification.body);
  if (hasNotification) out.message.notification = notification;
  if (auto* data = r.take("data")) {
    // The keys under "data" are free, so d is used for its checks and error paths and finish() is
    // not called on it. Pairs keep the order of the file because the JSON type is ordered.
    Reader d(*data, where + ".data", origin, error);
    // failed() is tested before it.key() is reached, since key() throws on a value that is not an
    // object.
    for (auto it = data->begin(); !d.failed() && it != data->end(); ++it) {
      if (!it->is_string())
        d.fail(d.path(it.key()), "a string");
      else
        out.message.data.emplace_back(it.key(), it->get<std::string>());
    }
  }
  r.finish();
  return out;
}

void readPush(const json& object, const std::string& origin, PushProfile& out, std::string& error) {
  Reader r(object, "services.push", origin, error);
  // The list of allowed names comes from the same table as the lookup, so the message cannot drift
  // from what is accepted.
  r.choice("dependencyStatus", out.dependencyStatus, &dependencyStatusFromName,
           joined(dependencyStatusNames()));
  r.number("checkDelay", out.checkDelay);
  r.text("token", out.token);
  r.number("tokenDelay", out.tokenDelay);
  r.boolean("autoRegister", out.autoRegister);
  r.text("analyticsError", out.analyticsError);
  if (auto* messages = r.take("messages")) {
    if (!messages->is_array()) r.fail(r.path("messages"), "an array");
    // Stops at the first bad message. The index goes into the path, so an error in the second
    // entry names services.push.messages[1].
    for (std::size_t i = 0; !r.failed() && i < messages->size(); ++i)
      out.messages.push_back(readMessage(
          (*messages)[i], "services.push.messages[" + std::to_string(i) + "]", origin, error));
  }
  r.finish();
}

void readAdUnit(const json& object, const std::string& where, const std::string& origin,
                AdUnitProfile& out, std::string& error) {
  Reader r(object, where, origin, error);
  r.number("loadDelay", out.loadDelay);
  const std::string allowed = "Loaded, " + joined(adErrorCodeNames());
  if (auto* loads = r.take("loads")) {
    // An empty array is refused as well: a unit that gives "loads" must name at least one result.
    if (!loads->is_array() || loads->empty()) r.fail(r.path("loads"), "a non-empty array");
    // A given list replaces the default one instead of adding to it.
    out.loads.clear();
    for (std::size_t i = 0; !r.failed() && i < loads->size(); ++i) {
      const auto& item = (*loads)[i];
      const std::string key = r.path("loads") + "[" + std::to_string(i) + "]";
      // is_string() has to come first, because get<std::string>() throws on other types. The
      // message uses dump(), so a wrong value such as 5 or null can be shown too.
      if (!item.is_string() || (item != "Loaded" && !isAdErrorCode(item.get<std::string>())))
        r.reject(origin + ": device profile key \"" + key + "\" must be one of " + allowed +
                 " (got " + item.dump() + ")");
      else
        out.loads.push_back(item.get<std::string>());
    }
  }
  r.text("displayError", out.displayError);
  // Empty passes unchecked and is the one value accepted outside the error code names. "Loaded" is
  // not allowed here, unlike in "loads".
  if (!r.failed() && !out.displayError.empty() && !isAdErrorCode(out.displayError))
    r.reject(origin + ": device profile key \"" + r.path("displayError") + "\" must be one of " +
             joined(adErrorCodeNames()) + " (got \"" + out.displayError + "\")");
  r.text("network", out.network);
  r.number("duration", out.duration);
  r.boolean("click", out.click);
  r.finish();
}

void readAds(const json& object, const std::string& origin, AdsProfile& out, std::string& error) {
  Reader r(object, "services.ads", origin, error);
  r.number("initDelay", out.initDelay);
  r.choice("consentDialogState", out.consentDialogState, &consentDialogStateFromName,
           "Unknown, Applies, DoesNotApply");
  // The failed() test keeps a nested unit from being read after an earlier error. Taking the key
  // here, before finish(), also marks it as one this reader knows.
  if (auto* unit = r.take("rewarded"); unit && !r.failed())
    readAdUnit(*unit, "services.ads.rewarded", origin, out.rewarded, error);
  if (auto* unit = r.take("interstitial"); unit && !r.failed())
    readAdUnit(*unit, "services.ads.interstitial", origin, out.interstitial, error);
  r.finish();
}

void readOfferwall(const json& object, const std::string& origin, OfferwallProfile& out,
                   std::string& error) {
  Reader r(object, "services.offerwall", origin, error);
  r.text("showError", out.showError);
  r.number("showDuration", out.showDuration);
  r.finish();
}

void readNotifications(const json& object, const std::string& origin, NotificationsProfile& out,
                       std::string& error) {
  Reader r(object, "services.notifications", origin, error);
  if (auto* plugin = r.take("plugin")) {
    if (!plugin->is_array()) r.fail(r.path("plugin"), "an array");
    // Each entry gets its own Reader, so its unknown keys and wrong types are reported with the
    // entry's index.
    for (std::size_t i = 0; !r.failed() && i < plugin->size(); ++i) {
      const std::string where = "services.notifications.plugin[" + std::to_string(i) + "]";
      Reader m((*plugin)[i], where, origin, error);
      PluginMessageProfile message;
      m.number("at", message.at);
      m.text("method", message.method);
      m.text("argument", message.argument);
      m.finish();
      // Runs even when "method" is absent, so an entry whose default is not a known method is
      // rejected. The failed() test lets an earlier error in the entry stand.
      if (!m.failed() && !isNotificationPluginMethod(message.method))
        m.reject(origin + ": device profile key \"" + where + ".method\" must be one of " +
                 joined(notificationPluginMethods()) + " (got \"" + message.method + "\")");
      out.plugin.push_back(std::move(message));
    }
  }
  r.finish();
}

// Outcomes a product's purchase may have in the store's catalogue.
bool knownOutcome(std::string_view name) {
  // Three fixed names, plus whatever the purchase failure reasons are called. readStoreProduct()
  // repeats the three in its message, so a new one has to be added in both places.
  return name == "Success" || name == "PendingPayment" || name == "Deferred" ||
         purchaseFailureReasonFromName(name).has_value();
}

void readStoreProduct(const json& object, const std::string& where, const std::string& origin,
                      StoreCatalogueProduct& out, std::string& error) {
  Reader r(object, where, origin, error);
  r.boolean("available", out.available);
  r.text("price", out.price);
  r.number("decimalPrice", out.decimalPrice);
  r.text("currency", out.currency);
  r.text("title", out.title);
  r.text("description", out.description);
  r.text("outcome", out.outcome);
  r.boolean("freeTrial", out.freeTrial);
  r.finish();
  // Checked after finish(), so a misspelled key is reported before a bad outcome. The default
  // outcome is checked too when the key is absent.
  if (!r.failed() && !knownOutcome(out.outcome)) {
    std::string allowed = "Success, PendingPayment, Deferred";
    for (auto name : purchaseFailureReasonNames()) allowed += ", " + std::string(name);
    r.reject(origin + ": device profile key \"" + where + ".outcome\" must be one of " + allowed +
             " (got \"" + out.outcome + "\")");
  }
}

void readStore(const json& object, const std::string& origin, StoreProfile& out,
               std::string& error) {
  Reader r(object, "services.store", origin, error);
  r.text("name", out.name);
  r.number("connectDelay", out.connectDelay);
  r.whole("connectDelayFrames", out.connectDelayFrames);
  // Presence is tested separately because initFailure is optional: without the key it must stay
  // unset, and reason would otherwise supply its zero value.
  if (r.take("initFailure")) {
    InitializationFailureReason reason{};
    r.choice("initFailure", reason, &initializationFailureReasonFromName,
             "PurchasingUnavailable, NoProductsAvailable, AppNotKnown");
    // After a bad name, reason still holds that zero value and must not be stored as if it had
    // been chosen.
    if (!r.failed()) out.initFailure = reason;
  }
  r.number("purchaseDelay", out.purchaseDelay);
  r.whole("purchaseDelayFrames", out.purchaseDelayFrames);
  r.text("signingKeyFile", out.signingKeyFile);
  r.number("subscriptionDays", out.subscriptionDays);
  if (auto* products = r.take("products")) {
    if (!products->is_object()) r.fail(r.path("products"), "an object");
    // The products are an object keyed by product id, read in file order. failed() guards the
    // loop, since it.key() would throw on an array or a plain value.
    for (auto it = products->begin(); !r.failed() && it != products->end(); ++it) {
      StoreCatalogueProduct product;
      product.id = it.key();
      // The id doubles as the title until readStoreProduct() finds a "title" key, so this has to
      // be set before that call.
      product.title = it.key();
      readStoreProduct(*it, "services.store.products." + it.key(), origin, product, error);
      out.products.push_back(std::move(product));
    }
  }
  r.finish();
  if (!r.failed() && !out.signingKeyFile.empty()) {
    std::filesystem::path file(out.signingKeyFile);
    // Relative to the profile's folder, when the profile came from a file.
    std::error_code ec;
    // origin may be a label instead of a path; the error_code overload then returns false without
    // throwing, and the key path stays as written. With origin /cfg/device.json, "keys/k.pem"
    // becomes /cfg/keys/k.pem, while an absolute path is left alone.
    const std::filesystem::path profileFile(origin);
    if (file.is_relative() && std::filesystem::is_regular_file(profileFile, ec))
      out.signingKeyFile = (profileFile.parent_path() / file).string();
  }
}

// Replaces out with the strings of an array. An absent key keeps the default list, whereas an
// empty array empties it.
void textList(Reader& r, const char* key, std::vector<std::string>& out) {
  auto* list = r.take(key);
  if (!list) return;
  if (!list->is_array()) return r.fail(r.path(key), "an array of strings");
  // Collected on the side, so a wrong item halfway through leaves out as it was.
  std::vector<std::string> items;
  for (const auto& item : *list) {
    if (!item.is_string()) return r.fail(r.path(key), "an array of strings");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
}

void readFacebook(const json& object, const std::string& origin, FacebookProfile& out,
                  std::string& error) {
  Reader r(object, "services.facebook", origin, error);
  r.boolean("startFails", out.startFails);
  r.number("delay", out.delay);
  r.text("loginError", out.loginError);
  r.text("token", out.token);
  r.text("userId", out.userId);
  textList(r, "permissions", out.permissions);
  r.text("requestId", out.requestId);
  textList(r, "inviteRecipients", out.inviteRecipients);
  // Pairs each key with the field it fills, so the four outcomes share one read and one check.
  const std::pair<const char*, std::string*> outcomes[] = {{"login", &out.login},
                                                           {"share", &out.share},
                                                           {"invite", &out.invite},
                                                           {"payment", &out.payment}};
  for (const auto& [kind, value] : outcomes) {
    r.text(kind, *value);
    // The key is passed along because the accepted names depend on it: the message offers Empty
    // and Null for "login" alone. An absent key has its default checked.
    if (!r.failed() && !SimulatedFacebook::knownOutcome(kind, *value))
      r.reject(origin + ": device profile key \"services.facebook." + kind +
               "\" must be one of Success, Cancelled, Error" +
               (std::string_view(kind) == "login" ? ", Empty, Null" : "") + " (got \"" + *value +
               "\")");
  }
  r.finish();
}

void readAndroid(const json& object, const std::string& origin, AndroidProfile& out,
                 std::string& error) {
  Reader r(object, "services.android", origin, error);
  r.text("packageName", out.packageName);
  r.text("versionName", out.versionName);
  r.text("processor", out.processor);
  textList(r, "installedPackages", out.installedPackages);
  r.boolean("notificationsEnabled", out.notificationsEnabled);
  r.number("xdpi", out.xdpi);
  r.number("ydpi", out.ydpi);
  // These strings are taken as they come, without a check against known names.
  textList(r, "failing", out.failing);
  r.finish();
}

// Services whose stand-ins have no settings yet still get their key checked.
void readEmpty(const json& object, const std::string& where, const std::string& origin,
               std::string& error) {
  // No key is taken before finish(), so there is no setting this object could legitimately
  // contain.
  Reader(object, where, origin, error).finish();
}
}  // namespace

// Returns either a complete profile or the first error, with origin at the front of the messages
// built here so the reader can tell which profile is meant.
engine::Result<ServicesProfile> ServicesProfile::parse(const std::string& jsonText,
                                                       const std::string& origin) {
  using Parsed = engine::Result<ServicesProfile>;
  auto parsed = engine::parseOrderedJson(jsonText, origin + ": device profile key \"services\"");
  if (!parsed) return Parsed::failure(parsed.error());
  json root = std::move(parsed).value();
  // Checked before the loop because it.key() needs an object; an array or a bare value ends here.
  if (!root.is_object())
    return Parsed::failure(origin + ": device profile key \"services\" must be an object");
  ServicesProfile profile;
  std::string error;
  // Sections are read in file order, so with two faulty ones the error names the earlier. Testing
  // error in the condition stops before the next section could overwrite it.
  for (auto it = root.begin(); error.empty() && it != root.end(); ++it) {
    const std::string& key = it.key();
    if (key == "attribution")
      readAttribution(*it, origin, profile.attribution, error);
    else if (key == "push")
      readPush(*it, origin, profile.push, error);
    else if (key == "ads")
      readAds(*it, origin, profile.ads, error);
    else if (key == "offerwall")
      readOfferwall(*it, origin, profile.offerwall, error);
    else if (key == "store")
      readStore(*it, origin, profile.store, error);
    else if (key == "facebook")
      readFacebook(*it, origin, profile.facebook, error);
    else if (key == "android")
      readAndroid(*it, origin, profile.android, error);
    else if (key == "notifications")
      readNotifications(*it, origin, profile.notifications, error);
    else if (key == "crashReporting" || key == "helpDesk")
      readEmpty(*it, "services." + key, origin, error);
    else
      error = origin + ": unknown key \"services." + key + "\" in device profile";
  }
  // A partly filled profile is dropped here, which is why the read functions need not undo what
  // they stored before failing.
  if (!error.empty()) return Parsed::failure(std::move(error));
  return profile;
}

}  // namespace morvane::sdk
