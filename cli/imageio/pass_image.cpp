/*
 * Finds a loaded plane by its exact name and hands it out uncopied.
 */
#include "imageio/pass_image.h"

#include <stdexcept>

namespace lumenrake::cli {

const std::vector<float>& PassImage::plane(const std::string& name) const {
  auto it = planes.find(name);
  if (it == planes.end()) {
    throw std::logic_error("plane \"" + name + "\" was not loaded");
  }
  // The reference holds only while this entry stays in the map.
  return it->second;
}

}  // namespace lumenrake::cli
