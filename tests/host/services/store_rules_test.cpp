// The store's rules that need no script: price texts and prices, the result fields read from
// receipts, and the purchase-signature check against receipts the store stand-in signed with a
// key this test makes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "sdk/services/journal.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/simulated_store.h"
#include "src/services/purchase_result.h"
#include "src/services/store_price.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

// The cases run both steps in a row: StorePriceText joins the currency code to the localized text,
// then StorePrice reads the number back out of that joined text. Letters and spaces of the
// localized text drop out while symbols stay, so "Rp 15.000" becomes "IDR15.000" and "free" leaves
// only "USD".
TEST(StorePriceTest, PriceTextsAndPricesOfTheWorkedCases) {
  struct Case {
    const char* localized;
    const char* currency;
    const char* language;
    const char* text;  // the reported price text
    // -1 means that no number was found in the text, which keeps it apart from a price of zero.
    float price;
  };
  const Case cases[] = {
      {"$0.99", "USD", "English", "USD$0.99", 0.99f},
      {"USD 0.99", "USD", "English", "USD0.99", 0.99f},
      // The symbol after the digits moves to the front.
      {"1,99 €", "EUR", "English", "EUR€1,99", 1.99f},
      // A comma before three digits is a thousands separator.
      {"IDR 15,000", "IDR", "English", "IDR15,000", 15000.0f},
      // Only the first "digits, one character, digits" run counts: 1.234.
      {"€1.234,56", "EUR", "English", "EUR€1.234,56", 1.234f},
      {"Rp 15.000", "IDR", "English", "IDR15.000", 15.0f},
      // A German device reads "1.99" (the comma made a point) with '.' as its group separator.
      {"1,99 €", "EUR", "German", "EUR€1,99", 199.0f},
      {"1.234,56 €", "EUR", "German", "EUR€1.234,56", 1234.0f},
      {"free", "USD", "English", "USD", -1.0f},
      {"", "", "English", "", -1.0f},
  };
  for (const auto& c : cases) {
    // The language belongs in the trace because "1,99 €" appears twice, as 1.99 for English and
    // 199 for German.
    SCOPED_TRACE(std::string(c.localized) + " / " + c.language);
    const std::string text = StorePriceText(c.localized, c.currency);
    EXPECT_EQ(text, c.text);
    EXPECT_FLOAT_EQ(StorePrice(text, DeviceNumberFormat::forLanguage(c.language)), c.price);
  }
  // The worked cases of the price rule, on the reported texts.
  const std::map<std::string, float> worked{
      {"USD0.99", 0.99f}, {"EUR€1,99", 1.99f}, {"IDR15,000", 15000.0f}, {"EUR€1.234,56", 1.234f}};
  // These texts go straight to StorePrice, so a failure here points at the number reading and not
  // at how the text was put together.
  for (const auto& [text, price] : worked)
    EXPECT_FLOAT_EQ(StorePrice(text, DeviceNumberFormat::forLanguage("English")), price) << text;
}

// Amounts get two decimals and group separators, and the symbol goes before or after the number by
// language. An unknown language falls back to the dollar format, and there a minus sign follows
// the symbol: -2 gives "$-2.00".
TEST(StorePriceTest, MoneyInTheDeviceCulture) {
  EXPECT_EQ(FormatCurrency(1234.5, DeviceNumberFormat::forLanguage("English")), "$1,234.50");
  EXPECT_EQ(FormatCurrency(0.99, DeviceNumberFormat::forLanguage("english")), "$0.99");
  EXPECT_EQ(FormatCurrency(1234.5, DeviceNumberFormat::forLanguage("German")), "1.234,50 €");
  EXPECT_EQ(FormatCurrency(-2, DeviceNumberFormat::forLanguage("Klingon")), "$-2.00");
}

// ordered_json keeps keys in insertion order, where plain json would sort them. The Amazon case
// compares a whole receipt as text, so the order has to hold.
std::string dumped(const nlohmann::ordered_json& value) {
  return value.dump();
}

