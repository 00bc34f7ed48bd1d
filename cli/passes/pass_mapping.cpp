#include "passes/pass_mapping.h"

#include <algorithm>
#include <array>
#include <map>

#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "lumenrake_host.h"

namespace lumenrake::cli {

namespace {

// One way a renderer names a pass: the pass part of the name (empty for a
// bare channel name) and the channel part of each component.
struct Naming {
  std::string_view pass;
  std::array<std::string_view, 3> channels;
};

struct Rule {
  std::uint32_t channel_type;
  std::vector<Naming> namings;  // tried in this order within a layer
};

// Compared case-insensitively. Single-part names ("Z", "N.X", "uv.x") and
// multilayer names ("<layer>.Depth.Z", "<layer>.Normal.X") both split into
// pass and channel, so one table serves both.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> table{
      {LR_CHANNEL_DEPTH, {{"", {"Z"}}, {"", {"depth"}}, {"depth", {"Z"}}}},
      {LR_CHANNEL_OBJECT_ID,
       {{"", {"objectid"}},
        {"", {"id"}},
        {"IndexOB", {"X"}},
        {"Object Index", {"X"}}}},
      {LR_CHANNEL_TEXTURE_UV,
       {{"uv", {"x", "y"}}, {"uv", {"u", "v"}}, {"", {"U", "V"}}}},
      {LR_CHANNEL_NORMALS,
       {{"N", {"x", "y", "z"}},
        {"N", {"R", "G", "B"}},
        {"", {"NX", "NY", "NZ"}},
        {"Normal", {"X", "Y", "Z"}}}},
      {LR_CHANNEL_COVERAGE, {{"", {"A"}}, {"Combined", {"A"}}}},
      {LR_CHANNEL_BACKGROUND,
       {{"Env", {"R", "G", "B"}}, {"background", {"R", "G", "B"}}}},
      {LR_CHANNEL_UNCLAMPED,
       {{"", {"R", "G", "B"}}, {"Combined", {"R", "G", "B"}}}},
      {LR_CHANNEL_MATERIAL_ID,
       {{"", {"materialid"}}, {"IndexMA", {"X"}}, {"Material Index", {"X"}}}},
      {LR_CHANNEL_DEPTH_AA,
       {{"", {"dpaa"}}, {"dpaa", {"Z"}}, {"DepthAA", {"Z"}}}},
  };
  return table;
}

const Rule& rule_for(const ChannelKind& kind) {
  for (const Rule& rule : rules()) {
    if (rule.channel_type == kind.channel_type) return rule;
  }
  throw std::logic_error("channel kind without naming rule");
}

// The file's channels, findable by (layer, pass, channel) without regard to
// case; the first of several names that differ only in case wins.
class NameIndex {
 public:
  explicit NameIndex(std::span<const std::string> names) {
    for (const std::string& name : names) {
      by_lower_.emplace(to_lower(name), name);
      const std::string shown = split_pass_name(name).layer;
      const std::string layer = to_lower(shown);
      if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end()) {
        layers_.push_back(layer);
        if (!shown.empty()) shown_layers_.push_back(shown);
      }
    }
  }

  const std::string* find(std::string_view name) const {
    auto it = by_lower_.find(to_lower(name));
    return it == by_lower_.end() ? nullptr : &it->second;
  }

  // Layers in the order of their first channel in the file.
  const std::vector<std::string>& layers() const { return layers_; }
  // The named layers as the file spells them, in the same order.
  const std::vector<std::string>& shown_layers() const { return shown_layers_; }

 private:
  std::map<std::string, std::string> by_lower_;
  std::vector<std::string> layers_;
  std::vector<std::string> shown_layers_;
};

std::string join_name(std::string_view layer, std::string_view pass,
                      std::string_view channel) {
  std::string out;
  if (!layer.empty()) out.append(layer).append(".");
  if (!pass.empty()) out.append(pass).append(".");
  return out.append(channel);
}

std::optional<std::vector<std::string>> match(const NameIndex& index,
                                              const ChannelKind& kind,
                                              const Naming& naming,
                                              std::string_view layer) {
  // Pass-less names carry no layer either.
  if (naming.pass.empty() && !layer.empty()) return std::nullopt;
  std::vector<std::string> sources;
  for (int c = 0; c < kind.components; ++c) {
    const std::string* found =
        index.find(join_name(layer, naming.pass, naming.channels[c]));
    if (!found) return std::nullopt;
    sources.push_back(*found);
  }
  return sources;
}

