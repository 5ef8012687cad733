#include "src/services/services_bindings.h"

#include <string>

#include "luabind/luabind.h"
#include "src/services/sign_in_with_apple.h"

namespace morvane {
namespace {

void bindSignInWithApple(luabind::Interpreter& lua) {
  using S = SignInWithApple;
  // Scripts call the operations on the instance or on the class; on Android both do nothing.
  luabind::Class<S>(lua, "SignInWithApple")
      .staticMethod("GetInstance", [] { return &S::GetInstance(); })
      .doc("The sign-in bridge")
      .sharedMethod(
          "ReqLogin",
          [](luabind::LuaFunction /*success*/, luabind::LuaFunction /*failure*/) {
            S::GetInstance().ReqLogin();
          },
          luabind::defaults(luabind::LuaFunction(), luabind::LuaFunction()))
      .doc("Asks for an Apple sign-in; on Android nothing happens and neither function is called")
      .sharedMethod("CheckAuth", [](const std::string& id) { S::GetInstance().CheckAuth(id); })
      .doc("Checks an Apple user id's sign-in state; does nothing on Android");
}

}  // namespace

void bindServiceClasses(luabind::Interpreter& lua) {
  bindSignInWithApple(lua);
}

}  // namespace morvane
