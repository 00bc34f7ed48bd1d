#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lumenrake::sim {

// One host call as the effect made it.
struct LedgerEntry {
  std::string name;       // e.g. "acquire_suite", "checkout_param"
  std::string qualifier;  // e.g. the suite name; empty when none
  std::string args;       // the key arguments, e.g. "3 t=0"

  // name, then the qualifier in double quotes, then the arguments:
  // acquire_suite "PF Quor Channel Suite" 1
  std::string text() const;
};

// Every host call in order. Queries name calls by the constants of
// sim/call_names.h; a name that is no host call is refused
// (std::invalid_argument), so a misspelt query cannot pass by finding
// nothing. Calls made per pixel ("absolute") are quiet by
// default: counted, but kept out of the entries so that a render's ledger
// stays readable and cheap; set_quiet(name, false) records them too.
class Ledger {
 public:
  Ledger();
  void add(LedgerEntry entry);
  void clear();
  void set_quiet(const std::string& name, bool quiet);

  const std::vector<LedgerEntry>& entries() const { return entries_; }
  std::vector<std::string> names() const;
  std::vector<std::string> texts() const;
  std::size_t count(std::string_view name) const;
  std::size_t count(std::string_view name, std::string_view qualifier) const;

  // The entries with one of `names`, in order.
  std::vector<LedgerEntry> only(const std::vector<std::string>& names) const;
  // Their texts.
  std::vector<std::string> texts_of(
      const std::vector<std::string>& names) const;

 private:
  std::vector<LedgerEntry> entries_;
  std::set<std::string, std::less<>> quiet_;
  std::map<std::string, std::size_t, std::less<>> quiet_counts_;
};

// Joins values with single spaces for a ledger entry's arguments.
template <typename... T>
std::string ledger_args(const T&... values) {
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : " ") << values, first = false), ...);
  return out.str();
}

}  // namespace lumenrake::sim