std::optional<std::vector<std::string>> match_rule(
    const NameIndex& index, const ChannelKind& kind,
    std::span<const std::string> layers) {
  for (const std::string& layer : layers) {
    for (const Naming& naming : rule_for(kind).namings) {
      if (auto sources = match(index, kind, naming, layer)) return sources;
    }
  }
  return std::nullopt;
}

}  // namespace

PassName split_pass_name(std::string_view full_name) {
  PassName out;
  const std::size_t last = full_name.rfind('.');
  if (last == std::string_view::npos) {
    out.channel = full_name;
    return out;
  }
  out.channel = full_name.substr(last + 1);
  const std::string_view rest = full_name.substr(0, last);
  const std::size_t before = rest.rfind('.');
  if (before == std::string_view::npos) {
    out.pass = rest;
  } else {
    out.layer = rest.substr(0, before);
    out.pass = rest.substr(before + 1);
  }
  return out;
}

const MappedPass* PassMapping::find(const ChannelKind& kind) const {
  for (const MappedPass& pass : mapped) {
    if (pass.kind == &kind) return &pass;
  }
  return nullptr;
}

const MappedPass& PassMapping::require(const ChannelKind& kind,
                                       std::string_view source) const {
  if (const MappedPass* pass = find(kind)) return *pass;
  const std::string name(kind.name);
  throw InputError(std::string(source) + ": no pass for " + name +
                   " (see `lumenrake channels`, or --map " + name + "=NAME)");
}

MapOverride parse_map_override(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
    throw UsageError("--map " + std::string(text) +
                     ": expected TYPE=NAME[,NAME...]");
  }
  MapOverride out;
  const std::string_view type = text.substr(0, eq);
  out.kind = find_channel_kind(type);
  if (!out.kind) {
    throw UsageError("--map " + std::string(text) +
                     ": unknown channel type \"" + std::string(type) +
                     "\" (one of " + std::string(popup_channel_names()) +
                     ", dpaa)");
  }
  std::string_view names = text.substr(eq + 1);
  while (true) {
    const std::size_t comma = names.find(',');
    out.names.emplace_back(names.substr(0, comma));
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  const bool empty_name =
      std::any_of(out.names.begin(), out.names.end(),
                  [](const std::string& name) { return name.empty(); });
  if (empty_name ||
      static_cast<int>(out.names.size()) != out.kind->components) {
    throw UsageError(
        "--map " + std::string(text) + ": " + std::string(out.kind->name) +
        " takes " + std::to_string(out.kind->components) +
        (out.kind->components == 1 ? " channel name" : " channel names"));
  }
  return out;
}

PassMapping map_passes(std::span<const std::string> channel_names,
                       const MappingOptions& options, std::string_view source) {
  const NameIndex index(channel_names);
  std::vector<std::string> layers = index.layers();
  if (options.layer) {
    const std::string wanted = to_lower(*options.layer);
    if (wanted.empty() ||
        std::find(layers.begin(), layers.end(), wanted) == layers.end()) {
      std::string known;
      for (const std::string& l : index.shown_layers())
        known += (known.empty() ? "" : ", ") + l;
      throw InputError(std::string(source) + ": no layer \"" + *options.layer +
                       "\" (--layer; " +
                       (known.empty() ? "the file has no named layers"
                                      : "the file's layers: " + known) +
                       ")");
    }
    layers = {wanted};
  }

  PassMapping out;
  out.layers = index.shown_layers();
  for (const ChannelKind& kind : channel_kinds()) {
    MappedPass pass{&kind, {}, false};
    auto override_it =
        std::find_if(options.overrides.rbegin(), options.overrides.rend(),
                     [&](const MapOverride& o) { return o.kind == &kind; });
    if (override_it != options.overrides.rend()) {
      pass.overridden = true;
      for (const std::string& name : override_it->names) {
        const std::string* found = index.find(name);
        if (!found) {
          throw InputError(std::string(source) + ": no channel \"" + name +
                           "\" (--map " + std::string(kind.name) + ")");
        }
        pass.sources.push_back(*found);
      }
    } else if (auto sources = match_rule(index, kind, layers)) {
      pass.sources = std::move(*sources);
    } else {
      continue;
    }
    out.mapped.push_back(std::move(pass));
  }

  for (const std::string& name : channel_names) {
    const bool used = std::any_of(
        out.mapped.begin(), out.mapped.end(), [&](const MappedPass& pass) {
          return std::find(pass.sources.begin(), pass.sources.end(), name) !=
                 pass.sources.end();
        });
    if (!used) out.unmapped.push_back(name);
  }
  return out;
}

}  // namespace lumenrake::cli
