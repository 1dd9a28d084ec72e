#include "ruseng/census.h"

namespace ruseng {

TCounts CountText(std::string_view text) { return CountTextScalar(text); }

}  // namespace ruseng
