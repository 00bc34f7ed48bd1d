/*
 * Keeps one session's records, loans, memory and violations behind s_, and collects what an effect
 * does wrong as texts. A host op passes through enter(), which logs it and asks the fault plan for
 * its outcome; things handed out for one command are counted by lend() and taken off by
 * take_back(). At the end of a command, end_of_command_checks() reports what is left over and has
 * check_memory() look at the guards; check() then hands out the sum. from_ref() and the thread's
 * current host lead a callback back to its session.
 */
#include "sim/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sim/host_state.h"
#include "sim/standard_suites.h"

namespace lumenrake::sim {
namespace {

// One pointer per thread, so sessions on different threads do not see each other. It is set by
// CurrentHostScope alone and is null outside one.
thread_local Host* t_current = nullptr;

}  // namespace

// ref points back to this Host, and the input record points to ref. Both addresses hold for the
// whole session, because a Host cannot be copied and State lies on the heap.
Host::Host(const Module& module, HostOptions options)
    : s_(std::make_unique<State>(*this, module, options)) {
  s_->ref.host = this;
  install_param_callbacks(s_->in.callbacks);
  install_dictionary_callbacks(s_->in.callbacks);
  s_->in.utils = util_callbacks(s_->options);
  s_->in.suites = suite_access();
  s_->in.effect_ref = &s_->ref;

  // Parameter 0, the input layer, is the host's own.
  ParamSlot layer;
  layer.record.id = 0;
  layer.record.type = LR_PARAM_TYPE_LAYER;
  s_->params.push_back(std::move(layer));

  install_standard_suites(*this);
}

// Defined here, where State is a complete type: std::unique_ptr<State> could not delete it from
// the header.
Host::~Host() = default;

const HostOptions& Host::options() const {
  return s_->options;
}

Project& Host::project() {
  return s_->project;
}
const Project& Host::project() const {
  return s_->project;
}
lr_in_data& Host::in() {
  return s_->in;
}
lr_out_data& Host::out() {
  return s_->out;
}
const lr_out_data& Host::out() const {
  return s_->out;
}

void Host::before_next_command(
    std::function<void(lr_in_data&, lr_out_data&)> fn) {
  // One function is kept: a second call before the next command replaces the first.
  s_->before_next = std::move(fn);
}

std::string Host::message() const {
  const char* m = s_->out.message;
  // The effect may fill the buffer without a terminating zero, so the length is bounded by the
  // buffer's size.
  return std::string(m, strnlen(m, sizeof s_->out.message));
}

bool Host::in_command() const {
  return s_->in_command;
}
int Host::command_number() const {
  return s_->command_number;
}

SuiteRegistry& Host::suites() {
  return s_->suites;
}
Ledger& Host::ledger() {
  return s_->ledger;
}
FaultPlan& Host::faults() {
  return s_->faults;
}

CallOutcome Host::enter(std::string_view name, std::string args,
                        std::string_view qualifier) {
  // Only noted: the call is still logged and still gets its outcome. send() clears in_command
  // before the `after` hooks, so an op called from one of those lands here too.
  if (!s_->in_command) {
    violation(std::string(name) + " called outside a command");
  }
  // Logged before the fault plan is asked, so that calls made to fail appear in the ledger as
  // well.
  s_->ledger.add({std::string(name), std::string(qualifier), std::move(args)});
  return s_->faults.consult(name, qualifier);
}

void Host::violation(std::string text) {
  s_->violations.push_back(std::move(text));
}

std::vector<std::string> Host::check() {
  s_->check_memory();
  // A copy, so the violations stay for the next check(), and the unfired faults added below do not
  // pile up over repeated calls.
  std::vector<std::string> found = s_->violations;
  for (const std::string& fault : s_->faults.unfired()) {
    found.push_back("planned fault " + fault + " never fired");
  }
  return found;
}

std::vector<std::string> Host::take_violations() {
  s_->check_memory();
  // Empties the list. Unfired planned faults are not part of it; check() adds those to its own
  // copy.
  return std::exchange(s_->violations, {});
}

void Host::lend(std::string kind, std::string key) {
  // Loans are counted per kind and key, so something lent twice must be taken back twice. A new
  // key starts at 0.
  ++s_->loans[{std::move(kind), std::move(key)}];
}

bool Host::take_back(std::string_view kind, std::string_view key) {
  auto it = s_->loans.find({std::string(kind), std::string(key)});
  if (it == s_->loans.end()) return false;
  // An entry is erased at 0, so whatever remains in the map is still owed.
  if (--it->second == 0) s_->loans.erase(it);
  return true;
}

int Host::lent(std::string_view kind) const {
  int n = 0;
  for (const auto& [k, count] : s_->loans) {
    if (k.first == kind) n += count;
  }
  return n;
}

// ------------------------------------------------------------ host memory

PixelWorld& Host::new_world(int depth, std::int32_t width, std::int32_t height,
                            WorldLayout layout, std::string label) {
  // The vector holds pointers, so the reference returned here stays good when later worlds make it
  // grow.
  s_->worlds.push_back(std::make_unique<PixelWorld>(
      depth, width, height, layout, std::move(label), s_->options.huge_pages));
  return *s_->worlds.back();
}

// Destroys the world at once, so its record and pixels must no longer be in use. A world the host
// does not hold is passed over.
void Host::release_world(PixelWorld& world) {
  auto& w = s_->worlds;
  w.erase(std::remove_if(w.begin(), w.end(),
                         [&](const auto& p) { return p.get() == &world; }),
          w.end());
}

PixelWorld* Host::find_world(const lr_world* world) {
  if (world == nullptr) return nullptr;
  // All worlds are tried by address first, so an exact record wins over one that merely describes
  // the same pixels.
  for (auto& w : s_->worlds) {
    if (w->world() == world) return w.get();
  }
  // A copy of a world record (parameter 0 holds one) names the same pixels.
  for (auto& w : s_->worlds) {
    const lr_world* mine = w->world();
    if (mine->data == world->data && mine->width == world->width &&
        mine->height == world->height && mine->row_bytes == world->row_bytes) {
      return w.get();
    }
  }
  return nullptr;
}

RowBuffer& Host::new_rows(std::int64_t row_length, std::int32_t height,
                          std::int32_t row_bytes, std::string label) {
  s_->rows.push_back(std::make_unique<RowBuffer>(
      row_length, height, row_bytes, std::move(label), s_->options.huge_pages));
  return *s_->rows.back();
}

RowBuffer& Host::new_chunk_rows(const ChannelChunk& chunk, std::string label) {
  const std::int64_t row_length = chunk.packed_row_length();
  const std::int32_t height = std::max(chunk.height, 0);
  if (chunk.lent_bytes) {
    // The lent room goes to GuardedBuffer as it is, so the two sizes have to agree.
    static_assert(ChannelChunk::kLentRoom == GuardedBuffer::kGuardBytes);
    const std::size_t room = ChannelChunk::kLentRoom;
    const LentBytes& lent = chunk.lent_bytes;
    // Lent bytes are used in place, so they must already be packed and have room for both guards:
    // 4 rows of 100 bytes need exactly 400 + 128 = 528.
    if (chunk.effective_row_bytes() != row_length || lent.data == nullptr ||
        lent.size != std::size_t(row_length) * height + 2 * room) {
      // The project's own mistake; the effect gets zeroed rows.
      violation("lent bytes of " + label +
                " do not hold its packed rows and their room");
      return new_rows(row_length, height, chunk.effective_row_bytes(),
                      std::move(label));
    }
    s_->rows.push_back(std::make_unique<RowBuffer>(
        lent.owner, lent.data, row_length, height, std::move(label)));
    return *s_->rows.back();
  }
  RowBuffer& rows = new_rows(row_length, height, chunk.effective_row_bytes(),
                             std::move(label));
  const std::size_t have = chunk.bytes.size();
  for (std::int32_t y = 0; y < height; ++y) {
    // The source is packed while row(y) applies the stride and its sign. With rows of 10 bytes and
    // 25 bytes at hand, rows 0 and 1 are copied whole, row 2 gets 5 bytes, and row 3 would start
    // at 30, so the loop ends.
    const std::size_t from = std::size_t(y) * std::size_t(row_length);
    if (from >= have) break;
    std::memcpy(rows.row(y), chunk.bytes.data() + from,
                std::min(std::size_t(row_length), have - from));
  }
  return rows;
}

void Host::retire_rows(RowBuffer& rows) {
  auto& r = s_->rows;
  auto it = std::find_if(r.begin(), r.end(),
                         [&](const auto& p) { return p.get() == &rows; });
  if (it == r.end()) {
    violation("retire_rows of rows the host does not hold");
    return;
  }
  const std::size_t kept = s_->options.retired_chunks_kept;
  // For adopted rows, poison would also overwrite the bytes the project lent; erasing them only
  // drops this share of the owner.
  if (kept == 0 || (*it)->buffer().adopted()) {
    // Freed without the poison fill that nothing would check.
    r.erase(it);
    return;
  }
  (*it)->buffer().retire();
  // The pointer moves to the retired list before its emptied slot is erased. check_memory() goes
  // on watching the rows there until newer ones push them out: with 2 kept, the third retirement
  // frees the first.
  s_->retired_rows.push_back(std::move(*it));
  r.erase(it);
  while (s_->retired_rows.size() > kept) {
    s_->retired_rows.pop_front();
  }
}

int Host::live_handles() const {
  int n = 0;
  // Disposed handles keep their entry in the map, so its size would count too many.
  for (const auto& [h, e] : s_->handles) n += e.disposed ? 0 : 1;
  return n;
}

void Host::State::check_memory() {
  auto report = [&](const void* key, const std::optional<std::string>& d) {
    // Runs after each command, so damage is remembered by address and reported once. The insert
    // happens only when there is damage; an intact buffer can still be reported later.
    if (d && damage_reported.insert(key).second) violations.push_back(*d);
  };
  for (auto& w : worlds) report(w.get(), w->check());
  for (auto& r : rows) report(r.get(), r->buffer().check());
  for (auto& r : retired_rows) report(r.get(), r->buffer().check());
  for (auto& [h, e] : handles) report(e.memory.get(), e.memory->check());
}

// Needs global_data to be up to date, since the handle equal to it is the one spared from the leak
// report. Loans are reported and then dropped, so the next command starts with none.
void Host::State::end_of_command_checks() {
  for (const auto& [k, count] : loans) {
    violations.push_back(
        k.first + " " + k.second + " not given back by the end of the command" +
        (count > 1 ? " (" + std::to_string(count) + " times)" : std::string()));
  }
  loans.clear();
  checked_out.clear();
  suites.end_command();
  // The effect keeps nothing between commands but its global data.
  for (auto& [h, e] : handles) {
    if (!e.disposed && h != global_data && !e.leak_reported) {
      e.leak_reported = true;
      violations.push_back("handle " + e.memory->label() +
                           " leaked: neither disposed nor kept as global data");
    }
  }
  if (global_data == nullptr) {
    for (auto& d : dictionaries) {
      if (!d->released) {
        d->released = true;  // reported once
        violations.push_back("dictionary " + d->name +
                             " left registered without global data");
      }
    }
  }
  check_memory();
}

// ---------------------------------------------------------- extensions

std::shared_ptr<void>& Host::extension_slot(std::type_index type) {
  // operator[] makes an empty slot on first use, which state<T>() recognises and fills.
  return s_->extensions[type];
}

void Host::add_command_hooks(CommandHooks hooks) {
  s_->hooks.push_back(std::move(hooks));
}

// ------------------------------------------------------ finding a host

lr_effect_ref Host::effect_ref() const {
  return &s_->ref;
}

Host& Host::from_ref(lr_effect_ref ref) {
  // Null is ruled out before the magic is read. Any other reference must point to readable memory,
  // as the magic is what tells a foreign one.
  if (ref != nullptr && ref->magic == kEffectRefMagic && ref->host != nullptr) {
    return *ref->host;
  }
  Host& host = current_or_die("a callback with an effect reference");
  host.violation("a callback was given a foreign effect reference");
  return host;
}

Host* Host::current() {
  return t_current;
}

Host& Host::current_or_die(const char* op) {
  if (t_current == nullptr) {
    // With no current host there is no session to hold a violation, so the process stops here.
    std::fprintf(stderr, "lumenrake sim: %s called with no command running\n",
                 op);
    std::abort();
  }
  return *t_current;
}

// Remembers the host that was current, so a scope opened inside another on the same thread gives
// the outer one back when it ends.
CurrentHostScope::CurrentHostScope(Host* host) : previous_(t_current) {
  t_current = host;
}

CurrentHostScope::~CurrentHostScope() {
  t_current = previous_;
}

}  // namespace lumenrake::sim
