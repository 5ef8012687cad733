// Binding of the social and device classes and their stand-ins' controls.
#include "src/services/social_bindings.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/script_error.h"
#include "luabind/luabind.h"
#include "sdk/services/services.h"
#include "src/scripting/script_numbers.h"
#include "src/services/facebook_util.h"
#include "src/util/common_utils.h"

namespace morvane {
namespace {

using luabind::Class;
using luabind::LuaFunction;

// A receiver payload as Lua sees it: objects as tables (the indexed entries at 0, 1, 2, ...),
// lists as sequences from 1, texts, numbers, flags; null as nil.
void pushPayload(lua_State* L, const FacebookUtil::Payload& value) {
  // Each branch leaves exactly one value on the Lua stack, and the recursion relies on that: the
  // lua_rawset and lua_rawseti calls below find their table by counting down from the top. A new
  // case must push one value too, or the table index would point at the wrong slot.
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      // The size is a hint for the table's hash part. The indexed entries count as one member here
      // however many they hold, and the table grows by itself when they are stored.
      lua_createtable(L, 0, static_cast<int>(value.size()));
      for (const auto& [key, entry] : value.items()) {
        // The indexed entries are spread into the object's own table instead of becoming a nested
        // one. An object with name = "A" and the indexed list [x, y] becomes a table with t.name =
        // "A", t[0] = x and t[1] = y. If the member under that key is not a list, it is stored
        // like an ordinary entry.
        if (key == FacebookUtil::kIndexedEntries && entry.is_array()) {
          for (std::size_t i = 0; i < entry.size(); ++i) {
            // Key first, then value: lua_rawset takes both off the stack and expects the table
            // just below them, which is index -3 at that moment.
            lua_pushnumber(L, static_cast<lua_Number>(i));
            pushPayload(L, entry[i]);
            lua_rawset(L, -3);
          }
          // Without this the list would also appear in the table under its own key.
          continue;
        }
        // The length is passed along, so a key with a zero byte inside stays whole.
        lua_pushlstring(L, key.data(), key.size());
        pushPayload(L, entry);
        // A null entry arrives here as nil, and storing nil leaves the key absent. A script
        // therefore cannot tell a null member from a missing one.
        lua_rawset(L, -3);
      }
      return;
    }
    case nlohmann::json::value_t::array:
      lua_createtable(L, static_cast<int>(value.size()), 0);
      for (std::size_t i = 0; i < value.size(); ++i) {
        pushPayload(L, value[i]);
        // Only the element lies above the table, hence -2, and the index moves up by one: element
        // 0 goes to t[1]. A null element leaves a hole, so [5, null, 7] gives t[1] = 5 and t[3] =
        // 7, and the length operator is not reliable on such a list.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case nlohmann::json::value_t::boolean:
      lua_pushboolean(L, value.get<bool>());
      return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // All three number kinds pass through double, which holds whole numbers exactly up to 2^53.
      // Beyond that neighbours merge: 9007199254740993 arrives as 9007199254740992. Ids sent as
      // text keep all their digits.
      lua_pushnumber(L, value.get<double>());
      return;
    // Takes null and every kind without a case above, so that even these push their one value.
    default:
      lua_pushnil(L);
      return;
  }
}

// Wraps a payload as a call argument. The reference is taken while the value is still on top of
// the stack, and the pop then removes what pushPayload left, so the stack does not grow with each
// callback delivered.
luabind::Value payloadValue(lua_State* L, const FacebookUtil::Payload& payload) {
  pushPayload(L, payload);
  luabind::Value result(luabind::LuaRef::fromStack(L, -1));
  lua_pop(L, 1);
  return result;
}

// Calls a script function in protected mode; a script error is reported, never thrown at the SDK.
void callSocialFunction(const LuaFunction& function, const std::vector<luabind::Value>& args,
                const char* what) {
  // Callbacks are optional for scripts: a nil one ends here without a call or a report.
  if (!function.isFunction()) return;
  try {
    function.callValues(args);
  } catch (const engine::ScriptError& e) {
    // The text in what names the callback in the report, since by now the script code that handed
    // it over is usually no longer running.
    engine::reportScriptError(e, what);
  }
}

// Converts a failed Status into an exception carrying its error text. Bindings whose host call
// returns a Status go through here, so a script call does not pass over a failure in silence.
void raiseOnFailure(const engine::Status& status) {
  if (!status) throw std::runtime_error(status.error());
}

// The value is read only after the check, as a failed Result has none to give. ScriptFloat marks
// the number as a float for the script side.
ScriptFloat valueOrRaise(const engine::Result<float>& result) {
  if (!result) throw std::runtime_error(result.error());
  return ScriptFloat{result.value()};
}

// A key or value as text, without changing it in place (lua_next needs its key untouched).
std::string scalarText(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      // lua_tolstring turns a number into a string in its own stack slot. Working on a copy leaves
      // the original key a number, which lua_next needs to find the following entry.
      lua_pushvalue(L, idx);
      std::size_t size = 0;
      const char* text = lua_tolstring(L, -1, &size);
      // The characters belong to the Lua string, so they are copied out before the pop lets go of
      // it.
      std::string out(text, size);
      lua_pop(L, 1);
      return out;
    }
    case LUA_TBOOLEAN:
      // Booleans need their own case because lua_tolstring returns null for them.
      return lua_toboolean(L, idx) ? "true" : "false";
    default:
      // Other kinds have no text of their own and give their type name: a nested table becomes the
      // text "table", and its contents are not read.
      return lua_typename(L, lua_type(L, idx));
  }
}

