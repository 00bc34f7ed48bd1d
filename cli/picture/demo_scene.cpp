/*
 * Ray-casts a fixed list of objects into named float planes, then can repackage those planes as
 * two kinds of Blender render. make_demo_scene() does the casting, with threads taking rows from a
 * shared counter. stereo_render() and cryptomatte_render() cast nothing: they read the finished
 * planes by name through kBlenderPasses, so their input must hold the names that make_demo_scene()
 * gives. The ID numbers in kObjects tie the planes to the name tables further down.
 */
#include "picture/demo_scene.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "passes/cryptomatte.h"
#include "picture/demo_geometry.h"

namespace lumenrake::cli {

namespace {

using demo::Ray;
using demo::SurfaceHit;
using demo::Vec3;

constexpr int kGrid = 4;  // samples per pixel: kGrid x kGrid
// stereo_render() writes the same number for its Backdrop depth, so the two must change together.
constexpr float kSkyDepth = 1e10f;

// An ID must not be 0, which is what sky pixels hold, and needs an entry in kObjectNames or
// kMaterialNames, or cryptomatte_render() leaves its pixels without an identity. Objects may share
// a material, as the two gold spheres do.
struct Object {
  enum Shape { kSphere, kBox, kGround } shape;
  Vec3 a, b;  // sphere: centre, (radius, 0, 0); box: corners
  int object_id;
  int material_id;
  Vec3 albedo;
  double gloss;  // strength of the sun highlight
};

// IDs are spread over the byte so that the 8-bit renders tell them apart.
const std::array<Object, 5> kObjects{{
    {Object::kGround, {}, {}, 25, 30, {0.55, 0.52, 0.48}, 0.0},
    {Object::kSphere,
     {-1.6, 0.8, 0.0},
     {0.8, 0, 0},
     50,
     60,
     {0.8, 0.18, 0.12},
     0.6},
    {Object::kSphere,
     {0.9, 0.55, 1.2},
     {0.55, 0, 0},
     100,
     120,
     {0.9, 0.8, 0.35},
     3.0},
    {Object::kBox,
     {0.5, 0.0, -1.7},
     {2.2, 1.4, -0.4},
     150,
     180,
     {0.2, 0.4, 0.8},
     0.3},
    {Object::kSphere,
     {1.35, 1.75, -1.05},
     {0.35, 0, 0},
     200,
     120,
     {0.9, 0.8, 0.35},
     3.0},
}};

// Points from the scene towards the sun. Unit length lets a dot product with a normal serve
// directly as the cosine.
const Vec3 kSun = demo::normalize({-0.55, 0.75, 0.45});
constexpr double kSunPower = 3.2;

// A null object means that the ray saw only sky, and `surface` then holds nothing of use.
struct Hit {
  SurfaceHit surface;
  const Object* object = nullptr;
};

// The ground's size is set here, not in kObjects: 18 x 18 units with a pattern that repeats every
// unit. A new shape needs its own case, or it is treated as ground.
std::optional<SurfaceHit> hit_object(const Object& o, const Ray& ray) {
  switch (o.shape) {
    case Object::kSphere:
      return demo::hit_sphere(ray, o.a, o.b.x);
    case Object::kBox:
      return demo::hit_box(ray, o.a, o.b);
    default:
      return demo::hit_ground(ray, 9.0, 1.0);
  }
}

// Keeps the nearest hit; at equal distances the earlier object in kObjects wins. The null test is
// needed because a fresh Hit has distance 0, which no real hit could beat. The pointer goes to an
// element of kObjects, so comparing pointers tells whether two rays saw the same object.
Hit cast(const Ray& ray) {
  Hit best;
  for (const Object& o : kObjects) {
    if (auto h = hit_object(o, ray);
        h && (!best.object || h->t < best.surface.t)) {
      best = {*h, &o};
    }
  }
  return best;
}

// Directions below the horizon are clamped to the horizon's colour. Its largest component, 1.3, is
// the divisor that brings the background planes into 0..1 in render_pixel().
Vec3 sky(Vec3 d) {
  const double up = std::clamp(d.y, 0.0, 1.0);
  const Vec3 horizon{1.15, 1.2, 1.3}, zenith{0.25, 0.45, 0.9};
  return horizon * (1 - up) + zenith * up;
}

Vec3 shade(const Ray& ray, const Hit& hit) {
  if (!hit.object) return sky(ray.direction);
  const Object& o = *hit.object;
  const Vec3 p = ray.origin + ray.direction * hit.surface.t;
  const Vec3 n = hit.surface.normal;
  // The ground darkens where exactly one of u and v is below 0.5, which makes a checkerboard of
  // half-unit squares: u = 0.25, v = 0.75 is dark, u = v = 0.25 is not.
  Vec3 albedo = o.albedo;
  if (o.shape == Object::kGround &&
      ((hit.surface.u < 0.5) != (hit.surface.v < 0.5))) {
    albedo = albedo * 0.55;
  }
  // The shadow ray starts a little off the surface, as rounding could otherwise make the surface
  // shadow itself.
  const bool lit = !cast({p + n * 1e-4, kSun}).object;
  const double diffuse = lit ? std::max(0.0, demo::dot(n, kSun)) : 0.0;
  // Ranges from 0.07 for a surface facing down to 0.35 for one facing up, so shadows are not
  // black.
  const double ambient = 0.35 * (0.6 + 0.4 * n.y);
  Vec3 c = albedo * (kSunPower * diffuse + ambient);
  if (lit && o.gloss > 0) {
    // The highlight is white whatever the albedo. With gloss 3.0 it adds up to 3.0 * 3.2 = 9.6,
    // far above 1.0.
    const double s =
        std::max(0.0, demo::dot(demo::reflect(ray.direction, n), kSun));
    c = c + Vec3{1, 1, 1} * (o.gloss * kSunPower * std::pow(s, 60.0));
  }
  return c;
}

// A pinhole camera with a 45 degree vertical field of view; the horizontal one follows from the
// aspect ratio. `forward` must not be vertical, or its cross product with the y axis is zero and
// `right` cannot be normalized.
struct Camera {
  Vec3 eye{0.0, 1.7, 6.5};
  Vec3 forward, right, up;
  double half_height = std::tan(0.5 * 45.0 * demo::kPi / 180.0);
  double aspect;

