#pragma once

#include <string>

namespace morvane {

// The sign-in bridge of the iOS build. This host is the Android build, where the bridge has no
// platform side: its operations exist for the scripts and do nothing (no callback is called).
class SignInWithApple {
 public:
  static SignInWithApple& GetInstance();

  void ReqLogin() {}
  void CheckAuth(const std::string& /*id*/) {}
};

}  // namespace morvane
