#pragma once

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <map>
#include <string>
#include <vector>

namespace lumenrake::cli::testing {

// Writes float channels (rows top to bottom, width * height values each)
// as a single-part ZIP file.
inline void write_tiny_exr(
    const std::string& path, int width, int height,
    const std::map<std::string, std::vector<float>>& planes) {
  Imf::Header header(width, height);
  Imf::FrameBuffer buffer;
  for (const auto& [name, values] : planes) {
    header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    buffer.insert(
        name,
        Imf::Slice(Imf::FLOAT,
                   reinterpret_cast<char*>(const_cast<float*>(values.data())),
                   sizeof(float), sizeof(float) * width));
  }
  Imf::OutputFile file(path.c_str(), header);
  file.setFrameBuffer(buffer);
  file.writePixels(height);
}

}  // namespace lumenrake::cli::testing
