// The web store's signed URLs, and the loopback stand-in checking them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/web/web_form.h"
#include "sdk/services/web_checkout_stand_in.h"
#include "src/frame/host_settings.h"
#include "src/services/iap_manager.h"
#include "src/util/event_processor.h"

namespace morvane {
namespace {

const std::string kKey = "K3yOfTheWebStore0123456789abcdefghijklmnopqrstuv";

class WebCheckoutTest : public ::testing::Test {
 protected:
  // IAPManager reads its shop data from the process-wide settings. webStoreTest is left unset,
  // which is why the expected checkout URL says is_test=false.
  void SetUp() override {
    auto& settings = HostSettings::Instance();
    settings.set("webStoreHost", "shop.example");
    settings.set("webStoreAppId", "77");
    settings.set("webStorePlatform", "3");
    settings.set("webStoreSigningKey", kKey);
    // Half a second after a whole second: the timestamp is cut to the whole second.
    IAPManager::SetUrlClock([] { return 1700000000.5; });
  }
  // The settings and IAPManager's static state outlive the fixture, so without this the fixed
  // clock and the stored ids would carry over into the next test.
  void TearDown() override {
    IAPManager::SetUrlClock(nullptr);
    IAPManager::Reset();
    HostSettings::Instance().reset();
  }
};

TEST_F(WebCheckoutTest, TheThreeUrlsAreSortedSignedAndStored) {
  std::vector<std::pair<std::string, std::string>> signed_;
  // Records what is to be signed and returns a fixed text, so whole URLs can be compared. It holds
  // a reference to a local, so it must not be called after this test ends.
  IAPManager::OnGetSignDelegate = [&](const std::string& key, const std::string& message) {
    signed_.emplace_back(key, message);
    return std::string("a+b/c=");  // a Base64 text needing escapes
  };
  // The pairs are sorted by key and sign comes last, outside the sorting. Only the signature is
  // escaped: "a+b/c=" becomes a%2Bb%2Fc%3D.
  EXPECT_EQ(IAPManager::Url_WithParams_Checkout_Get("42", "gold_1"),
            "https://shop.example/inapp/checkout?app_id=77&is_test=false&platform=3"
            "&product=gold_1&timestamp=1700000000&user_id=42&sign=a%2Bb%2Fc%3D");
  // Building the URL also stores the user, the product and the URL itself in static fields.
  EXPECT_EQ(IAPManager::g_userId, "42");
  EXPECT_EQ(IAPManager::productId, "gold_1");
  // 36 is the length of the address up to and including the question mark.
  EXPECT_EQ(IAPManager::Url_WithParams_Checkout.substr(0, 36),
            "https://shop.example/inapp/checkout?");
  ASSERT_EQ(signed_.size(), 1u);
  EXPECT_EQ(signed_[0].first, kKey);
  // The signed message is the query before "&sign=", without host or path.
  EXPECT_EQ(signed_[0].second,
            "app_id=77&is_test=false&platform=3&product=gold_1&timestamp=1700000000&user_id=42");

  EXPECT_EQ(IAPManager::Url_WithParams_GetPurchasesWS_Get("42"),
            "https://shop.example/inapp/get_purchases_with_sign?app_id=77&platform=3"
            "&timestamp=1700000000&user_id=42&sign=a%2Bb%2Fc%3D");
  // The stored URL equals a newly built one only because the clock stands still and the signer's
  // answer is fixed.
  EXPECT_EQ(IAPManager::Url_WithParams_GetPurchasesWS,
            IAPManager::Url_WithParams_GetPurchasesWS_Get("42"));
  // This URL carries no timestamp, unlike the other two.
  EXPECT_EQ(IAPManager::Url_WithParams_ConsumePurchase_Get("42", "KZ-9"),
            "https://shop.example/inapp/consume_purchase?app_id=77&order_id=KZ-9&platform=3"
            "&user_id=42&sign=a%2Bb%2Fc%3D");
  // Values go in unescaped, as they are.
  EXPECT_EQ(IAPManager::Url_WithParams_ConsumePurchase_Get("a b", "x&y").substr(44),
            "app_id=77&order_id=x&y&platform=3&user_id=a b&sign=a%2Bb%2Fc%3D");

  // Without a signing function the sign pair is empty and the URL still made.
  IAPManager::OnGetSignDelegate = nullptr;
  EXPECT_EQ(IAPManager::GetSign("anything"), "");
  EXPECT_TRUE(IAPManager::Url_WithParams_GetPurchasesWS_Get("7").ends_with("&user_id=7&sign="));
}

TEST_F(WebCheckoutTest, CheckoutGoesToTheInstalledHandlerOnly) {
  // The product comes first here, while the URL builder takes the user first. The product is
  // stored even though no handler is there to take the checkout.
  IAPManager::PurchaseKizor("gold_1", "42");
  EXPECT_FALSE(IAPManager::IsPurchasing);  // no handler: nothing further
  EXPECT_EQ(IAPManager::productId, "gold_1");
  std::string handed;
  IAPManager::PurchaseKizorFunc = [&](const std::string& url) { handed = url; };
  IAPManager::PurchaseKizor("gold_2", "43");
  EXPECT_TRUE(IAPManager::IsPurchasing);
  EXPECT_EQ(handed, IAPManager::Url_WithParams_Checkout);
  EXPECT_NE(handed.find("&product=gold_2&"), std::string::npos);
  IAPManager::KizorPurchaseFailed("UserCancelled", "gold_2", "");  // no manager: dropped
  // The failure ends the purchase state even though there is no manager to pass it on to.
  EXPECT_FALSE(IAPManager::IsPurchasing);
}

TEST_F(WebCheckoutTest, OrderCheckWithoutUserKeepsTheStoredOneUntilItRuns) {
  IAPManager::g_userId = "42";
  // The call only queues its work; the stored user changes when RunQueuedEvents runs the queue.
  IAPManager::KizorcheckOrders("43");
  EXPECT_EQ(IAPManager::g_userId, "42");  // on a later main-thread pass
  EventProcessor::RunQueuedEvents();
  EXPECT_EQ(IAPManager::g_userId, "43");
  // An empty optional means "keep the stored user", so 43 survives the run.
  IAPManager::KizorcheckOrders(std::nullopt);
  EventProcessor::RunQueuedEvents();
  EXPECT_EQ(IAPManager::g_userId, "43");
}

TEST_F(WebCheckoutTest, TheStandInAcceptsOnlyUrlsSignedWithTheKey) {
  IAPManager::OnGetSignDelegate = &IAPManager::HmacSign;
  sdk::WebCheckoutStandIn store(kKey);
  auto target = [](const std::string& url) { return url.substr(url.find("/inapp/")); };

  const std::string checkout = target(IAPManager::Url_WithParams_Checkout_Get("42", "gold_1"));
  auto paid = store.answer(checkout);
  EXPECT_EQ(paid.status, 200);
  EXPECT_NE(paid.body.find(R"("result":"paid","order_id":"KZ-1","product_id":"gold_1")"),
            std::string::npos)
      << paid.body;

  struct Refusal {
    std::string target;
    int status;
  };
  // The user is swapped after signing, so the old signature no longer fits the query.
  std::string otherUser = checkout;
  otherUser.replace(otherUser.find("user_id=42"), 10, "user_id=43");
  sdk::WebCheckoutStandIn otherKey("another-key");
  // The last two show the order of the checks. An unknown path gives 404 even with an empty
  // signature, so the path is looked at first; unsorted keys with a wrong signature give 403, so
  // the signature comes before the key order.
  const std::vector<Refusal> refusals{
      {otherUser, 403},
      {checkout.substr(0, checkout.find("&sign=")), 403},
      {"/inapp/checkout?user_id=42&app_id=77&sign=x", 403},
      {"/inapp/unknown?a=1&sign=", 404},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.target);
    auto answer = store.answer(r.target);
    EXPECT_EQ(answer.status, r.status);
    EXPECT_NE(answer.body.find(R"("result":"failed")"), std::string::npos);
  }
  EXPECT_EQ(otherKey.answer(checkout).status, 403);

