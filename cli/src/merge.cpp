#include "merge.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <iterator>

#include "output.h"

namespace ruseng::cli {
namespace {

constexpr const char* kTooLarge = "counts that take the total past 64 bits";

// A member that must be a whole number from 0 up.
std::optional<std::uint64_t> Count(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (!value.isDouble()) return std::nullopt;
  // toInteger gives its default when the number is not a whole one.
  const qint64 a = value.toInteger(-1), b = value.toInteger(-2);
  if (a != b || a < 0) return std::nullopt;
  return static_cast<std::uint64_t>(a);
}

}  // namespace

bool TRecordMerger::Fits(const TSum& sum, const TSum& part) {
  const std::uint64_t a[] = {sum.counts.eng,    sum.counts.rus,   sum.counts.znak,
                             sum.counts.mathz,  sum.counts.probel, sum.replaced,
                             sum.files,         sum.mixed_words ? sum.mixed_words->mixed : 0,
                             sum.mixed_words ? sum.mixed_words->whole_script : 0};
  const std::uint64_t b[] = {part.counts.eng,    part.counts.rus,   part.counts.znak,
                             part.counts.mathz,  part.counts.probel, part.replaced,
                             part.files,         part.mixed_words ? part.mixed_words->mixed : 0,
                             part.mixed_words ? part.mixed_words->whole_script : 0};
  std::uint64_t length = 0;
  for (std::size_t k = 0; k < std::size(a); ++k) {
    std::uint64_t added = 0;
    if (__builtin_add_overflow(a[k], b[k], &added)) return false;
    // The five counts also make the length.
    if (k < 5 && __builtin_add_overflow(length, added, &length)) return false;
  }
  return true;
}

void TRecordMerger::AddTo(TSum& sum, const TSum& part) {
  sum.counts += part.counts;
  sum.replaced += part.replaced;
  sum.files += part.files;
  if (part.mixed_words) {
    if (!sum.mixed_words) sum.mixed_words.emplace();
    *sum.mixed_words += *part.mixed_words;
  }
}

std::variant<std::optional<TMergedRecord>, TRefused> TRecordMerger::Add(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return TRefused{"not a JSON record"};
  }
  const QJsonObject object = document.object();
  const QJsonValue type = object.value(QLatin1String("type"));
  if (!type.isString()) return TRefused{"a record without a type"};
  const std::optional<std::uint64_t> version = Count(object, "version");
  if (!version) return TRefused{"a record without a version"};
  if (*version != kJsonRecordVersion) {
    return TRefused{"a record of version " + std::to_string(*version) + ", not " +
                    std::to_string(kJsonRecordVersion)};
  }
  const std::string kind = type.toString().toStdString();
  const auto missing = [&](const char* name) {
    return TRefused{"a " + kind + " record without a whole number " + name};
  };
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString()) return std::nullopt;
    return value.toString().toStdString();
  };

  // A file name: a string, or {"bytes":"BASE64"} for one that is not UTF-8.
  const auto file_name = [&]() -> std::optional<std::string> {
    const QJsonValue value = object.value(QLatin1String("file"));
    if (value.isString()) return value.toString().toStdString();
    const QJsonValue bytes = value.toObject().value(QLatin1String("bytes"));
    if (!value.isObject() || value.toObject().size() != 1 || !bytes.isString()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        bytes.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
  };

  if (kind == "error") {
    TMergedRecord record{.kind = TMergedRecord::TKind::Error, .line = std::string(line)};
    const auto file = file_name(), message = text("message");
    if (!file || !message) return TRefused{"an error record without its file or message"};
    record.file = *file;
    record.message = *message;
    return std::optional<TMergedRecord>(std::move(record));
  }
  if (kind != "file" && kind != "total") return std::nullopt;  // another kind of record

  TSum sum;
  std::uint64_t* const counts[] = {&sum.counts.eng, &sum.counts.rus, &sum.counts.znak,
                                   &sum.counts.mathz, &sum.counts.probel};
  const char* const names[] = {"eng", "rus", "znak", "mathz", "probel"};
  for (int k = 0; k < 5; ++k) {
    const auto value = Count(object, names[k]);
    if (!value) return missing(names[k]);
    *counts[k] = *value;
  }
  const auto replaced = Count(object, "replaced");
  if (!replaced) return missing("replaced");
  sum.replaced = *replaced;
  const auto length = Count(object, "length");
  if (!length) return missing("length");
  if (!Fits(TSum{}, sum) || *length != sum.counts.Length()) {
    return TRefused{"a length that is not the sum of its counts"};
  }
  if (object.contains(QLatin1String("mixed_words"))) {
    // Their number, and how many of each kind.
    const auto words = Count(object, "mixed_words");
    if (!words) return missing("mixed_words");
    const QJsonObject kinds = object.value(QLatin1String("mixed_kinds")).toObject();
    TMixedWordCounts found;
    found.mixed = *words;
    if (!kinds.isEmpty()) {
      const auto mixed = Count(kinds, NameOf(TMixedWordKind::Mixed).data());
      const auto whole = Count(kinds, NameOf(TMixedWordKind::WholeScript).data());
      if (!mixed || !whole || *mixed + *whole != *words) {
        return TRefused{"mixed_kinds that do not sum to mixed_words"};
      }
      found.mixed = *mixed;
      found.whole_script = *whole;
    }
    sum.mixed_words = found;
  }

  if (kind == "file") {
    const auto file = file_name();
    if (!file) return TRefused{"a file record without its file"};
    sum.files = 1;
    if (!Fits(total_, sum)) return TRefused{kTooLarge};
    input_has_files_ = true;
    AddTo(total_, sum);
    return std::optional<TMergedRecord>(TMergedRecord{.kind = TMergedRecord::TKind::File,
                                                      .line = std::string(line),
                                                      .file = *file,
                                                      .counts = sum.counts,
                                                      .replaced = sum.replaced,
                                                      .mixed_words = sum.mixed_words});
  }
  const auto files = Count(object, "files");
  if (!files) return missing("files");
  sum.files = *files;
  // The totals of an input count at its end when it holds no file records.
  TSum pending = input_totals_;
  if (!Fits(pending, sum)) return TRefused{kTooLarge};
  AddTo(pending, sum);
  if (!Fits(total_, pending)) return TRefused{kTooLarge};
  input_totals_ = pending;
  return std::nullopt;
}

void TRecordMerger::EndOfInput() {
  if (!input_has_files_) AddTo(total_, input_totals_);
  input_totals_ = {};
  input_has_files_ = false;
}

}  // namespace ruseng::cli
