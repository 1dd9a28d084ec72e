/*
 * Wraps one libarchive reader so that the members come out as successive byte sources. Opening
 * reads the first header at once, since that shows whether the input is taken here, and keeps its
 * entry for the first call of Next. Later calls move the same reader on, so the one data source
 * gives the bytes of the current member. A header failure stays in the state and ends the walk; a
 * read failure stays with the data source until the next member.
 */
#include "archive_source.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstring>

namespace ruseng::cli {
namespace {

constexpr std::size_t kBlock = std::size_t{64} << 10;

bool StartsWith(std::string_view bytes, std::size_t at, std::string_view magic) {
  // The size is tested first because substr throws when `at` lies past the end.
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

}  // namespace

bool MayBeArchive(std::string_view head) {
  using namespace std::string_view_literals;
  // The tar magic at 257 needs a head of at least 262 bytes. The sv literals keep the NUL that
  // ends the xz magic, and its split string stops the hex escape from taking in the 7.
  return StartsWith(head, 257, "ustar"sv) || StartsWith(head, 0, "PK\x03\x04"sv) ||
         StartsWith(head, 0, "PK\x05\x06"sv) || StartsWith(head, 0, "7z\xBC\xAF\x27\x1C"sv) ||
         StartsWith(head, 0, "\x04\x22\x4D\x18"sv) || StartsWith(head, 0, "\x1F\x8B"sv) ||
         StartsWith(head, 0, "\x28\xB5\x2F\xFD"sv) || StartsWith(head, 0, "\xFD" "7zXZ\0"sv) ||
         StartsWith(head, 0, "BZh"sv);
}

struct TArchiveSource::TState {
  archive* reader = nullptr;
  std::string error;

  // A member's bytes, read as libarchive gives them.
  class TData final : public TByteSource {
   public:
    explicit TData(TState& state) : state_(state) {}
    std::size_t Fill(char* out, std::size_t size) override {
      // A retry or a warning reads again, so 0 means the end of the member or a failure described
      // in error_.
      for (;;) {
        const la_ssize_t n = archive_read_data(state_.reader, out, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (n == ARCHIVE_RETRY) continue;
        error_ = archive_error_string(state_.reader) != nullptr
                     ? archive_error_string(state_.reader)
                     : "damaged archive";
        if (n == ARCHIVE_WARN) continue;
        return 0;
      }
    }
    const std::string& Error() const override { return error_; }
    void Reset() { error_.clear(); }

   private:
    // Refers to the state that holds this object, so a TState must stay where it was made; moving
    // the unique_ptr does not move it.
    TState& state_;
    std::string error_;
  } data{*this};

  ~TState() {
    if (reader != nullptr) archive_read_free(reader);
  }
  void Fail() {
    const char* message = archive_error_string(reader);
    error = message != nullptr ? message : "damaged archive";
  }
};

TArchiveSource::TArchiveSource(std::unique_ptr<TState> state) : state_(std::move(state)) {}
TArchiveSource::~TArchiveSource() = default;

std::unique_ptr<TArchiveSource> TArchiveSource::Open(int fd) {
  const off_t start = lseek(fd, 0, SEEK_CUR);
  // An input that cannot seek is turned down before any of it is read.
  if (start < 0) return nullptr;
  auto state = std::make_unique<TState>();
  state->reader = archive_read_new();
  if (state->reader == nullptr) return nullptr;
  archive_read_support_filter_all(state->reader);
  archive_read_support_format_tar(state->reader);
  archive_read_support_format_gnutar(state->reader);
  archive_read_support_format_zip(state->reader);
  archive_read_support_format_7zip(state->reader);
  // Raw gives a stream with no archive format inside as a single member, which is how a lone lz4
  // stream opens.
  archive_read_support_format_raw(state->reader);
  archive_entry* entry = nullptr;
  const bool opened = archive_read_open_fd(state->reader, fd, kBlock) == ARCHIVE_OK;
  const int header = opened ? archive_read_next_header(state->reader, &entry) : ARCHIVE_FATAL;
  const bool raw = archive_format(state->reader) == ARCHIVE_FORMAT_RAW;
  const int filter = archive_filter_code(state->reader, 0);
  // A compressed stream alone goes to the decompressors, but for lz4, which
  // only libarchive reads here; anything it cannot open is not an archive,
  // nor is one without a member (zeros read as the end of a tar).
  if ((header != ARCHIVE_OK && header != ARCHIVE_WARN) || (raw && filter != ARCHIVE_FILTER_LZ4)) {
    // Frees the reader before the offset is put back; the descriptor itself stays open for the
    // caller.
    state.reset();
    lseek(fd, start, SEEK_SET);
    return nullptr;
  }
  std::unique_ptr<TArchiveSource> source(new TArchiveSource(std::move(state)));
  source->stream_ = raw;
  if (filter != ARCHIVE_FILTER_NONE) {
    const char* name = archive_filter_name(source->state_->reader, 0);
    source->compression_ = name != nullptr ? name : "";
  }
  // The entry belongs to the reader and holds until the next header is read.
  source->pending_ = entry;
  return source;
}

std::optional<TArchiveSource::TMember> TArchiveSource::Next() {
  archive_entry* entry = pending_;
  pending_ = nullptr;
  if (entry == nullptr) {
    if (!state_->error.empty()) return std::nullopt;
    // What is left of the member before is passed over.
    const int header = archive_read_next_header(state_->reader, &entry);
    if (header == ARCHIVE_EOF) return std::nullopt;
    // ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) lie below ARCHIVE_WARN (-20), so a header with
    // a mere warning still gives its member.
    if (header < ARCHIVE_WARN) {
      state_->Fail();
      return std::nullopt;
    }
  }
  state_->data.Reset();
  TMember member;
  // The name as stored: libarchive converts none of its bytes here.
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  member.name = name != nullptr ? name : "";
  const mode_t type = archive_entry_filetype(entry);
  member.regular = type == AE_IFREG;
  member.directory = type == AE_IFDIR;
  return member;
}

TByteSource& TArchiveSource::Data() { return state_->data; }

const std::string& TArchiveSource::Error() const {
  return state_->error.empty() ? state_->data.Error() : state_->error;
}

}  // namespace ruseng::cli
