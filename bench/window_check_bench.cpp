// window_check_bench [--mib=N] [--runs=N]
// One check of a memo holding N MiB (10 by default) of mixed Russian and
// English text, timed from the click to the message box step by step through
// the check command's step hook: reading the memo, converting it to a Text,
// the census, and showing the report (Label1 and its layout, then the box).
// Prints the median of each step over the runs (7 by default) and its share of
// click-to-box. The window is offscreen and the box is answered by a timer.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "form1.h"
#include "ruseng/census.h"

namespace {

using TClock = std::chrono::steady_clock;

// Sentences the memo is made of; the non-ASCII signs (ё, the dash, the
// quotes) all have Windows-1251 forms.
constexpr std::array<std::u16string_view, 6> kSentences = {
    u"Съешь же ещё этих мягких французских булок, да выпей чаю.",
    u"The quick brown fox jumps over the lazy dog; 12 + 30 = 42.",
    u"Цена: 1500 руб. (примерно $20), скидка 5% до 31/12.",
    u"Mixed строка with English и русскими словами — 2*3/4.",
    u"«Привет», said the (very) polite robot, and left at 10:45.",
    u"Итого: x^2 - 4 = 0, where x = 2 or x = -2\\n.",
};

// Adds the counts of `text` (ASCII, А-я and signs with Windows-1251 forms
// outside А-я) to `counts`, each line break being CR LF.
void CountInto(std::u16string_view text, ruseng::TCounts& counts) {
  for (const char16_t ch : text) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) {
      ++counts.eng;
    } else if (ch >= u'\u0410' && ch <= u'\u044F') {
      ++counts.rus;
    } else if ((ch >= u'0' && ch <= u'9') ||
               std::u16string_view(u"+^-/*()\\").find(ch) != std::u16string_view::npos) {
      ++counts.mathz;
    } else if (ch == u'\n') {
      counts.probel += 2;
    } else if (ch <= u' ') {
      ++counts.probel;
    } else {
      ++counts.znak;
    }
  }
}

// Lines of one to four sentences in a fixed pseudo-random order, until the
// Text is at least `bytes` long; `counts` gets what the report must show.
QString MixedText(std::size_t bytes, ruseng::TCounts& counts) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes));
  std::uint32_t state = 12345;
  const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 16; };
  while (counts.Length() < bytes) {
    if (!text.isEmpty()) {
      text += u'\n';
      CountInto(u"\n", counts);
    }
    const unsigned sentences = 1 + next() % 4;
    for (unsigned i = 0; i < sentences; ++i) {
      const std::u16string_view s = kSentences[next() % kSentences.size()];
      if (i > 0) {
        text += u' ';
        CountInto(u" ", counts);
      }
      text += QStringView(s);
      CountInto(s, counts);
    }
  }
  return text;
}

// The times of one check, in milliseconds.
struct TRun {
  double read = 0, convert = 0, census = 0, label = 0, box = 0, after_box = 0;
  double ClickToBox() const { return read + convert + census + label + box; }
};

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Fills the memo (untimed), clicks the check button and answers the box.
// Returns false if the box or the report is not what `counts` make.
bool RunCheck(TForm1& form, const QString& text, const ruseng::TText& report,
              const QString& percent, TRun& run) {
  form.Memo1->setPlainText(text);
  QApplication::processEvents();

  std::vector<std::pair<std::string_view, TClock::time_point>> marks;
  form.OnCheckStep = [&marks](std::string_view step) { marks.emplace_back(step, TClock::now()); };
  bool box_right = false;
  TClock::time_point box_shown{};
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    box_shown = TClock::now();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    box_right = box->text() == percent;
    box->accept();
  });
  answer.start(0);

  const TClock::time_point clicked = TClock::now();
  form.Button1->click();
  const TClock::time_point done = TClock::now();
  form.OnCheckStep = nullptr;

  const char* const kSteps[] = {"read", "convert", "census", "label"};
  if (!box_right || marks.size() != 4) return false;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].first != kSteps[i]) return false;
  }
  run.read = Ms(marks[0].second - clicked);
  run.convert = Ms(marks[1].second - marks[0].second);
  run.census = Ms(marks[2].second - marks[1].second);
  run.label = Ms(marks[3].second - marks[2].second);
  run.box = Ms(box_shown - marks[3].second);
  run.after_box = Ms(done - box_shown);
  return form.Label1Caption() == report && form.MemoText() == report;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool ParseCount(const char* arg, const char* name, unsigned long& value) {
  const std::size_t len = std::strlen(name);
  if (std::strncmp(arg, name, len) != 0) return false;
  char* end = nullptr;
  value = std::strtoul(arg + len, &end, 10);
  return end != arg + len && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long mib = 10;
  unsigned long runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (!ParseCount(argv[i], "--mib=", mib) && !ParseCount(argv[i], "--runs=", runs)) {
      std::fprintf(stderr, "usage: window_check_bench [--mib=N] [--runs=N]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TForm1 form;
  form.show();
  QApplication::processEvents();

  ruseng::TCounts counts;
  const QString text = MixedText(std::size_t{mib} << 20, counts);
  const std::string percent = ruseng::PercentTextOf(ruseng::CyrillicRatio(counts));
  const ruseng::TText report = ruseng::ReportTextOf(counts, percent);

  // One untimed check first, which must give the report the text was made for.
  std::vector<TRun> all(runs + 1);
  for (TRun& run : all) {
    if (!RunCheck(form, text, report, QString::fromLatin1(percent), run)) {
      std::fprintf(stderr, "window_check_bench: the check did not give the expected report\n");
      return 1;
    }
  }
  all.erase(all.begin());

  const auto median_of = [&all](double TRun::*field) {
    std::vector<double> v;
    for (const TRun& run : all) v.push_back(run.*field);
    return Median(v);
  };
  std::vector<double> totals, shares;
  for (const TRun& run : all) {
    totals.push_back(run.ClickToBox());
    shares.push_back(100 * (run.convert + run.census) / run.ClickToBox());
  }
  const double total = Median(totals);

  std::printf(
      "window check of %lu MiB of mixed text (%llu bytes, %llu lines), median of %lu runs\n", mib,
      static_cast<unsigned long long>(counts.Length()),
      static_cast<unsigned long long>(text.count(u'\n') + 1), runs);
  std::printf("%-38s %10s %8s\n", "step", "ms", "share");
  const struct {
    const char* name;
    double TRun::*field;
  } kRows[] = {
      {"read the memo (toRawText)", &TRun::read},
      {"conversion (TextFromUnicode)", &TRun::convert},
      {"census (AnalyzeText)", &TRun::census},
      {"show: Label1 and layout", &TRun::label},
      {"show: message box until shown", &TRun::box},
  };
  for (const auto& row : kRows) {
    const double ms = median_of(row.field);
    std::printf("%-38s %10.2f %7.1f %%\n", row.name, ms, 100 * ms / total);
  }
  std::printf("%-38s %10.2f %7.1f %%\n", "click to box", total, 100.0);
  std::printf("%-38s %10.2f\n", "after OK: report into the memo", median_of(&TRun::after_box));
  std::printf("conversion + census: %.1f %% of click-to-box (target < 10 %%)\n", Median(shares));
  return 0;
}
