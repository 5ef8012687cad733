/*
 * Checks that a host name can be traced back to the setting that should have named it, first by
 * asking the settings directly and then through the error text of a web request. The settings are
 * one shared instance, so they are reset around the tests to keep changed hosts from leaking into
 * the next one.
 */
#include "src/frame/host_settings.h"

#include <gtest/gtest.h>

#include "engine/web/web_service.h"

namespace morvane {
namespace {

class HostSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { HostSettings::Instance().reset(); }
};

TEST_F(HostSettingsTest, AdviceNamesEverySettingThatNamesTheHost) {
  auto& settings = HostSettings::Instance();
  settings.reset();
  settings.set("configHost", "shared.invalid:8080");
  settings.set("contentHost", "shared.invalid");
  // Matching ignores letter case, a trailing dot and the port stored in configHost; two settings
  // with the same host are joined by "; ". The bare parent domain gets no advice.
  const std::pair<const char*, const char*> cases[] = {
      {"trace.morvane.invalid", "settings.traceHost is not configured"},
      {"Trace.Morvane.Invalid.", "settings.traceHost is not configured"},
      {"game.morvane.invalid", "settings.gameServerHost is not configured"},
      {"help.morvane.invalid", "settings.helpCenterUrl is not configured"},
      {"shared.invalid",
       "settings.configHost is not configured; settings.contentHost is not configured"},
      {"other.invalid", ""},
      {"morvane.invalid", ""},
  };
  for (const auto& [host, advice] : cases) EXPECT_EQ(settings.adviceForHost(host), advice) << host;
}

TEST_F(HostSettingsTest, TheWebRequestsNameTheSettingOfARefusedHost) {
  HostSettings::Instance().reset();
  HostSettings::AdviseWebRequests();
  auto request = engine::WebService::instance().start(engine::WebRequestOptions::get(
      "https://" + HostSettings::Instance().traceHost() + "/maven-logwriter/trace"));
  // Nothing waits between start and this call, so the refusal must already be complete when
  // results are delivered.
  engine::WebService::instance().deliverCompleted();
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), engine::WebError::UnconfiguredHost);
  EXPECT_NE(request->errorText().find("settings.traceHost is not configured"), std::string::npos)
      << request->errorText();
}

}  // namespace
}  // namespace morvane
