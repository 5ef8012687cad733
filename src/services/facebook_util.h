#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/result.h"

namespace morvane {

// What a Graph request hands back, as the social SDK's result object does: the raw text, its
// JSON object when it is one, or an error text (transport failure, time-out, HTTP error or an
// answer that is not a JSON object). `present` false: no result at all.
struct GraphResult {
  bool present = true;
  std::string error;
  std::string raw;
  std::optional<nlohmann::ordered_json> dictionary;
};

// The scripts' entry to Facebook (start, login, profile, friends, sharing, invitations, web
// payments, app events), analytics events, the attribution data relayed at launch, and the device
// and intent helpers. Results reach the one receiver as (event name, payload): a JSON object
// payload arrives as a Lua table (lists as sequences, kIndexedEntries from 0), a JSON string as
// text. Graph requests go over HTTP to the graphHost setting with the SDK's access token, which
// never reaches a log line. Process-wide, main thread.
class FacebookUtil {
 public:
  using Payload = nlohmann::ordered_json;
  // A payload object's list under this key goes into the Lua table at integer keys 0, 1, 2, ...
  // (the web-payment product list), beside the other keys.
  static constexpr const char* kIndexedEntries = "#indexed";
  using Receiver = std::function<void(const std::string& eventName, const Payload& payload)>;
  using ShareCallback = std::function<void()>;
  // An invitation's outcome: {"ok" = false} or {"ok" = true, "data" = "REQUEST#ID1,ID2"}.
  using InviteCallback = std::function<void(const Payload& result)>;
  // An analytics parameter: floating-point, 64-bit integer or text.
  using AnalyticsValue = std::variant<double, std::int64_t, std::string>;
  using AnalyticsParameters = std::vector<std::pair<std::string, AnalyticsValue>>;

  static FacebookUtil& Instance();

  void RegisterRcvListener(Receiver receiver) { m_luaRcvListener = std::move(receiver); }
  // Drops the receiver (it holds a script function) and what the scripts added, before the
  // scripts close; results still under way are then dropped.
  void Reset();
  bool HasRcvListener() const { return static_cast<bool>(m_luaRcvListener); }

  void InitSDK();
  void Login();
  bool IsLogined() const;
  void Logout();
  std::string GetAceessToken() const;
  std::string GetUserId() const;
  bool hasUserFriendPermission() const;
  void GetProfile(const std::string& fields);
  void GetInstalledFriend(const std::string& after);
  void Share(const std::string& url, ShareCallback callback);
  void Share_callback_contain_cancel(const std::string& url, ShareCallback callback);
  void inviteDlg(const std::string& title, const std::string& message, InviteCallback callback);
  void appRequest(const std::string& recipients, const std::string& title,
                  const std::string& message, InviteCallback callback);
  void LogEvent(const std::string& name, const std::map<std::string, std::string>& parameters,
                std::optional<double> valueToSum);
  void LogGAEvent(const std::string& name, const std::optional<AnalyticsParameters>& parameters);
  void LogGAPurchaseEvent(const std::string& product, const std::string& currency, float price);
  void AddProduct(const std::string& productId) { fb_Products.insert(productId); }
  void InitIAP();
  void Purchase(const std::string& productId);
  void CheckLeakOrders();
  void Consume(const std::string& productId, const std::string& purchaseToken);

  // Stores the attribution data; with a receiver set, also calls it with ("conversion", data).
  void RcvConversionData(const std::string& data);
  const std::string& GetConversionData() const { return conversionData; }

  // Analytics events are sent only once the analytics service is up (the game manager says so).
  void SetAnalyticsEnabled(bool on) { analyticsEnabled_ = on; }

  // Sends a Graph request (path with its query, from "/") and hands the result to done on the
  // main thread. The access token is added as the SDK does when the path carries none.
  void GraphRequest(const std::string& method, const std::string& path,
                    std::function<void(const GraphResult&)> done);

  // Device and intent helpers. Failures of the Android bridge come back as errors the binding
  // raises in the calling script, except where the helper handles them itself.
  engine::Status SendEmail(const std::string& subject, const std::string& userId,
                           const std::string& address, const std::string& content);
  std::string APILevel() const;
  int APILevelD() const;
  static bool Check64Bit() { return sizeof(void*) == 8; }
  std::string Processor() const;
  std::string GetAppVersion() const;
  std::string GetUniqueID() const;
  engine::Status GoToDeviceSettings(const std::string& action);
  engine::Status GoToNotificationSetting();
  bool IsNotificationOn();
  engine::Status CopyTextToClipboard(const std::string& text);
  engine::Status CallVibrate();
  engine::Result<float> GetDPI(int kind);
  engine::Result<float> GetInch();
  // Remote-notification registration exists for iOS only; nothing happens on Android.
  void RegisterNotificationListener() {}

  // The text with every access token it might carry masked, for log lines.
  std::string Masked(std::string text) const;

  std::string conversionData;
  std::set<std::string> fb_Products;
  std::map<std::string, std::string> installedFacebookFriends;

 private:
  FacebookUtil() = default;
  void Report(const std::string& event, const Payload& payload);
  void ShareWith(const std::string& url, ShareCallback callback, bool evenWhenCancelled);
  void OpenAppRequest(std::vector<std::string> to, const std::string& filter,
                      const std::string& title, const std::string& message,
                      InviteCallback callback);
  void RequestFriendsPage(const std::string& after);
  void OnFriendsPage(const GraphResult& result, const std::string& after);
  void FinishFriends(const std::string& status);
  void GraphToReceiver(const std::string& method, const std::string& path,
                       const std::string& event);
  void LogAnalytics(const std::string& name, const AnalyticsParameters& parameters);

  Receiver m_luaRcvListener;
  std::atomic<bool> analyticsEnabled_{false};  // set from the analytics check's thread
  int friendPages_ = 0;                        // pages of the current listing so far
};

// CommonUtils' device helpers: other apps and the store rating flow.
class ExternalApps {
 public:
  static void OpenExternalApp(const std::string& package, const std::string& intent,
                              const std::string& failLink);
  static bool HasAppInstalled(const std::string& package);
  static engine::Status inAppRate();
};

// The share plug-in's bridge: each call goes to the plug-in class's static method of that name.
class InviteFriend {
 public:
  static constexpr const char* fullClassName = "plugin.invite.InviteFriend";
  static engine::Status Call(const std::string& method, const std::vector<std::string>& args);
};

}  // namespace morvane
