/*
 * Builds an image's mesh as coloured, textured quads and triangle fans in the element's local
 * rectangle. populateMesh picks one of three builders: a single quad, up to nine quads around the
 * sprite's border, or a partial fill. Straight fills shorten a quad and its texture coordinates
 * together, while radial fills clip the rectangle into wedges with clipHalfPlane and hand them to
 * addFan. Nothing is cached, so the builders read the sprite, rectangle and fill settings anew on
 * each call.
 */
#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/render/vertex_helper.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

namespace {
struct Point {
  Vec2 pos;
  Vec2 uv;
};

// p0 and p1 are opposite corners and uv0 and uv1 belong to them; both arrays must list the corners
// in the same order.
void addQuad(VertexHelper& vh, Vec2 p0, Vec2 p1, Vec2 uv0, Vec2 uv1, Color color) {
  UIVertex q[4];
  const Vec2 ps[4] = {{p0.x, p0.y}, {p0.x, p1.y}, {p1.x, p1.y}, {p1.x, p0.y}};
  const Vec2 us[4] = {{uv0.x, uv0.y}, {uv0.x, uv1.y}, {uv1.x, uv1.y}, {uv1.x, uv0.y}};
  for (int i = 0; i < 4; ++i) {
    q[i].position = {ps[i].x, ps[i].y, 0};
    q[i].color = color;
    q[i].uv0 = {us[i].x, us[i].y, 0, 0};
  }
  vh.addUIVertexQuad(q);
}

// A convex polygon as a triangle fan from its first point.
void addFan(VertexHelper& vh, const std::vector<Point>& poly, Color color) {
  if (poly.size() < 3) return;
  // Indices count from the vertices already in the helper, since a radial fill adds several fans
  // to one mesh.
  const int start = vh.currentVertCount();
  for (const Point& p : poly) vh.addVert({p.pos.x, p.pos.y, 0}, color, {p.uv.x, p.uv.y, 0, 0});
  for (std::size_t i = 1; i + 1 < poly.size(); ++i)
    vh.addTriangle(start, start + static_cast<int>(i), start + static_cast<int>(i) + 1);
}

// Keeps the part of a convex polygon on the left of the directed line through c along dir.
std::vector<Point> clipHalfPlane(const std::vector<Point>& poly, Vec2 c, Vec2 dir) {
  std::vector<Point> out;
  auto side = [&](Vec2 p) { return dir.x * (p.y - c.y) - dir.y * (p.x - c.x); };
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Point& a = poly[i];
    const Point& b = poly[(i + 1) % poly.size()];
    const float sa = side(a.pos), sb = side(b.pos);
    if (sa >= 0) out.push_back(a);
    if ((sa >= 0) != (sb >= 0)) {
      // The ends lie on different sides, so the divisor is not zero. With sa = 3 and sb = -1 the
      // cut is at t = 0.75, and the texture coordinate moves by the same share.
      const float t = sa / (sa - sb);
      out.push_back({a.pos + (b.pos - a.pos) * t, a.uv + (b.uv - a.uv) * t});
    }
  }
  return out;
}
}  // namespace

void Image::setFillAmount(float amount) {
  fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
}

const Texture* Image::mainTexture() const {
  return sprite ? sprite->texture().get() : nullptr;
}

float Image::preferredWidth() const {
  return sprite ? sprite->rect().width : 0;
}
float Image::preferredHeight() const {
  return sprite ? sprite->rect().height : 0;
}

void Image::setNativeSize() {
  if (!sprite) return;
  element().setSize({sprite->rect().width, sprite->rect().height});
}

bool Image::isRaycastLocationValid(Vec2 screen) const {
  Vec2 local;
  if (!element().worldPointToLocal(screen, local) || !element().rect().contains(local))
    return false;
  if (alphaHitTestMinimumThreshold <= 0 || !sprite || !sprite->texture()) return true;
  const Rect r = element().rect();
  const Rect s = sprite->rect();
  // The point's share of the rectangle picks the pixel: a quarter of the way across a sprite at x
  // 32 and 64 wide reads column 48.
  const float u = r.width > 0 ? (local.x - r.x) / r.width : 0;
  const float v = r.height > 0 ? (local.y - r.y) / r.height : 0;
  const Color c = sprite->texture()->getPixel(static_cast<int>(s.x + u * s.width),
                                              static_cast<int>(s.y + v * s.height));
  return c.a >= alphaHitTestMinimumThreshold;
}

