#pragma once

// The writer of XLSX and XLSM packages: every part the system generates itself, and the parts kept
// from the loaded file (drawings, pivot tables, theme, external links, custom XML and properties,
// the VBA project) copied back unchanged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/SaveOptions.hpp"

namespace DiduzIO {

struct XLSXWriter {
    struct Output {
        std::vector<std::uint8_t> data;
        std::vector<CompatibilityIssue> issues;
    };

    /// The package bytes and the issues of the save (the preflight's first). Throws
    /// DiduzIOError.invalidWorkbook for no sheet, an invalid or a repeated sheet name, and cells
    /// beyond the grid.
    static Output data(const DiduzCore::Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                       const PreservedParts* preserved);
    /// The same with at most `partsAtOnce` worksheet parts printing at once (1: each sheet's part printed
    /// before the next sheet is written; 0: as many as suit the pool's threads). The bytes of every part
    /// and their order do not depend on it.
    static Output data(const DiduzCore::Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                       const PreservedParts* preserved, std::size_t partsAtOnce);

    struct Runs {
        std::vector<std::vector<std::uint8_t>> runs;  // the package's bytes, joined in order
        std::vector<CompatibilityIssue> issues;
    };
    /// The package of data() as runs of bytes (ZipWriter::finishInRuns), for writing to a file run by
    /// run without gathering the whole package into one buffer first. Throws as data() does.
    static Runs dataInRuns(const DiduzCore::Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                           const PreservedParts* preserved);

    /// Saves the package of data() to a file atomically (FileIO::writeAtomically), writing the sheets'
    /// parts to its temporary as they are deflated, while the last ones are still printed; the file holds
    /// the bytes data() gives, and a failure leaves the old file and no temporary. Returns the issues.
    /// A file named as a template (.xltx, .xltm) gets the template's main content type, which Excel
    /// requires of a file with that extension. Throws as data() does, and DiduzIOError.writeFailed.
    static std::vector<CompatibilityIssue> save(const DiduzCore::Workbook& workbook, bool macroEnabled,
                                                const SaveOptions& options, const PreservedParts* preserved,
                                                const std::filesystem::path& to);

    /// The content type of the workbook part: of a workbook or a template, with or without macros.
    static std::string_view mainContentType(bool macroEnabled, bool templatePackage);
    /// Whether a file's extension names a template (.xltx, .xltm, in any letter case).
    static bool isTemplateFile(const std::filesystem::path& file);

    /// The canonical formula of a defined name as XLSX holds it: a name relative to the cell that uses it
    /// counts from the cell A1 there, so one with another base is moved to point from A1 as it points from
    /// its base, round the grid's edges (`wraps`, when given, says whether a part went round them).
    static std::string fromA1(const DiduzCore::DefinedName& name, bool* wraps = nullptr);
    /// The "definedNames" element of the workbook part, or nothing.
    static std::string definedNamesXML(const DiduzCore::Workbook& workbook);
    static std::string coreXML(const DiduzCore::WorkbookProperties& properties);
    static std::string appXML(const DiduzCore::Workbook& workbook, const SaveOptions& options);
    /// Whether a preserved part name may be written back: a clean package path (no empty, "." or
    /// ".." segment, no backslash, NUL or control character, no leading "/").
    static bool isCleanPartName(std::string_view name);
};

}  // namespace DiduzIO
