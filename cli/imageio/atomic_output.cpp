#include "imageio/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "diagnostics/errors.h"
#include "diagnostics/messages.h"

namespace lumenrake::cli {

namespace fs = std::filesystem;

namespace {

// Temporary names are ".lr-<hash of the target's name>-<pid>-<random>":
// short whatever the target's name, telling a later run whose they are, and
// with 64 random bits that no one else can guess.
constexpr const char* kTempPrefix = ".lr-";

std::string random_hex() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
    throw InputError(std::string("no random bytes (") + std::strerror(errno) +
                     ")");
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(bits));
  return text;
}

// The mode a new file gets from open(..., 0666): 0666 less the umask, read
// without changing it (umask() would, for every thread at once).
mode_t new_file_mode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          mask = static_cast<mode_t>(value & 0777);
          break;
        }
      }
      std::fclose(status);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string name_hash(const std::string& name) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(h));
  return text;
}

// The temporary files being written, for the signal handler: fixed slots
// of path bytes, since a handler may not allocate or follow pointers that
// another thread frees. A slot is 2 while its path may be removed.
constexpr int kSlots = 256;
constexpr std::size_t kSlotBytes = 4096;
std::array<std::atomic<int>, kSlots> slot_state{};
char slot_path[kSlots][kSlotBytes];

int claim_slot(const std::string& path) {
  if (path.size() >= kSlotBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (slot_state[i].compare_exchange_strong(expected, 1)) {
      std::memcpy(slot_path[i], path.c_str(), path.size() + 1);
      slot_state[i].store(2);
      return i;
    }
  }
  return -1;  // more outputs at once than slots: not removed on a signal
}

void release_slot(int slot) {
  if (slot >= 0) slot_state[slot].store(0);
}

extern "C" void remove_temporaries_and_exit(int signal_number) {
  for (int i = 0; i < kSlots; ++i) {
    if (slot_state[i].load() == 2) ::unlink(slot_path[i]);
  }
  // Written here, not through messages(): a signal handler may call only
  // async-signal-safe functions, and the printer locks and allocates.
  static const char kMessage[] = "lumenrake: interrupted\n";
  [[maybe_unused]] const ssize_t n =
      ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(128 + signal_number);
}

bool process_gone(pid_t pid) {
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Stale temporary files (their process gone) of each folder, by the hash
// of their target's name: each folder is listed once per run.
std::mutex stale_mutex;
std::set<std::string> listed_folders;
std::multimap<std::string, fs::path> stale_files;

void remove_stale_temporaries(const fs::path& folder, const std::string& hash) {
  std::lock_guard lock(stale_mutex);
  const std::string key = folder.string();
  if (listed_folders.insert(key).second) {
    if (DIR* dir = ::opendir(key.empty() ? "." : key.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kTempPrefix, 0) != 0) continue;
        // .lr-<16 hex>-<pid>-<random>
        const std::size_t at = std::strlen(kTempPrefix);
        if (name.size() < at + 18 || name[at + 16] != '-') continue;
        const long pid = std::strtol(name.c_str() + at + 17, nullptr, 10);
        if (process_gone(static_cast<pid_t>(pid))) {
          stale_files.emplace(name.substr(at, 16), folder / name);
        }
      }
      ::closedir(dir);
    }
  }
  const auto [first, last] = stale_files.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    std::error_code ec;
    fs::remove(it->second, ec);
  }
  stale_files.erase(first, last);
}

[[noreturn]] void cannot_write(const fs::path& target,
                               const std::string& reason) {
  throw InputError(target.string() + ": cannot write (" + reason + ")");
}

}  // namespace

fs::path resolved_target(const fs::path& target) {
  fs::path at = target;
  // Follows a chain of links, also one that ends in a name not yet there.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return at;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at;
}

void check_writable_target(const fs::path& target) {
  const fs::path file = resolved_target(target);
  const fs::path folder =
      file.parent_path().empty() ? fs::path(".") : file.parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    cannot_write(target, "no folder " + folder.string());
  }
  if (!S_ISDIR(st.st_mode)) {
    cannot_write(target, folder.string() + " is not a folder");
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    cannot_write(target, std::strerror(errno));
  }
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) cannot_write(target, "a folder of that name");
    if (!S_ISREG(st.st_mode)) cannot_write(target, "not a regular file");
    if (::access(file.c_str(), W_OK) != 0) {
      cannot_write(target, std::strerror(errno));
    }
  }
}

AtomicOutput::AtomicOutput(const fs::path& target)
    : shown_(target), target_(resolved_target(target)) {
  check_writable_target(shown_);
  struct stat st {};
  mode_ = new_file_mode();
  if (::stat(target_.c_str(), &st) == 0) {
    mode_ = st.st_mode & 07777;
    replaces_ = true;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  }
  const std::string hash = name_hash(target_.filename().string());
  remove_stale_temporaries(target_.parent_path(), hash);
  const std::string stem =
      kTempPrefix + hash + "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = target_.parent_path() / (stem + random_hex());
    // Claimed before the file exists, so that a signal between the two
    // still finds it; unlinking a name not there is harmless.
    slot_ = claim_slot(temp_.string());
    fd_ = ::open(temp_.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) break;
    const int err = errno;
    release_slot(slot_);
    slot_ = -1;
    if (err != EEXIST || attempt >= 8) cannot_write(shown_, std::strerror(err));
  }
}

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    std::error_code ec;
    fs::remove(temp_, ec);
  }
  release_slot(slot_);
}

void AtomicOutput::commit() {
  if (replaces_) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 &&
        (st.st_uid != owner_ || st.st_gid != group_) &&
        ::fchown(fd_, owner_, group_) != 0) {
      messages().warning(shown_.string() +
                         ": replaced, but its owner and group could not be "
                         "kept (" +
                         std::strerror(errno) + ")");
    }
  }
  // After fchown, which clears set-user-ID and set-group-ID bits.
  if (::fchmod(fd_, mode_) != 0) cannot_write(shown_, std::strerror(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) cannot_write(shown_, std::strerror(errno));
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  if (ec) cannot_write(shown_, ec.message());
  committed_ = true;
}

void install_interrupt_cleanup() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_exit;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(s, &action, nullptr);
}

}  // namespace lumenrake::cli
