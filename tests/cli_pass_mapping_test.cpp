/*
 * Checks the code that decides which channels of an image file feed each channel type, with no
 * file opened: the tests pass in channel names and compare what comes back. Names are split into
 * layer, pass and channel; the mapping settles on one view and one layer, lets --map overrides
 * take precedence over matches by name, and reports the channels left over and notes on choices it
 * made itself. Refusals are checked by their exact text, so rewording a message means changing it
 * here too. Malformed override text throws UsageError while it is parsed; a request the file
 * cannot meet throws InputError later.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/errors.h"
#include "lumenrake_host.h"
#include "passes/channel_kinds.h"
#include "passes/pass_mapping.h"

namespace lumenrake::cli {
namespace {

using Sources = std::map<std::string, std::vector<std::string>>;

// Reduces a mapping to type name and source channels, so that a whole result can be compared in
// one step. Notes, leftover channels and the layer used are dropped here; tests that need those
// call map_passes themselves.
Sources mapped(const std::vector<std::string>& names,
               const MappingOptions& options = {}) {
  Sources out;
  for (const MappedPass& pass : map_passes(names, options, "f.exr").mapped) {
    // Keyed by type, so two passes of one type would leave only the later one. The order within
    // the sources is kept, and the comparisons depend on it.
    out[std::string(pass.kind->name)] = pass.sources;
  }
  return out;
}

// The channel facts the commands ask of a kind: the popup value that picks
// it (as the effect numbers its popup), whether it holds IDs, and the `-c`
// names in popup order.
TEST(ChannelKinds, PopupValuesIdsAndNames) {
  struct Fact {
    const char* name;
    int popup;
    bool is_id;
  };
  // Listed in popup order, since the loop below matches entry i with kind i and builds the
  // expected list of names in the same order.
  const Fact facts[] = {{"depth", LR_POPUP_DEPTH, false},
                        {"object-id", LR_POPUP_OBJECT_ID, true},
                        {"uv", LR_POPUP_TEXTURE_UV, false},
                        {"normals", LR_POPUP_NORMALS, false},
                        {"coverage", LR_POPUP_COVERAGE, false},
                        {"background", LR_POPUP_BACKGROUND, false},
                        {"unclamped", LR_POPUP_UNCLAMPED, false},
                        {"material-id", LR_POPUP_MATERIAL_ID, true}};
  // Stops the test on a difference in size, as the loop indexes the kinds by the length of this
  // table.
  ASSERT_EQ(popup_channel_kinds().size(), std::size(facts));
  std::string names;
  for (std::size_t i = 0; i < std::size(facts); ++i) {
    const ChannelKind& kind = popup_channel_kinds()[i];
    EXPECT_EQ(kind.name, facts[i].name);
    EXPECT_EQ(kind.popup, facts[i].popup) << kind.name;
    EXPECT_EQ(kind.is_id, facts[i].is_id) << kind.name;
    // Compares addresses, not values: both lookups must give the very entry of the popup table, so
    // a copy with equal fields would fail.
    EXPECT_EQ(find_popup_kind(facts[i].popup), &kind) << kind.name;
    EXPECT_EQ(&popup_kind(facts[i].popup), &kind) << kind.name;
    names += (i ? ", " : "") + std::string(facts[i].name);
  }
  EXPECT_EQ(popup_channel_names(), names);
  // The anti-aliased depth has no popup value of its own.
  EXPECT_FALSE(find_channel_kind("dpaa")->is_id);
  // Values on both sides of the popup's range. The two lookups differ here: find_popup_kind gives
  // null, while popup_kind falls back to the first entry, depth, so its caller has a kind for
  // whatever value comes in.
  for (const int outside : {0, -1, LR_POPUP_ITEM_COUNT + 1}) {
    EXPECT_EQ(find_popup_kind(outside), nullptr) << outside;
    EXPECT_EQ(&popup_kind(outside), &popup_channel_kinds().front()) << outside;
  }
}

// The last dot cuts off the channel and the dot before it the pass; whatever remains is the layer,
// dots included. So "shot.v2.Object Index.X" gives X, then "Object Index", then the layer
// "shot.v2", and "N.X" runs out of words before it reaches a layer.
TEST(PassName, SplitsRightToLeft) {
  struct Case {
    std::string name, layer, pass, channel;
  } cases[] = {
      {"Z", "", "", "Z"},
      {"N.X", "", "N", "X"},
      {"ViewLayer.Depth.Z", "ViewLayer", "Depth", "Z"},
      {"shot.v2.Object Index.X", "shot.v2", "Object Index", "X"},
  };
  for (const Case& c : cases) {
    const PassName p = split_pass_name(c.name);
    EXPECT_EQ(p.layer, c.layer) << c.name;
    EXPECT_EQ(p.pass, c.pass) << c.name;
    EXPECT_EQ(p.channel, c.channel) << c.name;
  }
}

// Sources are expected in component order, not in the order of the names given: B, G, R in the
// list still comes back as R, G, B. Matching ignores case, yet the result keeps the file's own
// spelling. A type that needs several channels is mapped only when they are all there, so N.X and
// N.Y without a Z give nothing.
TEST(PassMapping, MapsCommonRendererNames) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    Sources expected;
  } cases[] = {
      {"single-part, upper case",
       {"A", "B", "G", "N.X", "N.Y", "N.Z", "R", "U", "V", "Z", "objectid",
        "materialid"},
       {{"depth", {"Z"}},
        {"object-id", {"objectid"}},
        {"uv", {"U", "V"}},
        {"normals", {"N.X", "N.Y", "N.Z"}},
        {"coverage", {"A"}},
        {"unclamped", {"R", "G", "B"}},
        {"material-id", {"materialid"}}}},
      {"single-part, other spellings",
       {"depth", "N.r", "N.g", "N.b", "uv.x", "uv.y", "ID", "MaterialID"},
       {{"depth", {"depth"}},
        {"normals", {"N.r", "N.g", "N.b"}},
        {"uv", {"uv.x", "uv.y"}},
        {"object-id", {"ID"}},
        {"material-id", {"MaterialID"}}}},
      {"single-part, NX and UV.U",
       {"depth.Z", "NX", "NY", "NZ", "UV.U", "UV.V", "ObjectID", "background.R",
        "background.G", "background.B", "dpaa"},
       {{"depth", {"depth.Z"}},
        {"normals", {"NX", "NY", "NZ"}},
        {"uv", {"UV.U", "UV.V"}},
        {"object-id", {"ObjectID"}},
        {"background", {"background.R", "background.G", "background.B"}},
        {"dpaa", {"dpaa"}}}},
      {"multilayer",
       {"View.Combined.A", "View.Combined.B", "View.Combined.G",
        "View.Combined.R", "View.Depth.Z", "View.Env.B", "View.Env.G",
        "View.Env.R", "View.IndexMA.X", "View.IndexOB.X", "View.Normal.X",
        "View.Normal.Y", "View.Normal.Z", "View.UV.U", "View.UV.V"},
       {{"depth", {"View.Depth.Z"}},
        {"object-id", {"View.IndexOB.X"}},
        {"uv", {"View.UV.U", "View.UV.V"}},
        {"normals", {"View.Normal.X", "View.Normal.Y", "View.Normal.Z"}},
        {"coverage", {"View.Combined.A"}},
        {"background", {"View.Env.R", "View.Env.G", "View.Env.B"}},
        {"unclamped",
         {"View.Combined.R", "View.Combined.G", "View.Combined.B"}},
        {"material-id", {"View.IndexMA.X"}}}},
      {"multilayer, spelled-out index passes",
       {"L.Object Index.X", "L.Material Index.X", "L.depth.z"},
       {{"depth", {"L.depth.z"}},
        {"object-id", {"L.Object Index.X"}},
        {"material-id", {"L.Material Index.X"}}}},
      {"incomplete sets map nothing", {"N.X", "N.Y", "U", "Combined.R"}, {}},
  };
  for (const Case& c : cases) {
    // Compares the complete map, so a type mapped without being expected fails as surely as one
    // that is lacking.
    EXPECT_EQ(mapped(c.names), c.expected) << c.what;
  }
}

// Every pass found by name comes from one layer: the one that maps the
// most channel types, or the one --layer names, whose lacking passes are
// missing rather than taken from another layer.
TEST(PassMapping, OneLayerForEveryPassTheOneThatMapsMost) {
  // Fore can fill depth alone and Back both depth and normals, so Back wins 2 to 1 although Fore
  // comes first.
  const std::vector<std::string> names{"Fore.Depth.Z", "Back.Depth.Z",
                                       "Back.Normal.X", "Back.Normal.Y",
                                       "Back.Normal.Z"};
  const PassMapping most = map_passes(names, {}, "f.exr");
  EXPECT_EQ(mapped(names),
            (Sources{{"depth", {"Back.Depth.Z"}},
                     {"normals",
                      {"Back.Normal.X", "Back.Normal.Y", "Back.Normal.Z"}}}));
  EXPECT_EQ(most.layer, "Back");
  ASSERT_EQ(most.offers.size(), 2u);
  // Offers stay in the order of the file, not of their counts: Fore is first here even though Back
  // was chosen.
  EXPECT_EQ(most.offers[0].name, "Fore");
  EXPECT_EQ(most.offers[0].kinds.size(), 1u);
  EXPECT_EQ(most.offers[1].kinds.size(), 2u);
  EXPECT_EQ(most.notes,
            std::vector<std::string>{
                "layer Back, which maps the most channel types (Fore 1, Back "
                "2; --layer NAME picks another)"});
  // The depth of the layer that lost is reported as left over, not dropped silently.
  EXPECT_EQ(most.unmapped, std::vector<std::string>{"Fore.Depth.Z"});

  // As many each: the first in the file.
  const std::vector<std::string> tie{"A.Depth.Z", "B.Depth.Z", "Z"};
  // Each of the three offers only depth, the bare Z without a layer among them, so file order
  // decides.
  EXPECT_EQ(mapped(tie).at("depth"), std::vector<std::string>{"A.Depth.Z"});

  MappingOptions fore;
  // Lower case on purpose: the layer is found regardless of case, and the message below shows the
  // file's spelling, Fore.
  fore.layer = "fore";
  const PassMapping named = map_passes(names, fore, "f.exr");
  EXPECT_EQ(mapped(names, fore), (Sources{{"depth", {"Fore.Depth.Z"}}}));
  // A note explains a choice the tool made; a layer the user named needs none.
  EXPECT_TRUE(named.notes.empty());
  try {
    // A type without a pass is no error while mapping. It becomes one only when a caller requires
    // that type, which lets a file lack types nobody asked for.
    named.require(*find_channel_kind("normals"), "f.exr");
    FAIL() << "expected an error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "f.exr: no pass for normals in layer Fore (see `lumenrake "
                 "channels`, or --map normals=NAME)");
  }

  MappingOptions missing;
  missing.layer = "Side";
  // Unlike a lacking pass, an unknown layer is refused by map_passes itself, before any type is
  // required.
  try {
    map_passes(names, missing, "f.exr");
    FAIL() << "expected an error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "f.exr: no layer \"Side\" (--layer; the file's layers: Fore, "
                 "Back)");
  }
}

TEST(PassMapping, OverridesAndUnmappedChannels) {
  const std::vector<std::string> names{"Z",  "custom_depth", "ao",
                                       "nx", "ny",           "nz"};
  MappingOptions options;
  // Both sides of an override ignore case: Custom_Depth finds custom_depth and DPAA finds dpaa. Z
  // would match depth by name, but the override for depth takes its place and leaves Z to serve
  // dpaa.
  options.overrides = {parse_map_override("depth=Custom_Depth"),
                       parse_map_override("DPAA=Z")};
  const PassMapping m = map_passes(names, options, "f.exr");
  ASSERT_NE(m.find(*find_channel_kind("depth")), nullptr);
  EXPECT_EQ(m.find(*find_channel_kind("depth"))->sources,
            std::vector<std::string>{"custom_depth"});
  EXPECT_TRUE(m.find(*find_channel_kind("depth"))->overridden);
  EXPECT_EQ(m.find(*find_channel_kind("dpaa"))->sources,
            std::vector<std::string>{"Z"});
  EXPECT_EQ(m.find(*find_channel_kind("normals"))->sources,
            (std::vector<std::string>{"nx", "ny", "nz"}));
  // Z counts as used because an override names it, which leaves ao as the only channel without a
  // type.
  EXPECT_EQ(m.unmapped, std::vector<std::string>{"ao"});

  // Two names are the right number for uv, so parsing succeeds; the error comes from map_passes,
  // which alone knows that the file has no channel "missing".
  options.overrides = {parse_map_override("uv=ao,missing")};
  EXPECT_THROW(map_passes(names, options, "f.exr"), InputError);
}

// A single part names each channel's view as the word before the last;
// the default view's channels may name none. Parts carry theirs as an
// attribute.
TEST(PassMapping, TheChannelsOfOneView) {
  ChannelSet single;
  single.multi_view = {"left", "right"};
  single.names = {"L.Depth.Z",        "L.Depth.right.Z",  "L.Normal.X",
                  "L.Normal.Y",       "L.Normal.Z",       "L.Normal.right.X",
                  "L.Normal.right.Y", "L.Normal.right.Z", "L.Depth.left.Z"};
  ChannelSet bare;
  bare.multi_view = {"left", "right"};
  bare.names = {"Z", "right.Z"};
  // Here multi_view stays empty and part_views runs parallel to names, an empty entry standing for
  // a part without a view. The list of views must then come from the parts: left, right.
  ChannelSet parts;
  parts.names = {"L.left.Depth.Z", "L.right.Depth.Z", "R", "right.R"};
  parts.part_views = {"left", "right", "", "right"};
  struct Case {
    const char* what;
    const ChannelSet* set;
    std::optional<std::string> view;
    std::string used;
    Sources expected;
  } cases[] = {
      // The left view names its depth once with and once without its name:
      // the named one wins.
      {"default view",
       &single,
       std::nullopt,
       "left",
       {{"depth", {"L.Depth.left.Z"}},
        {"normals", {"L.Normal.X", "L.Normal.Y", "L.Normal.Z"}}}},
      {"--view right",
       &single,
       "RIGHT",
       "right",
       {{"depth", {"L.Depth.right.Z"}},
        {"normals",
         {"L.Normal.right.X", "L.Normal.right.Y", "L.Normal.right.Z"}}}},
      {"bare, default", &bare, std::nullopt, "left", {{"depth", {"Z"}}}},
      {"bare, right", &bare, "right", "right", {{"depth", {"right.Z"}}}},
      {"parts, default",
       &parts,
       std::nullopt,
       "left",
       {{"depth", {"L.left.Depth.Z"}}}},
      {"parts, right",
       &parts,
       "right",
       "right",
       {{"depth", {"L.right.Depth.Z"}}}},
  };
  for (const Case& c : cases) {
    MappingOptions options;
    options.view = c.view;
    const PassMapping m = map_passes(*c.set, options, "f.exr");
    Sources got;
    for (const MappedPass& pass : m.mapped)
      got[std::string(pass.kind->name)] = pass.sources;
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(m.view, c.used) << c.what;
    EXPECT_EQ(m.views, (std::vector<std::string>{"left", "right"})) << c.what;
    // One note when the view was picked by default and none when --view named it. A note about the
    // layer would raise the count and fail the check.
    EXPECT_EQ(m.notes.size(), c.view ? 0u : 1u) << c.what;
  }
  EXPECT_EQ(map_passes(single, {}, "f.exr").notes,
            std::vector<std::string>{"view left, the file's default (views: "
                                     "left, right; --view NAME picks "
                                     "another)"});
  MappingOptions centre;
  centre.view = "centre";
  try {
    map_passes(single, centre, "f.exr");
    FAIL() << "expected an error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "f.exr: no view \"centre\" (--view; the file's views: left, "
                 "right)");
  }
  try {
    // With no views in the file at all, a named view is still refused rather than ignored, and the
    // message says so instead of listing views.
    map_passes(std::vector<std::string>{"Z"}, centre, "f.exr");
    FAIL() << "expected an error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "f.exr: no view \"centre\" (--view; the file names no "
                 "views)");
  }
}

// Several --map of one type: the one of the view used applies, and of
// those the one of the layer used; one that fits no view or two that fit
// alike are refused, never passed over.
TEST(PassMapping, SeveralOverridesOfOneType) {
  // In the left view A maps depth only and B maps depth and uv, so B is the layer used there. In
  // the right view each maps depth alone.
  ChannelSet set;
  set.multi_view = {"left", "right"};
  set.names = {"A.Depth.left.Z",  "A.Depth.right.Z", "B.Depth.left.Z",
               "B.Depth.right.Z", "B.UV.left.U",     "B.UV.left.V"};
  // Parses the overrides, maps the set and returns the view used with the depth pass, copied out
  // of the local mapping. Exceptions pass through, which the refusals at the end rely on.
  auto sources = [&](std::vector<std::string> maps,
                     std::optional<std::string> view = std::nullopt) {
    MappingOptions options;
    options.view = view;
    for (const std::string& m : maps)
      options.overrides.push_back(parse_map_override(m));
    const PassMapping m = map_passes(set, options, "f.exr");
    return std::make_pair(m.view,
                          m.require(*find_channel_kind("depth"), "f.exr"));
  };
  const std::vector<std::string> per_view{"depth=A.Depth.left.Z",
                                          "depth=A.Depth.right.Z"};
  // No view is asked for, so the default, left, applies. The override for the right view is set
  // aside without an error because another one fits.
  EXPECT_EQ(sources(per_view).second.sources,
            std::vector<std::string>{"A.Depth.left.Z"});
  EXPECT_EQ(sources(per_view, "right").second.sources,
            std::vector<std::string>{"A.Depth.right.Z"});
  // One of the right view alone: that view is used.
  EXPECT_EQ(sources({"depth=B.Depth.right.Z"}).first, "right");
  // Per layer: B maps the most (depth and uv), so B's applies, and A's
  // alone crosses layers.
  EXPECT_EQ(
      sources({"depth=A.Depth.left.Z", "depth=B.Depth.left.Z"}).second.sources,
      std::vector<std::string>{"B.Depth.left.Z"});
  // A lone override is obeyed even though its layer, A, is not the one used, B. The result is
  // flagged instead of refused, unlike a mix of views.
  const MappedPass crossing = sources({"depth=A.Depth.left.Z"}).second;
  EXPECT_TRUE(crossing.crosses_layers);

  struct Refused {
    std::vector<std::string> maps;
    std::optional<std::string> view;
    const char* message;
  } refused[] = {
      {{"depth=A.Depth.right.Z"},
       "left",
       "f.exr: --map depth=A.Depth.right.Z: a channel of the view right, not "
       "of left (--view); passes of different views are never mixed"},
      {{"uv=B.UV.left.U,A.Depth.right.Z"},
       std::nullopt,
       "f.exr: --map uv=B.UV.left.U,A.Depth.right.Z: channels of the views "
       "left, right; passes of different views are never mixed"},
      {{"depth=A.Depth.left.Z", "depth=A.Depth.left.Z"},
       std::nullopt,
       "f.exr: --map depth=A.Depth.left.Z and --map depth=A.Depth.left.Z "
       "both map depth in the view left; give one for each view or layer"},
  };
  // The refusals in turn: an override outside the view asked for, one override that spans two
  // views, and two that fit the same view and layer, which are refused even when identical.
  for (const Refused& r : refused) {
    try {
      sources(r.maps, r.view);
      ADD_FAILURE() << r.message;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

// These fail on the text alone, so the messages name no file. An empty type is a fault of form,
// not an unknown type. Names are counted after splitting at commas, and the empty piece after a
// trailing comma counts: "depth=Z," has two names where depth takes one.
TEST(PassMapping, RejectsMalformedOverrides) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"depth", "--map depth: expected TYPE=NAME[,NAME...]"},
      {"=Z", "--map =Z: expected TYPE=NAME[,NAME...]"},
      {"fog=Z",
       "--map fog=Z: unknown channel type \"fog\" (one of depth, object-id, "
       "uv, normals, coverage, background, unclamped, material-id, dpaa)"},
      {"normals=N.X,N.Y",
       "--map normals=N.X,N.Y: normals takes 3 channel names"},
      {"depth=Z,", "--map depth=Z,: depth takes 1 channel name"},
  };
  for (const Case& c : cases) {
    try {
      parse_map_override(c.text);
      ADD_FAILURE() << c.text;
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace lumenrake::cli
