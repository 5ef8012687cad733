/*
 * Exposes the curve functions, the scratch card classes, the ray, the path mover and the key-frame
 * relay to Lua. Plain members are bound as fields, while values held in an inner object, such as
 * the ray's phases or the mover's path, go through small accessor functions. Callback arguments
 * are unwrapped to their Lua function before they reach the component: those bound as stored can
 * serve again, and the path's end function is a one-shot. Lists of scene objects or components are
 * handed out as copies without the entries that no longer exist.
 */
#include "src/effects/scratch_bindings.h"

#include <vector>

#include "engine/scene_object.h"
#include "engine/ui/pointer_event_data.h"
#include "luabind/callback.h"
#include "luabind/luabind.h"
#include "src/effects/paths.h"
#include "src/effects/ray_path_components.h"
#include "src/effects/scratch_components.h"

namespace morvane {

namespace {
using effects::Bezier;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;
using luabind::Class;
using OnStart = luabind::Callback<void()>;
using OnTrigger = luabind::Callback<void(SceneObject*)>;

void bindBezier(luabind::Interpreter& lua) {
  // The casts pick one overload each, as the bare name is ambiguous in C++. Scripts see a single
  // BezierCurve whose number of points decides the curve: two for linear, three for quadratic,
  // four for cubic.
  luabind::Class<Bezier>(lua, "Bezier")
      .staticMethod("BezierCurve", static_cast<Vec3 (*)(Vec3, Vec3, float)>(&Bezier::BezierCurve))
      .staticMethod("BezierCurve",
                    static_cast<Vec3 (*)(Vec3, Vec3, Vec3, float)>(&Bezier::BezierCurve))
      .staticMethod("BezierCurve",
                    static_cast<Vec3 (*)(Vec3, Vec3, Vec3, Vec3, float)>(&Bezier::BezierCurve))
      .doc("Point at t on the linear, quadratic or cubic curve (P0, P1[, P2[, P3]], t)");
}

void bindScratchReceiver(luabind::Interpreter& lua) {
  using R = ScratchReceiver;
  // Transp is bound twice, on the class and on its instances, and both forms reach the same static
  // colour. Setting it through one card therefore changes it for all cards. OnScratch accepts a
  // camera so that scripts may pass one, but drops it; only the screen point reaches the receiver.
  Class<R>(lua, "ScratchReceiver")
      .base<engine::Component>()
      .method("initScratch", &R::initScratch)
      .doc("Makes the private mask from the image's texture (false when there is none)")
      // The camera is for world-space canvases; screen-space ones (all this host draws) need none.
      .method(
          "OnScratch", [](R& r, Vec2 screen, luabind::Value) { r.OnScratch(screen); },
          luabind::defaults(luabind::Value()))
      .doc("Scratches a disc at a screen point (screen position, camera or nil)")
      .method("SetStartFunc", [](R& r, OnStart f) { r.SetStartFunc(f.function()); })
      .doc("Called with no arguments at the first scratch after this (stored)")
      .method("SetTrigger", [](R& r, OnTrigger f) { r.SetTrigger(f.function()); })
      .doc("Called once with the card's scene object when enough is uncovered (stored)")
      .method("ClearAll", &R::ClearAll)
      .doc("Uncovers the whole card (the counters stay)")
      .field("radius", &R::radius)
      .doc("Brush radius in texture pixels (9)")
      .staticProperty(
          "Transp", [] { return R::Transp(); }, [](engine::Color c) { R::Transp() = c; })
      .property(
          "Transp", [](R&) { return R::Transp(); }, [](R&, engine::Color c) { R::Transp() = c; })
      .doc("Colour of scratched pixels, shared by every card ((1, 1, 1, 0))")
      .field("circScale", &R::circScale)
      .doc("Diameter of the counted circle as a share of the texture width (0.8)")
      .field("fillThreshold", &R::fillThreshold)
      .doc("Uncovered share of the counted circle that calls the trigger (0.9)")
      .property("markedPixels", &R::markedPixels)
      .doc("Pixels uncovered inside the counted circle so far")
      .property("pixelCount", &R::pixelCount)
      .doc("The counted circle's nominal pixel count");
}

void bindScreenScratcher(luabind::Interpreter& lua) {
  using S = ScreenScratcher;
  // OnBeginDrag takes an optional event argument and ignores it, so scripts can start a stroke by
  // hand with no event at all. OnDrag does need its event, because the stroke runs up to that
  // event's position.
  Class<S>(lua, "ScreenScratcher")
      .base<engine::Component>()
      .method("SetStartFunc", [](S& s, OnStart f) { s.SetStartFunc(f.function()); })
      .doc("Called with no arguments at the first drag after this, which scratches nothing")
      .method(
          "OnBeginDrag", [](S& s, luabind::Value) { s.OnBeginDrag(); },
          luabind::defaults(luabind::Value()))
      .doc("Starts a new stroke (the event system calls it)")
      .method("OnDrag",
              [](S& s, engine::PointerEventData* e) {
                // A nil event from a script arrives as a null pointer and is ignored, since OnDrag
                // takes a reference.
                if (e) s.OnDrag(*e);
              })
      .doc("Feeds the stroke to the receivers up to the event's position")
      .property(
          "receivers",
          [](S& s) {
            // Receivers are tracked references, so one whose card was destroyed reads as null and
            // is left out. Adding to the returned list does not change the scratcher; the script
            // has to assign the list back.
            std::vector<ScratchReceiver*> out;
            for (const auto& r : s.receivers)
              if (r) out.push_back(r.get());
            return out;
          },
          [](S& s, std::vector<ScratchReceiver*> list) {
            // The whole list is replaced, so an empty list leaves the scratcher with no cards to
            // feed.
            s.receivers.assign(list.begin(), list.end());
          })
      .doc("The cards scratched (a copy; assign a list to replace them)")
      .field("lerpStep", &S::lerpStep)
      .doc("Largest gap between fed points, in screen units (1)")
      .field("isEnabled", &S::isEnabled)
      .doc("Drags scratch only while true");
}

void bindColorRay(luabind::Interpreter& lua) {
  using C = ColorRay;
  // The three speeds can be written, but rayState and rayTimer are read-only: a phase has to
  // change through the ray's own methods, which also update the material and the tip. ResetPos
  // works from the points it is given and does not read pos_start or pos_end. A script that calls
  // DOUpdate on a ray the updater already steps adds an extra step, so the ray advances further in
  // that frame.
  Class<C>(lua, "ColorRay")
      .base<engine::Component>()
      .method("ResetPos", &C::ResetPos)
      .doc("Places the ray from start to end (Vector3s) and grows it when anim is true")
      .method("EmmitRay", &C::EmmitRay)
      .doc("Starts growing the ray")
      .method("SetEventTag", &C::SetEventTag)
      .doc("The host event (key, tag) sent when the ray reaches its hold")
      .method("DOUpdate", &C::DOUpdate)
      .doc("One step of the frame time (the updater runs it every frame)")
      .property(
          "pos_start", [](C& c) { return c.pos_start.get(); },
          [](C& c, engine::UIElement* e) { c.pos_start = e; })
      .doc("Start element, for scripts' use")
      .property(
          "pos_end", [](C& c) { return c.pos_end.get(); },
          [](C& c, engine::UIElement* e) { c.pos_end = e; })
      .doc("End element, for scripts' use")
      .property(
          "delta_progress", [](C& c) { return c.phases.delta_progress; },
          [](C& c, float v) { c.phases.delta_progress = v; })
      .doc("Growing speed in phase fractions per second (0.05)")
      .property(
          "delta_stay", [](C& c) { return c.phases.delta_stay; },
          [](C& c, float v) { c.phases.delta_stay = v; })
      .doc("Holding speed in phase fractions per second (0.04)")
      .property(
          "delta_decress", [](C& c) { return c.phases.delta_decress; },
          [](C& c, float v) { c.phases.delta_decress = v; })
      .doc("Dissolving speed in phase fractions per second (0.04)")
      .property("rayState", [](C& c) { return static_cast<int>(c.phases.rayState()); })
      .doc("0 none, 1 growing, 2 holding, 3 dissolving")
      .property("rayTimer", [](C& c) { return c.phases.rayTimer(); })
      .doc("Progress of the current phase, 0 to 1");
}

void bindCatmullPath(luabind::Interpreter& lua) {
  using P = CatmullPathMover;
  // With the default scale and acceleration, one second gives u = 1 + 0.6 = 1.6 and two seconds
  // give u = 2 + 0.6 x 4 = 4.4, so the object speeds up along the path. cat_timer and cat_stay
  // have no setters; scripts change them by starting a move. AddWayPoint appends unless told to
  // clear, so a second path on the same mover needs clear set to true on its first point.
  Class<P>(lua, "CatmullPath")
      .base<engine::Component>()
      .method("AddWayPoint", &P::AddWayPoint, luabind::defaults(false))
      .doc("Appends a world point (Vector3), emptying the list first when clear is true")
      .method("StartMove", [](P& p, luabind::OneShot<void()> f) { p.StartMove(f.function()); })
      .doc("Starts moving; the function is called once at the end, then released")
      .property(
          "factor", [](P& p) { return p.path.factor; }, [](P& p, float v) { p.path.factor = v; })
      .doc("Tangent scale (0.6; 0.5 is Catmull-Rom)")
      .property(
          "sq_factor", [](P& p) { return p.path.sq_factor; },
          [](P& p, float v) { p.path.sq_factor = v; })
      .doc("Time acceleration: u = T + sq_factor T^2 (0.6)")
      .property(
          "cat_timescale", [](P& p) { return p.path.cat_timescale; },
          [](P& p, float v) { p.path.cat_timescale = v; })
      .doc("Time scale T = cat_timescale x seconds (1)")
      .property("cat_timer", [](P& p) { return p.path.cat_timer; })
      .doc("Seconds since the start")
      .property("cat_stay", [](P& p) { return p.path.cat_stay; })
      .doc("True while not moving")
      .property(
          "waytrans",
          [](P& p) {
            // As with the scratcher's receivers, destroyed objects are skipped and the script gets
            // a separate list. Positions in it can therefore differ from those in the list that
            // was assigned.
            std::vector<SceneObject*> out;
            for (const auto& o : p.waytrans)
              if (o) out.push_back(o.get());
            return out;
          },
          [](P& p, std::vector<SceneObject*> list) { p.waytrans.assign(list.begin(), list.end()); })
      .doc("Objects kept for scripts; the movement uses the way points");
}

void bindAnimKeyEventer(luabind::Interpreter& lua) {
  // The method takes the frame number alone, and the event carries nothing that tells which object
  // sent it.
  Class<AnimKeyEventer>(lua, "AnimKeyEventer")
      .base<engine::Component>()
      .method("OnKeyFrame", &AnimKeyEventer::OnKeyFrame)
      .doc("Sends the host event \"OnKeyFrame\" with the frame number");
}
}  // namespace

// Bezier is the only class here without a base, as it holds just static functions; the other five
// extend engine::Component.
void bindScratchClasses(luabind::Interpreter& lua) {
  bindBezier(lua);
  bindScratchReceiver(lua);
  bindScreenScratcher(lua);
  bindColorRay(lua);
  bindCatmullPath(lua);
  bindAnimKeyEventer(lua);
}

}  // namespace morvane
