// The module ruseng._core, which the package ruseng re-exports: the census
// of bytes read in place, of a str read in its own storage, of many
// documents on threads, and of files and bytes down the command line's road.
//
// The functions are plain CPython functions bound to the module, so that
// they pickle by name (a pybind11 function is bound to a capsule, which does
// not), and take their arguments with little overhead per call.
#include <Python.h>
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "count_jsonl.h"
#include "counts.h"
#include "results.h"
#include "road.h"
#include "ruseng/census.h"
#include "ruseng/code_unit_census.h"
#include "ruseng/encoding.h"

namespace py = pybind11;

namespace ruseng::python {
namespace {

constexpr const char* kPublicName = "ruseng";

// Texts shorter than this are counted with the interpreter's lock held:
// releasing it costs more than they take.
constexpr std::size_t kUnlockedFrom = 2048;

// A contiguous buffer of an object, held for the life of this value.
class TBuffer {
 public:
  TBuffer() = default;
  // False, with the Python error set, when `object` exports no contiguous
  // buffer.
  bool Get(PyObject* object) {
    if (PyObject_GetBuffer(object, &view_, PyBUF_C_CONTIGUOUS) != 0) return false;
    held_ = true;
    return true;
  }
  TBuffer(TBuffer&& other) noexcept : view_(other.view_), held_(other.held_) {
    other.held_ = false;
  }
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  ~TBuffer() {
    if (held_) PyBuffer_Release(&view_);
  }
  std::string_view Bytes() const {
    return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

// A str's storage: PyUnicode_DATA in its kind.
struct TStrView {
  int kind = 1;
  const void* data = nullptr;
  std::size_t length = 0;
};

TStrView ViewOf(PyObject* text) {
  if (PyUnicode_READY(text) != 0) throw py::error_already_set();
  return {static_cast<int>(PyUnicode_KIND(text)), PyUnicode_DATA(text),
          static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
}

// The census of a str's code points in their own storage; needs no lock.
TCodeUnitCounts CountView(const TStrView& view) {
  switch (view.kind) {
    case PyUnicode_1BYTE_KIND:
      return CountCodePoints(std::span(static_cast<const std::uint8_t*>(view.data), view.length));
    case PyUnicode_2BYTE_KIND:
      return CountCodePoints(std::span(static_cast<const char16_t*>(view.data), view.length));
    default:
      return CountCodePoints(std::span(static_cast<const char32_t*>(view.data), view.length));
  }
}

std::string TypeName(PyObject* object) { return Py_TYPE(object)->tp_name; }

// Runs `body` and turns what it throws into the Python error it stands for;
// nullptr then, as CPython expects.
template <typename TBody>
PyObject* Guarded(TBody&& body) {
  try {
    return body().release().ptr();
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::cast_error& error) {
    PyErr_SetString(PyExc_TypeError, error.what());
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

// The encoding argument: "auto" decides from the input.
std::optional<TEncoding> EncodingArgument(const char* name) {
  const std::string_view given(name);
  if (given == "auto") return std::nullopt;
  if (auto encoding = EncodingNamed(given)) return encoding;
  PyErr_Format(PyExc_LookupError, "unknown encoding: %s", name);
  throw py::error_already_set();
}

unsigned ThreadsArgument(Py_ssize_t threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (all cores) or more");
  if (threads == 0) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<Py_ssize_t>(threads, 1024));
}

// The road's result as a FileResult, or its error as Python's own: corrupt
// or truncated compressed data as ValueError, an encoding iconv cannot open
// as LookupError, the system's errors as OSError (with its errno subclass,
// FileNotFoundError, ..., and `path` where the errno is known).
py::object FileResultOf(const cli::TInputResult& result, PyObject* path) {
  if (result.error_code != 0) {
    PyObject* error = Py_BuildValue("(isO)", result.error_code, result.error.c_str(),
                                    path != nullptr ? path : Py_None);
    if (error != nullptr) {
      PyErr_SetObject(PyExc_OSError, error);
      Py_DECREF(error);
    }
    throw py::error_already_set();
  }
  const std::string& error = result.error;
  if (!error.empty()) {
    if (error.starts_with("corrupt ") || error.starts_with("truncated "))
      throw py::value_error(error);
    if (error.starts_with("out of memory")) throw std::bad_alloc();
    PyErr_SetString(error.starts_with("cannot decode") ? PyExc_LookupError : PyExc_OSError,
                    error.c_str());
    throw py::error_already_set();
  }
  TFileResult out;
  static_cast<TTextResult&>(out) = {result.report.counts, result.report.replaced};
  out.encoding = result.decision.encoding;
  // To four places, as the file record gives it.
  out.confidence = std::round(result.decision.confidence * 1e4) / 1e4;
  if (!result.decision.compression.empty()) out.compression = result.decision.compression;
  out.ill_formed = result.ill_formed.Count();
  return py::cast(std::move(out));
}

// analyze_text(data): the bytes of a bytes-like object as Windows-1251.
PyObject* AnalyzeText(PyObject*, PyObject* data) {
  return Guarded([&] {
    if (PyUnicode_Check(data)) {
      throw py::type_error(
          "analyze_text() takes a bytes-like object, not str; "
          "use count_text() for text");
    }
    TBuffer buffer;
    if (!buffer.Get(data)) throw py::error_already_set();
    TCounts counts;
    if (buffer.Bytes().size() >= kUnlockedFrom) {
      // The buffer stays exported (a bytearray cannot be resized) while other
      // threads run.
      py::gil_scoped_release unlocked;
      counts = CountText(buffer.Bytes());
    } else {
      counts = CountText(buffer.Bytes());
    }
    return py::cast(TResult(counts));
  });
}

// count_text(text): a str as the window counts pasted text.
PyObject* CountStr(PyObject*, PyObject* text) {
  return Guarded([&] {
    if (!PyUnicode_Check(text)) {
      throw py::type_error("count_text() takes a str, not " + TypeName(text));
    }
    const TStrView view = ViewOf(text);
    TCodeUnitCounts counts;
    if (view.length >= kUnlockedFrom) {
      // A str cannot change, and the caller holds it.
      py::gil_scoped_release unlocked;
      counts = CountView(view);
    } else {
      counts = CountView(view);
    }
    return py::cast(TTextResult(counts.counts, counts.replaced));
  });
}

// Runs body(k) for k from 0 to count - 1 on up to `most` threads, in
// batches taken in turn, and rethrows the first exception one threw; after
// it, the batches not yet begun are left. First this thread runs
// `prepare(ready)`, while the others already take the items it has made
// ready: it stores in `ready` how many are, from the first, and notifies;
// `ready` reaches `count` unless it throws. Then this thread takes items too.
template <typename TPrepare, typename TBody>
void RunOnThreads(std::size_t count, unsigned most, const TPrepare& prepare, const TBody& body) {
  constexpr std::size_t kBatch = 64;
  std::atomic<std::size_t> next{0}, ready{0};
  std::atomic<bool> failed{false};
  std::exception_ptr thrown;
  std::mutex thrown_mutex;
  const auto fail = [&] {
    std::lock_guard lock(thrown_mutex);
    if (!thrown) thrown = std::current_exception();
    failed = true;
  };
  const auto work = [&] {
    try {
      for (std::size_t from; !failed && (from = next.fetch_add(kBatch)) < count;) {
        const std::size_t to = std::min(count, from + kBatch);
        // Asleep, not spinning, while the items are made ready: on a busy
        // machine a spinning thread takes the core from the one it waits for.
        for (std::size_t seen; (seen = ready.load(std::memory_order_acquire)) < to;) {
          if (failed) return;
          ready.wait(seen, std::memory_order_acquire);
        }
        if (failed) return;
        for (std::size_t k = from; k < to; ++k) body(k);
      }
    } catch (...) {
      fail();
    }
  };
  // At least four batches a thread, or starting it costs more than it saves.
  const std::size_t wanted = std::min<std::size_t>(most, (count + 4 * kBatch - 1) / (4 * kBatch));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  try {
    prepare(ready);
  } catch (...) {
    fail();
    ready.store(count, std::memory_order_release);  // wakes the others to see it
    ready.notify_all();
  }
  if (!failed) work();
  for (std::thread& worker : workers) worker.join();
  if (thrown) std::rethrow_exception(thrown);
}

// One document of count_many as it is counted without the lock: a str's
// storage in its kind (1, 2 or 4 bytes a code point), or the bytes of a
// bytes-like object (kind 0).
struct TDocument {
  static constexpr unsigned kBytes = 0;
  const void* data;
  std::size_t units_and_kind;  // length << 3 | kind

  static TDocument Of(const void* data, std::size_t length, unsigned kind) {
    return {data, length << 3 | kind};
  }
  std::size_t Length() const { return units_and_kind >> 3; }
  unsigned Kind() const { return static_cast<unsigned>(units_and_kind & 7); }
};

// The documents of count_many, each held while it is counted without the
// lock: a str by a reference of its own, a bytes-like object by its exported
// buffer. Made, filled and destroyed with the lock held.
class THeldDocuments {
 public:
  explicit THeldDocuments(std::size_t rows)
      : rows_(rows), documents_(new TDocument[rows]), strs_(new PyObject*[rows]) {}
  THeldDocuments(const THeldDocuments&) = delete;
  THeldDocuments& operator=(const THeldDocuments&) = delete;
  ~THeldDocuments() {
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < held_; ++k) {
      if (k + kAhead < held_ && strs_[k + kAhead] != nullptr) {
        __builtin_prefetch(strs_[k + kAhead], 1);
      }
      Py_XDECREF(strs_[k]);
    }
  }

  const TDocument& operator[](std::size_t row) const { return documents_[row]; }

  // Holds every item of `sequence` (a list or a tuple of Rows() items), in
  // one pass that reads each str's header once; throws TypeError naming the
  // first that is no text.
  void Hold(PyObject* sequence, std::atomic<std::size_t>& ready) {
    constexpr std::size_t kChunk = 4096;
    // The items are seldom in cache: each is fetched a few ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < rows_; ++k) {
      // Read again at each item: a buffer's exporter may run code that
      // changes a list.
      if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence)) != rows_) {
        throw std::runtime_error("count_many(): the sequence changed size while it was read");
      }
      PyObject* const* const items = PySequence_Fast_ITEMS(sequence);
      if (k + kAhead < rows_) __builtin_prefetch(items[k + kAhead], 1);
      Hold(k, items[k]);
      held_ = k + 1;
      if (held_ % kChunk == 0) {
        ready.store(held_, std::memory_order_release);
        ready.notify_all();
      }
    }
    ready.store(held_, std::memory_order_release);
    ready.notify_all();
  }