// A parameters table read in key order (Lua gives no order of its own), for the event loggers.
// Whole numbers become integer parameters, other numbers floating-point ones, the rest text.
FacebookUtil::AnalyticsParameters analyticsParameters(const luabind::LuaTable& table) {
  FacebookUtil::AnalyticsParameters out;
  lua_State* L = table.state();
  // A table object without a Lua state counts as an empty one.
  if (L == nullptr) return out;
  table.push(L);
  // A nil key asks lua_next for the first entry. From here the table lies just under the key,
  // which is why the loop passes -2.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // The key is read at -2 because the value lies on top. A numeric key becomes its text, so the
    // entry t[1] is logged under "1".
    std::string key = scalarText(L, -2);
    // The test is on the actual type, not on whether the value could be converted: the text "5"
    // stays text, while the number 5 becomes an integer.
    if (lua_type(L, -1) == LUA_TNUMBER) {
      const double number = lua_tonumber(L, -1);
      // The bound lies below 2^63 (about 9.22e18), so the cast to a 64-bit integer cannot
      // overflow. 3.0 becomes the integer 3 and 2.5 stays a double; 1e19 is whole but too large
      // and stays a double as well. Infinity fails the bound and NaN fails the equality, so
      // neither reaches the cast.
      if (number == std::floor(number) && std::abs(number) < 9.0e18)
        out.emplace_back(std::move(key), static_cast<std::int64_t>(number));
      else
        out.emplace_back(std::move(key), number);
    } else {
      std::string text = scalarText(L, -1);
      out.emplace_back(std::move(key), std::move(text));
    }
    // Drops the value and keeps the key, which the next lua_next call consumes.
    lua_pop(L, 1);
  }
  // At the end lua_next has already removed the last key, so only the table itself is left to pop.
  lua_pop(L, 1);
  // Sorting makes the same table give the same parameter order on each call. Only the names are
  // compared, so two entries whose names turn into the same text, such as t[1] and t["1"], may
  // come out either way round.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Text form of one parameter for LogEvent, whose parameters are a map of texts. The tests run