// A Google Play receipt around purchase data (JSON text).
std::string googleReceipt(const std::string& data, const std::string& signature = "c2ln") {
  // JSON text is nested twice: the data is a string inside Payload, and Payload is itself a string
  // inside the receipt. Reaching orderId therefore takes three parses, and a break at one level
  // leaves the outer levels readable.
  return dumped({{"Store", "GooglePlay"},
                 {"TransactionID", "tok-1"},
                 {"Payload", dumped({{"json", data}, {"signature", signature}})}});
}

// Joins the keys in field order, so comparing the result checks the order of the fields as well as
// which ones are there. No fields give an empty string.
std::string keysOf(const PurchaseResultFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) out += (out.empty() ? "" : ",") + key;
  return out;
}

// Turns a field into text so that one table of strings can check fields of different types. A
// missing key gives "(absent)", which fails the comparison with a readable message instead of
// throwing.
std::string text(const PurchaseResultFields& fields, const std::string& key) {
  for (const auto& [k, v] : fields)
    if (k == key) {
      if (auto* s = std::get_if<std::string>(&v)) return *s;
      // A bool reads in lower case, so the "True" expected for subscribed can only come from a
      // string field.
      if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
      // std::to_string prints six decimals, hence the expected "3600.000000".
      if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
      return "(metadata)";
    }
  return "(absent)";
}

