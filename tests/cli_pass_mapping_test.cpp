#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "diagnostics/errors.h"
#include "lumenrake_host.h"
#include "passes/channel_kinds.h"
#include "passes/pass_mapping.h"

namespace lumenrake::cli {
namespace {

using Sources = std::map<std::string, std::vector<std::string>>;

Sources mapped(const std::vector<std::string>& names,
               const MappingOptions& options = {}) {
  Sources out;
  for (const MappedPass& pass : map_passes(names, options, "f.exr").mapped) {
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
  const Fact facts[] = {{"depth", LR_POPUP_DEPTH, false},
                        {"object-id", LR_POPUP_OBJECT_ID, true},
                        {"uv", LR_POPUP_TEXTURE_UV, false},
                        {"normals", LR_POPUP_NORMALS, false},
                        {"coverage", LR_POPUP_COVERAGE, false},
                        {"background", LR_POPUP_BACKGROUND, false},
                        {"unclamped", LR_POPUP_UNCLAMPED, false},
                        {"material-id", LR_POPUP_MATERIAL_ID, true}};
  ASSERT_EQ(popup_channel_kinds().size(), std::size(facts));
  std::string names;
  for (std::size_t i = 0; i < std::size(facts); ++i) {
    const ChannelKind& kind = popup_channel_kinds()[i];
    EXPECT_EQ(kind.name, facts[i].name);
    EXPECT_EQ(kind.popup, facts[i].popup) << kind.name;
    EXPECT_EQ(kind.is_id, facts[i].is_id) << kind.name;
    EXPECT_EQ(find_popup_kind(facts[i].popup), &kind) << kind.name;
    names += (i ? ", " : "") + std::string(facts[i].name);
  }
  EXPECT_EQ(popup_channel_names(), names);
  // The anti-aliased depth has no popup value of its own.
  EXPECT_FALSE(find_channel_kind("dpaa")->is_id);
  for (const int outside : {0, -1, LR_POPUP_ITEM_COUNT + 1}) {
    EXPECT_EQ(find_popup_kind(outside), nullptr) << outside;
  }
}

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
    EXPECT_EQ(mapped(c.names), c.expected) << c.what;
  }
}

TEST(PassMapping, FirstLayerWinsUnlessOneIsNamed) {
  const std::vector<std::string> names{"Fore.Depth.Z", "Back.Depth.Z",
                                       "Back.Normal.X", "Back.Normal.Y",
                                       "Back.Normal.Z"};
  const Sources first = mapped(names);
  EXPECT_EQ(first.at("depth"), std::vector<std::string>{"Fore.Depth.Z"});
  EXPECT_EQ(first.at("normals")[0], "Back.Normal.X");

  MappingOptions back;
  back.layer = "back";
  EXPECT_EQ(mapped(names, back).at("depth"),
            std::vector<std::string>{"Back.Depth.Z"});

  MappingOptions missing;
  missing.layer = "Side";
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
  EXPECT_EQ(m.unmapped, std::vector<std::string>{"ao"});

  options.overrides = {parse_map_override("uv=ao,missing")};
  EXPECT_THROW(map_passes(names, options, "f.exr"), InputError);
}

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