  Camera(int width, int height) : aspect(double(width) / height) {
    forward = demo::normalize(Vec3{0.1, 0.75, 0.0} - eye);
    right = demo::normalize(demo::cross(forward, {0, 1, 0}));
    up = demo::cross(right, forward);
  }
  // (sx, sy) in [0, 1), top left first.
  Ray ray(double sx, double sy) const {
    // Maps the image to -1..1 each way before scaling. y is flipped because rows count downwards:
    // sy = 0 is the top edge, and (0.5, 0.5) looks straight along `forward`.
    const double px = (2 * sx - 1) * half_height * aspect;
    const double py = (1 - 2 * sy) * half_height;
    return {eye, demo::normalize(forward + right * px + up * py)};
  }
};

// Pointers into the PassImage's planes, looked up once so that the threads need no lookup by name
// per pixel. They own nothing, and the planes must outlive them.
struct Planes {
  std::vector<float>*z, *dpaa, *object_id, *material_id, *u, *v, *nx, *ny, *nz,
      *coverage, *r, *g, *b, *bg_r, *bg_g, *bg_b;
};

// Identity, Z, UV and normal come from one ray through the pixel's centre, while colour, coverage
// and dpaa average the grid of samples. IDs must not be averaged: 50 and 150 would give 100, which
// is another object.
void render_pixel(const Camera& cam, const Planes& out, int x, int y, int w,
                  int h) {
  const std::size_t i = static_cast<std::size_t>(y) * w + x;
  const Ray centre_ray = cam.ray((x + 0.5) / w, (y + 0.5) / h);
  const Hit centre = cast(centre_ray);
  int same = 0, hits = 0;
  double depth_sum = 0;
  Vec3 colour, background;
  for (int sy = 0; sy < kGrid; ++sy) {
    for (int sx = 0; sx < kGrid; ++sx) {
      const Ray ray =
          cam.ray((x + (sx + 0.5) / kGrid) / w, (y + (sy + 0.5) / kGrid) / h);
      const Hit hit = cast(ray);
      // Coverage is the share of samples that see what the centre sees, sky included: a sky pixel
      // with 4 of 16 samples on a sphere gets 0.75.
      same += hit.object == centre.object;
      colour = colour + shade(ray, hit);
      if (hit.object) {
        ++hits;
        // The cosine turns distance along the ray into depth along the viewing axis, so a plane
        // facing the camera has one depth throughout.
        depth_sum += hit.surface.t * demo::dot(ray.direction, cam.forward);
      } else {
        background = background + sky(ray.direction);
      }
    }
  }
  // A double, so that dividing the integer `same` by it keeps the fraction.
  constexpr double kSamples = kGrid * kGrid;
  (*out.coverage)[i] = float(same / kSamples);
  (*out.r)[i] = float(colour.x / kSamples);
  (*out.g)[i] = float(colour.y / kSamples);
  (*out.b)[i] = float(colour.z / kSamples);
  // The sky as far as it is seen, scaled down into 0..1.
  (*out.bg_r)[i] = float(background.x / kSamples / 1.3);
  (*out.bg_g)[i] = float(background.y / kSamples / 1.3);
  (*out.bg_b)[i] = float(background.z / kSamples / 1.3);
  (*out.dpaa)[i] = hits ? float(depth_sum / hits) : kSkyDepth;
  if (!centre.object) {
    (*out.z)[i] = kSkyDepth;
    // The remaining planes keep the zeros they were filled with. dpaa is already written, and can
    // hold an object's depth although the centre sees sky.
    return;
  }
  const SurfaceHit& s = centre.surface;
  (*out.z)[i] = float(s.t * demo::dot(centre_ray.direction, cam.forward));
  (*out.object_id)[i] = float(centre.object->object_id);
  (*out.material_id)[i] = float(centre.object->material_id);
  (*out.u)[i] = float(s.u);
  (*out.v)[i] = float(s.v);
  (*out.nx)[i] = float(s.normal.x);
  (*out.ny)[i] = float(s.normal.y);
  (*out.nz)[i] = float(s.normal.z);
}

}  // namespace

PassImage make_demo_scene(int width, int height, int threads) {
  PassImage image;
  image.width = width;
  image.height = height;
  image.channel_names = {
      "Z",   "dpaa",         "objectid",     "materialid",  "U", "V",
      "N.X", "N.Y",          "N.Z",          "A",           "R", "G",
      "B",   "background.R", "background.G", "background.B"};
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // The planes get their full size before pointers to them are taken; resizing one afterwards
  // would move its pixels while threads write them.
  for (const std::string& name : image.channel_names) {
    image.planes[name].assign(pixels, 0.0f);
  }
  auto p = [&](const char* name) { return &image.planes.at(name); };
  const Planes planes{p("Z"),
                      p("dpaa"),
                      p("objectid"),
                      p("materialid"),
                      p("U"),
                      p("V"),
                      p("N.X"),
                      p("N.Y"),
                      p("N.Z"),
                      p("A"),
                      p("R"),
                      p("G"),
                      p("B"),
                      p("background.R"),
                      p("background.G"),
                      p("background.B")};
  const Camera camera(width, height);
  std::atomic<int> next_row{0};
  auto work = [&] {
    // Each increment hands a row to exactly one thread, so no two write the same pixel and the
    // result does not depend on the thread count.
    for (int y = next_row++; y < height; y = next_row++) {
      for (int x = 0; x < width; ++x)
        render_pixel(camera, planes, x, y, width, height);
    }
  };
  // The calling thread works too, so 8 threads start 7 here, and 0 or less leaves it alone. The
  // pool is declared last so that its destructor joins the threads before the camera, counter and
  // pointers they use are gone.
  std::vector<std::jthread> pool;
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
  work();
  return image;
}

namespace {

// Blender's pass and channel for each of the scene's planes.
constexpr std::pair<const char*, const char*> kBlenderPasses[] = {
    {"Z", "Depth.Z"},
    {"dpaa", "DepthAA.Z"},
    {"objectid", "IndexOB.X"},
    {"materialid", "IndexMA.X"},
    {"U", "UV.U"},
    {"V", "UV.V"},
    {"N.X", "Normal.X"},
    {"N.Y", "Normal.Y"},
    {"N.Z", "Normal.Z"},
    {"A", "Combined.A"},
    {"R", "Combined.R"},
    {"G", "Combined.G"},
    {"B", "Combined.B"},
    {"background.R", "Env.R"},
    {"background.G", "Env.G"},
    {"background.B", "Env.B"}};

}  // namespace

PassImage stereo_render(const PassImage& scene) {
  PassImage out;
  out.width = scene.width;
  out.height = scene.height;
  const auto w = static_cast<std::size_t>(scene.width);
  // A width of 960 moves by 15 pixels; widths below 64 would round to 0 and make both views equal,
  // hence the minimum of 1.
  const std::size_t shift = std::max<std::size_t>(1, w / 64);
  auto add = [&](const std::string& layer, std::string_view pass,
                 const std::string& view, std::vector<float> plane) {
    // The view goes in front of the channel, after the last dot: "Depth.Z" of the left view
    // becomes "ViewLayer.Depth.left.Z".
    const std::size_t dot = pass.rfind('.');
    std::string name = layer + "." + std::string(pass.substr(0, dot)) + "." +
                       view + std::string(pass.substr(dot));
    out.channel_names.push_back(name);
    out.planes[name] = std::move(plane);
  };
  for (const std::string& view : kStereoViews) {
    const bool right = view != kStereoViews.front();
    auto seen = [&](const std::vector<float>& plane) {
      if (!right) return plane;
      // Each pixel takes the value `shift` columns to its right. Past the edge the last column
      // repeats: at width 960, columns from 945 on copy column 959.
      std::vector<float> moved(plane.size());
      for (std::size_t y = 0; y < static_cast<std::size_t>(scene.height); ++y) {
        for (std::size_t x = 0; x < w; ++x)
          moved[y * w + x] = plane[y * w + std::min(x + shift, w - 1)];
      }
      return moved;
    };
    for (const auto& [from, pass] : kBlenderPasses)
      add("ViewLayer", pass, view, seen(scene.plane(from)));
    const std::size_t pixels = w * static_cast<std::size_t>(scene.height);
    add("Backdrop", "Combined.R", view, seen(scene.plane("background.R")));
    add("Backdrop", "Combined.G", view, seen(scene.plane("background.G")));
    add("Backdrop", "Combined.B", view, seen(scene.plane("background.B")));
    add("Backdrop", "Combined.A", view, std::vector<float>(pixels, 1.0f));
    add("Backdrop", "Depth.Z", view, std::vector<float>(pixels, 1e10f));
  }
  return out;
}

namespace {

using IdNames = std::span<const std::pair<int, const char*>>;

// The scene's IDs by name.
constexpr std::pair<int, const char*> kObjectNames[] = {
    {25, "Ground"},
    {50, "RedSphere"},
    {100, "GoldSphere"},
    {150, "BlueBox"},
    {200, "SmallGoldSphere"}};
constexpr std::pair<int, const char*> kMaterialNames[] = {
    {30, "Tiles"}, {60, "RedPaint"}, {120, "Gold"}, {180, "BluePlastic"}};
// The name list and the planes must stay in step; adding a name twice would list it twice.
void add_plane(PassImage& planes, const std::string& name,
               std::vector<float> plane) {
  planes.channel_names.push_back(name);
  planes.planes[name] = std::move(plane);
}

// The header's description of a Cryptomatte layer: its name, hash,
// conversion and a manifest of `names`.
void describe_crypto_layer(CryptomatteRender& out, const std::string& name,
                           IdNames names) {
  std::string manifest = "{";
  for (const auto& [number, n] : names) {
    // Names go into the JSON unescaped, so they must hold no quotes or backslashes. The size test
    // puts a comma before each entry but the first, when only the brace is there.
    manifest += std::string(manifest.size() > 1 ? "," : "") + "\"" + n +
                "\":\"" + hash_text(cryptomatte_name_bits(n)) + "\"";
  }
  manifest += "}";
  // Keys as Cryptomatte makes them: the first 7 hex digits of the name's
  // hash.
  const std::string key = hash_text(murmur3_32(name)).substr(0, 7);
  const std::string at = "cryptomatte/" + key + "/";
  out.attributes.emplace_back(at + "name", name);
  out.attributes.emplace_back(at + "hash", "MurmurHash3_32");
  out.attributes.emplace_back(at + "conversion", "uint32_to_float32");
  out.attributes.emplace_back(at + "manifest", manifest);
}

// A Cryptomatte layer of rank 0 from the scene's plane of ID numbers: each
// pixel's ID is the hash of its name, at full coverage.
void add_crypto_layer(CryptomatteRender& out, const PassImage& scene,
                      const std::string& type, const char* ids_plane,
                      IdNames names) {
  const std::vector<float>& ids = scene.plane(ids_plane);
  // IDs and coverage start at 0, and a sky pixel, matching no name, stays that way.
  std::vector<float> id(ids.size()), coverage(ids.size()),
      none(ids.size(), 0.0f);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (const auto& [number, name] : names) {
      // Exact comparison works because the IDs are small whole numbers, which a float holds
      // exactly.
      if (float(number) != ids[i]) continue;
      // The hash's bits are reinterpreted, not converted: a numeric conversion would round them,
      // and the ID would no longer match the manifest.
      id[i] = std::bit_cast<float>(cryptomatte_name_bits(name));
      coverage[i] = 1.0f;
    }
  }
  // Readers find the channels by this prefix, so the header's name attribute must be the same
  // text. In each group of four, r and g hold one rank's ID and coverage, b and a the next rank's,
  // which is empty here.
  const std::string name = "ViewLayer." + type;
  add_plane(out.planes, name + "00.r", std::move(id));
  add_plane(out.planes, name + "00.g", std::move(coverage));
  add_plane(out.planes, name + "00.b", none);
  add_plane(out.planes, name + "00.a", std::move(none));
  describe_crypto_layer(out, name, names);
}

}  // namespace

CryptomatteRender cryptomatte_render(const PassImage& scene) {
  CryptomatteRender out;
  out.planes.width = scene.width;
  out.planes.height = scene.height;
  // The Cryptomatte layers stand in for the index passes.
  for (const auto& [from, pass] : kBlenderPasses) {
    // Drops two of the sixteen passes; with four planes from each Cryptomatte layer the result has
    // 22.
    if (std::string_view(pass).starts_with("Index")) continue;
    add_plane(out.planes, "ViewLayer." + std::string(pass), scene.plane(from));
  }
  add_crypto_layer(out, scene, "CryptoObject", "objectid", kObjectNames);
  add_crypto_layer(out, scene, "CryptoMaterial", "materialid", kMaterialNames);
  return out;
}

}  // namespace lumenrake::cli
