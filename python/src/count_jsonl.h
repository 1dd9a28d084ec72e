// ruseng.count_jsonl: the documents of JSON Lines, counted by the command
// line's reader into a ruseng.Counts labelled by their ids.
#pragma once

#include <pybind11/pybind11.h>

namespace ruseng::python {

void BindCountJsonl(pybind11::module_& module);

}  // namespace ruseng::python