// Sliced falls back to simple without a sprite or border, so sliced() may use the sprite without
// checking it.
void Image::populateMesh(VertexHelper& vh) const {
  if (type == Type::Sliced && sprite &&
      (sprite->border().x > 0 || sprite->border().y > 0 || sprite->border().z > 0 ||
       sprite->border().w > 0))
    sliced(vh);
  else if (type == Type::Filled)
    filled(vh);
  else
    simple(vh);
}

void Image::simple(VertexHelper& vh) const {
  Rect r = element().rect();
  if (preserveAspect && sprite && sprite->rect().height > 0 && r.height > 0) {
    const float spriteRatio = sprite->rect().width / sprite->rect().height;
    const float rectRatio = r.width / r.height;
    const Vec2 pivot = element().pivot();
    // A wider sprite keeps the full width and loses height, and the pivot shares out the slack. A
    // 200 by 100 sprite in a 100 by 100 rectangle gets h = 50 and, with pivot.y 0.5, moves up by
    // 25.
    if (spriteRatio > rectRatio) {
      const float h = r.width / spriteRatio;
      r.y += (r.height - h) * pivot.y;
      r.height = h;
    } else {
      const float w = r.height * spriteRatio;
      r.x += (r.width - w) * pivot.x;
      r.width = w;
    }
  }
  const Vec4 uv = sprite ? sprite->uvRect() : Vec4{0, 0, 1, 1};
  addQuad(vh, {r.x, r.y}, {r.xMax(), r.yMax()}, {uv.x, uv.y}, {uv.z, uv.w}, color());
}

void Image::sliced(VertexHelper& vh) const {
  const Rect r = element().rect();
  const Vec4 uv = sprite->uvRect();
  const Vec4 b = sprite->border();  // left, bottom, right, top (pixels)
  const Rect s = sprite->rect();
  // Borders are in pixels of the whole texture, so its size, not the sprite's, turns them into
  // texture coordinates.
  const float tw = sprite->texture() ? static_cast<float>(sprite->texture()->width()) : s.width;
  const float th = sprite->texture() ? static_cast<float>(sprite->texture()->height()) : s.height;
  // Borders shrink together when the rectangle is smaller than they are.
  float left = b.x, right = b.z, bottom = b.y, top = b.w;
  // Borders of 30 and 10 in a width of 20 give k = 0.5, so they become 15 and 5 and the middle
  // column vanishes.
  if (left + right > r.width && left + right > 0) {
    const float k = r.width / (left + right);
    left *= k;
    right *= k;
  }
  if (bottom + top > r.height && bottom + top > 0) {
    const float k = r.height / (bottom + top);
    bottom *= k;
    top *= k;
  }
  const float xs[4] = {r.x, r.x + left, r.xMax() - right, r.xMax()};
  const float ys[4] = {r.y, r.y + bottom, r.yMax() - top, r.yMax()};
  // These use the unshrunk borders, so a squeezed corner still shows its whole artwork.
  const float us[4] = {uv.x, uv.x + b.x / tw, uv.z - b.z / tw, uv.z};
  const float vs[4] = {uv.y, uv.y + b.y / th, uv.w - b.w / th, uv.w};
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) {
      if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;
      addQuad(vh, {xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]},
              color());
    }
}

