#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "lumenrake_host.h"

namespace lumenrake::sim {

// Code that acquire suite gives for a name or version the host does not
// offer.
inline constexpr lr_err kErrUnknownSuite = 0x201;

// The named suites a host offers, by (name, version). Tables are the
// offering file's own static data; the registry only points at them.
class SuiteRegistry {
 public:
  // Offers `table` under `name` and `version`, replacing an earlier offer.
  void add(std::string name, std::int32_t version, const void* table);
  // Withdraws an offer, e.g. to play a host that lacks a suite.
  void remove(std::string_view name, std::int32_t version);
  // The table offered under exactly this name and version, or null.
  const void* find(std::string_view name, std::int32_t version) const;
  bool offers(std::string_view name, std::int32_t version) const {
    return find(name, version) != nullptr;
  }

  // How many times the effect holds this suite now.
  int held(std::string_view name, std::int32_t version) const;

  // Forgets the tables handed out with a failure code during the command.
  void end_command();

 private:
  friend struct SuiteAccessOps;
  using Key = std::pair<std::string, std::int32_t>;
  std::map<Key, const void*> tables_;
  std::map<Key, int> held_;
  // Tables handed out with a failure code this command: not held, but a
  // release of one is accepted.
  std::map<Key, int> given_on_failure_;
};

}  // namespace lumenrake::sim
