#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumenrake::cli {

// A frame's passes as float planes, rows top to bottom. A file offers more
// channels than a command loads; `channel_names` lists them all, in the
// file's order, and `planes` holds the ones read.
struct PassImage {
  int width = 0;
  int height = 0;
  std::vector<std::string> channel_names;
  std::map<std::string, std::vector<float>, std::less<>> planes;

  const std::vector<float>& plane(const std::string& name) const;
};

}  // namespace lumenrake::cli
