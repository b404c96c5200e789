#pragma once

// What saving a workbook as an OpenDocument spreadsheet drops or changes, and which conditions make
// the save fail (an invalid or a repeated sheet name). Never fails and never changes the workbook.

#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"

namespace DiduzIO {

std::vector<CompatibilityIssue> odsPreflight(const DiduzCore::Workbook& workbook);

// Fills the ODS slots of the workbook reader, the workbook writer and the save preflight.
void registerODSFormat();

}  // namespace DiduzIO