 private:
  void Hold(std::size_t row, PyObject* item) {
    strs_[row] = nullptr;
    if (PyUnicode_Check(item)) {
      if (PyUnicode_READY(item) != 0) throw py::error_already_set();
      Py_INCREF(item);
      strs_[row] = item;
      documents_[row] = TDocument::Of(PyUnicode_DATA(item),
                                      static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)),
                                      PyUnicode_KIND(item));
      return;
    }
    TBuffer& buffer = buffers_.emplace_back();
    if (!PyObject_CheckBuffer(item) || !buffer.Get(item)) {
      buffers_.pop_back();
      PyErr_Clear();
      throw py::type_error("count_many(): item " + std::to_string(row) + " is " + TypeName(item) +
                           ", not str or a bytes-like object");
    }
    documents_[row] = TDocument::Of(buffer.Bytes().data(), buffer.Bytes().size(), TDocument::kBytes);
  }

  std::size_t rows_;
  std::unique_ptr<TDocument[]> documents_;
  std::unique_ptr<PyObject*[]> strs_;  // the str held in each row, or nullptr
  std::size_t held_ = 0;               // the rows of strs_ that are set
  std::deque<TBuffer> buffers_;        // in place, as each holds its view
};

// count_many(texts, *, threads=0, encoding="auto")
PyObject* CountMany(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"texts", "threads", "encoding", nullptr};
  PyObject* texts = nullptr;
  Py_ssize_t threads = 0;
  const char* encoding_name = "auto";
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$ns:count_many", const_cast<char**>(keywords),
                                   &texts, &threads, &encoding_name)) {
    return nullptr;
  }
  return Guarded([&]() -> py::object {
    if (PyUnicode_Check(texts) || PyBytes_Check(texts) || PyByteArray_Check(texts) ||
        PyMemoryView_Check(texts)) {
      throw py::type_error("count_many() takes a sequence of texts, not one " + TypeName(texts));
    }
    cli::TCountSettings settings;
    settings.encoding = EncodingArgument(encoding_name);
    // A list or a tuple as it is, anything else as a list of its items.
    const auto sequence = py::reinterpret_steal<py::object>(
        PySequence_Fast(texts, "count_many() takes a sequence of texts"));
    if (!sequence) throw py::error_already_set();
    const std::size_t n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence.ptr()));
    const unsigned most = ThreadsArgument(threads);

    TCountColumns columns(n);
    THeldDocuments documents(n);
    // The bytes documents that could not be read: row and error.
    std::vector<std::pair<std::size_t, std::string>> errors;
    std::mutex errors_mutex;
    {
      // This thread holds the documents with the lock held while the others
      // count those it has held; then it lets the lock go and counts too.
      std::optional<py::gil_scoped_release> unlocked;
      const auto hold = [&](std::atomic<std::size_t>& ready) {
        documents.Hold(sequence.ptr(), ready);
        unlocked.emplace();
      };
      // No software prefetch of the next documents: on real text it made a
      // thread 20 % slower than the hardware's own stream prefetch alone.
      RunOnThreads(n, most, hold, [&](std::size_t k) {
        const TDocument& document = documents[k];
        if (document.Kind() == TDocument::kBytes) {
          const cli::TInputResult result = cli::CountInMemory(
              {static_cast<const char*>(document.data), document.Length()}, settings);
          if (!result.error.empty()) {
            std::lock_guard lock(errors_mutex);
            errors.emplace_back(k, result.error);
          }
          columns.Set(k, result.report.counts, result.report.replaced);
          return;
        }
        const TCodeUnitCounts counts = CountView(
            {static_cast<int>(document.Kind()), document.data, document.Length()});
        columns.Set(k, counts.counts, counts.replaced);
      });
    }
    if (!errors.empty()) {
      const auto& [row, error] = *std::min_element(errors.begin(), errors.end());
      throw py::value_error("count_many(): item " + std::to_string(row) + ": " + error);
    }
    // A pandas Series keeps its labels.
    py::object index = py::none();
    if (py::hasattr(py::handle(texts), "index") && !PyList_Check(texts) && !PyTuple_Check(texts)) {
      index = py::handle(texts).attr("index");
    }
    return columns.Finish(index);
  });
}

