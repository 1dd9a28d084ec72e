// ruseng.Counts: the census of many documents, one row each, as NumPy
// columns. count_many makes it, and any reader of many documents can.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "ruseng/census.h"

namespace ruseng::python {

// The columns of a ruseng.Counts while they are filled. Made and finished
// with the interpreter's lock held; Set needs no lock, and rows may be set
// from any number of threads at once, each row by one.
class TCountColumns {
 public:
  explicit TCountColumns(std::size_t rows);
  std::size_t Rows() const { return rows_; }
  void Set(std::size_t row, const TCounts& counts, std::uint64_t replaced);
  // The ruseng.Counts of the rows, labelled by `index` (a pandas Index, a
  // sequence of document ids, or None for 0 to rows - 1).
  pybind11::object Finish(pybind11::object index = pybind11::none());

 private:
  std::size_t rows_;
  pybind11::array_t<std::uint64_t> eng_, rus_, znak_, mathz_, probel_, length_, replaced_;
  pybind11::array_t<double> ratio_;
  pybind11::array_t<std::uint8_t> percent_;  // the whole percentage of each row
  std::uint64_t *eng_at_, *rus_at_, *znak_at_, *mathz_at_, *probel_at_, *length_at_,
      *replaced_at_;
  double* ratio_at_;
  std::uint8_t* percent_at_;
};

// Adds the class Counts to `module`, named as a member of `public_name`.
void BindCounts(pybind11::module_& module, const char* public_name);

}  // namespace ruseng::python
