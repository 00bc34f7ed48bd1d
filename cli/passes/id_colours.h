#pragma once

#include <array>
#include <cstdint>

#include <string>

#include "imageio/rendered_image.h"
#include "passes/channel_data.h"

namespace lumenrake::cli {

// A colour of its own for each object or material ID, the same in every
// run, frame and program: components 0 to 1, and black for ID 0 (nothing
// there). Independent of the command line, so that any front end can use
// it.
std::array<float, 3> id_colour(std::uint32_t id);

// Recolours an ID render the effect made, in place: each pixel's grey value
// is the ID as the effect wrote it at the image's depth (at 8 bits the ID's
// low byte for object IDs, at 16 bits the ID modulo 32769, at 32 bits the ID
// itself; the material ID's byte at every depth), and becomes that ID's
// colour at the same depth. The image must own its pixels.
void colour_ids(RenderedImage& image);

// Whether an object-ID channel holds IDs above 255, of which an 8-bit
// render keeps only the low byte, so that IDs 256 apart share a colour.
bool holds_ids_above_a_byte(const ChannelData& object_ids);

// The warning for such a file: what goes wrong, and `remedy` (each front
// end names its own ID-colour switch before it).
std::string ids_above_a_byte_note(const std::string& file,
                                  const std::string& remedy);

}  // namespace lumenrake::cli
