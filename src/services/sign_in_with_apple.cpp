#include "src/services/sign_in_with_apple.h"

namespace morvane {

SignInWithApple& SignInWithApple::GetInstance() {
  static SignInWithApple instance;  // stateless: one for the scripts to hold
  return instance;
}

}  // namespace morvane
