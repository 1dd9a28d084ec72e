/*
 * Exposes census results to Python as three read-only classes, each extending the one before, that
 * behave much like named tuples. Two tuples made from a result drive everything: Fields gives what
 * Python unpacks, indexes and prints, while State holds only what cannot be recomputed and serves
 * equality, hashing and pickling. Unpickling runs the other way, from a checked state tuple
 * through the constructors, which derive the ratio and percentage again. The order of entries in
 * State, Fields, the name tuples and the FromState functions is one shared contract, so a new
 * field has to go into all of them at the same position.
 */
#include "results.h"

#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <limits>
#include <tuple>

namespace py = pybind11;

namespace ruseng::python {
namespace {

// a + b, refused when it leaves 64 bits, as --merge refuses a total past them.
std::uint64_t Sum(std::uint64_t a, std::uint64_t b) {
  // The test subtracts because max - b cannot wrap, while a + b could: with b = 1 and a at the
  // maximum, a > max - 1 holds and the sum is refused before it is made.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) {
    throw py::value_error("the sum of the counts does not fit in 64 bits");
  }
  return a + b;
}

// Counts that fit one by one may still be too long together: eng and rus of 2^63 each would make a
// length of 2^64, which wraps to 0. The nested sums are run only for the exception they throw.
TCounts Sum(const TCounts& a, const TCounts& b) {
  const TCounts sum{.eng = Sum(a.eng, b.eng), .rus = Sum(a.rus, b.rus), .znak = Sum(a.znak, b.znak),
                    .mathz = Sum(a.mathz, b.mathz), .probel = Sum(a.probel, b.probel)};
  // The length, their sum, must fit too.
  Sum(Sum(Sum(sum.eng, sum.rus), Sum(sum.znak, sum.mathz)), sum.probel);
  return sum;
}

// The fields a result unpacks into, in order, and the state it pickles to
// (the counts and what was said of the input; the rest follows from them).
py::tuple Fields(const TResult& r) {
  const TCounts& c = r.counts;
  return py::make_tuple(c.eng, c.rus, c.znak, c.mathz, c.probel, c.Length(), r.ratio,
                        r.percent_text);
}
py::tuple State(const TResult& r) {
  const TCounts& c = r.counts;
  return py::make_tuple(c.eng, c.rus, c.znak, c.mathz, c.probel);
}
py::tuple Fields(const TTextResult& r) {
  // The cast selects the overload for the base; without it the call would pick this same function
  // and recurse without end. PySequence_Concat returns a new reference, which reinterpret_steal
  // takes over without counting it again.
  return py::reinterpret_steal<py::tuple>(
      PySequence_Concat(Fields(static_cast<const TResult&>(r)).ptr(),
                        py::make_tuple(r.replaced).ptr()));
}
py::tuple State(const TTextResult& r) {
  const TCounts& c = r.counts;
  return py::make_tuple(c.eng, c.rus, c.znak, c.mathz, c.probel, r.replaced);
}
py::tuple Extra(const TFileResult& r) {
  // The optional compression becomes a str or None through the casters of pybind11/stl.h.
  return py::make_tuple(r.encoding, r.confidence, r.compression, r.ill_formed);
}
py::tuple Fields(const TFileResult& r) {
  return py::reinterpret_steal<py::tuple>(PySequence_Concat(
      Fields(static_cast<const TTextResult&>(r)).ptr(), Extra(r).ptr()));
}
py::tuple State(const TFileResult& r) {
  return py::reinterpret_steal<py::tuple>(PySequence_Concat(
      State(static_cast<const TTextResult&>(r)).ptr(), Extra(r).ptr()));
}

// Reads entries 0 to 4, which every State overload puts first in this order. A negative or too
// large entry fails in the cast.
TCounts CountsOf(const py::tuple& state) {
  return {.eng = state[0].cast<std::uint64_t>(),
          .rus = state[1].cast<std::uint64_t>(),
          .znak = state[2].cast<std::uint64_t>(),
          .mathz = state[3].cast<std::uint64_t>(),
          .probel = state[4].cast<std::uint64_t>()};
}

// The size is tested before any entry is read. Adding zero counts changes nothing but runs the
// overflow checks, so a state whose five counts have a length past 64 bits is refused as an
// addition would be.
void CheckState(const py::tuple& state, std::size_t size) {
  if (state.size() != size) throw std::runtime_error("not the state of a ruseng result");
  Sum(CountsOf(state), TCounts{});
}

TResult ResultFromState(const py::tuple& state) {
  CheckState(state, 5);
  return TResult(CountsOf(state));
}
TTextResult TextResultFromState(const py::tuple& state) {
  CheckState(state, 6);
  return {CountsOf(state), state[5].cast<std::uint64_t>()};
}
TFileResult FileResultFromState(const py::tuple& state) {
  CheckState(state, 10);
  TFileResult r;
  // Assigning the whole base part runs the constructor that computes ratio and percent_text from
  // the counts; setting r.counts alone would leave them at 0.0 and empty.
  static_cast<TTextResult&>(r) = {CountsOf(state), state[5].cast<std::uint64_t>()};
  r.encoding = state[6].cast<std::string>();
  r.confidence = state[7].cast<double>();
  r.compression = state[8].cast<std::optional<std::string>>();
  r.ill_formed = state[9].cast<std::uint64_t>();
  return r;
}

// Names and fields are walked in parallel, so names needs at least as many entries as fields.
std::string Repr(const char* name, const py::tuple& fields, const py::tuple& names) {
  std::string out = std::string("ruseng.") + name + "(";
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) out += ", ";
    out += names[k].cast<std::string>() + "=" + py::repr(fields[k]).cast<std::string>();
  }
  return out + ")";
}

