/*
 * Exercises a product cache on disk that can stand in for the store's own product data. Products
 * reported by the store are queued and written out one file each, while ids the store has not
 * described are queued and looked up in those files. Both queues are worked off by frame count,
 * every 22 frames for writing and every 17 for reading, so the tests step the runtime to exact
 * frames and look just before and after each turn. Text that has been read waits in
 * dictLocalProducts until BuildProductFromCache turns it back into a product, and some tests fill
 * that map directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime.h"
#include "engine/scene.h"
#include "src/frame/util.h"
#include "src/services/google_alter_iap_listener.h"
#include "src/services/iap_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Derives the texts from the id so that the cached file can be predicted: "gems" gives
// "store.gems", "Title gems" and "About gems". The product type is not set, as the cached text
// does not hold it.
sdk::StoreProduct product(const std::string& id, const std::string& price, double value) {
  sdk::StoreProduct p;
  p.definition.id = id;
  p.definition.storeSpecificId = "store." + id;
  p.metadata.localizedPriceString = price;
  p.metadata.localizedTitle = "Title " + id;
  p.metadata.localizedDescription = "About " + id;
  p.metadata.isoCurrencyCode = "EUR";
  p.metadata.localizedPrice = value;
  p.availableToPurchase = true;
  return p;
}

class ProductCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene owns the component and the fixture keeps only a plain pointer, which is valid
    // until the object is destroyed.
    cache = &runtime.scene().create("GameManager").addComponent<GoogleAlterIAPListener>();
    cache->cacheFolder = dir.path();
  }
  // The installed store is static, so it is cleared before the runtime and the cache component in
  // it are destroyed.
  void TearDown() override { IAPManager::AddAlterStore(nullptr); }
  // Runs frames until the given update count (the cache updates once per frame).
  void toFrame(int frame) {
    while (runtime.time().frameCount < frame) runtime.step();
  }

  testing::LogCapture log;
  // Declared before the runtime, so the folder outlives the component that reads and writes in it.
  testing::TempDir dir;
  engine::Runtime runtime;
  GoogleAlterIAPListener* cache = nullptr;
};

TEST_F(ProductCacheTest, WritesOneFilePerTwentyTwoFramesNamedByTheKey) {
  cache->AddDefinedProduct(product("coins.pack.1", "€1,99", 1.99));
  cache->AddDefinedProduct(product("gems", "€4,99", 4.99));
  EXPECT_TRUE(cache->use_remote);
  toFrame(21);
  // Dots in the id become underscores in the file name, while the id inside the file keeps them.
  EXPECT_FALSE(fs::exists(dir / "coins_pack_1"));
  toFrame(22);
  ASSERT_TRUE(fs::exists(dir / "coins_pack_1"));
  // The exact text is compared, so field order and spacing count. Type, receipt and availability
  // are not stored and have to come from elsewhere on rebuilding.
  EXPECT_EQ(testing::readFile(dir / "coins_pack_1"),
            R"({"definition":{"id":"coins.pack.1","storeSpecificId":"store.coins.pack.1"},)"
            R"("metadata":{"localizedPriceString":"€1,99","localizedTitle":"Title coins.pack.1",)"
            R"("localizedDescription":"About coins.pack.1","isoCurrencyCode":"EUR",)"
            R"("localizedPrice":1.99}})");
  // The second turn comes at frame 44, so at 43 "gems" is still waiting.
  toFrame(43);
  EXPECT_FALSE(fs::exists(dir / "gems"));
  toFrame(44);
  EXPECT_TRUE(fs::exists(dir / "gems"));
  EXPECT_TRUE(cache->definedProducts.empty());
}

TEST_F(ProductCacheTest, ReadsOneFilePerSeventeenFramesUntilTheStoreReportsProducts) {
  testing::writeFile(dir / "a_b", GoogleAlterIAPListener::CacheText(product("a.b", "1", 1)));
  testing::writeFile(dir / "c", GoogleAlterIAPListener::CacheText(product("c", "2", 2)));
  testing::writeFile(dir / "d", GoogleAlterIAPListener::CacheText(product("d", "3", 3)));
  cache->AddUndefinedProduct("a.b", sdk::ProductType::Subscription);
  cache->AddUndefinedProduct("missing", sdk::ProductType::Consumable);
  cache->AddUndefinedProduct("c", sdk::ProductType::NonConsumable);
  cache->AddUndefinedProduct("d", sdk::ProductType::Consumable);
  toFrame(16);
  EXPECT_TRUE(cache->dictLocalProducts.empty());
  toFrame(17);
  EXPECT_EQ(cache->dictLocalProducts.count("a.b"), 1u);
  toFrame(34);  // "missing" has no file: dropped
  EXPECT_EQ(cache->dictLocalProducts.size(), 1u);
  // The missing file used up a whole turn, at frame 34. Two of the four ids are gone from the
  // queue, and "c" has to wait for frame 51.
  EXPECT_EQ(cache->undefinedProducts.size(), 2u);
  toFrame(51);
  EXPECT_EQ(cache->dictLocalProducts.count("c"), 1u);
  // Once the store has reported a product, files are no longer read.
  cache->AddDefinedProduct(product("x", "1", 1));
  // The next reading turn would be at 4 x 17 = 68, so by frame 70 "d" would have been read. It
  // stays in the queue instead.
  toFrame(70);
  EXPECT_EQ(cache->dictLocalProducts.count("d"), 0u);
  EXPECT_EQ(cache->undefinedProducts.size(), 1u);
}

TEST_F(ProductCacheTest, RebuildsAProductFromItsCachedText) {
  cache->dictLocalProducts["sub"] =
      GoogleAlterIAPListener::CacheText(product("sub", "EUR€1,99", 1.99));
  // The type is kept in its own map. "plain" gets no entry there, so it comes back as Consumable
  // below.
  cache->dictProductsType["sub"] = sdk::ProductType::Subscription;
  cache->dictLocalProducts["plain"] = GoogleAlterIAPListener::CacheText(product("plain", "1", 1));

  auto rebuilt = cache->BuildProductFromCache("sub", "receipt-1");
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->definition.id, "sub");
  EXPECT_EQ(rebuilt->definition.storeSpecificId, "store.sub");
  EXPECT_EQ(rebuilt->definition.type, sdk::ProductType::Subscription);
  EXPECT_TRUE(rebuilt->definition.enabled);
  EXPECT_EQ(rebuilt->metadata.localizedPriceString, "EUR€1,99");
  EXPECT_EQ(rebuilt->metadata.isoCurrencyCode, "EUR");
  EXPECT_DOUBLE_EQ(rebuilt->metadata.localizedPrice, 1.99);
  EXPECT_EQ(rebuilt->receipt, "receipt-1");
  EXPECT_TRUE(rebuilt->availableToPurchase);
  EXPECT_TRUE(log.contains("build product from local sub"));

  auto plain = cache->BuildProductFromCache("plain", "");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->definition.type, sdk::ProductType::Consumable);
  EXPECT_FALSE(plain->hasReceipt());

  EXPECT_FALSE(cache->BuildProductFromCache("unknown", "").has_value());
}

TEST_F(ProductCacheTest, UnreadableCachedTextGivesNoProduct) {
  cache->dictLocalProducts["broken"] = "{\"definition\":";
  cache->dictLocalProducts["noprice"] =
      R"({"definition":{"id":"noprice","storeSpecificId":"s"},"metadata":{"localizedPriceString":"",)"
      R"("localizedTitle":"","localizedDescription":"","isoCurrencyCode":"","localizedPrice":"abc"}})";
  cache->dictLocalProducts["textprice"] =
      R"({"definition":{"id":"textprice","storeSpecificId":"s"},"metadata":{"localizedPriceString":"",)"
      R"("localizedTitle":"","localizedDescription":"","isoCurrencyCode":"","localizedPrice":"2.50"}})";
  EXPECT_FALSE(cache->BuildProductFromCache("broken", "").has_value());
  // Checked before the other two products are tried, so the list holds the error of "broken"
  // alone.
  EXPECT_EQ(
      log.messages(engine::LogLevel::Error),
      std::vector<std::string>{"build product from local failed broken raw:{\"definition\":"});
  EXPECT_FALSE(cache->BuildProductFromCache("noprice", "").has_value());
  // A price stored as text is accepted when it reads as a number: "2.50" gives 2.5, while "abc"
  // above gives no product.
  auto text = cache->BuildProductFromCache("textprice", "");
  ASSERT_TRUE(text.has_value());
  EXPECT_DOUBLE_EQ(text->metadata.localizedPrice, 2.5);
}

TEST_F(ProductCacheTest, DefaultFolderIsTheDataPath) {
  // DataPath is static and shared, so it is put back at the end. The check in between is an
  // EXPECT, so a failure still reaches that line.
  const std::string saved = Util::DataPath;
  Util::DataPath = dir.path().string() + "/data/";
  cache->cacheFolder.clear();
  EXPECT_EQ(cache->CacheFile("a.b.c"), fs::path(Util::DataPath) / "a_b_c");
  Util::DataPath = saved;
}

TEST_F(ProductCacheTest, TheStoreKeepsTheInstalledCacheWhileItLives) {
  IAPManager::AddAlterStore(cache);
  EXPECT_EQ(IAPManager::AlterStore(), cache);
  cache->sceneObject().destroy();
  // The check follows a full frame after destroy(), and by then the store must have let go of the
  // pointer.
  runtime.step();
  EXPECT_EQ(IAPManager::AlterStore(), nullptr);
}

}  // namespace
}  // namespace morvane
