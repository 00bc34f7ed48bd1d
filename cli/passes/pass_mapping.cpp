#include "passes/pass_mapping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>

#include "diagnostics/errors.h"
#include "diagnostics/text_util.h"
#include "imageio/exr_input.h"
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

// One file channel as the mapping reads it: its name as shown, its view
// (empty in a file of one view), whether its name or its part names that
// view, and the name without the view, which the naming rules read.
struct Entry {
  std::string name;
  std::string view;
  bool view_named = false;
  std::string bare;
};

std::vector<std::string> split_dots(std::string_view name) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t dot = name.find('.');
    out.emplace_back(name.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    name.remove_prefix(dot + 1);
  }
}

// The file's views: the multiView list, then the views of parts that it
// does not list, in part order. The first is the default.
std::vector<std::string> file_views(const ChannelSet& set) {
  std::vector<std::string> out = set.multi_view;
  for (const std::string& v : set.part_views) {
    if (!v.empty() && std::find(out.begin(), out.end(), v) == out.end())
      out.push_back(v);
  }
  return out;
}

// A part's view is its `view` attribute, and the part's name or the
// channel's may hold it as one of their dot-separated words: the last
// such word but the channel's own is dropped. A single part names the
// view of a channel as the word before the last ("layer.view.channel");
// a channel that names none is the default view's.
std::vector<Entry> entries_of(const ChannelSet& set,
                              const std::vector<std::string>& views) {
  std::vector<Entry> out;
  for (std::size_t i = 0; i < set.names.size(); ++i) {
    Entry e{set.names[i], {}, false, set.names[i]};
    if (!views.empty()) {
      std::vector<std::string> words = split_dots(e.name);
      const std::string part_view =
          i < set.part_views.size() ? set.part_views[i] : std::string();
      if (!part_view.empty()) {
        e.view = part_view;
        e.view_named = true;
        for (std::size_t w = words.size() - 1; w-- > 0;) {
          if (words[w] == part_view) {
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(w));
            e.bare = joined(words, ".");
            break;
          }
        }
      } else if (words.size() >= 2 &&
                 std::find(set.multi_view.begin(), set.multi_view.end(),
                           words[words.size() - 2]) != set.multi_view.end()) {
        e.view = words[words.size() - 2];
        e.view_named = true;
        words.erase(words.end() - 2);
        e.bare = joined(words, ".");
      } else {
        e.view = views.front();
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The channels of one view, findable by the name the rules read (layer,
// pass, channel) without regard to case. A channel that names its view
// wins over one of the same name that does not; otherwise the first of
// several names that differ only in case wins.
class NameIndex {
 public:
  explicit NameIndex(std::span<const Entry* const> entries) {
    for (const bool named : {true, false}) {
      for (const Entry* e : entries) {
        if (e->view_named == named) by_lower_.emplace(to_lower(e->bare), e);
      }
    }
    for (const Entry* e : entries) {
      const std::string shown = split_pass_name(e->bare).layer;
      const std::string layer = to_lower(shown);
      if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end()) {
        layers_.push_back(layer);
        shown_.push_back(shown);
      }
    }
  }

  const std::string* find(std::string_view name) const {
    auto it = by_lower_.find(to_lower(name));
    return it == by_lower_.end() ? nullptr : &it->second->name;
  }

  // Layers (lower case) in the order of their first channel in the file,
  // the layer of bare names as an empty one.
  const std::vector<std::string>& layers() const { return layers_; }
  // The same as the file spells them.
  const std::vector<std::string>& shown_layers() const { return shown_; }

 private:
  std::map<std::string, const Entry*> by_lower_;
  std::vector<std::string> layers_;
  std::vector<std::string> shown_;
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

std::optional<std::vector<std::string>> match_rule(const NameIndex& index,
                                                   const ChannelKind& kind,
                                                   std::string_view layer) {
  for (const Naming& naming : rule_for(kind).namings) {
    if (auto sources = match(index, kind, naming, layer)) return sources;
  }
  return std::nullopt;
}

std::string layer_label(const std::string& layer) {
  return layer.empty() ? "(no layer)" : layer;
}

// The channel type a Cryptomatte layer stands for, by the last word of its
// name without case or underscores ("CryptoObject", "crypto_object"); 0 for
// the others (assets).
std::uint32_t crypto_channel_type(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  std::string word;
  for (const char c : name.substr(dot == std::string_view::npos ? 0 : dot + 1))
    if (c != '_') word += c;
  word = to_lower(word);
  if (word == "cryptoobject") return LR_CHANNEL_OBJECT_ID;
  if (word == "cryptomaterial") return LR_CHANNEL_MATERIAL_ID;
  return 0;
}

// A Cryptomatte layer found in the file's channels: "<name>00.r" holds its
// rank-0 IDs and "<name>00.g" their coverage; the header may describe it.
struct CryptoFound {
  std::string name;   // as the channels spell it, without the view
  std::string key;    // the name in lower case
  std::string layer;  // its view layer, lower case (the name before its
                      // last dot)
  std::string view;
  std::string id, coverage;  // the two channels as the tool shows them
  const ChannelSet::Cryptomatte* header = nullptr;
};

constexpr std::string_view kRankZeroId = "00.r";
constexpr std::string_view kRankZeroCoverage = "00.g";

std::vector<CryptoFound> find_cryptomattes(const std::vector<Entry>& entries,
                                           const ChannelSet& set) {
  std::map<std::pair<std::string, std::string>, const Entry*> by_bare;
  for (const Entry& e : entries)
    by_bare.emplace(std::pair{to_lower(e.bare), e.view}, &e);
  std::vector<CryptoFound> out;
  for (const Entry& e : entries) {
    const std::string bare = to_lower(e.bare);
    if (bare.size() <= kRankZeroId.size() ||
        bare.compare(bare.size() - kRankZeroId.size(), kRankZeroId.size(),
                     kRankZeroId) != 0) {
      continue;
    }
    CryptoFound f;
    f.key = bare.substr(0, bare.size() - kRankZeroId.size());
    const auto coverage =
        by_bare.find({f.key + std::string(kRankZeroCoverage), e.view});
    if (coverage == by_bare.end()) continue;
    f.name = e.bare.substr(0, f.key.size());
    const std::size_t dot = f.key.rfind('.');
    f.layer = dot == std::string::npos ? std::string() : f.key.substr(0, dot);
    f.view = e.view;
    f.id = e.name;
    f.coverage = coverage->second->name;
    for (const ChannelSet::Cryptomatte& h : set.cryptomattes) {
      if (to_lower(h.name) == f.key) {
        f.header = &h;
        break;
      }
    }
    // Channels that only look like one ("Glow00.r") count when the header
    // describes them or their name says Cryptomatte.
    if (f.header || crypto_channel_type(f.name) != 0) out.push_back(f);
  }
  return out;
}

// The Cryptomatte layer of `layer` (lower case) and `view` that stands for
// the kind, if any: the first in the file.
const CryptoFound* crypto_in_layer(const std::vector<CryptoFound>& found,
                                   const ChannelKind& kind,
                                   std::string_view layer,
                                   std::string_view view) {
  for (const CryptoFound& f : found) {
    if (f.view == view && f.layer == layer &&
        crypto_channel_type(f.name) == kind.channel_type) {
      return &f;
    }
  }
  return nullptr;
}

// The layer as a pass's source: its manifest read, and what is amiss said
// in `warnings`.
CryptoSource crypto_source(const CryptoFound& f) {
  std::vector<std::string> warnings;
  auto manifest = std::make_shared<CryptoManifest>();
  const std::string& name = f.name;
  const std::string numbered =
      "; its IDs are numbered in the order of their hashes";
  if (!f.header || f.header->manifest.empty()) {
    if (f.header && !f.header->manifest_file.empty()) {
      warnings.push_back(
          name + ": its manifest is the file \"" + f.header->manifest_file +
          "\" beside it, which the tool does not read" + numbered);
    } else {
      warnings.push_back(name + " has no manifest" + numbered);
    }
  } else {
    *manifest = parse_manifest(f.header->manifest);
    if (!manifest->error.empty()) {
      warnings.push_back(name + ": its manifest cannot be read (" +
                         manifest->error + ")" + numbered);
    }
    if (manifest->skipped > 0) {
      warnings.push_back(name + ": " + std::to_string(manifest->skipped) +
                         " entries of its manifest left out (not a name and "
                         "a hash of 8 hex digits, or a name given again)");
    }
    if (manifest->mismatched > 0) {
      warnings.push_back(
          name + ": " + std::to_string(manifest->mismatched) + " of its " +
          std::to_string(manifest->entries.size()) +
          " manifest names do not hash to the value given (MurmurHash3_32); "
          "the manifest's values are used");
    }
  }
  if (f.header && !f.header->hash.empty() &&
      f.header->hash != "MurmurHash3_32") {
    warnings.push_back(name + ": hash \"" + f.header->hash +
                       "\", where the tool knows MurmurHash3_32");
  }
  if (f.header && !f.header->conversion.empty() &&
      f.header->conversion != "uint32_to_float32") {
    warnings.push_back(name + ": conversion \"" + f.header->conversion +
                       "\", where the tool knows uint32_to_float32");
  }
  return {name, std::move(manifest), std::move(warnings)};
}

constexpr std::string_view kCryptoPrefix = "crypto:";

bool names_crypto(const MapOverride& map) {
  return map.names.size() == 1 &&
         to_lower(map.names[0]).rfind(kCryptoPrefix, 0) == 0;
}

// One --map as it applies to this file: its channels, their view and the
// layer (lower case) of the first.
struct Candidate {
  const MapOverride* map;
  std::vector<std::string> sources;
  std::string view;
  std::string layer;
  std::string shown_layer;
  const CryptoFound* crypto = nullptr;
};

// `--map TYPE=crypto:NAME`: the Cryptomatte layer of that name, in `view`
// when it has one there, else the first in the file.
Candidate resolve_crypto(const MapOverride& map,
                         const std::vector<CryptoFound>& found,
                         std::string_view view, std::string_view source) {
  const ChannelKind& kind = *map.kind;
  if (kind.channel_type != LR_CHANNEL_OBJECT_ID &&
      kind.channel_type != LR_CHANNEL_MATERIAL_ID) {
    throw UsageError("--map " + map.text +
                     ": a Cryptomatte layer gives object-id or material-id, "
                     "not " +
                     std::string(kind.name));
  }
  const std::string key = to_lower(map.names[0].substr(kCryptoPrefix.size()));
  const CryptoFound* pick = nullptr;
  for (const CryptoFound& f : found) {
    if (f.key != key) continue;
    if (!pick || (iequals(f.view, view) && !iequals(pick->view, view)))
      pick = &f;
  }
  if (!pick) {
    std::vector<std::string> names;
    for (const CryptoFound& f : found) {
      if (std::find(names.begin(), names.end(), f.name) == names.end())
        names.push_back(f.name);
    }
    throw InputError(std::string(source) + ": no Cryptomatte layer \"" +
                     map.names[0].substr(kCryptoPrefix.size()) + "\" (--map " +
                     map.text + "; " +
                     (names.empty() ? std::string("the file has none")
                                    : "the file's: " + joined(names)) +
                     ")");
  }
  Candidate out{&map, {pick->id, pick->coverage}, pick->view, pick->layer, {},
                pick};
  const std::size_t dot = pick->name.rfind('.');
  out.shown_layer =
      dot == std::string::npos ? std::string() : pick->name.substr(0, dot);
  return out;
}

Candidate resolve(const MapOverride& map, const std::vector<Entry>& entries,
                  const std::map<std::string, std::size_t>& by_lower,
                  std::string_view source) {
  Candidate out{&map, {}, {}, {}, {}, nullptr};
  std::vector<std::string> views;
  for (const std::string& name : map.names) {
    auto it = by_lower.find(to_lower(name));
    if (it == by_lower.end()) {
      throw InputError(std::string(source) + ": no channel \"" + name +
                       "\" (--map " + std::string(map.kind->name) + ")");
    }
    const Entry& e = entries[it->second];
    out.sources.push_back(e.name);
    if (std::find(views.begin(), views.end(), e.view) == views.end())
      views.push_back(e.view);
    if (out.sources.size() == 1) {
      out.shown_layer = split_pass_name(e.bare).layer;
      out.layer = to_lower(out.shown_layer);
    }
  }
  if (views.size() > 1) {
    throw InputError(std::string(source) + ": --map " + map.text +
                     ": channels of the views " + joined(views) +
                     "; passes of different views are never mixed");
  }
  out.view = views.front();
  return out;
}

}  // namespace

ChannelSet channel_set(const ExrInfo& info) {
  ChannelSet out;
  out.multi_view = info.multi_view;
  for (const ExrCryptomatte& c : info.cryptomattes) {
    out.cryptomattes.push_back(
        {c.name, c.hash, c.conversion, c.manifest, c.manifest_file});
  }
  for (const ExrChannelInfo& c : info.channels) {
    out.names.push_back(c.name);
    out.part_views.push_back(c.view);
  }
  return out;
}

ChannelSet channel_set(std::span<const std::string> names) {
  ChannelSet out;
  out.names.assign(names.begin(), names.end());
  return out;
}

namespace {}  // namespace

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
  std::string where;
  if (layer_given && layer) where += " in layer " + layer_label(*layer);
  if (view_given) where += " in view " + view;
  throw InputError(std::string(source) + ": no pass for " + name + where +
                   " (see `lumenrake channels`, or --map " + name + "=NAME)");
}

MapOverride parse_map_override(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
    throw UsageError("--map " + std::string(text) +
                     ": expected TYPE=NAME[,NAME...]");
  }
  MapOverride out;
  out.text = text;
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

namespace {

// The --map overrides as they apply to the file's channels.
std::vector<Candidate> resolve_overrides(
    const std::vector<Entry>& entries, const std::vector<CryptoFound>& cryptos,
    const MappingOptions& options, std::string_view source) {
  std::map<std::string, std::size_t> by_lower;
  for (std::size_t i = 0; i < entries.size(); ++i)
    by_lower.emplace(to_lower(entries[i].name), i);
  std::vector<Candidate> candidates;
  for (const MapOverride& map : options.overrides) {
    candidates.push_back(
        names_crypto(map)
            ? resolve_crypto(map, cryptos,
                             options.view ? *options.view : std::string(),
                             source)
            : resolve(map, entries, by_lower, source));
  }
  return candidates;
}

// The view: --view; else the default, unless the --map channels all lie
// in one other view.
void choose_view(PassMapping& out, const MappingOptions& options,
                 const std::vector<Candidate>& candidates,
                 const std::string& file) {
  if (options.view) {
    auto it = std::find_if(
        out.views.begin(), out.views.end(),
        [&](const std::string& v) { return iequals(v, *options.view); });
    if (it == out.views.end()) {
      throw InputError(file + ": no view \"" + *options.view + "\" (--view; " +
                       (out.views.empty()
                            ? std::string("the file names no views")
                            : "the file's views: " + joined(out.views)) +
                       ")");
    }
    out.view = *it;
    out.view_given = true;
    return;
  }
  if (out.views.empty()) return;
  out.view = out.views.front();
  const Candidate* other = nullptr;
  bool default_named = false;
  for (const Candidate& c : candidates) {
    if (c.view == out.views.front()) {
      default_named = true;
    } else if (!other) {
      other = &c;
    } else if (other->view != c.view) {
      throw InputError(file + ": --map " + other->map->text + " and --map " +
                       c.map->text + " name channels of the views " +
                       other->view + " and " + c.view +
                       "; passes of different views are never mixed");
    }
  }
  if (other && !default_named) {
    out.view = other->view;
    out.notes.push_back("view " + out.view + ", whose channels --map " +
                        other->map->text +
                        " names (the file's views: " + joined(out.views) + ")");
  } else {
    out.notes.push_back("view " + out.view + ", the file's default (views: " +
                        joined(out.views) + "; --view NAME picks another)");
  }
}

// A Cryptomatte --map takes its layer's channels of the chosen view where
// it has them; any other --map of another view must be one of a type that
// is also mapped in this view.
void fit_to_view(std::vector<Candidate>& candidates,
                 const std::vector<CryptoFound>& cryptos,
                 const PassMapping& out, const std::string& file) {
  for (Candidate& c : candidates) {
    if (!c.crypto || c.view == out.view) continue;
    for (const CryptoFound& f : cryptos) {
      if (f.key == c.crypto->key && f.view == out.view) {
        c.crypto = &f;
        c.sources = {f.id, f.coverage};
        c.view = f.view;
        break;
      }
    }
  }
  for (const Candidate& c : candidates) {
    if (c.view == out.view) continue;
    // A type mapped once per view takes the one of this view.
    const bool other_fits = std::any_of(
        candidates.begin(), candidates.end(), [&](const Candidate& d) {
          return d.map->kind == c.map->kind && d.view == out.view;
        });
    if (!other_fits) {
      throw InputError(file + ": --map " + c.map->text +
                       ": a channel of the view " + c.view + ", not of " +
                       out.view + (out.view_given ? " (--view)" : "") +
                       "; passes of different views are never mixed");
    }
  }
}

// What each layer offers by name, in `out.offers`; the one that offers the
// most (the first of those), if any offers something.
std::optional<std::size_t> offer_layers(
    PassMapping& out, const NameIndex& index,
    const std::vector<CryptoFound>& cryptos) {
  std::size_t best = 0;
  std::optional<std::size_t> chosen;
  for (std::size_t l = 0; l < index.layers().size(); ++l) {
    LayerOffer offer{index.shown_layers()[l], {}};
    for (const ChannelKind& kind : channel_kinds()) {
      if (match_rule(index, kind, index.layers()[l]) ||
          crypto_in_layer(cryptos, kind, index.layers()[l], out.view))
        offer.kinds.push_back(&kind);
    }
    if (offer.kinds.empty()) continue;
    if (offer.kinds.size() > best) {
      best = offer.kinds.size();
      chosen = out.offers.size();
    }
    out.offers.push_back(std::move(offer));
  }
  return chosen;
}

// The layer used: --layer, else the one that offers the most. Returns its
// key (lower case); empty when no layer is used or it is the bare names'.
std::string choose_layer(PassMapping& out, const MappingOptions& options,
                         const NameIndex& index,
                         std::optional<std::size_t> chosen,
                         const std::string& file) {
  if (options.layer) {
    const std::string layer_key = to_lower(*options.layer);
    const auto& known = index.layers();
    if (layer_key.empty() ||
        std::find(known.begin(), known.end(), layer_key) == known.end()) {
      throw InputError(
          file + ": no layer \"" + *options.layer + "\" (--layer; " +
          (out.layers.empty() ? std::string("the file has no named layers")
                              : "the file's layers: " + joined(out.layers)) +
          ")");
    }
    const std::size_t at = static_cast<std::size_t>(
        std::find(known.begin(), known.end(), layer_key) - known.begin());
    out.layer = index.shown_layers()[at];
    out.layer_given = true;
    return layer_key;
  }
  if (!chosen) return {};
  out.layer = out.offers[*chosen].name;
  if (out.offers.size() > 1) {
    std::string counts;
    for (const LayerOffer& o : out.offers) {
      counts += (counts.empty() ? "" : ", ") + layer_label(o.name) + " " +
                std::to_string(o.kinds.size());
    }
    out.notes.push_back("layer " + layer_label(*out.layer) +
                        ", which maps the most channel types (" + counts +
                        "; --layer NAME picks another)");
  }
  return to_lower(*out.layer);
}

// The pass of one kind: the --map that fits the view (and the layer, where
// several do), else the layer's pass by name, else its Cryptomatte.
std::optional<MappedPass> map_kind(const ChannelKind& kind, PassMapping& out,
                                   const std::vector<Candidate>& candidates,
                                   const NameIndex& index,
                                   const std::vector<CryptoFound>& cryptos,
                                   const std::string& layer_key,
                                   const std::string& file) {
  MappedPass pass{&kind, {}, false, false, std::nullopt};
  std::vector<const Candidate*> fits, in_layer;
  for (const Candidate& c : candidates) {
    if (c.map->kind != &kind || c.view != out.view) continue;
    fits.push_back(&c);
    if (out.layer && c.layer == layer_key) in_layer.push_back(&c);
  }
  const std::vector<const Candidate*>& pick =
      in_layer.empty() ? fits : in_layer;
  if (pick.size() > 1) {
    throw InputError(
        file + ": --map " + pick[0]->map->text + " and --map " +
        pick[1]->map->text + " both map " + std::string(kind.name) +
        (out.view.empty() ? "" : " in the view " + out.view) +
        (in_layer.empty() ? "" : " and the layer " + layer_label(*out.layer)) +
        "; give one for each view or layer");
  }
  if (!pick.empty()) {
    pass.overridden = true;
    pass.sources = pick[0]->sources;
    if (pick[0]->crypto) pass.crypto = crypto_source(*pick[0]->crypto);
    pass.crosses_layers = out.layer && pick[0]->layer != layer_key;
    if (pass.crosses_layers) {
      out.notes.push_back("--map " + pick[0]->map->text +
                          " crosses layers: " + std::string(kind.name) +
                          " from " + layer_label(pick[0]->shown_layer) +
                          ", the passes found by name from " +
                          layer_label(*out.layer));
    }
    return pass;
  }
  if (!out.layer) return std::nullopt;
  if (auto sources = match_rule(index, kind, layer_key)) {
    pass.sources = std::move(*sources);
    return pass;
  }
  if (const CryptoFound* crypto =
          crypto_in_layer(cryptos, kind, layer_key, out.view)) {
    // No index pass: the IDs come from the layer's Cryptomatte.
    pass.sources = {crypto->id, crypto->coverage};
    pass.crypto = crypto_source(*crypto);
    return pass;
  }
  return std::nullopt;
}

// A Cryptomatte layer used is used whole ("<name>00.r" to "<name>NN.a").
bool of_crypto(const MappedPass& pass, const Entry& e) {
  if (!pass.crypto) return false;
  const std::string bare = to_lower(e.bare);
  const std::string key = to_lower(pass.crypto->name);
  return bare.size() > key.size() + 2 && bare.rfind(key, 0) == 0 &&
         std::isdigit(static_cast<unsigned char>(bare[key.size()])) &&
         std::isdigit(static_cast<unsigned char>(bare[key.size() + 1])) &&
         bare[key.size() + 2] == '.';
}

// The channels of the view that no mapped pass uses.
std::vector<std::string> unmapped_of(const std::vector<MappedPass>& mapped,
                                     const std::vector<const Entry*>& in_view) {
  std::vector<std::string> out;
  for (const Entry* e : in_view) {
    const bool used =
        std::any_of(mapped.begin(), mapped.end(), [&](const MappedPass& pass) {
          return std::find(pass.sources.begin(), pass.sources.end(), e->name) !=
                     pass.sources.end() ||
                 of_crypto(pass, *e);
        });
    if (!used) out.push_back(e->name);
  }
  return out;
}

}  // namespace

PassMapping map_passes(const ChannelSet& channels,
                       const MappingOptions& options, std::string_view source) {
  const std::string file(source);
  PassMapping out;
  out.views = file_views(channels);
  const std::vector<Entry> entries = entries_of(channels, out.views);
  const std::vector<CryptoFound> cryptos = find_cryptomattes(entries, channels);
  std::vector<Candidate> candidates =
      resolve_overrides(entries, cryptos, options, source);
  choose_view(out, options, candidates, file);
  fit_to_view(candidates, cryptos, out, file);

  std::vector<const Entry*> in_view;
  for (const Entry& e : entries) {
    if (e.view == out.view) in_view.push_back(&e);
  }
  const NameIndex index(in_view);
  for (const std::string& l : index.shown_layers()) {
    if (!l.empty()) out.layers.push_back(l);
  }
  const std::optional<std::size_t> chosen = offer_layers(out, index, cryptos);
  const std::string layer_key = choose_layer(out, options, index, chosen, file);
  for (const ChannelKind& kind : channel_kinds()) {
    if (auto pass =
            map_kind(kind, out, candidates, index, cryptos, layer_key, file))
      out.mapped.push_back(std::move(*pass));
  }
  out.unmapped = unmapped_of(out.mapped, in_view);
  return out;
}

PassMapping map_passes(std::span<const std::string> channel_names,
                       const MappingOptions& options, std::string_view source) {
  return map_passes(channel_set(channel_names), options, source);
}

}  // namespace lumenrake::cli