// What every result type has: value equality and hash, unpacking, _asdict,
// pickling, sum() from 0, and the module named as the public one.
template <typename T, typename TClass>
void AddValueMethods(TClass& cls, const char* name, py::tuple names,
                     T (*from_state)(const py::tuple&)) {
  // Set on each class anew, since a derived class would otherwise show the shorter list of its
  // base. Class patterns look up __match_args__ as attributes, so each name here must also be
  // bound as a property.
  cls.attr("_fields") = names;
  cls.attr("__match_args__") = names;
  // Equal when of the same type with the same state; else NotImplemented.
  const auto compare = [](py::object self, py::object other, bool equal) -> py::object {
    // The types must be identical, so a Result and a TextResult with the same counts are not
    // equal, although one class derives from the other.
    if (!py::type::of(other).is(py::type::of(self))) {
      return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    }
    const bool same = State(self.cast<const T&>()).equal(State(other.cast<const T&>()));
    // For __ne__ equal is false, so the same state gives true == false, which is False.
    return py::bool_(same == equal);
  };
  cls.def(
         "__eq__", [compare](py::object a, py::object b) { return compare(a, b, true); },
         py::is_operator())
      .def(
          "__ne__", [compare](py::object a, py::object b) { return compare(a, b, false); },
          py::is_operator())
      .def("__hash__", [](const T& self) { return py::hash(State(self)); })
      .def("__len__", [](const T& self) { return Fields(self).size(); })
      .def("__iter__", [](const T& self) { return py::iter(Fields(self)); })
      .def("__getitem__",
           [](const T& self, py::object at) {
             // Going through a real tuple gives Python's own indexing: r[-1] of a Result is
             // percent_text, r[0:5] a tuple of the five counts, and an index out of range raises
             // IndexError.
             const py::tuple fields = Fields(self);
             auto item = py::reinterpret_steal<py::object>(PyObject_GetItem(fields.ptr(), at.ptr()));
             if (!item) throw py::error_already_set();
             return item;
           })
      .def("_asdict",
           [names](const T& self) {
             py::dict out;
             const py::tuple fields = Fields(self);
             for (std::size_t k = 0; k < fields.size(); ++k) out[names[k]] = fields[k];
             return out;
           })
      .def("__repr__", [name, names](const T& self) { return Repr(name, Fields(self), names); })
      .def(py::pickle([](const T& self) { return State(self); }, from_state));
}

}  // namespace

void BindResults(py::module_& m, const char* public_name) {
  const py::tuple result_fields = py::make_tuple("eng", "rus", "znak", "mathz", "probel",
                                                 "length", "ratio", "percent_text");
  // Each list extends the one before just as Fields does: 8 names, then 9, then 13.
  const py::tuple text_fields = result_fields + py::make_tuple("replaced");
  const py::tuple file_fields =
      text_fields + py::make_tuple("encoding", "confidence", "compression", "ill_formed");

  // Bases are registered before the classes derived from them, as pybind11 requires.
  py::class_<TResult> result(m, "Result",
                             "The census of a text: five counts, the length and the share.\n"
                             "Compares, hashes and pickles by value; a + b sums the counts;\n"
                             "unpacks as a tuple of its fields, in the order of _fields.");
  result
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
          "report_text",
          [](const TResult& r) { return py::bytes(ReportTextOf(r.counts, r.percent_text)); },
          "the seven-line report, Windows-1251 bytes with CR LF between the lines")
      .def(
          "__add__",
          [](const TResult& a, const TResult& b) { return TResult(Sum(a.counts, b.counts)); },
          py::is_operator())
      .def(
          "__radd__",
          [](py::object self, py::object other) -> py::object {
            // sum() starts from 0.
            if (PyLong_CheckExact(other.ptr()) && other.equal(py::int_(0))) return self;
            // Only an exact int 0 is accepted, so False is declined too. Returning NotImplemented
            // lets Python raise its usual TypeError.
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
          },
          py::is_operator());
  AddValueMethods<TResult>(result, "Result", result_fields, &ResultFromState);

  py::class_<TTextResult, TResult> text(
      m, "TextResult", "The census of a str, with the characters replaced by '?'.");
  text.def_readonly("replaced", &TTextResult::replaced,
                    "characters with no Windows-1251 form, each counted as '?'")
      .def(
          "__add__",
          [](const TTextResult& a, const TTextResult& b) {
            return TTextResult(Sum(a.counts, b.counts), Sum(a.replaced, b.replaced));
          },
          py::is_operator());
  AddValueMethods<TTextResult>(text, "TextResult", text_fields, &TextResultFromState);

  // No __add__ is bound here, so the one inherited from TextResult applies and the encoding,
  // confidence, compression and ill_formed of both operands are dropped.
  py::class_<TFileResult, TTextResult> file(
      m, "FileResult",
      "The census of a file or of bytes, with what the command line's file record\n"
      "says of them; a + b of two is a TextResult.");
  file.def_readonly("encoding", &TFileResult::encoding,
                    "the encoding the input was read in: given, marked or decided")
      .def_readonly("confidence", &TFileResult::confidence,
                    "how sure the choice of the encoding is, from 0 to 1")
      .def_readonly("compression", &TFileResult::compression,
                    "the format decompressed ('gzip', 'zstd', 'xz', 'bzip2'), or None")
      .def_readonly("ill_formed", &TFileResult::ill_formed,
                    "ill-formed sequences in the input, each counted as '?'");
  AddValueMethods<TFileResult>(file, "FileResult", file_fields, &FileResultFromState);

  // Pickle stores a class by its module and name, so the classes must be importable from
  // public_name for pickles to load.
  for (const char* name : {"Result", "TextResult", "FileResult"}) {
    m.attr(name).attr("__module__") = public_name;
  }
}

}  // namespace ruseng::python