// count_bytes(data, *, encoding="auto", decompress=True)
PyObject* CountBytes(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "encoding", "decompress", "threads", nullptr};
  PyObject* data = nullptr;
  const char* encoding_name = "auto";
  int decompress = 1;
  Py_ssize_t threads = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$spn:count_bytes", const_cast<char**>(keywords),
                                   &data, &encoding_name, &decompress, &threads)) {
    return nullptr;
  }
  return Guarded([&] {
    if (PyUnicode_Check(data)) {
      throw py::type_error(
          "count_bytes() takes a bytes-like object, not str; "
          "use count_text() for text");
    }
    cli::TCountSettings settings;
    settings.encoding = EncodingArgument(encoding_name);
    settings.decompress = decompress != 0;
    settings.jobs = ThreadsArgument(threads);
    TBuffer buffer;
    if (!buffer.Get(data)) throw py::error_already_set();
    cli::TInputResult result;
    {
      py::gil_scoped_release unlocked;
      result = cli::CountInMemory(buffer.Bytes(), settings);
    }
    return FileResultOf(result, nullptr);
  });
}

// count_file(path, *, encoding="auto", decompress=True, threads=1)
PyObject* CountFile(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", "encoding", "decompress", "threads", nullptr};
  PyObject* path = nullptr;
  const char* encoding_name = "auto";
  int decompress = 1;
  Py_ssize_t threads = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$spn:count_file", const_cast<char**>(keywords),
                                   &path, &encoding_name, &decompress, &threads)) {
    return nullptr;
  }
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(path, &encoded)) return nullptr;
  const auto name = py::reinterpret_steal<py::bytes>(encoded);
  return Guarded([&] {
    cli::TCountSettings settings;
    settings.encoding = EncodingArgument(encoding_name);
    settings.decompress = decompress != 0;
    settings.jobs = ThreadsArgument(threads);
    const std::string file_name = name.cast<std::string>();
    cli::TInputResult result;
    {
      py::gil_scoped_release unlocked;
      const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      // A directory opens, and would fail on its first read.
      const int error = fd < 0                  ? errno
                        : fstat(fd, &info) != 0 ? errno
                        : S_ISDIR(info.st_mode) ? EISDIR
                                                : 0;
      if (error != 0) {
        result.error = std::strerror(error);
        result.error_code = error;
        if (fd >= 0) close(fd);
      } else {
        cli::TReadBuffer buffer;
        result = cli::CountInput(fd, settings, {}, &buffer);
        close(fd);
      }
    }
    return FileResultOf(result, path);
  });
}

