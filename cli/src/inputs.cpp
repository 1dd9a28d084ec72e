#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "ignore.h"
#include "work_pool.h"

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

// The whole of a small file (an ignore file); nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[16384];
  // An ignore file is a few lines; past this it is not one.
  constexpr std::size_t kMaxSize = std::size_t{16} << 20;
  for (;;) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() >= kMaxSize) break;
    text.append(piece, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// True when `path` names something (a directory or, in a linked work tree,
// a file) that lstat can see.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Where a directory falls in the walk: the places of it and of each
// directory above it among their siblings. Smaller comes first.
using TPlace = std::vector<std::uint32_t>;

// Directories read ahead of the walk on threads of their own. The walk
// alone knows which it needs first: it keeps those asked for in its own
// order and hands the first few out through a ring of slots, which the
// helpers claim by a counter and publish into by each slot's state, the
// hand-off of the pool (work_pool.h). The walk takes a listing from its
// slot, or reads the directory itself when no helper has started it, and
// hands out no more while the names held reach a bound.
class TReadAhead {
 public:
  explicit TReadAhead(unsigned threads)
      : slots_(std::max(4u, 2 * threads)), helpers_(threads, [this](unsigned) { Help(); }) {
    for (std::size_t k = 0; k < slots_.size(); ++k) slots_[k].state.store(State(k, kFree));
  }
  ~TReadAhead() {
    stop_.store(true);
    signal_.Wake();
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  bool Enabled() const { return helpers_.Count() > 0; }

  // Asks for `path`, to be taken later with Take.
  void Ask(const std::string& path, TPlace place) {
    if (!Enabled()) return;
    auto [it, added] = jobs_.try_emplace(path);
    if (!added) return;
    it->second.place = place;
    waiting_.emplace(std::move(place), path);
    HandOut();
  }

  // The listing of `path`: read ahead, or read now.
  TListing Take(const std::string& path) {
    const auto it = jobs_.find(path);
    if (it == jobs_.end()) return ReadListing(path);
    const TJob job = std::move(it->second);
    jobs_.erase(it);
    if (!job.slot) {
      waiting_.erase({job.place, path});
      return ReadListing(path);
    }
    const std::uint64_t index = *job.slot;
    TSlot& slot = SlotOf(index);
    TListing listing;
    std::uint64_t handed = State(index, kHanded);
    if (slot.state.compare_exchange_strong(handed, State(index, kTaken))) {
      listing = ReadListing(path);  // no helper had started it
    } else {
      signal_.WaitUntil([&] { return slot.state.load() == State(index, kDone); });
      listing = std::move(slot.listing);
      held_.fetch_sub(listing.entries.size());
    }
    slot.state.store(State(index, kFree));
    HandOut();
    return listing;
  }

 private:
  // Names held in listings read ahead and not yet taken, at most.
  static constexpr std::size_t kMaxHeld = std::size_t{1} << 18;

  // A slot's state: the number of the directory handed out in it, and
  // where it stands; the number keeps a helper late to its claim from
  // taking the directory handed out in the slot after.
  enum TPhase : std::uint64_t { kFree, kHanded, kStarted, kDone, kTaken };
  static std::uint64_t State(std::uint64_t index, TPhase phase) { return index << 3 | phase; }

  struct TSlot {
    std::atomic<std::uint64_t> state{0};
    std::string path;
    TListing listing;
  };
  struct TJob {
    TPlace place;
    std::optional<std::uint64_t> slot;  // its number, once handed out
  };

  // Slot numbers start at the ring's size, so that each slot starts free
  // for the number one round before.
  TSlot& SlotOf(std::uint64_t index) { return slots_[index % slots_.size()]; }

  // Hands out the directories the walk meets first while a slot is free
  // and the names held are under the bound.
  void HandOut() {
    bool any = false;
    while (!waiting_.empty() && held_.load() < kMaxHeld) {
      const std::uint64_t index = handed_.load();
      const std::uint64_t before = index - slots_.size();
      TSlot& slot = SlotOf(index);
      if (claimed_.load() <= before || slot.state.load() != State(before, kFree)) break;
      const auto first = waiting_.begin();
      slot.path = first->second;
      jobs_.at(first->second).slot = index;
      waiting_.erase(first);
      slot.state.store(State(index, kHanded));
      handed_.store(index + 1);
      any = true;
    }
    if (any) signal_.Wake();
  }

  // The loop of each helper: claims the next directory handed out, reads
  // it unless the walk took it first, and publishes its listing.
  void Help() {
    for (;;) {
      signal_.WaitUntil([&] { return stop_.load() || claimed_.load() < handed_.load(); });
      if (stop_.load()) return;
      std::uint64_t index = claimed_.load();
      if (index >= handed_.load() || !claimed_.compare_exchange_strong(index, index + 1)) continue;
      TSlot& slot = SlotOf(index);
      std::uint64_t handed = State(index, kHanded);
      if (!slot.state.compare_exchange_strong(handed, State(index, kStarted))) continue;
      slot.listing = ReadListing(slot.path);
      held_.fetch_add(slot.listing.entries.size());
      slot.state.store(State(index, kDone));
      signal_.Wake();
    }
  }

  // The walk's own: what was asked for and not yet taken, and the order of
  // those not yet handed out.
  std::map<std::string, TJob> jobs_;
  std::set<std::pair<TPlace, std::string>> waiting_;
  // Shared with the helpers.
  std::vector<TSlot> slots_;
  std::atomic<std::uint64_t> handed_{slots_.size()}, claimed_{slots_.size()};
  std::atomic<std::size_t> held_{0};
  std::atomic<bool> stop_{false};
  TSignal signal_;
  TWorkerThreads helpers_;  // last: they stop before the rest goes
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
  // Where a directory of the walk stands among the ignore rules.
  struct TRulesPlace {
    std::string rel;      // its path from the directory named, ending in "/" (or empty)
    unsigned depth = 0;   // 0 for the directory named
    bool in_git = false;  // inside a Git work tree
    // Its path from the top of the work tree: top_prefix + rel minus its
    // first top_strip bytes.
    std::string top_prefix;
    std::size_t top_strip = 0;
  };
  // The walk: the directories entered, the innermost last.
  struct TFrame {
    std::string path;
    TListing listing;
    TPlace place;
    TRulesPlace rules_place;
    TIgnoreList rules;  // of its .gitignore, then its .ignore, which wins
    std::size_t next = 0;
  };
  std::vector<TFrame> frames;
  TReadAhead read_ahead;
  TIgnoreList globs;
  bool globs_take = false;
  // The rules above the directory named: the ignore files of the
  // directories above it, each with the path of the one named from there,
  // outermost first; the work tree's info/exclude.
  std::vector<std::pair<std::string, TIgnoreList>> above;
  TIgnoreList info_exclude;
  std::optional<TIgnoreList> global_excludes;  // read when first needed

  explicit TState(TInputSettings given)
      : settings(std::move(given)),
        read_ahead(settings.recursive && settings.threads > 1 ? settings.threads - 1 : 0),
        globs(TIgnoreList::OfGlobs(settings.globs)),
        globs_take(globs.HasTaking()) {
    if (settings.list) list.emplace(*settings.list, settings.list_separator);
  }

  // The rules of a directory named, from the directories above it: whether
  // it is in a Git work tree, and the ignore files up to the top of it (and
  // the .ignore files above that).
  TRulesPlace EnterRoot(const std::string& path) {
    above.clear();
    info_exclude = {};
    TRulesPlace place;
    if (!settings.ignore_files) return place;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return place;
    std::string dir = resolved;
    std::free(resolved);
    // The directories from the one named up to "/", and the first that
    // holds .git.
    std::vector<std::string> chain;
    std::size_t top = std::string::npos;
    for (;;) {
      chain.push_back(dir);
      if (top == std::string::npos && Exists(Joined(dir, ".git"))) top = chain.size() - 1;
      if (dir == "/") break;
      const std::size_t slash = dir.rfind('/');
      dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    place.in_git = top != std::string::npos;
    if (place.in_git) {
      const std::string& top_dir = chain[top];
      place.top_prefix = chain[0].size() > top_dir.size()
                             ? chain[0].substr(top_dir.size() + (top_dir == "/" ? 0 : 1)) + "/"
                             : "";
      if (auto text = ReadSmallFile(Joined(top_dir, ".git/info/exclude"))) {
        info_exclude = TIgnoreList::Parse(*text);
      }
    }
    // Outermost first, so that the nearer win.
    for (std::size_t k = chain.size(); k-- > 1;) {
      std::string from = chain[0].substr(chain[k].size() + (chain[k] == "/" ? 0 : 1)) + "/";
      for (const char* name : {".gitignore", ".ignore"}) {
        if (name[1] == 'g' && (!place.in_git || k > top)) continue;
        if (auto text = ReadSmallFile(Joined(chain[k], name))) {
          above.emplace_back(from, TIgnoreList::Parse(*text));
        }
      }
    }
    return place;
  }

  // Git's own excludes: core.excludesFile, else $XDG_CONFIG_HOME/git/ignore.
  const TIgnoreList& GlobalExcludes() {
    if (!global_excludes) {
      global_excludes.emplace();
      if (const auto file = GitExcludesFile()) {
        if (auto text = ReadSmallFile(*file)) global_excludes = TIgnoreList::Parse(*text);
      }
    }
    return *global_excludes;
  }

  // Whether the walk takes the entry `name` of the innermost directory.
  bool Kept(std::string_view name, bool directory) {
    const TFrame& frame = frames.back();
    const TRulesPlace& place = frame.rules_place;
    if (settings.max_depth && place.depth + 1 > *settings.max_depth) return false;
    std::string rel = place.rel;
    rel += name;
    if (!globs.Empty()) {
      const TVerdict verdict = globs.Match(rel, directory);
      if (verdict != TVerdict::None) return verdict == TVerdict::Take;
      if (globs_take && !directory) return false;
    }
    if (!settings.hidden && name.starts_with('.')) return false;
    if (!settings.ignore_files) return true;
    // The nearest rule that matches decides.
    for (std::size_t k = frames.size(); k-- > 0;) {
      const TFrame& outer = frames[k];
      if (outer.rules.Empty()) continue;
      const TVerdict verdict =
          outer.rules.Match(std::string_view(rel).substr(outer.rules_place.rel.size()), directory);
      if (verdict != TVerdict::None) return verdict == TVerdict::Take;
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
      const TVerdict verdict = it->second.Match(it->first + rel, directory);
      if (verdict != TVerdict::None) return verdict == TVerdict::Take;
    }
    if (!place.in_git) return true;
    const std::string from_top = place.top_prefix + rel.substr(place.top_strip);
    for (const TIgnoreList* excludes : {&std::as_const(info_exclude), &GlobalExcludes()}) {
      const TVerdict verdict = excludes->Match(from_top, directory);
      if (verdict != TVerdict::None) return verdict == TVerdict::Take;
    }
    return true;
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

  // Enters the directory at `path` (its listing read ahead or now), at
  // `rules_place`, and leaves out of its listing what the walk does not
  // take; an error entry when it cannot be read or closes a loop.
  std::optional<TInput> Enter(const std::string& path, TPlace place, TRulesPlace rules_place) {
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
    TIgnoreList rules;
    if (settings.ignore_files) {
      const auto has = [&](std::string_view name) {
        const auto it = std::lower_bound(
            listing.entries.begin(), listing.entries.end(), name,
            [&](const TListing::TEntry& entry, std::string_view value) {
              return listing.Name(entry) < value;
            });
        return it != listing.entries.end() && listing.Name(*it) == name;
      };
      // A work tree of its own starts here.
      if (has(".git")) {
        rules_place.in_git = true;
        rules_place.top_prefix.clear();
        rules_place.top_strip = rules_place.rel.size();
      }
      std::string text;
      if (rules_place.in_git && has(".gitignore")) {
        text = ReadSmallFile(Joined(path, ".gitignore")).value_or("");
        text += '\n';
      }
      if (has(".ignore")) text += ReadSmallFile(Joined(path, ".ignore")).value_or("");
      rules = TIgnoreList::Parse(text);
    }
    frames.push_back({path, std::move(listing), std::move(place), std::move(rules_place),
                      std::move(rules)});
    // What the walk does not take goes now, before anything is read ahead.
    TFrame& entered = frames.back();
    std::erase_if(entered.listing.entries, [&](const TListing::TEntry& entry) {
      return !Kept(entered.listing.Name(entry), entry.kind == TKind::Directory);
    });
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
        if (settings.max_depth == 0u) continue;
        if (auto entered = Enter(input->name, {}, EnterRoot(input->name))) return entered;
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
          TRulesPlace rules_place = frame.rules_place;
          rules_place.rel += frame.listing.Name(entry);
          rules_place.rel += '/';
          ++rules_place.depth;
          if (auto entered = Enter(path, std::move(place), std::move(rules_place))) return entered;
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
