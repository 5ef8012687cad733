/*
 * Checks how long Lua functions held by C++ objects stay alive, and what calls in either direction
 * do with values and errors. Scripts pass functions to a bound host object, and the tests then
 * fire them from C++. Lifetimes are measured by counting the live references in the Lua registry
 * before and after each step, so a leaked or early released callback shows up as a changed count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/tracked.h"
#include "luabind/luabind.h"

namespace morvane::luabind {
namespace {

// A host object that takes Lua callbacks the two ways the host does: one-shot with a request,
// and stored until replaced or until the holder goes.
class Downloader : public engine::Tracked {
 public:
  void fetch(std::string url, OneShot<void(std::string, int)> done) {
    pending_ = std::move(done), url_ = std::move(url);
  }
  void finish(int code) {
    // Calls through a copy, because the callback may start another fetch, and that would overwrite
    // pending_ while it is still running.
    auto done = pending_;
    if (done) done(url_, code);
  }
  void setListener(Callback<bool(int)> listener) { listener_ = std::move(listener); }
  // An absent listener answers false, the same as a listener that returns false.
  bool notify(int value) { return listener_ ? listener_(value) : false; }
  void setFilter(std::function<int(int)> filter) { filter_ = std::move(filter); }
  int filter(int v) { return filter_ ? filter_(v) : v; }
  std::function<int(int)> doubler() {
    return [](int v) { return v * 2; };
  }

  OneShot<void(std::string, int)> pending_;
  Callback<bool(int)> listener_;
  std::function<int(int)> filter_;
  std::string url_;
};

class References : public ::testing::Test {
 protected:
  void SetUp() override {
    Class<Downloader>(lua, "Downloader")
        .method("Fetch", &Downloader::fetch)
        .method("SetListener", &Downloader::setListener)
        .method("SetFilter", &Downloader::setFilter)
        .method("Doubler", &Downloader::doubler);
    lua.set("dl", &downloader);
  }
  // Live references in the registry (freed slots hold the free-list numbers).
  int registryRefs() {
    // Collects first, so references kept only by unreachable Lua objects are gone before the
    // count. The registry has entries of its own, so callers compare with an earlier count and not
    // with zero.
    lua.collectGarbage();
    lua_State* L = lua.state();
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
      if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) != LUA_TNUMBER) ++count;
      // Pops the value only; lua_next needs the key left on the stack to find the next entry.
      lua_pop(L, 1);
    }
    return count;
  }

  // Must stay ahead of downloader: members are destroyed in reverse order, so the callbacks it
  // holds are released while the interpreter still exists.
  Interpreter lua;
  Downloader downloader;
};

TEST_F(References, OneShotCallbacksRunOnceAndReleaseThemselves) {
  int before = registryRefs();
  lua.doString(
      "calls = 0; dl:Fetch('u', function(url, code) calls = calls + 1; got = url .. code end)");
  EXPECT_EQ(registryRefs(), before + 1);
  // Taken before the run, this copy shows that the release reaches every copy of a one-shot
  // callback.
  auto copy = downloader.pending_;
  downloader.finish(200);
  EXPECT_EQ(lua.doString("return got")[0].asString(), "u200");
  EXPECT_EQ(registryRefs(), before);
  EXPECT_TRUE(copy.released());
  try {
    copy("again", 1);
    FAIL() << "a released callback was called";
  } catch (const ReleasedReferenceError& error) {
    EXPECT_NE(std::string(error.what()).find("already released"), std::string::npos);
  }
  EXPECT_EQ(lua.doString("return calls")[0].asNumber(), 1);
}

TEST_F(References, StoredCallbacksLiveUntilReplacedOrTheirHolderGoes) {
  int before = registryRefs();
  lua.doString("dl:SetListener(function(v) return v > 2 end)");
  EXPECT_TRUE(downloader.notify(3));
  EXPECT_FALSE(downloader.notify(1));
  EXPECT_TRUE(downloader.notify(5));  // still held after calls
  lua.doString("dl:SetListener(function(v) return v == 1 end)");
  EXPECT_EQ(registryRefs(), before + 1);  // the replaced one was released
  EXPECT_TRUE(downloader.notify(1));
  lua.doString("dl:SetListener(nil)");
  EXPECT_EQ(registryRefs(), before);
  EXPECT_FALSE(downloader.notify(1));  // absent: not called
  {
    // The inner scope ends the holder's life, and its filter must then give up its reference
    // without being replaced or set to nil.
    Downloader holder;
    lua.set("holder", &holder);
    lua.doString("holder:SetFilter(function(v) return v + 100 end)");
    EXPECT_EQ(holder.filter(1), 101);
    EXPECT_EQ(registryRefs(), before + 1);
  }
  EXPECT_EQ(registryRefs(), before);
}

TEST_F(References, ErrorsInCallbacksReachTheHostWithTraceback) {
  lua.doString("dl:SetListener(function(v) error('listener failed ' .. v) end)", "Logic/Net");
  try {
    downloader.notify(7);
    FAIL() << "no error";
  } catch (const LuaError& error) {
    // The chunk name given to doString and the line number form the prefix, and the 7 is the value
    // passed by notify.
    EXPECT_EQ(error.message(), "Logic/Net:1: listener failed 7");
    EXPECT_NE(error.traceback().find("stack traceback:"), std::string::npos);
  }
  lua.doString("dl:SetListener(function(v) return 'yes' end)");
  EXPECT_THROW(downloader.notify(1), LuaError);  // a string where a boolean is expected
  // Unlike a one-shot callback, a stored one is not released by being called, even when the call
  // fails.
  EXPECT_FALSE(downloader.listener_.released());
}

TEST_F(References, HostFunctionsAndSelfTables) {
  EXPECT_EQ(lua.doString("local f = dl:Doubler() return f(21)")[0].asNumber(), 42);
  lua.doString("obj = {n = 5}; function obj.add(self, v) return self.n + v end");
  // The second argument is passed to the function as self, so method(1) gives 5 + 1 = 6. After n
  // is set to 10 the result is 11: the callback refers to the same table, not to a snapshot of it.
  Callback<int(int)> method(lua.function("obj.add"), lua.get("obj"));
  EXPECT_EQ(method(1), 6);
  LuaTable obj = lua.table("obj");
  obj.set("n", 10);
  EXPECT_EQ(method(1), 11);
  EXPECT_EQ(obj.get<int>("n"), 10);
  EXPECT_TRUE(lua.get("obj").sameAs(obj));
  // A callback that never held a function throws the same error type as one already released.
  Callback<void()> empty;
  EXPECT_FALSE(empty);
  EXPECT_THROW(empty(), ReleasedReferenceError);
}

}  // namespace
}  // namespace morvane::luabind
