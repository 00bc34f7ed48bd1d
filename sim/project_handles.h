#pragma once

// The layer, item and project handles that the interface, layer, item and
// project suites hand out: host-owned objects, recognised by their magic and
// good for the command they were handed out in only.

#include <cstdint>
#include <string>

#include "lumenrake_host.h"

namespace lumenrake::sim {
class Host;
}

struct lr_layer_s {
  std::uint64_t magic;
  int command;  // the command it was last handed out in
};
struct lr_item_s {
  std::uint64_t magic;
  int command;
};
struct lr_project_s {
  std::uint64_t magic;
  int command;
};

namespace lumenrake::sim {

inline constexpr std::uint64_t kLayerMagic = 0x4C554D52'4C415952ull;
inline constexpr std::uint64_t kItemMagic = 0x4C554D52'4954454Dull;
inline constexpr std::uint64_t kProjectMagic = 0x4C554D52'50524F4Aull;

// One set per host: the effect layer, its source item, the project.
struct ProjectHandles {
  lr_layer_s layer{kLayerMagic, 0};
  lr_item_s item{kItemMagic, 0};
  lr_project_s project{kProjectMagic, 0};
};

ProjectHandles& project_handles(Host& host);

// Hand-outs stamp the handle with the current command.
lr_layer_h hand_out_layer(Host& host);
lr_item_h hand_out_item(Host& host);
lr_project_h hand_out_project(Host& host);

// True when the handle is this host's and was handed out in this command;
// otherwise records a violation naming `op`.
bool layer_is_valid(Host& host, lr_layer_h layer, const char* op);
bool item_is_valid(Host& host, lr_item_h item, const char* op);
bool project_is_valid(Host& host, lr_project_h project, const char* op);

// "0x20" and the like, for ledger arguments.
std::string hex(std::uint32_t value);

}  // namespace lumenrake::sim
