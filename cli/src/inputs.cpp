#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

namespace ruseng::cli {
namespace {

enum class TKind : unsigned char { File, Directory, Link, Other, Unknown };

// One directory, read and sorted: the names in one block of memory, so
// that a directory of a million files stays small.
struct TListing {
  int error = 0;  // errno of opening or reading it
  dev_t device = 0;
  ino_t inode = 0;
  std::string names;
  struct TEntry {
    std::uint32_t offset;
    std::uint32_t size;
    TKind kind;
  };
  std::vector<TEntry> entries;

  std::string_view Name(const TEntry& entry) const {
    return std::string_view(names).substr(entry.offset, entry.size);
  }
};

TKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return TKind::File;
  if (S_ISDIR(mode)) return TKind::Directory;
  if (S_ISLNK(mode)) return TKind::Link;
  return TKind::Other;
}

TListing ReadListing(const std::string& path) {
  TListing listing;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    listing.error = errno;
    return listing;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0) {
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    listing.error = errno;
    close(fd);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      listing.error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    TKind kind = TKind::Unknown;
    switch (entry->d_type) {
      case DT_REG:
        kind = TKind::File;
        break;
      case DT_DIR:
        kind = TKind::Directory;
        break;
      case DT_LNK:
        kind = TKind::Link;
        break;
      case DT_UNKNOWN:
        break;
      default:
        kind = TKind::Other;
    }
    if (kind == TKind::Unknown) {
      struct stat entry_info {};
      if (fstatat(dirfd(dir), entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) == 0) {
        kind = KindOfMode(entry_info.st_mode);
      }
    }
    listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                               static_cast<std::uint32_t>(name.size()), kind});
    listing.names += name;
  }
  closedir(dir);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [&](const TListing::TEntry& a, const TListing::TEntry& b) {
              return listing.Name(a) < listing.Name(b);
            });
  listing.names.shrink_to_fit();
  listing.entries.shrink_to_fit();
  return listing;
}

std::string Joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// Where a directory falls in the walk: the places of it and of each
// directory above it among their siblings. Smaller comes first.
using TPlace = std::vector<std::uint32_t>;

// Directories read ahead of the walk on threads of their own, those the
// walk meets first read first, until the names held reach a bound.
class TReadAhead {
 public:
  explicit TReadAhead(unsigned threads) {
    for (unsigned k = 0; k < threads; ++k) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~TReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  bool Enabled() const { return !threads_.empty(); }

  // Asks for `path`, to be taken later with Take.
  void Ask(const std::string& path, TPlace place) {
    if (!Enabled()) return;
    std::lock_guard lock(mutex_);
    auto [it, added] = jobs_.try_emplace(path);
    if (!added) return;
    it->second.place = place;
    waiting_.emplace(std::move(place), path);
    changed_.notify_one();
  }

  // The listing of `path`: read ahead, or read now.
  TListing Take(const std::string& path) {
    std::unique_lock lock(mutex_);
    const auto it = jobs_.find(path);
    if (it == jobs_.end()) {
      lock.unlock();
      return ReadListing(path);
    }
    if (!it->second.started) {
      waiting_.erase({it->second.place, path});
      jobs_.erase(it);
      lock.unlock();
      return ReadListing(path);
    }
    changed_.wait(lock, [&] { return it->second.listing.has_value(); });
    TListing listing = std::move(*it->second.listing);
    held_ -= listing.entries.size();
    jobs_.erase(it);
    changed_.notify_all();
    return listing;
  }

 private:
  // Names held in listings read ahead and not yet taken, at most.
  static constexpr std::size_t kMaxHeld = std::size_t{1} << 18;

  struct TJob {
    TPlace place;
    bool started = false;
    std::optional<TListing> listing;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || (!waiting_.empty() && held_ < kMaxHeld); });
      if (stop_) return;
      const auto first = waiting_.begin();
      const std::string path = first->second;
      waiting_.erase(first);
      TJob& job = jobs_.at(path);
      job.started = true;
      lock.unlock();
      TListing listing = ReadListing(path);
      lock.lock();
      held_ += listing.entries.size();
      job.listing = std::move(listing);
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, TJob> jobs_;                  // asked for and not yet taken
  std::set<std::pair<TPlace, std::string>> waiting_;  // not yet started
  std::size_t held_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Reads a list of names from a file or standard input, in pieces.
class TListReader {
 public:
  TListReader(const std::string& name, char separator) : name_(name), separator_(separator) {
    if (name == "-") {
      fd_ = STDIN_FILENO;
    } else {
      fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) error_ = errno;
    }
  }
  ~TListReader() {
    if (fd_ > STDIN_FILENO) close(fd_);
  }
  TListReader(const TListReader&) = delete;
  TListReader& operator=(const TListReader&) = delete;

  // The next name (empty ones included), or nothing at the end or on an
  // error (then Error() != 0).
  std::optional<std::string> Next() {
    for (;;) {
      const std::size_t end = buffer_.find(separator_, at_);
      if (end != std::string::npos) {
        std::string name = buffer_.substr(at_, end - at_);
        at_ = end + 1;
        ++number_;
        return name;
      }
      if (ended_ || error_ != 0) {
        if (at_ == buffer_.size()) return std::nullopt;
        // The last name, without its separator.
        std::string name = buffer_.substr(at_);
        at_ = buffer_.size();
        ++number_;
        return name;
      }
      buffer_.erase(0, at_);
      at_ = 0;
      Fill();
    }
  }
  bool AtHand() const {
    return ended_ || error_ != 0 || buffer_.find(separator_, at_) != std::string::npos;
  }
  int Error() const { return error_; }
  const std::string& Name() const { return name_; }
  // The place of the last name given, counting from 1.
  std::size_t Number() const { return number_; }

