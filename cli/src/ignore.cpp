#include "ignore.h"

#include <dlfcn.h>
#include <git2.h>

#include <cstdlib>

namespace ruseng::cli {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Whether "**" at `p` is a whole part of the path: at the start or after
// "/", and at the end or before "/".
bool IsDoubleStar(std::string_view pattern, std::size_t p) {
  return (p == 0 || pattern[p - 1] == '/') && p + 1 < pattern.size() && pattern[p + 1] == '*' &&
         (p + 2 == pattern.size() || pattern[p + 2] == '/');
}

// Where the pattern goes on after matching the one character `c` at `p`,
// or kNone when it does not match. `*` is dealt with by the caller.
std::size_t StepOne(std::string_view pattern, std::size_t p, char c) {
  const char first = pattern[p];
  if (first == '?') return c == '/' ? kNone : p + 1;
  if (first == '[') {
    std::size_t q = p + 1;
    const bool complement = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
    if (complement) ++q;
    bool matched = false;
    for (bool first_member = true; q < pattern.size() && (first_member || pattern[q] != ']');
         first_member = false) {
      char low = pattern[q];
      if (low == '\\' && q + 1 < pattern.size()) low = pattern[++q];
      char high = low;
      if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
        q += 2;
        high = pattern[q];
        if (high == '\\' && q + 1 < pattern.size()) high = pattern[++q];
      }
      const auto u = static_cast<unsigned char>(c);
      matched = matched || (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high));
      ++q;
    }
    // Without its "]" the "[" is a plain character.
    if (q < pattern.size()) return c != '/' && matched != complement ? q + 1 : kNone;
  }
  std::size_t at = p;
  if (first == '\\' && p + 1 < pattern.size()) ++at;
  return pattern[at] == c ? at + 1 : kNone;
}

// A pattern against a text. A single star is matched by moving the end of
// its match on when what follows fails (it never takes a "/", so only the
// last one can move); "**" as a part of the path tries each directory
// below, and what it tried is remembered, so that many of them cost their
// number times the text's length and no power of it.
class TGlobMatch {
 public:
  TGlobMatch(std::string_view pattern, std::string_view text) : pattern_(pattern), text_(text) {}

  bool From(std::size_t p, std::size_t t) {
    std::size_t star_p = kNone, star_t = 0;
    for (;;) {
      if (p < pattern_.size()) {
        if (pattern_[p] == '*') {
          if (IsDoubleStar(pattern_, p)) return DoubleStar(p, t);
          while (p < pattern_.size() && pattern_[p] == '*') ++p;
          star_p = p;
          star_t = t;
          continue;
        }
        if (t < text_.size()) {
          const std::size_t next = StepOne(pattern_, p, text_[t]);
          if (next != kNone) {
            p = next;
            ++t;
            continue;
          }
        }
      } else if (t == text_.size()) {
        return true;
      }
      if (star_p == kNone || star_t == text_.size() || text_[star_t] == '/') return false;
      p = star_p;
      t = ++star_t;
    }
  }

 private:
  // "**" at `p`: at the end, all below; else "**/" and zero or more
  // directories before the rest.
  bool DoubleStar(std::size_t p, std::size_t t) {
    if (p + 2 == pattern_.size()) return true;
    if (tried_.empty()) tried_.assign(pattern_.size() * (text_.size() + 1), false);
    for (std::size_t at = t;;) {
      const std::size_t key = p * (text_.size() + 1) + at;
      if (!tried_[key]) {
        tried_[key] = true;
        if (From(p + 3, at)) return true;
      }
      const std::size_t slash = text_.find('/', at);
      if (slash == kNone) return false;
      at = slash + 1;
    }
  }

  std::string_view pattern_, text_;
  std::vector<bool> tried_;  // (p, t) where "**" at p was tried and failed
};

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
  return TGlobMatch(pattern, text).From(0, 0);
}

