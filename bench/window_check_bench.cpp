// window_check_bench [--mib=N] [--runs=N] [--marked=N,N...]
// One check of a memo holding N MiB (10 by default) of mixed Russian and
// English text. The real click on the check button is timed to its message
// box, which an application event filter sees being made and shown, and
// answers. The steps of the check command (reading the memo, converting it to
// a Text, the census, showing the report in Label1) are timed by making the
// same calls on the same memo in the same run. Prints the median of each over
// the runs (7 by default) and its share of click-to-box. Then the whole
// check (the click until the handler returns) of memos of each --marked size
// (5 and 10 MiB by default) with a stress mark once per 10 KB, beside the
// same memos without them, checked in turn. The window is offscreen.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "form1.h"
#include "qt_bridge.h"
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

// The times of one check, in milliseconds. The steps are the calls the check
// command makes, each timed on its own; the rest is the real click.
struct TRun {
  double read = 0, convert = 0, census = 0, label = 0;
  double box = 0;           // the message box, from its making until shown
  double click_to_box = 0;  // the click until the box is shown
  double after_box = 0;     // the box shown until the handler returns
  double whole = 0;         // the click until the handler returns
};

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Watches every event of the application for the check command's message
// box, which lives inside the handler, so its events are the one way to see
// it: notes its first event (sent while the box is being made) and its show
// event, checks its text, and answers it with OK once its own event loop runs.
class TBoxCatcher : public QObject {
 public:
  explicit TBoxCatcher(QString expected) : expected_(std::move(expected)) {}

  std::optional<TClock::time_point> made, shown;
  bool right = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (!box) return false;
    const TClock::time_point now = TClock::now();
    if (!made) made = now;
    if (event->type() == QEvent::Show && !shown) {
      shown = now;
      right = box->text() == expected_;
      QTimer::singleShot(0, box, &QMessageBox::accept);
    }
    return false;
  }

 private:
  QString expected_;
};

// Fills the memo with `text` and Label1 with `caption` as a first check finds
// them, and lets the memo's document settle; untimed.
void Prepare(TForm1& form, const QString& text, const ruseng::TText& caption) {
  form.SetLabel1Caption(caption);
  form.Memo1->setPlainText(text);
  QApplication::processEvents();
}

// Times the check command's steps one by one, then the click from a freshly
// filled memo again. Returns false if a step, the box or the window after the
// click is not what `expected` says.
bool RunCheck(TForm1& form, const QString& text, const ruseng::TText& prompt,
              const ruseng::TntStr& expected, TRun& run) {
  Prepare(form, text, prompt);
  const TClock::time_point start = TClock::now();
  const QString raw = form.Memo1->document()->toRawText();
  const TClock::time_point read = TClock::now();
  const ruseng::TText memo_text = ruseng::TextFromQString(raw).text;
  const TClock::time_point converted = TClock::now();
  ruseng::TntStr result;
  ruseng::AnalyzeText(memo_text, result);
  const TClock::time_point counted = TClock::now();
  form.SetLabel1Caption(result.ReportText);
  const TClock::time_point labelled = TClock::now();
  if (result.ReportText != expected.ReportText || result.PercentText != expected.PercentText ||
      form.Label1Caption() != expected.ReportText) {
    return false;
  }
  run.read = Ms(read - start);
  run.convert = Ms(converted - read);
  run.census = Ms(counted - converted);
  run.label = Ms(labelled - counted);

  Prepare(form, text, prompt);
  TBoxCatcher catcher(QString::fromLatin1(expected.PercentText));
  qApp->installEventFilter(&catcher);
  const TClock::time_point clicked = TClock::now();
  form.Button1->click();
  const TClock::time_point done = TClock::now();
  qApp->removeEventFilter(&catcher);
  if (!catcher.right || !catcher.made || !catcher.shown) return false;
  run.box = Ms(*catcher.shown - *catcher.made);
  run.click_to_box = Ms(*catcher.shown - clicked);
  run.after_box = Ms(done - *catcher.shown);
  run.whole = Ms(done - clicked);
  return form.Label1Caption() == expected.ReportText && form.MemoText() == expected.ReportText;
}

// `text` with a combining acute (U+0301) after the first "о" at least
// `every` characters after the last mark; each is one "?" more in `counts`.
QString WithMarks(const QString& text, qsizetype every, ruseng::TCounts& counts) {
  QString out;
  out.reserve(text.size() + text.size() / every + 1);
  qsizetype from = 0;
  for (;;) {
    const qsizetype o = text.indexOf(u'о', from + every);
    if (o < 0) break;
    out += QStringView(text).mid(from, o + 1 - from);
    out += QChar(0x0301);
    ++counts.znak;
    from = o + 1;
  }
  out += QStringView(text).mid(from);
  return out;
}

