#pragma once

// The rebuild stage of a package read: the workbook from "workbook.json", each sheet's layout and
// cell parts, the attachments and the preserved content. Used by NativeFormat::read only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/PreservedParts.hpp"

namespace DiduzIO {

class LoadMeter;

namespace NativeRebuild {

// Paths and issue locations whose content was lost or failed verification.
using PathSet = std::set<std::string>;

// Adds issues to the collector and the location of every loss (or "document") to the damaged set.
struct Reporter {
    IssueCollector& issues;
    PathSet& damaged;

    void warning(std::string feature, std::string detail, std::optional<std::string> at);
    void loss(std::string feature, std::string detail, std::optional<std::string> at);
};

struct Input {
    const NativeFormat::Parts& parts;
    const PathSet& verifyFailed;
    bool strict = false;
    LoadMeter& meter;
    std::int64_t maxCells = 0;
    Reporter& report;
    const ProgressFunction& progress;
    const LoadCancellationPtr& cancellation;
};

struct Output {
    DiduzCore::WorkbookPtr workbook;
    std::optional<PreservedParts> preserved;
};

// Throws DiduzIOError for what fails the read in the input's mode.
Output rebuild(const Input& input);

}  // namespace NativeRebuild
}  // namespace DiduzIO