TEST(PurchaseResultTest, FieldsReadFromEachReceiptShape) {
  testing::LogCapture log;
  // A fixed time, 2027-01-15T08:00:00Z, keeps the purchase date and the remaining time the same on
  // every run.
  const std::int64_t now = 1'800'000'000;
  // Bought one day before now and running out one hour after it, in milliseconds as the receipt
  // carries them. That gives the purchase date 2027-01-14T08:00:00Z and 3600 seconds remaining;
  // autoRenewing false is what makes cancelled "True".
  const std::string subscriptionData =
      dumped({{"orderId", "GPA.7"},
              {"purchaseTime", (now - 86400) * 1000},
              {"purchaseState", 0},
              {"autoRenewing", false},
              {"expiryTimeMillis", (now + 3600) * 1000},
              {"developerPayload",
               dumped({{"is_free_trial", true}, {"has_introductory_price_trial", false}})}});
  struct Case {
    const char* name;
    std::string receipt;
    sdk::ProductType type;
    std::string keys;
    // Only the fields listed here are compared by value, while keys must match the complete field
    // list.
    std::map<std::string, std::string> values;
    bool callReceiver = true;
  };
  // Fields fall away with the part that cannot be read. Broken purchase data loses only order_id,
  // a payload without json also loses purchase_data and data_signature, and a receipt that is not
  // JSON keeps the four base fields with store and transaction_id empty. A subscription without
  // trial flags keeps isSubscription but none of the date and status fields. Amazon has no
  // signature, and its purchase_data is the whole receipt.
  const std::vector<Case> cases = {
      {"Google Play",
       googleReceipt(R"({"orderId":"GPA.1","purchaseState":0})"),
       sdk::ProductType::Consumable,
       "store,metadata,transaction_id,product_id,purchase_data,data_signature,order_id",
       {{"store", "GooglePlay"},
        {"transaction_id", "tok-1"},
        {"product_id", "coins"},
        {"order_id", "GPA.1"},
        {"data_signature", "c2ln"},
        {"purchase_data", R"({"orderId":"GPA.1","purchaseState":0})"}}},
      {"a payment still pending",
       googleReceipt(R"({"orderId":"GPA.2","purchaseState":4})"),
       sdk::ProductType::Consumable,
       "store,metadata,transaction_id,product_id,purchase_data,data_signature,order_id",
       {{"order_id", "GPA.2"}},
       false},
      {"malformed purchase data",
       googleReceipt("{not json"),
       sdk::ProductType::Consumable,
       "store,metadata,transaction_id,product_id,purchase_data,data_signature",
       {{"purchase_data", "{not json"}}},
      {"a payload without json",
       dumped({{"Store", "GooglePlay"}, {"TransactionID", "t"}, {"Payload", "{}"}}),
       sdk::ProductType::Consumable,
       "store,metadata,transaction_id,product_id",
       {{"store", "GooglePlay"}}},
      {"a receipt that is not JSON",
       "<receipt>",
       sdk::ProductType::Consumable,
       "store,metadata,transaction_id,product_id",
       {{"store", ""}, {"transaction_id", ""}, {"product_id", "coins"}}},
      {"Google Play subscription",
       googleReceipt(subscriptionData),
       sdk::ProductType::Subscription,
       "store,metadata,transaction_id,product_id,isSubscription,purchase_date,subscribed,expired,"
       "cancelled,free_trial,remaining_time,purchase_data,data_signature,order_id",
       {{"isSubscription", "true"},
        {"purchase_date", "2027-01-14T08:00:00Z"},
        {"subscribed", "True"},
        {"expired", "False"},
        {"cancelled", "True"},
        {"free_trial", "True"},
        {"remaining_time", "3600.000000"}}},
      {"a subscription bought before the trial flags existed",
       googleReceipt(R"({"orderId":"GPA.8","developerPayload":"{}"})"),
       sdk::ProductType::Subscription,
       "store,metadata,transaction_id,product_id,isSubscription,purchase_data,data_signature,"
       "order_id",
       {{"isSubscription", "true"}}},
      {"Amazon subscription",
       dumped({{"Store", "AmazonApps"}, {"TransactionID", "r-1"}, {"Payload", "{}"}}),
       sdk::ProductType::Subscription,
       "store,metadata,transaction_id,product_id,isSubscription,purchase_date,subscribed,expired,"
       "cancelled,free_trial,remaining_time,purchase_data",
       {{"subscribed", "True"},
        {"cancelled", "Unsupported"},
        {"purchase_data", R"({"Store":"AmazonApps","TransactionID":"r-1","Payload":"{}"})"}}},
      {"another store",
       dumped({{"Store", "MacAppStore"}, {"TransactionID", "m-1"}, {"Payload", "x"}}),
       sdk::ProductType::Consumable,
       "store,metadata,transaction_id,product_id",
       {{"store", "MacAppStore"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::StoreProduct product;
    // The receipts do not name the product, so product_id has to come from this definition, even
    // when the receipt is unreadable.
    product.definition.id = "coins";
    product.definition.type = c.type;
    product.metadata.localizedTitle = "Coins";
    product.receipt = c.receipt;
    // The time is passed in, so the subscription fields do not depend on the machine's clock.
    auto result = PurchaseSucceededResult(product, &product, now);
    EXPECT_EQ(keysOf(result.fields), c.keys);
    for (const auto& [key, value] : c.values) EXPECT_EQ(text(result.fields, key), value) << key;
    // A pending payment still yields its full field list; only this flag tells the caller to hold
    // the result back.
    EXPECT_EQ(result.callReceiver, c.callReceiver);
  }
  // A failed purchase has no receipt to read, so its result carries just these three fields.
  EXPECT_EQ(keysOf(PurchaseFailedResult("UserCancelled", "coins", "t")),
            "errorcode,product_id,transaction_id");
}

// A 2048-bit RSA key written as PEM, and its public half as Base64 DER.
struct TestKey {
  std::filesystem::path pem;
  // The form VerifyPurchaseSignature takes its key in.
  std::string publicBase64;
};

// The private key goes to the file for the store to sign with, and the public half is returned for
// checking. The key object is freed here, so the file and the text are what remain of it.
TestKey makeKey(const std::filesystem::path& file) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  FILE* out = std::fopen(file.c_str(), "wb");
  // With no cipher given the PEM is written unencrypted, so it can be loaded without a passphrase.
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  // A null pointer makes i2d_PUBKEY allocate the buffer itself, which is why it is released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key, &der);
  // Base64 turns each started group of 3 bytes into 4 characters: 294 bytes of DER give 98 groups
  // and 392 characters. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
  // terminator.
  std::string b64(4 * ((size + 2) / 3), '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, size));
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return {file, b64};
}

// Records what the store delivers.
struct RecordingListener : sdk::StoreListener {
  // Stays null until the store reports itself ready, which is what the test waits for. It points
  // at the store's controller and is not owned here.
  sdk::StoreController* controller = nullptr;
  std::vector<sdk::StoreProduct> purchases;
  void OnInitialized(sdk::StoreController& c) override { controller = &c; }
  // Failures are not recorded: they show as a controller still null or a purchase list still empty
  // once the stepping loops end.
  void OnInitializeFailed(sdk::InitializationFailureReason) override {}
  sdk::PurchaseProcessingResult ProcessPurchase(const sdk::StoreProduct& p) override {
    purchases.push_back(p);
    // Pending leaves the purchase unconfirmed; the test needs only the receipt and never finishes
    // it.
    return sdk::PurchaseProcessingResult::Pending;
  }
  void OnPurchaseFailed(const sdk::StoreProduct&, sdk::PurchaseFailureReason) override {}
};

TEST(PurchaseSignatureTest, ReceiptsOfTheStandInCarryRealSignatures) {
  testing::TempDir dir;
  const TestKey key = makeKey(dir / "store-key.pem");
  const TestKey other = makeKey(dir / "other-key.pem");
  engine::Runtime runtime;
  sdk::Journal journal;
  sdk::ServiceDeliveryQueue queue(runtime);
  sdk::StoreProfile profile;
  // Without a delay the store can report within the few steps the loop below allows.
  profile.connectDelay = 0;
  profile.signingKeyFile = key.pem.string();
  profile.products.push_back({.id = "coins"});
  sdk::SimulatedStore store(profile, journal, queue, {}, "com.example.game");
  RecordingListener listener;
  store.initialize(listener,
                   {{{"coins", sdk::ProductType::Consumable, {{"gp.coins", "GooglePlay"}}}}});
  // The store's callbacks arrive while the runtime steps, so the test drives it by hand. The limit
  // of three turns a missing callback into a failed assertion instead of an endless loop.
  for (int i = 0; i < 3 && !listener.controller; ++i) runtime.step();
  ASSERT_NE(listener.controller, nullptr);
  // The product is looked up by its own id, not by the store-specific "gp.coins".
  listener.controller->initiatePurchase(*listener.controller->withId("coins"), "p");
  for (int i = 0; i < 3 && listener.purchases.empty(); ++i) runtime.step();
  ASSERT_EQ(listener.purchases.size(), 1u);

  auto result = PurchaseSucceededResult(listener.purchases[0], nullptr, 0);
  // The signature covers these exact characters, so the text is checked as it was read; parsing
  // and dumping it again could change it.
  const std::string data = text(result.fields, "purchase_data");
  const std::string signature = text(result.fields, "data_signature");
  EXPECT_EQ(nlohmann::json::parse(data).at("packageName"), "com.example.game");
  EXPECT_EQ(store.publicKeyBase64(), key.publicBase64);
  EXPECT_TRUE(VerifyPurchaseSignature(data, signature, key.publicBase64));
  std::string tampered = data;
  // Makes "com.example.game" into "com.example.name". The length and the JSON stay valid, so only
  // the signature can give the change away.
  tampered[tampered.find("game")] = 'n';
  EXPECT_FALSE(VerifyPurchaseSignature(tampered, signature, key.publicBase64));
  EXPECT_FALSE(VerifyPurchaseSignature(data, signature, other.publicBase64));
  EXPECT_FALSE(VerifyPurchaseSignature(data, "not base64!", key.publicBase64));
  // Well-formed Base64 that holds no public key has to give false, just like a wrong key.
  EXPECT_FALSE(VerifyPurchaseSignature(data, signature, "AAAA"));
}

}  // namespace
}  // namespace morvane
