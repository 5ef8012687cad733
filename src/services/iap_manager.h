#pragma once

#include "engine/tracked.h"
#include "src/services/google_alter_iap_listener.h"

namespace morvane {

// The purchase manager. So far: the product cache installed at launch. Process-wide, main thread.
class IAPManager {
 public:
  // Installs the product cache the manager consults when the store lacks a product (replacing
  // any earlier one; null removes it).
  static void AddAlterStore(GoogleAlterIAPListener* listener) { S_gaIAPlistener = listener; }
  // The installed cache, or null (also once its component is gone).
  static GoogleAlterIAPListener* AlterStore() { return S_gaIAPlistener.get(); }

  static inline engine::Ref<GoogleAlterIAPListener> S_gaIAPlistener;
};

}  // namespace morvane