  // A signed query in another key order is refused too.
  const std::string message = "user_id=42&app_id=77&platform=3&timestamp=1";
  // This signature is right for the message as written, so only the key order is left to refuse,
  // with 400 instead of 403. It is escaped because Base64 can contain characters with a meaning in
  // a query.
  const std::string unsorted = "/inapp/get_purchases_with_sign?" + message + "&sign=" +
                               engine::escapeUrlComponent(IAPManager::HmacSign(kKey, message));
  EXPECT_EQ(store.answer(unsorted).status, 400);

  // The paid checkout left order KZ-1 open for user 42; user 7 gets an empty list.
  auto list = store.answer(target(IAPManager::Url_WithParams_GetPurchasesWS_Get("42")));
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find(R"("order_id":"KZ-1")"), std::string::npos) << list.body;
  EXPECT_EQ(store.answer(target(IAPManager::Url_WithParams_GetPurchasesWS_Get("7"))).body,
            R"({"purchases":[]})");

  const std::string consume = target(IAPManager::Url_WithParams_ConsumePurchase_Get("42", "KZ-1"));
  EXPECT_EQ(store.answer(consume).body, R"({"consumed":"KZ-1"})");
  EXPECT_TRUE(store.openOrders().empty());
  // Consuming removed the order, so the same URL, still correctly signed, finds nothing the second
  // time.
  EXPECT_EQ(store.answer(consume).status, 404);

  // Makes the next checkout fail although its URL was accepted before; a declined payment opens no
  // order.
  store.setNextFailure("PaymentDeclined");
  auto declined = store.answer(checkout);
  EXPECT_NE(declined.body.find(R"("errorcode":"PaymentDeclined")"), std::string::npos);
  EXPECT_TRUE(store.openOrders().empty());
}

}  // namespace
}  // namespace morvane
