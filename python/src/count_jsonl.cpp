/*
 * Counts the documents of JSON Lines into a ruseng.Counts in three stages. Both paths are parsed
 * and the errors argument checked before the source is touched; then the census reads a file in
 * pieces, or a buffer in one go, with the interpreter's lock released, and hands each document to
 * a plain C++ store. With the lock held again, failures become Python exceptions or entries of the
 * caller's list, and the stored counts and ids become columns and an index. Nothing that runs
 * without the lock may create or change a Python object.
 */
#include "count_jsonl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "counts.h"
#include "ruseng/json_lines.h"

namespace py = pybind11;

namespace ruseng::python {
namespace {

// The documents as they are read, with the interpreter's lock released.
struct TGathered {
  // counts, replaced and ids grow together, so one position in all three is one document and later
  // one row.
  std::vector<TCounts> counts;
  std::vector<std::uint64_t> replaced;
  std::vector<std::string> ids;
  // The line number and the message of each line that gave no document, in the order read.
  std::vector<std::pair<std::uint64_t, std::string>> errors;
  std::string read_error;

  // Runs without the lock, so it copies the id and the message into strings of its own and makes
  // no Python object. A failed line returns before the three parallel vectors grow, so it leaves
  // no empty row.
  void Take(const TDocument& d) {
    if (!d.error.empty()) {
      errors.emplace_back(d.line.number, std::string(d.error));
      return;
    }
    counts.push_back(d.line.counts);
    replaced.push_back(d.replaced);
    ids.emplace_back(d.id);
  }
};

// An id as written: a JSON string as str, a whole number as int, another
// number as float; None when there is none.
py::object IdObject(const std::string& written) {
  if (written.empty()) return py::none();
  if (written.front() == '"') {
    std::string text;
    DecodeJsonString(written, text);
    // With "replace", bytes that are not valid UTF-8 become U+FFFD instead of raising.
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  }
  // A point or an exponent makes a float: 12 gives the int 12, 1e3 the float 1000.0.
  if (written.find_first_of(".eE") == std::string::npos) {
    // A Python int is not bound to 64 bits, so a 20-digit id keeps all its digits.
    return py::reinterpret_steal<py::object>(PyLong_FromString(written.c_str(), nullptr, 10));
  }
  return py::float_(std::strtod(written.c_str(), nullptr));
}

py::object CountJsonl(py::handle source, const std::string& field, const std::string& id_field,
                      std::size_t max_record, py::object errors) {
  const auto text = TJsonPath::Parse(field);
  const auto id = TJsonPath::Parse(id_field);
  if (!text) throw py::value_error("invalid field '" + field + "'");
  if (!id) throw py::value_error("invalid id field '" + id_field + "'");
  if (!errors.is_none() && !py::isinstance<py::list>(errors)) {
    throw py::type_error("errors must be a list or None");
  }
  // Declared before the census, whose callback holds a reference to it and so must not outlive it.
  TGathered gathered;
  TDocumentCensus census({.text = *text, .id = *id, .max_line = max_record},
                         [&](const TDocument& d) { gathered.Take(d); });
  std::string name = "<bytes>";
  if (PyUnicode_Check(source.ptr()) || PyObject_HasAttrString(source.ptr(), "__fspath__")) {
    name = py::str(py::module_::import("os").attr("fsdecode")(source));
    // From here to the end of the block only C++ values are touched; a failure is kept as text in
    // read_error, since setting a Python error needs the lock.
    py::gil_scoped_release unlocked;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      gathered.read_error = name + ": " + std::strerror(errno);
    } else {
      // In pieces, so that memory is bounded by the longest line kept.
      std::vector<char> piece(std::size_t{1} << 20);
      for (;;) {
        // A read may end in the middle of a line, so the pieces go to one census in file order. An
        // interrupted read (EINTR) is simply tried again.
        const ssize_t n = read(fd, piece.data(), piece.size());
        if (n > 0) {
          census.Add({piece.data(), static_cast<std::size_t>(n)});
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          gathered.read_error = name + ": " + std::strerror(errno);
          break;
        }
      }
      close(fd);
      census.Finish();
    }
  } else {
    // Releases the view on every way out. After a failed PyObject_GetBuffer the view has no owner,
    // and the release does nothing.
    struct TView {
      Py_buffer view{};
      ~TView() { PyBuffer_Release(&view); }
    } held;
    if (PyObject_GetBuffer(source.ptr(), &held.view, PyBUF_C_CONTIGUOUS) != 0) {
      throw py::error_already_set();
    }
    // Declared after held, so it is destroyed first: the lock is back before PyBuffer_Release
    // runs, which needs it.
    py::gil_scoped_release unlocked;
    census.Add({static_cast<const char*>(held.view.buf), static_cast<std::size_t>(held.view.len)});
    census.Finish();
  }
  // Checked before the line errors, so a failed read raises OSError and drops whatever was
  // gathered up to then.
  if (!gathered.read_error.empty()) {
    PyErr_SetString(PyExc_OSError, gathered.read_error.c_str());
    throw py::error_already_set();
  }
  // Without a list, one bad line fails the whole call, and the message names the first such line
  // and how many there were.
  if (errors.is_none() && !gathered.errors.empty()) {
    const auto& [number, message] = gathered.errors.front();
    throw py::value_error(name + ":" + std::to_string(number) + ": " + message + " (" +
                          std::to_string(gathered.errors.size()) +
                          " lines are no document; pass errors=[] to count the others)");
  }
  // Appends after what the list already holds. When errors is None, gathered.errors is empty here,
  // so None is never appended to.
  for (const auto& [number, message] : gathered.errors) {
    errors.attr("append")(py::make_tuple(number, message));
  }
  // Rows are documents, not lines: three good lines and one bad one give three rows.
  TCountColumns columns(gathered.counts.size());
  for (std::size_t row = 0; row < gathered.counts.size(); ++row) {
    columns.Set(row, gathered.counts[row], gathered.replaced[row]);
  }
  py::list ids;
  for (const std::string& written : gathered.ids) ids.append(IdObject(written));
  return columns.Finish(ids);
}

}  // namespace

// Everything after id_field is keyword only. The default max_record is 16 << 20, that is 16777216
// bytes.
void BindCountJsonl(py::module_& module) {
  module.def("count_jsonl", &CountJsonl, py::arg("path_or_bytes"), py::arg("field") = "text",
             py::arg("id_field") = "id", py::kw_only(),
             py::arg("max_record") = std::size_t{16} << 20, py::arg("errors") = py::none(),
             "Counts the documents of JSON Lines, from a file path or a bytes-like object,\n"
             "as ruseng-cli --jsonl does: the string member `field` (a dotted path such as\n"
             "\"meta.body\") of each line's object, decoded, into a Counts with a row for\n"
             "each document, in order, its index the ids (member `id_field`: str, int,\n"
             "float, or None). A line that is no document (not an object, no such string\n"
             "member, longer than max_record bytes) raises ValueError, unless `errors` is a\n"
             "list, which then gets its (line, message); blank lines are skipped.\n"
             "Compressed input is not decompressed: pass gzip.open(...).read(). Releases\n"
             "the lock while it counts.");
}

}  // namespace ruseng::python