PyMethodDef kFunctions[] = {
    {"analyze_text", &AnalyzeText, METH_O,
     "analyze_text(data, /)\n--\n\n"
     "Counts the bytes of a bytes-like object (bytes, bytearray, memoryview, a\n"
     "contiguous NumPy array, mmap, ...) as Windows-1251 characters, read in place.\n"
     "Raises TypeError for a str. Releases the GIL while it counts."},
    {"count_text", &CountStr, METH_O,
     "count_text(text, /)\n--\n\n"
     "Counts a str the way the window counts it pasted into its memo: line breaks\n"
     "as CR LF, characters composed (NFC), and each character with no Windows-1251\n"
     "form as '?' (each code point one character, a lone surrogate too). Reads the\n"
     "str in its own storage and releases the GIL while it counts."},
    {"count_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&CountMany)),
     METH_VARARGS | METH_KEYWORDS,
     "count_many(texts, *, threads=0, encoding='auto')\n--\n\n"
     "Counts each document of `texts` (a list, tuple, NumPy object array or pandas\n"
     "Series of str or bytes-like items) on up to `threads` threads (0: all cores)\n"
     "with the GIL released, and returns a ruseng.Counts with one row each, in\n"
     "order. A str is counted as count_text counts it; bytes as count_bytes reads\n"
     "them (in `encoding`, or decided from each document). Raises TypeError naming\n"
     "the index of an item that is neither, ValueError for bytes that cannot be read."},
    {"count_bytes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&CountBytes)),
     METH_VARARGS | METH_KEYWORDS,
     "count_bytes(data, *, encoding='auto', decompress=True, threads=1)\n--\n\n"
     "Counts a bytes-like object as the command line counts a file of those bytes:\n"
     "decompressed when it is gzip, zstd, xz or bzip2, read in `encoding` or in the\n"
     "one decided from a byte order mark, UTF-8 or the Cyrillic detector. Returns a\n"
     "FileResult; raises ValueError for corrupt or truncated compressed data and\n"
     "LookupError for an unknown encoding."},
    {"count_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&CountFile)),
     METH_VARARGS | METH_KEYWORDS,
     "count_file(path, *, encoding='auto', decompress=True, threads=1)\n--\n\n"
     "Counts the file at `path` exactly as ruseng-cli does (a large file mapped and\n"
     "counted on `threads` threads, 0: all cores), and returns a FileResult with its\n"
     "JSON record's fields. Raises OSError (FileNotFoundError, ...) when it cannot\n"
     "be read, ValueError for corrupt or truncated compressed data, LookupError for\n"
     "an unknown encoding."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace
}  // namespace ruseng::python

PYBIND11_MODULE(_core, m) {
  using namespace ruseng::python;
  m.doc() = "The RUS/ENG census: how much of a text is Cyrillic and how much Latin.";
  m.attr("__version__") = RUSENG_VERSION;
  BindResults(m, kPublicName);
  BindCounts(m, kPublicName);
  BindCountJsonl(m);
  const py::str public_name(kPublicName);
  for (PyMethodDef* def = kFunctions; def->ml_name != nullptr; ++def) {
    auto function =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(def, m.ptr(), public_name.ptr()));
    if (!function) throw py::error_already_set();
    m.attr(def->ml_name) = function;
  }
}
