#include "src/services/facebook_util.h"

namespace morvane {

FacebookUtil& FacebookUtil::Instance() {
  static FacebookUtil instance;
  return instance;
}

void FacebookUtil::RcvConversionData(const std::string& data) {
  conversionData = data;
  // Data that arrives before the scripts registered is only stored; they read it later.
  if (m_luaRcvListener) m_luaRcvListener("conversion", data);
}

}  // namespace morvane