 private:
  void Fill() {
    char piece[65536];
    for (;;) {
      const ssize_t n = read(fd_, piece, sizeof piece);
      if (n > 0) {
        buffer_.append(piece, static_cast<std::size_t>(n));
        return;
      }
      if (n == 0) {
        ended_ = true;
        return;
      }
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }

  std::string name_;
  char separator_;
  int fd_ = -1;
  int error_ = 0;
  bool ended_ = false;
  std::string buffer_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

}  // namespace

struct TInputSource::TState {
  TInputSettings settings;
  std::size_t next_name = 0;
  std::optional<TListReader> list;
  bool list_failed = false;
  // The walk: the directories entered, the innermost last.
  struct TFrame {
    std::string path;
    TListing listing;
    TPlace place;
    std::size_t next = 0;
  };
  std::vector<TFrame> frames;
  TReadAhead read_ahead;

  explicit TState(TInputSettings given)
      : settings(std::move(given)),
        read_ahead(settings.recursive && settings.threads > 1 ? settings.threads - 1 : 0) {
    if (settings.list) list.emplace(*settings.list, settings.list_separator);
  }

  // The next operand or name of the list; an error entry for an empty name
  // or a list that cannot be read.
  std::optional<TInput> NextName() {
    if (!list) {
      if (next_name == settings.names.size()) return std::nullopt;
      return TInput{settings.names[next_name++]};
    }
    if (list_failed) return std::nullopt;
    std::optional<std::string> name = list->Next();
    if (!name) {
      if (list->Error() == 0) return std::nullopt;
      list_failed = true;
      return TInput{list->Name(), std::strerror(list->Error())};
    }
    const std::string where = list->Name() + ":" + std::to_string(list->Number());
    if (name->empty()) return TInput{where, "invalid zero-length file name"};
    if (*name == "-" && list->Name() == "-") {
      return TInput{where,
                    "when reading file names from standard input, no file name of '-' allowed"};
    }
    return TInput{std::move(*name)};
  }

  // Enters the directory at `path` (its listing read ahead or now); an
  // error entry when it cannot be read or closes a loop.
  std::optional<TInput> Enter(const std::string& path, TPlace place) {
    TListing listing = read_ahead.Take(path);
    if (listing.error != 0 && listing.entries.empty()) {
      return TInput{path, std::strerror(listing.error)};
    }
    for (const TFrame& frame : frames) {
      if (frame.listing.device == listing.device && frame.listing.inode == listing.inode) {
        return TInput{path, "file system loop"};
      }
    }
    const int error = listing.error;
    frames.push_back({path, std::move(listing), std::move(place)});
    // Its directories are read ahead, those met first read first.
    const TFrame& frame = frames.back();
    for (std::uint32_t k = 0; k < frame.listing.entries.size(); ++k) {
      const TListing::TEntry& entry = frame.listing.entries[k];
      if (entry.kind != TKind::Directory) continue;
      TPlace sub = frame.place;
      sub.push_back(k);
      read_ahead.Ask(Joined(frame.path, frame.listing.Name(entry)), std::move(sub));
    }
    // A directory that failed part way: what was read is walked, and the
    // failure reported.
    if (error != 0) return TInput{path, std::strerror(error)};
    return std::nullopt;
  }

  std::optional<TInput> Next() {
    for (;;) {
      if (frames.empty()) {
        std::optional<TInput> input = NextName();
        if (!input || !input->error.empty() || !settings.recursive || input->name == "-") {
          return input;
        }
        // A name given is taken whatever it is; only a directory is walked.
        struct stat info {};
        if (stat(input->name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return input;
        if (auto entered = Enter(input->name, {})) return entered;
        continue;
      }
      TFrame& frame = frames.back();
      if (frame.next == frame.listing.entries.size()) {
        frames.pop_back();
        continue;
      }
      const std::uint32_t index = static_cast<std::uint32_t>(frame.next++);
      const TListing::TEntry& entry = frame.listing.entries[index];
      std::string path = Joined(frame.path, frame.listing.Name(entry));
      TKind kind = entry.kind;
      if (kind == TKind::Link) {
        if (!settings.follow_links) {
          return TInput{std::move(path), "", "symbolic link; skipped (-L follows it)"};
        }
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return TInput{std::move(path), std::strerror(errno)};
        kind = KindOfMode(info.st_mode);
      }
      switch (kind) {
        case TKind::File:
          return TInput{.name = std::move(path), .walked = true};
        case TKind::Directory: {
          TPlace place = frame.place;
          place.push_back(index);
          if (auto entered = Enter(path, std::move(place))) return entered;
          continue;
        }
        case TKind::Unknown:  // vanished before it could be looked at
          return TInput{std::move(path), std::strerror(ENOENT)};
        default:
          return TInput{std::move(path), "", "not a regular file; skipped"};
      }
    }
  }
};

TInputSource::TInputSource(TInputSettings settings)
    : state_(std::make_unique<TState>(std::move(settings))) {}
TInputSource::~TInputSource() = default;

std::optional<TInput> TInputSource::Next() { return state_->Next(); }

bool TInputSource::AtHand() const {
  return !state_->list || !state_->frames.empty() || state_->list->AtHand();
}

bool TInputSource::ListUnreadable() const {
  return state_->list_failed && state_->list->Number() == 0;
}

bool TInputSource::MaybeSeveral() const {
  return state_->settings.list || state_->settings.recursive || state_->settings.names.size() > 1;
}

}  // namespace ruseng::cli
