#pragma once

// The reader of OpenDocument spreadsheets (.ods): package checks (content present, media type,
// encryption), the styles and content passes of one streaming handler, the view settings and document
// properties, and the issues of what the workbook cannot keep. Runs on the caller's thread.

#include <cstdint>
#include <span>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO {

struct ODSReader {
    // The workbook of the package. Throws DiduzIOError: corrupted for a missing or malformed content
    // part or a document without sheets, unsupported for other document types and encrypted files,
    // limitExceeded when the load budget is exceeded, cancelled.
    static LoadResult load(const ZipArchive& archive, const LoadOptions& options, std::int64_t sourceBytes,
                           const ProgressFunction& progress = nullptr);
    // Frozen panes, zoom and grid lines of each sheet and the active sheet from "settings.xml".
    // Changes nothing unless the whole part parses; throws what the parse throws.
    static void readSettings(std::span<const std::uint8_t> data, DiduzCore::Workbook& workbook);
    // The document properties from "meta.xml", replacing the workbook's whole when the part parses; what the
    // workbook has no place for (custom properties) is reported to `issues`, when given, as a loss.
    static void readMeta(std::span<const std::uint8_t> data, DiduzCore::Workbook& workbook,
                         IssueCollector* issues = nullptr);
};

}  // namespace DiduzIO
