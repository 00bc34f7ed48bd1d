/*
 * Builds the two or three text lines that describe one rendered channel. The mapping line is
 * chosen by the channel type and, for the ID channels, by whether IDs are shown in colour; the
 * sources line shortens repeated layer and pass names. Nothing is kept between calls.
 */
#include "picture/tile_caption.h"

#include <cstdio>

#include "lumenrake_host.h"
#include "passes/pass_mapping.h"

namespace lumenrake::cli {

namespace {

// Four significant digits: 0.123456 becomes "0.1235" and 123456 becomes "1.235e+05".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string mapping_text(const ChannelKind& kind,
                         const EffectSettings& settings, bool id_colours) {
  switch (kind.channel_type) {
    case LR_CHANNEL_DEPTH:
    case LR_CHANNEL_DEPTH_AA:
    case LR_CHANNEL_UNCLAMPED:
      // The settings as rendered (EffectSession::as_rendered): both are set.
      return "black " + number(settings.black.value()) + ", white " +
             number(settings.white.value());
    case LR_CHANNEL_OBJECT_ID:
      // The modulus follows the output depth: at 8 bits an ID of 300 is described as 44 / 255, at
      // other depths as 300 / 32768.
      return id_colours           ? "a colour per ID"
             : settings.bits == 8 ? "grey: ID mod 256 / 255"
                                  : "grey: ID mod 32769 / 32768";
    case LR_CHANNEL_MATERIAL_ID:
      return id_colours ? "a colour per ID" : "grey: ID / 255";
    case LR_CHANNEL_NORMALS:
      return "x, y, z: -1 to 1";
    case LR_CHANNEL_TEXTURE_UV:
      return "u, v: 0 to 1";
    default:
      return "0 to 1";
  }
}

// "ViewLayer.Normal.X, Y, Z": the first name whole, the others by their
// channel part when they share its layer and pass.
std::string sources_text(std::span<const std::string> sources) {
  std::string out;
  // An empty span has no sources[0] to split, so it gets a blank PassName.
  const PassName first =
      sources.empty() ? PassName{} : split_pass_name(sources[0]);
  for (const std::string& s : sources) {
    const PassName name = split_pass_name(s);
    // The comparison is with the first name, not the one before, and the empty `out` keeps the
    // first name whole. A name from another layer or pass is written in full.
    const bool same =
        !out.empty() && name.layer == first.layer && name.pass == first.pass;
    out += (out.empty() ? "" : ", ") + (same ? name.channel : s);
  }
  return out;
}

}  // namespace

std::vector<std::string> tile_caption(const ChannelKind& kind,
                                      std::string_view shown_name,
                                      const EffectSettings& settings,
                                      bool id_colours,
                                      std::span<const std::string> sources) {
  std::vector<std::string> lines{std::string(shown_name),
                                 mapping_text(kind, settings, id_colours)};
  if (!sources.empty()) lines.push_back(sources_text(sources));
  return lines;
}

}  // namespace lumenrake::cli
