/*
 * Keeps the host calls in the order they were added and answers queries about them. An added entry
 * goes one of two ways: a quiet name raises a counter, any other name is stored whole. Counting by
 * name alone adds both up, while the queries that return entries or texts see the stored ones.
 */
#include "sim/ledger.h"

#include <algorithm>
#include <stdexcept>

#include "sim/call_names.h"

namespace lumenrake::sim {
namespace {

// A query for a call the host never makes would find nothing and pass.
void require_call(std::string_view name) {
  if (!call::known(name)) {
    throw std::invalid_argument("ledger: no host call is named \"" +
                                std::string(name) + "\"");
  }
}

}  // namespace

Ledger::Ledger() : quiet_{"absolute"} {}

void Ledger::add(LedgerEntry entry) {
  // The qualifier and arguments of a quiet call are dropped here; the number of calls is what
  // remains.
  if (quiet_.find(entry.name) != quiet_.end()) {
    ++quiet_counts_[entry.name];
    return;
  }
  entries_.push_back(std::move(entry));
}

// The set of quiet names survives, so a choice made with set_quiet holds for the calls that
// follow.
void Ledger::clear() {
  entries_.clear();
  quiet_counts_.clear();
}

// Affects later calls only. After two quiet calls and a switch to recording, three more calls give
// three entries, and count(name) returns 5.
void Ledger::set_quiet(const std::string& name, bool quiet) {
  if (quiet) {
    quiet_.insert(name);
  } else {
    quiet_.erase(name);
  }
}

std::string LedgerEntry::text() const {
  std::string t = name;
  if (!qualifier.empty()) t += " \"" + qualifier + "\"";
  if (!args.empty()) t += " " + args;
  return t;
}

std::vector<std::string> Ledger::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

std::vector<std::string> Ledger::texts() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.text());
  return out;
}

std::size_t Ledger::count(std::string_view name) const {
  require_call(name);
  auto quiet = quiet_counts_.find(name);
  return (quiet != quiet_counts_.end() ? quiet->second : 0) +
         std::size_t(
             std::count_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e.name == name; }));
}

// Quiet calls kept no qualifier, so they are not part of this count even when count(name) includes
// them.
std::size_t Ledger::count(std::string_view name,
                          std::string_view qualifier) const {
  require_call(name);
  return std::size_t(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e.name == name && e.qualifier == qualifier;
      }));
}

std::vector<LedgerEntry> Ledger::only(
    const std::vector<std::string>& names) const {
  for (const auto& name : names) require_call(name);
  std::vector<LedgerEntry> out;
  // Walking the entries rather than the names keeps call order, and a name listed twice does not
  // return its entries twice.
  for (const auto& e : entries_) {
    if (std::find(names.begin(), names.end(), e.name) != names.end()) {
      out.push_back(e);
    }
  }
  return out;
}

std::vector<std::string> Ledger::texts_of(
    const std::vector<std::string>& names) const {
  std::vector<std::string> out;
  for (const auto& e : only(names)) out.push_back(e.text());
  return out;
}

}  // namespace lumenrake::sim
