#pragma once

// The work behind the desktop actions: convert a spreadsheet (to another format or to PDF), recalculate
// a workbook, run a workflow document on an optional input file, read one cell as text. File in, file
// out: each action copies what it receives into a working folder of its own (WorkingFolder) and writes
// its results into that folder's "out", so a result never collides with its input (a nameless input is
// "input", and so is its recalculated result). Workbooks are read with the application's reader,
// calculation engine and workflow engine; no window is opened and no open workbook is touched.
//
// Every operation blocks and runs on its caller's thread, off the main thread; concurrent calls share
// only the function registry (filled once, under std::call_once, before the first load) and the workflow
// history (whose appends are serialised). Failures are AutomationIntentError with the message the
// caller shows.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "FeatureAutomation/Intents/WorkingFolder.hpp"

namespace FeatureAutomation::Intents {

// The six formats a conversion offers, in the order offered; the first is the default.
inline constexpr std::string_view conversionFormats[] = {"xlsx", "csv", "tsv", "ods", "json", "pdf"};

namespace AutomationService {

DiduzIO::LoadResult load(const std::filesystem::path& file);
std::string describe(const std::exception& error);
// Empty text chooses nothing; a sheet named so (ignoring case) wins over a number from 1 to the count.
std::optional<std::int64_t> sheetIndex(const std::optional<std::string>& text, const DiduzCore::Workbook& workbook);

// PDF is drawn by `renderer` (none: PDF is refused as not available).
std::filesystem::path convert(const std::filesystem::path& input, const std::string& format, const std::optional<std::string>& sheet,
                              const std::filesystem::path& out, const std::shared_ptr<const DiduzAutomation::DiduzPDFRendering>& renderer);
std::filesystem::path recalculate(const std::filesystem::path& input, const std::filesystem::path& out);
std::string cellValue(const std::filesystem::path& input, const std::optional<std::string>& sheet, const std::string& cell);

struct RunOutcome {
    DiduzAutomation::WorkflowRun run;
    std::vector<std::filesystem::path> files;  // what the run wrote, all inside the working folder
};
// The workflow may read the input and anything in the working folder, and write only in its "out";
// output parameters that point elsewhere are sent there under their own last name. The run is added
// to the workflow history whatever its outcome. `cancel` is set when the caller goes away.
RunOutcome runWorkflow(const std::filesystem::path& workflow, const std::optional<std::filesystem::path>& input,
                       const WorkingFolder& folder, const std::shared_ptr<const DiduzAutomation::DiduzPDFRendering>& renderer,
                       DiduzAutomation::CancelFlagPtr cancel = nullptr);

}  // namespace AutomationService

}  // namespace FeatureAutomation::Intents