void Image::filled(VertexHelper& vh) const {
  if (fillAmount_ <= 0) return;
  const Rect r = element().rect();
  const Vec4 uv = sprite ? sprite->uvRect() : Vec4{0, 0, 1, 1};
  Vec2 p0{r.x, r.y}, p1{r.xMax(), r.yMax()};
  Vec2 t0{uv.x, uv.y}, t1{uv.z, uv.w};
  if (fillMethod == FillMethod::Horizontal) {
    // Position and texture coordinate are cut by the same share, so the picture is uncovered
    // rather than squashed. At 0.25 over x 0 to 100, origin 1 draws 75 to 100.
    const float w = (p1.x - p0.x) * fillAmount_, tw = (t1.x - t0.x) * fillAmount_;
    if (fillOrigin == 1) {
      p0.x = p1.x - w;
      t0.x = t1.x - tw;
    } else {
      p1.x = p0.x + w;
      t1.x = t0.x + tw;
    }
    addQuad(vh, p0, p1, t0, t1, color());
    return;
  }
  if (fillMethod == FillMethod::Vertical) {
    const float h = (p1.y - p0.y) * fillAmount_, th = (t1.y - t0.y) * fillAmount_;
    if (fillOrigin == 1) {
      p0.y = p1.y - h;
      t0.y = t1.y - th;
    } else {
      p1.y = p0.y + h;
      t1.y = t0.y + th;
    }
    addQuad(vh, p0, p1, t0, t1, color());
    return;
  }
  // Radial fills: the sector of the rectangle swept from the origin direction about a centre
  // (a corner for 90 degrees, an edge's middle for 180, the centre for 360).
  const std::vector<Point> quad = {{{p0.x, p0.y}, {t0.x, t0.y}},
                                   {{p1.x, p0.y}, {t1.x, t0.y}},
                                   {{p1.x, p1.y}, {t1.x, t1.y}},
                                   {{p0.x, p1.y}, {t0.x, t1.y}}};
  const Vec2 mid{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
  Vec2 centre;
  float startAngle = 0, sweep = 0;  // radians, counter-clockwise from +x
  const float pi = std::numbers::pi_v<float>;
  switch (fillMethod) {
    case FillMethod::Radial90: {
      const Vec2 corners[4] = {{p0.x, p0.y}, {p0.x, p1.y}, {p1.x, p1.y}, {p1.x, p0.y}};
      // Wraps the origin into 0 to 3, negative values too: -1 becomes 3.
      const int o = ((fillOrigin % 4) + 4) % 4;
      centre = corners[o];
      // Each corner's quarter runs between the two edges meeting there.
      const float edgeA[4] = {pi / 2, 0, -pi / 2, pi};  // the edge the sweep starts from, cw
      startAngle = edgeA[o];
      sweep = pi / 2;
      break;
    }
    case FillMethod::Radial180: {
      const Vec2 edges[4] = {{mid.x, p0.y}, {p0.x, mid.y}, {mid.x, p1.y}, {p1.x, mid.y}};
      const int o = ((fillOrigin % 4) + 4) % 4;
      centre = edges[o];
      const float from[4] = {pi, pi / 2, 0, -pi / 2};
      startAngle = from[o];
      sweep = pi;
      break;
    }
    default: {
      centre = mid;
      const float from[4] = {-pi / 2, 0, pi / 2, pi};  // bottom, right, top, left
      startAngle = from[((fillOrigin % 4) + 4) % 4];
      sweep = 2 * pi;
      break;
    }
  }
  // The table holds the clockwise start. For the bottom left corner that is up, pi / 2, so the
  // other way starts at 0 and ends at pi / 2.
  if (fillMethod == FillMethod::Radial90 && !fillClockwise) {
    startAngle -= pi / 2;  // start from the other edge, sweeping the other way
  }
  if (fillMethod == FillMethod::Radial180 && !fillClockwise) startAngle -= pi;
  const float amount = sweep * fillAmount_;
  // Clockwise sweeps run towards smaller angles.
  const float dir = fillClockwise ? -1.0f : 1.0f;
  // Cut the rectangle into wedges of at most a quarter turn, each clipped by two half planes.
  float done = 0;
  // The tolerance keeps rounding in done from adding a sliver of a wedge at the end.
  while (done < amount - 1e-6f) {
    // Two half planes cannot enclose a wedge of more than half a turn. A 360 degree fill at 0.6
    // sweeps 3.77 radians, cut into 1.57, 1.57 and 0.63.
    const float step = std::min(pi / 2, amount - done);
    const float a0 = startAngle + dir * done;
    const float a1 = startAngle + dir * (done + step);
    // The clip needs the smaller angle first whichever way the sweep runs: it keeps what is left
    // of lo and, with the direction reversed, right of hi.
    const float lo = dir > 0 ? a0 : a1, hi = dir > 0 ? a1 : a0;
    auto part = clipHalfPlane(quad, centre, {std::cos(lo), std::sin(lo)});
    part = clipHalfPlane(part, centre, {-std::cos(hi), -std::sin(hi)});
    addFan(vh, part, color());
    done += step;
  }
}

// The size of the part shown: a uvRect 0.5 wide on a 256 pixel texture prefers 128.
float RawImage::preferredWidth() const {
  return texture ? static_cast<float>(texture->width()) * uvRect.width : 0;
}
float RawImage::preferredHeight() const {
  return texture ? static_cast<float>(texture->height()) * uvRect.height : 0;
}

void RawImage::populateMesh(VertexHelper& vh) const {
  const Rect r = element().rect();
  addQuad(vh, {r.x, r.y}, {r.xMax(), r.yMax()}, {uvRect.x, uvRect.y},
          {uvRect.xMax(), uvRect.yMax()}, color());
}

}  // namespace morvane::engine
