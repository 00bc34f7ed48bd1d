/*
 * Plays the host's side of the string dictionaries. Registering copies the module's key table into
 * a HostDictionary and replaces the descriptor in the slot with a handle; lookup turns an index
 * into text; release only marks the entry. Released entries stay in the list, so a late lookup or
 * a second release is recognised by its handle. The Host queries at the end answer from the first
 * dictionary not yet released, and give an empty result if there is none.
 */
#include <cstdint>
#include <cstring>

#include "sim/call_names.h"
#include "sim/host_state.h"

namespace lumenrake::sim {
namespace {

// The longest key or name the host reads from the module's tables.
constexpr std::size_t kMaxKeyLength = 4096;

// Compares addresses without following the handle, so a stray pointer simply yields null. Released
// dictionaries are found too; callers test `released` themselves.
HostDictionary* find_dictionary(Host::State& s, const void* handle) {
  for (auto& d : s.dictionaries) {
    if (d.get() == handle) return d.get();
  }
  return nullptr;
}

bool read_text(const char* p, std::string& out) {
  if (p == nullptr) return false;
  // Looks one byte past the limit to tell a full-length text from one that is too long: 4096
  // characters pass, 4097 fail.
  std::size_t n = strnlen(p, kMaxKeyLength + 1);
  if (n > kMaxKeyLength) return false;
  out.assign(p, n);
  return true;
}

extern "C" lr_err sim_dictionary_register(void** slot, int32_t options) {
  Host& host = Host::current_or_die("dictionary register");
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kDictionaryRegister, ledger_args(options));
  // Tested before the planned failure, because that path writes to the slot.
  if (slot == nullptr) {
    host.violation("dictionary_register with a null slot");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  if (c.fail_now()) {
    *slot = nullptr;
    return c.code;
  }
  if (options != LR_DICTIONARY_REGISTER_OPTIONS) {
    host.violation("dictionary_register with options " +
                   std::to_string(options));
  }
  // The slot works both ways: it brings the descriptor in and takes the handle, or null on
  // failure, out.
  const auto* desc = static_cast<const lr_dictionary_desc*>(*slot);
  auto d = std::make_unique<HostDictionary>();
  // Refusing a count of 0 also keeps `desc->count - 1` below from going under zero.
  if (desc == nullptr || !read_text(desc->name, d->name) ||
      desc->table == nullptr || desc->count == 0) {
    host.violation("dictionary_register with an unreadable descriptor");
    *slot = nullptr;
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  d->count = desc->count;
  // Keys until the closing entry (a null key); the closing entry must be
  // the last of the `count` the descriptor names. A string's entry is its
  // key and three zero words; the closing entry is a null key and the end
  // marks ~0, ~0, 0, all of which the host reads.
  constexpr std::uintptr_t kAllBits = ~std::uintptr_t{0};
  std::size_t i = 0;
  for (; i < desc->count && desc->table[i].key != nullptr; ++i) {
    std::string key;
    // An unreadable key goes on as empty text and is still stored, so that later keys keep their
    // table index.
    if (!read_text(desc->table[i].key, key)) {
      host.violation("dictionary key " + std::to_string(i) + " unreadable");
    }
    const std::uintptr_t* words = desc->table[i].end_marks;
    if (words[0] != 0 || words[1] != 0 || words[2] != 0) {
      host.violation("dictionary entry " + std::to_string(i) +
                     " has non-zero words after its key");
    }
    auto eq = key.find('=');
    if (eq == std::string::npos) {
      host.violation("dictionary key " + std::to_string(i) + " has no '='");
    }
    // Splits at the first '=': "a=b=c" gives the default "b=c", and a key without one is its own
    // default. This must run before the move below takes the key's text.
    d->defaults.push_back(eq == std::string::npos ? key : key.substr(eq + 1));
    d->keys.push_back(std::move(key));
  }
  // With a count of 4 the null key must be at index 3. If `i` is 4, no closing entry was found,
  // and reading its marks would run past the table.
  if (i != desc->count - 1) {
    host.violation("dictionary table of " + std::to_string(desc->count) +
                   " entries closes after " + std::to_string(i) + " keys");
  } else {
    const std::uintptr_t* marks = desc->table[i].end_marks;
    if (marks[0] != kAllBits || marks[1] != kAllBits || marks[2] != 0) {
      host.violation("dictionary table's closing entry " + std::to_string(i) +
                     " lacks the end marks ~0, ~0, 0");
    }
  }
  // The new dictionary never joins the list and is destroyed on return.
  if (c.null_out()) {
    *slot = nullptr;
    return c.code;
  }
  *slot = d.get();
  // The handle is taken before this move, which leaves `d` null.
  s.dictionaries.push_back(std::move(d));
  return c.code;
}

extern "C" const char* sim_dictionary_lookup(void* dictionary, int32_t index,
                                             int32_t zero1, int32_t zero2) {
  Host& host = Host::current_or_die("dictionary lookup");
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kDictionaryLookup, ledger_args(index));
  if (c.fail_now() || c.null_out()) return nullptr;
  HostDictionary* d = find_dictionary(s, dictionary);
  if (d == nullptr || d->released) {
    host.violation(
        "dictionary_lookup with a dictionary handle that is not "
        "registered");
    // Misuse gets the host's error text, while a planned failure gets null.
    return s.lookup_error_text.c_str();
  }
  if (zero1 != 0 || zero2 != 0) {
    host.violation("dictionary_lookup with non-zero trailing arguments");
  }
  if (index < 0 || std::size_t(index) >= d->defaults.size()) {
    host.violation("dictionary_lookup of index " + std::to_string(index) +
                   " outside the table");
    return s.lookup_error_text.c_str();
  }
  // Translations go by index alone, whichever dictionary is asked. The range test comes first, so
  // one for an index outside the table never shows.
  if (auto t = s.translations.find(index); t != s.translations.end()) {
    return t->second.c_str();
  }
  return d->defaults[std::size_t(index)].c_str();
}

extern "C" lr_err sim_dictionary_release(void** slot) {
  Host& host = Host::current_or_die("dictionary release");
  Host::State& s = host.state_internal();
  CallOutcome c = host.enter(call::kDictionaryRelease);
  if (slot == nullptr) {
    host.violation("dictionary_release with a null slot");
    return LR_ERR_BAD_CALLBACK_PARAM;
  }
  // The slot keeps its handle, which is how a second release can find the same entry.
  HostDictionary* d = find_dictionary(s, *slot);
  if (d == nullptr) {
    host.violation("dictionary_release of a handle never registered");
  } else if (d->released) {
    host.violation("dictionary " + d->name + " released twice");
  } else {
    // Released even when the call reports a failure.
    d->released = true;
  }
  return c.code;
}

}  // namespace

void install_dictionary_callbacks(lr_callbacks& callbacks) {
  callbacks.dictionary_register = &sim_dictionary_register;
  callbacks.dictionary_lookup = &sim_dictionary_lookup;
  callbacks.dictionary_release = &sim_dictionary_release;
}

// Replacing a text can invalidate the pointer that an earlier lookup returned for this index.
void Host::translate(int index, std::string text) {
  s_->translations[index] = std::move(text);
}

bool Host::dictionary_registered() const {
  for (const auto& d : s_->dictionaries) {
    if (!d->released) return true;
  }
  return false;
}

std::string Host::dictionary_name() const {
  for (const auto& d : s_->dictionaries) {
    if (!d->released) return d->name;
  }
  return {};
}

std::vector<std::string> Host::dictionary_defaults() const {
  for (const auto& d : s_->dictionaries) {
    if (!d->released) return d->defaults;
  }
  return {};
}

}  // namespace lumenrake::sim

namespace lumenrake::sim {

std::vector<std::string> Host::dictionary_keys() const {
  for (const auto& d : s_->dictionaries) {
    if (!d->released) return d->keys;
  }
  return {};
}

}  // namespace lumenrake::sim