// through the variant's alternatives, and what is neither text nor integer is read as a double.
std::string parameterText(const FacebookUtil::AnalyticsValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
  // The JSON writer gives a short form that reads back as the same number: 2.5 becomes "2.5",
  // where std::to_string would write "2.500000". NaN and infinity come out as "null".
  return nlohmann::json(std::get<double>(value)).dump();
}

// Methods whose arguments and results need no conversion are bound straight by member pointer.
// Lambdas stand where something has to change on the way: a script function into a host callback,
// a table into a parameter list, a failed Status into an exception, or a double into a float.
void bindFacebookUtil(luabind::Interpreter& lua) {
  using F = FacebookUtil;
  using Text = const std::string&;
  // Makes the binding for either share dialog from the member function to open. Both methods treat
  // the script callback alike; when it is run is decided by the member function called.
  auto share = [](void (F::*open)(Text, F::ShareCallback)) {
    // The member pointer and the script function are captured by value, because the callback may
    // run after this binding call has returned.
    return [open](F& f, Text url, LuaFunction callback) {
      (f.*open)(url, [callback] { callSocialFunction(callback, {}, "FacebookUtil share callback"); });
    };
  };
  // Adapts a script function to the callback that inviteDlg and appRequest share, converting the
  // result payload only when it arrives.
  auto inviteCallback = [](LuaFunction callback) -> F::InviteCallback {
    return [callback](const F::Payload& result) {
      // Checked before the payload is built, since payloadValue needs the Lua state of a real
      // function. The check inside callSocialFunction would come too late for that.
      if (!callback.isFunction()) return;
      callSocialFunction(callback, {payloadValue(callback.state(), result)},
                 "FacebookUtil invitation callback");
    };
  };
  Class<F>(lua, "FacebookUtil")
      .staticProperty("Instance", [] { return &F::Instance(); })
      .doc("The one FacebookUtil")
      .method("RegisterRcvListener",
              [](F& f, LuaFunction receiver) {
                // Passing nil removes the receiver: the host gets an empty function instead of a
                // wrapper around nothing.
                if (!receiver.isFunction()) return f.RegisterRcvListener(nullptr);
                // The wrapper holds its own copy of the script function and builds the payload
                // afresh for each event, in the Lua state the function belongs to.
                f.RegisterRcvListener([receiver](const std::string& event, const F::Payload& p) {
                  callSocialFunction(receiver, {event, payloadValue(receiver.state(), p)},
                             "FacebookUtil receiver");
                });
              })
      .doc("Sets the function called with (event name, payload) for every result")
      .method("InitSDK", &F::InitSDK)
      .doc("Starts the SDK; the receiver hears \"inited\"")
      .method("Login", &F::Login)
      .doc("Logs in (or only starts the SDK when it is not started); the receiver hears \"login\"")
      .method("IsLogined", &F::IsLogined)
      .doc("True while logged in")
      .method("Logout", &F::Logout)
      .doc("Logs out when logged in")
      .method("GetAceessToken", &F::GetAceessToken)
      .doc("The access token's text, empty without one")
      .method("GetUserId", &F::GetUserId)
      .doc("The logged-in user's id, empty without a token")
      .method("hasUserFriendPermission", &F::hasUserFriendPermission)
      .doc("True when the token grants user_friends")
      .method("GetProfile", &F::GetProfile)
      .doc("Graph GET /me?fields=FIELDS; the receiver hears \"getname\"")
      .method("GetInstalledFriend", &F::GetInstalledFriend)
      .doc("Lists the friends who play, page by page from the cursor; \"getInstalledFriends\"")
      .method("Share", share(&F::Share))
      .doc("Link share dialog; the callback runs unless the player cancelled")
      .method("Share_callback_contain_cancel", share(&F::Share_callback_contain_cancel))
      .doc("Link share dialog; the callback runs in every case")
      .method("inviteDlg",
              [inviteCallback](F& f, Text title, Text message, LuaFunction callback) {
                f.inviteDlg(title, message, inviteCallback(callback));
              })
      .doc("Invitation dialog for friends who do not play; the callback gets {ok, data}")
      .method("appRequest",
              [inviteCallback](F& f, Text to, Text title, Text message, LuaFunction callback) {
                f.appRequest(to, title, message, inviteCallback(callback));
              })
      .doc("App request to the comma-separated friend ids; the callback gets {ok, data}")
      .method("LogEvent",
              [](F& f, Text name, std::optional<luabind::LuaTable> parameters,
                 std::optional<double> valueToSum) {
                // Parameters are flattened to text here: {level = 3, ratio = 2.5} becomes level =
                // "3" and ratio = "2.5". Without a table the map stays empty. Should two keys have
                // the same text, the later one in the sorted list replaces the earlier.
                std::map<std::string, std::string> texts;
                if (parameters)
                  for (const auto& [k, v] : analyticsParameters(*parameters))
                    texts[k] = parameterText(v);
                f.LogEvent(name, texts, valueToSum);
              })
      .doc("Logs an app event with its parameters and value, once the SDK is started")
      .method("LogEvent",
              [](F& f, Text name, std::optional<luabind::LuaTable> parameters) {
                std::map<std::string, std::string> texts;
                if (parameters)
                  for (const auto& [k, v] : analyticsParameters(*parameters))
                    texts[k] = parameterText(v);
                // The overload without a value to sum passes nullopt, so the host can tell "no
                // value" from a value of 0.
                f.LogEvent(name, texts, std::nullopt);
              })
      .method("LogGAEvent",
              [](F& f, Text name, std::optional<luabind::LuaTable> parameters) {
                // Unlike LogEvent, this keeps the number types and also the difference between no
                // table, which stays nullopt, and an empty table, which becomes an empty list.
                std::optional<F::AnalyticsParameters> list;
                if (parameters) list = analyticsParameters(*parameters);
                f.LogGAEvent(name, list);
              })
      .doc("Analytics event with integer, floating-point or text parameters")
      .method("LogGAEvent", [](F& f, Text name) { f.LogGAEvent(name, std::nullopt); })
      .method("LogGAPurchaseEvent",
              [](F& f, Text product, Text currency, double price) {
                // The host takes a float, so the price is rounded to the nearest one: 4.99 is
                // passed on as about 4.98999977.
                f.LogGAPurchaseEvent(product, currency, static_cast<float>(price));
              })
      .doc("Analytics purchase event (item id, currency, value)")
      .method("AddProduct", &F::AddProduct)
      .doc("Adds a product id to fb_Products")
      .method("InitIAP", &F::InitIAP)
      .doc("Graph GET app/products; the receiver hears \"get_products\"")
      .method("Purchase", &F::Purchase)
      .doc("Web payment of the product; the receiver hears \"purchase\"")
      .method("CheckLeakOrders", &F::CheckLeakOrders)
      .doc("Graph GET /app/purchases; the receiver hears \"leakOrders\"")
      .method("Consume", &F::Consume)
      .doc("Graph POST /TOKEN/consume; the receiver hears \"consume\"")
      .method("RcvConversionData", &F::RcvConversionData)
      .doc("Stores attribution data and passes it to the receiver as \"conversion\"")
      .method("GetConversionData", [](F& f) { return f.GetConversionData(); })
      .doc("The last attribution data")
      .property("conversionData", [](F& f) { return f.conversionData; })
      .doc("The last attribution data")
      .property(
          "fb_Products",
          [](F& f) { return std::vector<std::string>(f.fb_Products.begin(), f.fb_Products.end()); })
      .doc("The product ids added, sorted")
      .property("installedFacebookFriends", [](F& f) { return f.installedFacebookFriends; })
      .doc("Friend id to name, from the last listing")
      // Device helpers.
      .method("SendEmail",
              [](F& f, Text subject, Text userId, Text address, Text content) {
                raiseOnFailure(f.SendEmail(subject, userId, address, content));
              })
      .doc("Support e-mail with the compressed log attached")
      .method("APILevel", &F::APILevel)
      .doc("The Android API level as text (\"12\" when the system does not say)")
      .method("APILevelD", &F::APILevelD)
      .doc("The Android API level as a number")
      .method("Check64Bit", [](F&) { return F::Check64Bit(); })
      .doc("True on a 64-bit process")
      .method("Processor", &F::Processor)
      .doc("The processor type")
      .method("GetAppVersion", &F::GetAppVersion)
      .doc("The application's version text")
      .method("GetUniqueID", &F::GetUniqueID)
      .doc("The device's unique identifier")
      .method("GetIOSUniqueID", &F::GetUniqueID)
      .doc("The device's unique identifier")
      .method("GetFinalUniqueID", &F::GetUniqueID)
      .doc("The device's unique identifier")
      .method("GoToDeviceSettings",
              [](F& f, Text action) { raiseOnFailure(f.GoToDeviceSettings(action)); })
      .doc("Opens the settings screen of an android.provider.Settings action name")
      .method("GoToNotificationSetting", [](F& f) { raiseOnFailure(f.GoToNotificationSetting()); })
      .doc("Opens this app's notification settings")
      .method("IsNotificationOn", &F::IsNotificationOn)
      .doc("True when notifications are on for the app (or the question failed)")
      .method("CopyTextToClipboard",
              [](F& f, Text text) { raiseOnFailure(f.CopyTextToClipboard(text)); })
      .doc("Puts the text on the clipboard")
      .method("CallVibrate", [](F& f) { raiseOnFailure(f.CallVibrate()); })
      .doc("Vibrates the phone")
      .method("GetDPI", [](F& f, int kind) { return valueOrRaise(f.GetDPI(kind)); })
      .doc("Screen density: 1 x, 2 y, 3 their mean, else the screen's dpi")
      .method("GetInch", [](F& f) { return valueOrRaise(f.GetInch()); })
      .doc("The screen's diagonal in inches (5 when the density is unknown)")
      .method("RegisterNotificationListener", &F::RegisterNotificationListener)
      .doc("No effect on Android")
      .method("ATTAuthorize", [](F&) {})
      .doc("No effect on Android")
      .method("RemoteNotificationTypes", [](F&) { return -1; })
      .doc("-1 on Android")
      .method("UserInterfaceStyle", [](F&) { return -1; })
      .doc("-1 on Android")
      .method("GetTopView", [](F&) { return std::string(); })
      .doc("Empty on Android");
}