void TIgnoreList::Add(std::string_view line, bool glob, std::vector<TPattern>& patterns) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!glob && (line.empty() || line.front() == '#')) return;
  // Trailing spaces go, but for one after a backslash.
  while (line.ends_with(' ')) {
    std::size_t backslashes = 0;
    while (backslashes + 1 < line.size() && line[line.size() - 2 - backslashes] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 1) break;
    line.remove_suffix(1);
  }
  TPattern pattern;
  const bool bang = line.starts_with('!');
  if (bang) line.remove_prefix(1);
  pattern.takes = bang != glob;
  if (line.ends_with('/')) {
    pattern.directory_only = true;
    line.remove_suffix(1);
  }
  pattern.anchored = line.find('/') != kNone;
  if (line.starts_with('/')) line.remove_prefix(1);
  if (line.empty()) return;
  pattern.glob = std::string(line);
  patterns.push_back(std::move(pattern));
}

TIgnoreList TIgnoreList::Parse(std::string_view text) {
  TIgnoreList list;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    Add(text.substr(0, end), false, list.patterns_);
    if (end == kNone) break;
    text.remove_prefix(end + 1);
  }
  return list;
}

TIgnoreList TIgnoreList::OfGlobs(const std::vector<std::string>& globs) {
  TIgnoreList list;
  for (const std::string& glob : globs) Add(glob, true, list.patterns_);
  return list;
}

bool TIgnoreList::HasTaking() const {
  for (const TPattern& pattern : patterns_) {
    if (pattern.takes) return true;
  }
  return false;
}

TVerdict TIgnoreList::Match(std::string_view path, bool directory) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == kNone ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->directory_only && !directory) continue;
    if (GlobMatches(it->glob, it->anchored ? path : name)) {
      return it->takes ? TVerdict::Take : TVerdict::Ignore;
    }
  }
  return TVerdict::None;
}

namespace {

// The few calls of libgit2 that read Git's configuration. The library is
// opened on the first walk that needs them, not linked: loading it and its
// own libraries would cost every run of the program several milliseconds.
struct TGitCalls {
  decltype(&git_libgit2_init) init;
  decltype(&git_libgit2_shutdown) shutdown;
  decltype(&git_config_open_default) open_default;
  decltype(&git_config_get_path) get_path;
  decltype(&git_buf_dispose) buf_dispose;
  decltype(&git_config_free) config_free;
};

// Nothing when the library or one of its calls cannot be found.
const TGitCalls* GitCalls() {
  static const std::optional<TGitCalls> calls = []() -> std::optional<TGitCalls> {
    void* library = dlopen("libgit2.so." LIBGIT2_SOVERSION, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    const auto call = [library]<typename TCall>(TCall& into, const char* name) {
      into = reinterpret_cast<TCall>(dlsym(library, name));
      return into != nullptr;
    };
    TGitCalls found{};
    if (!call(found.init, "git_libgit2_init") || !call(found.shutdown, "git_libgit2_shutdown") ||
        !call(found.open_default, "git_config_open_default") ||
        !call(found.get_path, "git_config_get_path") ||
        !call(found.buf_dispose, "git_buf_dispose") ||
        !call(found.config_free, "git_config_free")) {
      return std::nullopt;
    }
    return found;  // kept open for the rest of the run
  }();
  return calls ? &*calls : nullptr;
}

}  // namespace

std::optional<std::string> GitExcludesFile() {
  // libgit2 reads Git's configuration as Git does: the system, global and
  // XDG files, their includes, and "~/" in a path.
  std::optional<std::string> path;
  const TGitCalls* git = GitCalls();
  if (git == nullptr || git->init() < 0) return std::nullopt;
  git_config* config = nullptr;
  if (git->open_default(&config) == 0) {
    git_buf value = GIT_BUF_INIT;
    if (git->get_path(&value, config, "core.excludesfile") == 0 && value.ptr != nullptr) {
      path = value.ptr;
    }
    git->buf_dispose(&value);
    git->config_free(config);
  }
  git->shutdown();
  if (path) return path;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/git/ignore";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/git/ignore";
  return std::nullopt;
}

}  // namespace ruseng::cli
