/*
 * Keeps one layer, one item and one project handle per host and judges the handles passed back to
 * it. Handing one out stamps it with the running command's number and returns its address; the
 * checks compare that address and then the stamp. The stamp sits in the shared object, so handing
 * it out again in a later command makes an older copy of the pointer pass again.
 */
#include "sim/project_handles.h"

#include <cstdio>

#include "sim/host.h"

namespace lumenrake::sim {
namespace {

// Reads the stamp from `mine` and not through `handle`, so a foreign pointer is compared but never
// dereferenced.
template <typename H>
bool valid(Host& host, const H* handle, const H& mine, const char* what,
           const char* op) {
  if (handle == nullptr) {
    host.violation(std::string(op) + " given a null " + what + " handle");
    return false;
  }
  if (handle != &mine) {
    host.violation(std::string(op) + " given a " + what +
                   " handle this host never handed out");
    return false;
  }
  // A handle stamped in command 3 and not handed out since fails here in command 4.
  if (mine.command != host.command_number()) {
    host.violation(std::string(op) + " given a " + what +
                   " handle from an earlier command");
    return false;
  }
  return true;
}

}  // namespace

ProjectHandles& project_handles(Host& host) {
  return host.state<ProjectHandles>();
}

lr_layer_h hand_out_layer(Host& host) {
  auto& h = project_handles(host);
  h.layer.command = host.command_number();
  return &h.layer;
}

lr_item_h hand_out_item(Host& host) {
  auto& h = project_handles(host);
  h.item.command = host.command_number();
  return &h.item;
}

lr_project_h hand_out_project(Host& host) {
  auto& h = project_handles(host);
  h.project.command = host.command_number();
  return &h.project;
}

bool layer_is_valid(Host& host, lr_layer_h layer, const char* op) {
  return valid(host, layer, project_handles(host).layer, "layer", op);
}

bool item_is_valid(Host& host, lr_item_h item, const char* op) {
  return valid(host, item, project_handles(host).item, "item", op);
}

bool project_is_valid(Host& host, lr_project_h project, const char* op) {
  return valid(host, project, project_handles(host).project, "project", op);
}

std::string hex(std::uint32_t value) {
  // The longest text takes 11 characters: the prefix, eight digits and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace lumenrake::sim
