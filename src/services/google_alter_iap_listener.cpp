/*
 * Keeps product descriptions on disk so that a product can be rebuilt while the store's catalogue
 * is not there. Two queues feed the work: products the store reported wait to be written, and
 * products the scripts declared wait to be read. The frame update takes one entry at a time from
 * each queue at its own pace. A text that was read stays in memory under its product key, and only
 * then can a product be rebuilt from it. The first product reported by the store ends the reading,
 * while writing goes on.
 */
#include "src/services/google_alter_iap_listener.h"

#include <nlohmann/json.hpp>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "src/frame/util.h"
#include "src/util/atomic_file.h"

namespace morvane {

namespace {
using ordered_json = nlohmann::ordered_json;
}

void GoogleAlterIAPListener::AddUndefinedProduct(const std::string& gku, sdk::ProductType type) {
  undefinedProducts.push_back(gku);
  // The product type is kept here because the cache file does not hold it; BuildProductFromCache
  // takes it from this map.
  dictProductsType[gku] = type;
}

void GoogleAlterIAPListener::AddDefinedProduct(const sdk::StoreProduct& product) {
  definedProducts.push_back(product);
  // Stops ReadOne from now on, even for keys still waiting in its queue, because the store's own
  // data is available.
  use_remote = true;
}

// The result is empty when neither folder is set, so WriteOne and ReadOne test for that before
// they touch a file.
std::filesystem::path GoogleAlterIAPListener::Folder() const {
  return cacheFolder.empty() ? std::filesystem::path(Util::DataPath) : cacheFolder;
}

std::filesystem::path GoogleAlterIAPListener::CacheFile(const std::string& productKey) const {
  std::string name = productKey;
  for (auto& c : name)
    if (c == '.') c = '_';
  return Folder() / name;
}

std::string GoogleAlterIAPListener::CacheText(const sdk::StoreProduct& product) {
  // The ordered type writes keys in the order they are assigned below, so moving these lines
  // changes the file text.
  ordered_json text;
  text["definition"]["id"] = product.definition.id;
  text["definition"]["storeSpecificId"] = product.definition.storeSpecificId;
  auto& m = text["metadata"];
  m["localizedPriceString"] = product.metadata.localizedPriceString;
  m["localizedTitle"] = product.metadata.localizedTitle;
  m["localizedDescription"] = product.metadata.localizedDescription;
  m["isoCurrencyCode"] = product.metadata.isoCurrencyCode;
  m["localizedPrice"] = product.metadata.localizedPrice;
  // Written on one line with non-ASCII characters kept as they are. Bytes that are not valid UTF-8
  // are replaced, since the default handler would throw on them.
  return text.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void GoogleAlterIAPListener::onUpdate() {
  // The counter is compared before it is raised: calls that see 0 to 20 do nothing, and the 22nd
  // sees 21, resets it and writes. It also runs while the queue is empty, so a new product may
  // wait less than a full round.
  if (writer_counter++ > 20) {
    writer_counter = 0;
    WriteOne();
  }
  if (read_counter++ > 15) {
    read_counter = 0;
    ReadOne();
  }
}

void GoogleAlterIAPListener::WriteOne() {
  if (definedProducts.empty()) return;
  // The product leaves the queue before the write is tried, so a failed write is logged and not
  // repeated until the store reports the product again.
  const sdk::StoreProduct product = std::move(definedProducts.front());
  definedProducts.pop_front();
  if (Folder().empty()) {
    engine::EngineLog::instance().error("product cache: no data folder for " +
                                        product.definition.id);
    return;
  }
  auto status = writeFileAtomically(CacheFile(product.definition.id), CacheText(product), false);
  if (!status) engine::EngineLog::instance().error("product cache: " + status.error());
}

void GoogleAlterIAPListener::ReadOne() {
  if (use_remote || undefinedProducts.empty()) return;
  const std::string key = undefinedProducts.front();
  undefinedProducts.pop_front();
  if (Folder().empty()) return;
  std::error_code ec;
  const auto file = CacheFile(key);
  // The overload with an error code does not throw; a file system error simply counts as no file.
  if (!std::filesystem::is_regular_file(file, ec)) return;  // never cached: dropped
  std::string text;
  auto status = readWholeFile(file, text);
  if (!status) {
    engine::EngineLog::instance().error("product cache: " + status.error());
    return;
  }
  // A damaged file (cut short, edited) is left out: the product is simply not rebuilt.
  auto parsed = engine::parseOrderedJson(text, file.string());
  if (!parsed || !parsed->is_object() || !parsed->contains("definition") ||
      !parsed->contains("metadata")) {
    engine::EngineLog::instance().warning("product cache: damaged file " + file.string() +
                                          " skipped" +
                                          (parsed ? std::string() : ": " + parsed.error()));
    return;
  }
  // The raw text is stored under the original key, not the file name, because
  // BuildProductFromCache looks it up by product id and parses it again.
  dictLocalProducts[key] = std::move(text);
}

std::optional<sdk::StoreProduct> GoogleAlterIAPListener::BuildProductFromCache(
    const std::string& productId, const std::string& receipt) {
  auto found = dictLocalProducts.find(productId);
  if (found == dictLocalProducts.end()) return std::nullopt;
  const std::string& raw = found->second;
  auto failed = [&]() -> std::optional<sdk::StoreProduct> {
    engine::EngineLog::instance().error("build product from local failed " + productId +
                                        " raw:" + raw);
    return std::nullopt;
  };
  // ReadOne checked only that the two sections exist. Their fields are checked below, where at()
  // and get() throw on a missing key or a wrong type and the outer catch turns that into failed().
  auto parsed = engine::parseOrderedJson(raw, "product cache " + productId);
  if (!parsed) return failed();
  try {
    const auto& text = parsed.value();
    const auto& definition = text.at("definition");
    const auto& metadata = text.at("metadata");
    sdk::StoreProduct product;
    product.definition.id = definition.at("id").get<std::string>();
    product.definition.storeSpecificId = definition.at("storeSpecificId").get<std::string>();
    auto type = dictProductsType.find(productId);
    product.definition.type =
        type == dictProductsType.end() ? sdk::ProductType::Consumable : type->second;
    product.definition.enabled = true;
    // The price must read as a decimal; otherwise there is no product to offer.
    const auto& price = metadata.at("localizedPrice");
    if (price.is_number()) {
      product.metadata.localizedPrice = price.get<double>();
    } else if (price.is_string()) {
      const std::string priceText = price.get<std::string>();
      // stod accepts text that merely starts with a number, so the count of characters used must
      // match the length: "1.99" uses 4 of 4 and passes, while "1.99 USD" uses 4 of 8 and gives no
      // product.
      std::size_t used = 0;
      try {
        product.metadata.localizedPrice = std::stod(priceText, &used);
      } catch (const std::exception&) {
        return std::nullopt;
      }
      if (used != priceText.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
    product.metadata.localizedPriceString = metadata.at("localizedPriceString").get<std::string>();
    product.metadata.localizedTitle = metadata.at("localizedTitle").get<std::string>();
    product.metadata.localizedDescription = metadata.at("localizedDescription").get<std::string>();
    product.metadata.isoCurrencyCode = metadata.at("isoCurrencyCode").get<std::string>();
    product.receipt = receipt;
    product.availableToPurchase = true;
    engine::EngineLog::instance().log("build product from local " + productId);
    return product;
  } catch (const std::exception&) {
    return failed();
  }
}

}  // namespace morvane
