#pragma once

#include <map>
#include <string>

#include "sdk/services/store_product.h"

namespace morvane {

// One product as the scripts declare it: its key across stores, its type and its id in each
// store (by the store's name, "GooglePlay", "AmazonApps").
class ProductDef {
 public:
  static ProductDef Create(std::string strGKU, sdk::ProductType ptype) {
    ProductDef def;
    def.m_GKU = std::move(strGKU);
    def.m_pType = ptype;
    return def;
  }
  // Sets (or replaces) one store's id; returns this definition so calls chain.
  ProductDef& Add(const std::string& strStore, std::string strProductID) {
    dictIDs[strStore] = std::move(strProductID);
    return *this;
  }
  const std::string& GKU() const { return m_GKU; }
  sdk::ProductType PType() const { return m_pType; }

  std::string m_GKU;
  sdk::ProductType m_pType = sdk::ProductType::Consumable;
  std::map<std::string, std::string> dictIDs;
};

}  // namespace morvane
