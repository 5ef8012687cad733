#pragma once

#include <string>

namespace morvane::sdk {

// Products as the store service describes them.
enum class ProductType { Consumable = 0, NonConsumable = 1, Subscription = 2 };

struct ProductDefinition {
  std::string id;               // the key the host gives the store
  std::string storeSpecificId;  // the store's own id
  ProductType type = ProductType::Consumable;
  bool enabled = true;
};

struct ProductMetadata {
  std::string localizedPriceString;
  std::string localizedTitle;
  std::string localizedDescription;
  std::string isoCurrencyCode;
  double localizedPrice = 0;
};

struct StoreProduct {
  ProductDefinition definition;
  ProductMetadata metadata;
  std::string receipt;  // empty: none
  std::string transactionID;
  bool availableToPurchase = false;
  bool hasReceipt() const { return !receipt.empty(); }
};

}  // namespace morvane::sdk