void bindInviteFriend(luabind::Interpreter& lua) {
  using Text = const std::string&;
  // Builds the binding of a plug-in method that takes a single text. The name is kept as a bare
  // pointer, so it must outlive the binding; the string literals used below last as long as the
  // program.
  auto one = [](const char* method) {
    return [method](Text text) { raiseOnFailure(InviteFriend::Call(method, {text})); };
  };
  Class<InviteFriend>(lua, "InviteFriend")
      .constant("fullClassName", std::string(InviteFriend::fullClassName))
      .doc("The share plug-in's Android class")
      .staticMethod("openSMS", one("openSMS"))
      .doc("Opens the SMS app with the text")
      .staticMethod("openWhatsApp", one("openWhatsApp"))
      .doc("Opens WhatsApp with the text")
      .staticMethod("openFacebookMsg", one("openFacebookMsg"))
      .doc("Opens Messenger with the text")
      .staticMethod("openEMail",
                    [](Text text, Text subject) {
                      // The plug-in's method is spelled openEmail while scripts call openEMail.
                      // Toast below differs in the same way and calls ToastText, so a change to a
                      // script name must leave the plug-in name as it is.
                      raiseOnFailure(InviteFriend::Call("openEmail", {text, subject}));
                    })
      .doc("Opens an e-mail with the text and subject")
      .staticMethod("openInstagram", one("openInstagram"))
      .doc("Opens Instagram with the text")
      .staticMethod("openTumblr", one("openTumblr"))
      .doc("Opens Tumblr with the text")
      .staticMethod("openTwitter", one("openTwitter"))
      .doc("Opens Twitter with the text")
      .staticMethod(
          "openPinterest",
          [](Text description, Text image, Text link) {
            // The plug-in receives the texts by position, so their order here must match the order
            // its method expects.
            raiseOnFailure(InviteFriend::Call("openPinterest", {description, image, link}));
          })
      .doc("Opens Pinterest with the description, image address and link")
      .staticMethod(
          "commonShareWithImage",
          [](Text description, Text imagePath) {
            raiseOnFailure(InviteFriend::Call("commonShareWithImage", {description, imagePath}));
          })
      .doc("The system share sheet with the description and image file")
      .staticMethod("Toast", one("ToastText"))
      .doc("Shows the text as a toast");

  // Scripts find these under CommonUtils, though the functions themselves belong to ExternalApps.
  Class<CommonUtils>(lua, "CommonUtils")
      .staticMethod("OpenExternalApp", &ExternalApps::OpenExternalApp)
      .doc(
          "Opens the app (with the intent text through the deep-link plug-in) or the fallback link")
      .staticMethod("HasAppInstalled", &ExternalApps::HasAppInstalled)
      .doc("True when the package can be launched")
      .staticMethod("inAppRate", [] { raiseOnFailure(ExternalApps::inAppRate()); })
      .doc("Starts the store's in-app rating flow");
}

