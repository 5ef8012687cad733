#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/component.h"
#include "sdk/services/store_product.h"

namespace morvane {

// The product cache beside the store: saves each product the store reported to a file in the
// data folder and can rebuild a product from that file, so a purchase can start before the store
// delivered its catalogue. File work is paced: at most one write every 22 frames and one read
// every 17 frames. Main thread.
class GoogleAlterIAPListener : public engine::Component {
 public:
  GoogleAlterIAPListener() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "GoogleAlterIAPListener"; }

  // A product the scripts declared: its cache file is read on a later frame (until the store
  // reports products).
  void AddUndefinedProduct(const std::string& gku, sdk::ProductType type);
  // An available product the store reported: its cache file is (re)written on a later frame.
  void AddDefinedProduct(const sdk::StoreProduct& product);

  // The product rebuilt from its cache file text, with the given receipt; none without a cached
  // text or when it cannot be read.
  std::optional<sdk::StoreProduct> BuildProductFromCache(const std::string& productId,
                                                         const std::string& receipt);

  // "coins.pack.1" -> "coins_pack_1" in the cache folder.
  std::filesystem::path CacheFile(const std::string& productKey) const;
  // The data folder (Util.DataPath) unless set here.
  std::filesystem::path cacheFolder;

  std::int32_t writer_counter = 0;
  std::int32_t read_counter = 0;
  bool use_remote = false;
  std::deque<std::string> undefinedProducts;
  std::deque<sdk::StoreProduct> definedProducts;
  std::map<std::string, std::string> dictLocalProducts;
  std::map<std::string, sdk::ProductType> dictProductsType;

  // The cache file's text for a product (keys in their fixed order).
  static std::string CacheText(const sdk::StoreProduct& product);

 protected:
  void onUpdate() override;

 private:
  void WriteOne();
  void ReadOne();
  std::filesystem::path Folder() const;
};

}  // namespace morvane
