#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// InteAdManager and DTOfferWall, and the ad stand-in's control under "StandIn.Ads".
void bindAdsClasses(luabind::Interpreter& lua);

}  // namespace morvane