// Empty types that give each control class a C++ type of its own to be registered with. Their
// members are all static, so no object of either is needed.
struct FacebookStandInTag {};
struct AndroidStandInTag {};

// Asked anew on each call instead of being kept, so the controls can be bound before the services
// exist and hold no pointer to services that are gone.
sdk::Services* servicesOrNull() {
  return sdk::Services::currentOrNull();
}

void bindSocialStandIns(luabind::Interpreter& lua) {
  Class<FacebookStandInTag>(lua, "StandIn.Facebook")
      .staticMethod("SetNextOutcome",
                    [](const std::string& kind, const std::string& outcome) {
                      auto* s = servicesOrNull();
                      return s && s->facebook().setNextOutcome(kind, outcome);
                    })
      .doc("The next login, share, invite or payment dialog ends so")
      .staticMethod("AppEvents",
                    [] {
                      auto* s = servicesOrNull();
                      // Without services the script gets an empty list, not nil, and can loop over
                      // the result unchecked. The other controls likewise answer with the empty
                      // value of their type.
                      return s ? s->facebook().appEvents() : std::vector<std::string>{};
                    })
      .doc("The app events logged, as name or name=value")
      .staticMethod("JournalCount",
                    [](const std::string& service, const std::string& call) {
                      auto* s = servicesOrNull();
                      return s ? static_cast<int>(s->journal().count(service, call)) : 0;
                    })
      .doc("How often the services journal holds that service's call or event");
  Class<AndroidStandInTag>(lua, "StandIn.Android")
      .staticProperty("Clipboard",
                      [] {
                        auto* s = servicesOrNull();
                        return s ? s->android().clipboard() : std::string();
                      })
      .doc("The clipboard's text")
      .staticProperty("Vibrations",
                      [] {
                        auto* s = servicesOrNull();
                        return s ? s->android().vibrations() : 0;
                      })
      .doc("How often the phone vibrated")
      .staticMethod("Launched",
                    [] {
                      auto* s = servicesOrNull();
                      return s ? s->android().launched() : std::vector<std::string>{};
                    })
      .doc("The intents started, links opened and plug-in calls made, oldest first");
}

}  // namespace

// Runs the three binders one after the other on the same interpreter. Each registers its own
// classes, so a new class belongs in the binder of its group.
void bindSocialClasses(luabind::Interpreter& lua) {
  bindFacebookUtil(lua);
  bindInviteFriend(lua);
  bindSocialStandIns(lua);
}

}  // namespace morvane