ruseng::TntStr Expected(const ruseng::TCounts& counts) {
  ruseng::TntStr expected;
  expected.Ratio = ruseng::CyrillicRatio(counts);
  expected.PercentText = ruseng::PercentTextOf(expected.Ratio);
  expected.ReportText = ruseng::ReportTextOf(counts, expected.PercentText);
  return expected;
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
  std::vector<unsigned long> marked = {5, 10};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--marked=", 9) == 0) {
      // Sizes in MiB, parted by commas.
      marked.clear();
      for (const char* p = argv[i] + 9;;) {
        char* end = nullptr;
        const unsigned long size = std::strtoul(p, &end, 10);
        if (end == p || size == 0 || (*end != ',' && *end != '\0')) {
          marked.clear();
          break;
        }
        marked.push_back(size);
        if (*end == '\0') break;
        p = end + 1;
      }
      if (!marked.empty()) continue;
    }
    if (!ParseCount(argv[i], "--mib=", mib) && !ParseCount(argv[i], "--runs=", runs)) {
      std::fprintf(stderr, "usage: window_check_bench [--mib=N] [--runs=N] [--marked=N,N...]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TForm1 form;
  form.show();
  QApplication::processEvents();

  const ruseng::TText prompt = form.Label1Caption();

  ruseng::TCounts counts;
  const QString text = MixedText(std::size_t{mib} << 20, counts);
  const ruseng::TntStr expected = Expected(counts);

  // One untimed check first; every check must give the report the text was
  // made for.
  std::vector<TRun> all(runs + 1);
  for (TRun& run : all) {
    if (!RunCheck(form, text, prompt, expected, run)) {
      std::fprintf(stderr, "window_check_bench: the check did not give the expected report\n");
      return 1;
    }
  }
  all.erase(all.begin());

  const auto median_of = [&all](auto of_run) {
    std::vector<double> v;
    for (const TRun& run : all) v.push_back(of_run(run));
    return Median(v);
  };
  const auto field = [](double TRun::*f) { return [f](const TRun& run) { return run.*f; }; };
  const double total = median_of(field(&TRun::click_to_box));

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
      {"conversion (TextFromQString)", &TRun::convert},
      {"census (AnalyzeText)", &TRun::census},
      {"show: Label1 (SetLabel1Caption)", &TRun::label},
      {"show: message box, made until shown", &TRun::box},
  };
  for (const auto& row : kRows) {
    const double ms = median_of(field(row.field));
    std::printf("%-38s %10.2f %7.1f %%\n", row.name, ms, 100 * ms / total);
  }
  std::printf("%-38s %10.2f %7.1f %%\n", "click to box", total, 100.0);
  std::printf("%-38s %10.2f\n", "after the box: report into the memo",
              median_of(field(&TRun::after_box)));
  std::printf(
      "the steps and the box, each timed alone: %.2f ms together\n",
      median_of([](const TRun& r) { return r.read + r.convert + r.census + r.label + r.box; }));
  std::printf(
      "conversion + census: %.1f %% of click-to-box (target < 10 %%)\n",
      median_of([](const TRun& r) { return 100 * (r.convert + r.census) / r.click_to_box; }));

  // Stress marks: plain and marked memos checked in turn, after one untimed
  // check of each.
  std::printf(
      "\nthe whole check (click until the handler returns), a stress mark per 10 KB, "
      "median of %lu runs\n",
      runs);
  std::printf("%-10s %8s %14s %14s %10s\n", "memo", "marks", "plain ms", "marked ms", "ratio");
  for (const unsigned long size : marked) {
    ruseng::TCounts plain_counts;
    const QString plain = MixedText(std::size_t{size} << 20, plain_counts);
    ruseng::TCounts marked_counts = plain_counts;
    const QString with_marks = WithMarks(plain, 10240, marked_counts);
    const ruseng::TntStr plain_expected = Expected(plain_counts);
    const ruseng::TntStr marked_expected = Expected(marked_counts);
    std::vector<double> plain_ms, marked_ms;
    for (unsigned long k = 0; k <= runs; ++k) {
      TRun a, b;
      if (!RunCheck(form, plain, prompt, plain_expected, a) ||
          !RunCheck(form, with_marks, prompt, marked_expected, b)) {
        std::fprintf(stderr, "window_check_bench: a marked check did not give its report\n");
        return 1;
      }
      if (k == 0) continue;
      plain_ms.push_back(a.whole);
      marked_ms.push_back(b.whole);
    }
    const double p = Median(plain_ms), m = Median(marked_ms);
    std::printf("%4lu MiB %10llu %14.1f %14.1f %9.2fx\n", size,
                static_cast<unsigned long long>(marked_counts.znak - plain_counts.znak), p, m,
                m / p);
  }
  return 0;
}
