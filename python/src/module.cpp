// The Python module `ruseng`: the census of a bytes-like object, read in
// place, and of a str counted as the window counts pasted text.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <QStringView>
#include <cstdint>
#include <string>

#include "ruseng/census.h"
#include "ruseng/text_bridge.h"

namespace py = pybind11;

namespace ruseng {
namespace {

// What analyze_text gives: the five counts, the length, the share and the
// two texts of the report.
struct TResult {
  TCounts counts;
  double ratio = 0.0;
  std::string percent_text;
  TText report_text;
};

// What count_text gives: the same, and how many characters became "?".
struct TTextResult : TResult {
  std::uint64_t replaced = 0;
};

void Fill(TResult& result, const TCounts& counts) {
  result.counts = counts;
  result.ratio = CyrillicRatio(counts);
  result.percent_text = PercentTextOf(result.ratio);
  result.report_text = ReportTextOf(counts, result.percent_text);
}

// A contiguous buffer of an object, held for the life of this value.
class TBuffer {
 public:
  explicit TBuffer(py::handle object) {
    if (PyUnicode_Check(object.ptr())) {
      throw py::type_error("analyze_text() takes a bytes-like object, not str; "
                           "use count_text() for text");
    }
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) {
      throw py::error_already_set();
    }
  }
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  ~TBuffer() { PyBuffer_Release(&view_); }

  std::string_view Bytes() const {
    return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

TResult AnalyzeBuffer(py::handle data) {
  const TBuffer buffer(data);
  TResult result;
  // The buffer stays exported (a bytearray cannot be resized) while other
  // threads run.
  py::gil_scoped_release unlocked;
  Fill(result, CountText(buffer.Bytes()));
  return result;
}

TTextResult CountUnicode(py::handle text) {
  if (!PyUnicode_Check(text.ptr())) {
    throw py::type_error("count_text() takes a str, not " +
                         std::string(Py_TYPE(text.ptr())->tp_name));
  }
  // UTF-16 as the memo holds it; a lone surrogate passes through and becomes
  // "?" like any other character without a Windows-1251 form.
  const py::bytes utf16 = py::reinterpret_steal<py::bytes>(
      PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
  if (!utf16) throw py::error_already_set();
  char* data = nullptr;
  Py_ssize_t size = 0;
  PyBytes_AsStringAndSize(utf16.ptr(), &data, &size);
  TTextResult result;
  py::gil_scoped_release unlocked;
  const TTextConversion converted =
      TextFromUnicode(QStringView(reinterpret_cast<const char16_t*>(data), size / 2));
  Fill(result, CountText(converted.text));
  result.replaced = converted.replaced;
  return result;
}

std::string Describe(const TResult& r) {
  return "eng=" + std::to_string(r.counts.eng) + ", rus=" + std::to_string(r.counts.rus) +
         ", znak=" + std::to_string(r.counts.znak) + ", mathz=" + std::to_string(r.counts.mathz) +
         ", probel=" + std::to_string(r.counts.probel) +
         ", length=" + std::to_string(r.counts.Length()) + ", percent_text='" + r.percent_text +
         "'";
}

}  // namespace
}  // namespace ruseng

PYBIND11_MODULE(ruseng, m) {
  using ruseng::TResult;
  using ruseng::TTextResult;
  m.doc() = "The RUS/ENG census: how much of a text is Cyrillic and how much Latin.";
  m.attr("__version__") = RUSENG_VERSION;

  py::class_<TResult>(m, "Result", "The census of a text: five counts, the length and the share.")
      .def_property_readonly("eng", [](const TResult& r) { return r.counts.eng; },
                             "Latin letters")
      .def_property_readonly("rus", [](const TResult& r) { return r.counts.rus; },
                             "Cyrillic letters")
      .def_property_readonly("znak", [](const TResult& r) { return r.counts.znak; },
                             "other signs")
      .def_property_readonly("mathz", [](const TResult& r) { return r.counts.mathz; },
                             "digits and arithmetic signs")
      .def_property_readonly("probel", [](const TResult& r) { return r.counts.probel; },
                             "spaces, line breaks and other control characters")
      .def_property_readonly("length", [](const TResult& r) { return r.counts.Length(); },
                             "the length of the text in Windows-1251 bytes")
      .def_readonly("ratio", &TResult::ratio,
                    "the share of Cyrillic letters among all letters, exactly as the window "
                    "computes it")
      .def_readonly("percent_text", &TResult::percent_text, "the share as a whole percentage")
      .def_property_readonly(
          "report_text", [](const TResult& r) { return py::bytes(r.report_text); },
          "the seven-line report, Windows-1251 bytes with CR LF between the lines")
      .def("__repr__",
           [](const TResult& r) { return "ruseng.Result(" + ruseng::Describe(r) + ")"; });

  py::class_<TTextResult, TResult>(m, "TextResult",
                                   "The census of a str, with the characters replaced by '?'.")
      .def_readonly("replaced", &TTextResult::replaced,
                    "characters with no Windows-1251 form, each counted as '?'")
      .def("__repr__", [](const TTextResult& r) {
        return "ruseng.TextResult(" + ruseng::Describe(r) +
               ", replaced=" + std::to_string(r.replaced) + ")";
      });

  m.def("analyze_text", &ruseng::AnalyzeBuffer, py::arg("data"),
        "Counts the bytes of a bytes-like object (bytes, bytearray, memoryview, a\n"
        "contiguous NumPy array, ...) as Windows-1251 characters, read in place.\n"
        "Raises TypeError for a str. Releases the GIL while it counts.");
  m.def("count_text", &ruseng::CountUnicode, py::arg("text"),
        "Counts a str the way the window counts it pasted into its memo: line breaks\n"
        "as CR LF, characters composed (NFC), and each character with no Windows-1251\n"
        "form as '?'. Releases the GIL while it counts.");
}
