#pragma once

// What saving a workbook as XLSX or XLSM drops, shortens or changes, and which conditions make the
// save fail. Only reads the workbook; never throws.

#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/PreservedParts.hpp"

namespace DiduzIO::XLSXPreflight {

std::vector<CompatibilityIssue> check(const DiduzCore::Workbook& workbook, bool macroEnabled,
                                      const PreservedParts* preserved);
/// The workbook-level findings: macros, style count, objects, threaded comments, attachments and
/// the preserved parts of deleted sheets.
void structural(const DiduzCore::Workbook& workbook, bool macroEnabled, const PreservedParts* preserved,
                IssueCollector& into);

}  // namespace DiduzIO::XLSXPreflight
