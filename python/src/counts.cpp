/*
 * Builds and exposes the table of counts with one row per document. TCountColumns allocates NumPy
 * arrays and fills them through raw pointers, so that rows can be set without the interpreter's
 * lock; Finish then gathers the arrays, the percentage strings and the index into a TCountsValue,
 * the value behind the Python class. The order of kColumns ties the parts together: the
 * properties, the DataFrame and the pickled state go by position in it.
 */
#include "counts.h"

#include <array>
#include <span>
#include <string>

#include "results.h"

namespace py = pybind11;

namespace ruseng::python {
namespace {

// The columns in the order they are listed, pickled and put in a DataFrame.
constexpr std::array<const char*, 9> kColumns = {
    "eng", "rus", "znak", "mathz", "probel", "length", "ratio", "percent_text", "replaced"};

// columns[k] belongs to kColumns[k], so whoever fills the array must keep that order.
struct TCountsValue {
  std::array<py::object, kColumns.size()> columns;
  py::object index;

  // The first column stands for all of them, which have one entry for each row.
  std::size_t Rows() const { return static_cast<std::size_t>(py::len(columns[0])); }
  const py::object& Column(std::string_view name) const {
    for (std::size_t k = 0; k < kColumns.size(); ++k) {
      if (name == kColumns[k]) return columns[k];
    }
    throw std::logic_error("no such column");
  }
};

// The sum of a uint64 column, exact, refused past 64 bits.
std::uint64_t ColumnSum(const py::object& column) {
  // Asks for a C-contiguous array, so that the span below can walk it from a single pointer.
  const auto values = column.cast<py::array_t<std::uint64_t, py::array::c_style>>();
  std::uint64_t sum = 0;
  for (const std::uint64_t v : std::span(values.data(), static_cast<std::size_t>(values.size()))) {
    // The builtin returns true when the sum wraps: 2^64 - 1 plus 1 would store 0, and raises here
    // instead.
    if (__builtin_add_overflow(sum, v, &sum)) {
      throw py::value_error("the sum of the counts does not fit in 64 bits");
    }
  }
  return sum;
}

}  // namespace

// The arrays are allocated but not zeroed, so each row needs its Set before Finish reads it.
TCountColumns::TCountColumns(std::size_t rows)
    : rows_(rows),
      eng_(rows),
      rus_(rows),
      znak_(rows),
      mathz_(rows),
      probel_(rows),
      length_(rows),
      replaced_(rows),
      ratio_(rows),
      percent_(rows) {
  // The pointers are taken once, while the lock is held, so that Set can write without calling
  // into Python. They stay valid as long as the array members keep their storage.
  eng_at_ = eng_.mutable_data();
  rus_at_ = rus_.mutable_data();
  znak_at_ = znak_.mutable_data();
  mathz_at_ = mathz_.mutable_data();
  probel_at_ = probel_.mutable_data();
  length_at_ = length_.mutable_data();
  replaced_at_ = replaced_.mutable_data();
  ratio_at_ = ratio_.mutable_data();
  percent_at_ = percent_.mutable_data();
}

// Writes only to the slots of its own row, so threads working on different rows share no element.
void TCountColumns::Set(std::size_t row, const TCounts& counts, std::uint64_t replaced) {
  eng_at_[row] = counts.eng;
  rus_at_[row] = counts.rus;
  znak_at_[row] = counts.znak;
  mathz_at_[row] = counts.mathz;
  probel_at_[row] = counts.probel;
  length_at_[row] = counts.Length();
  replaced_at_[row] = replaced;
  const double ratio = CyrillicRatio(counts);
  ratio_at_[row] = ratio;
  // Kept as a byte, because making the str would need the lock; Finish turns it into text.
  percent_at_[row] = static_cast<std::uint8_t>(PercentOf(ratio));
}

// Needs the lock and a Set for each row, since the stored percentage is used to index the 101
// texts, "0%" to "100%".
py::object TCountColumns::Finish(py::object index) {
  // One str per percentage, shared by the rows.
  std::array<py::str, 101> texts;
  for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = py::str(std::to_string(k) + "%");
  py::list percent_text(rows_);
  for (std::size_t row = 0; row < rows_; ++row) {
    // PyList_SET_ITEM takes over a reference, so each row adds one to the shared str; without it
    // the list would later release references it never owned.
    PyList_SET_ITEM(percent_text.ptr(), static_cast<Py_ssize_t>(row),
                    texts[percent_at_[row]].inc_ref().ptr());
  }
  // Listed in the order of kColumns, not that of the members: ratio and percent_text come before
  // replaced. The arrays are passed as references to the same storage, not copied.
  TCountsValue value{{eng_, rus_, znak_, mathz_, probel_, length_, ratio_, percent_text, replaced_},
                     std::move(index)};
  return py::cast(std::move(value));
}

void BindCounts(py::module_& m, const char* public_name) {
  py::class_<TCountsValue> counts(
      m, "Counts",
      "The census of many documents, one row each, in their order: NumPy uint64\n"
      "arrays eng, rus, znak, mathz, probel, length and replaced, the float64 array\n"
      "ratio, and percent_text, a list of str. `index` labels the rows (a pandas\n"
      "Series' index, document ids, or None). Pickles by value.");
  for (std::size_t k = 0; k < kColumns.size(); ++k) {
    // k is captured by value, as the getter is called long after the loop has ended.
    counts.def_property_readonly(kColumns[k],
                                 [k](const TCountsValue& v) { return v.columns[k]; });
  }
  counts.def_readonly("index", &TCountsValue::index, "the rows' labels, or None")
      .def("__len__", &TCountsValue::Rows)
      .def("__repr__",
           [](const TCountsValue& v) {
             return "ruseng.Counts(" + std::to_string(v.Rows()) + " documents)";
           })
      .def(
          "total",
          [](const TCountsValue& v) {
            const TCounts sum{.eng = ColumnSum(v.Column("eng")),
                              .rus = ColumnSum(v.Column("rus")),
                              .znak = ColumnSum(v.Column("znak")),
                              .mathz = ColumnSum(v.Column("mathz")),
                              .probel = ColumnSum(v.Column("probel"))};
            // Summed only for its check, the result being dropped: eng and rus could each total
            // 2^63 and fit, while their length of 2^64 does not.
            ColumnSum(v.Column("length"));
            return TTextResult(sum, ColumnSum(v.Column("replaced")));
          },
          "The summed counts of all rows, exactly, as a TextResult.")
      .def(
          "to_pandas",
          [](const TCountsValue& v) {
            const py::object pandas = py::module_::import("pandas");
            py::dict data;
            // A dict keeps insertion order, so the DataFrame's columns follow kColumns.
            for (std::size_t k = 0; k < kColumns.size(); ++k) data[kColumns[k]] = v.columns[k];
            return pandas.attr("DataFrame")(data, py::arg("index") = v.index);
          },
          "A pandas DataFrame of the columns, indexed by `index`; needs pandas.")
      .def(py::pickle(
          [](const TCountsValue& v) {
            // Ten items: the nine columns in order, then the index. The function below reads them
            // back by the same positions.
            py::tuple state(kColumns.size() + 1);
            for (std::size_t k = 0; k < kColumns.size(); ++k) state[k] = v.columns[k];
            state[kColumns.size()] = v.index;
            return state;
          },
          [](const py::tuple& state) {
            // Checked before the items are read, so a state of another length is refused, not read
            // past its end.
            if (state.size() != kColumns.size() + 1) {
              throw std::runtime_error("not the state of a ruseng.Counts");
            }
            TCountsValue v;
            for (std::size_t k = 0; k < kColumns.size(); ++k) v.columns[k] = state[k];
            v.index = state[kColumns.size()];
            return v;
          }));
  // Pickle finds a class by its module and name, so this makes it look for Counts in the public
  // package, where the class must be reachable.
  counts.attr("__module__") = public_name;
}

}  // namespace ruseng::python
