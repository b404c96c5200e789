#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "DiduzCore/Model/Workbook.hpp"

namespace CLI {

// Function name (canonical, upper case) to the number of its calls in the formulas of every cell and every
// defined name of the workbook; names whose formula does not parse are skipped.
std::map<std::string, std::int64_t> functionsUsed(const DiduzCore::Workbook& workbook);

}  // namespace CLI
