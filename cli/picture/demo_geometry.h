/*
 * Finds where a ray first meets a sphere, a box or the ground, using plain vector arithmetic on
 * doubles. The hit functions return nothing for a miss; otherwise they give a distance that
 * callers can compare between shapes, since it is measured along a unit direction. Hits at or
 * below kEpsilon count as misses, which keeps a ray from meeting the surface it starts on.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

// Small ray-casting helpers for the built-in demo scene.
namespace lumenrake::cli::demo {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(Vec3 a, Vec3 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not be zero: its length is a divisor.
inline Vec3 normalize(Vec3 a) {
  return a * (1.0 / std::sqrt(dot(a, a)));
}
// `n` must have unit length, or the result is not a mirror image.
inline Vec3 reflect(Vec3 d, Vec3 n) {
  return d - n * (2.0 * dot(d, n));
}

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
};

// Where a ray meets a surface: distance, normal and texture coordinates.
struct SurfaceHit {
  double t = 0;
  Vec3 normal;
  double u = 0, v = 0;
};

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kEpsilon = 1e-6;

inline std::optional<SurfaceHit> hit_sphere(const Ray& ray, Vec3 centre,
                                            double radius) {
  const Vec3 oc = ray.origin - centre;
  const double b = dot(oc, ray.direction);
  const double c = dot(oc, oc) - radius * radius;
  // Solves t*t + 2*b*t + c = 0, which holds only for a unit direction. From (0, 0, 5) towards -z
  // at a unit sphere around the origin, b = -5, c = 24 and disc = 1, so t = 4.
  const double disc = b * b - c;
  if (disc < 0) return std::nullopt;
  const double root = std::sqrt(disc);
  double t = -b - root;
  // From inside the sphere the near root lies behind the ray, so the far one is taken; the normal
  // still points outwards.
  if (t <= kEpsilon) t = -b + root;
  if (t <= kEpsilon) return std::nullopt;
  const Vec3 n = (ray.origin + ray.direction * t - centre) * (1.0 / radius);
  return SurfaceHit{t, n, 0.5 + std::atan2(n.z, n.x) / (2 * kPi),
                    0.5 + std::asin(std::clamp(n.y, -1.0, 1.0)) / kPi};
}

// An axis-aligned box, by the slab method.
inline std::optional<SurfaceHit> hit_box(const Ray& ray, Vec3 lo, Vec3 hi) {
  double t_near = -1e300, t_far = 1e300;
  int axis = 0;
  double sign = 1;
  const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  for (int a = 0; a < 3; ++a) {
    // A ray parallel to this slab would divide by almost zero; it misses unless it starts between
    // the two planes.
    if (std::fabs(d[a]) < 1e-12) {
      if (o[a] < l[a] || o[a] > h[a]) return std::nullopt;
      continue;
    }
    double t0 = (l[a] - o[a]) / d[a], t1 = (h[a] - o[a]) / d[a];
    // Moving up the axis enters through the low face, whose normal is negative.
    const double s = t0 < t1 ? -1.0 : 1.0;
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > t_near) {
      t_near = t0;
      axis = a;
      sign = s;
    }
    t_far = std::min(t_far, t1);
  }
  // A ray that starts inside the box has a negative t_near and counts as a miss.
  if (t_near > t_far || t_near <= kEpsilon) return std::nullopt;
  Vec3 n;
  (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
  const Vec3 p = ray.origin + ray.direction * t_near;
  const double px[3] = {(p.x - lo.x) / (hi.x - lo.x),
                        (p.y - lo.y) / (hi.y - lo.y),
                        (p.z - lo.z) / (hi.z - lo.z)};
  const int ua = axis == 0 ? 2 : 0, va = axis == 1 ? 2 : 1;
  return SurfaceHit{t_near, n, px[ua], px[va]};
}

// The ground: the square |x|, |z| <= half of the plane y = 0, facing up.
inline std::optional<SurfaceHit> hit_ground(const Ray& ray, double half,
                                            double tile) {
  if (ray.direction.y >= -1e-12) return std::nullopt;
  const double t = -ray.origin.y / ray.direction.y;
  if (t <= kEpsilon) return std::nullopt;
  const Vec3 p = ray.origin + ray.direction * t;
  if (std::fabs(p.x) > half || std::fabs(p.z) > half) return std::nullopt;
  // floor keeps the fraction in 0..1 left of the origin too: -0.25 with tile 1 gives 0.75.
  const double u = p.x / tile - std::floor(p.x / tile);
  const double v = p.z / tile - std::floor(p.z / tile);
  return SurfaceHit{t, {0, 1, 0}, u, v};
}

}  // namespace lumenrake::cli::demo
