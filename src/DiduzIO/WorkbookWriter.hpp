#pragma once

// The single entry through which workbooks are saved and exported: dispatch to the writer of the
// target format, atomic replacement of the destination, and the compatibility report of the save
// with or without writing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/FileFormat.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/SaveOptions.hpp"

namespace DiduzIO {

class WorkbookWriter {
  public:
    struct Output {
        std::vector<std::uint8_t> data;
        std::vector<CompatibilityIssue> issues;
        // A writer may give its bytes as runs to be joined in order instead (data is then empty): save()
        // writes them one after the other, data() joins them.
        std::vector<std::vector<std::uint8_t>> runs;
    };

    // Writer of a format producing bytes (XLSX/XLSM with the macro flag, ODS).
    using DataWriter = std::function<Output(const DiduzCore::Workbook&, bool macroEnabled, const SaveOptions&,
                                            const PreservedParts*)>;
    // Writer of a format that saves to the file itself (atomically, leaving the destination as it was
    // on failure), returning the issues: XLSX/XLSM, with the macro flag.
    using FileWriter = std::function<std::vector<CompatibilityIssue>(
        const DiduzCore::Workbook&, bool macroEnabled, const SaveOptions&, const PreservedParts*, const std::filesystem::path&)>;
    // The save preflight of one format; never throws.
    using PreflightFunction = std::function<std::vector<CompatibilityIssue>(
        const DiduzCore::Workbook&, const SaveOptions&, const PreservedParts*)>;

    // Writers and preflights that live in other parts of the file layer (XLSX/XLSM, ODS) register
    // here; a format whose writer is not registered is refused with `unsupported`, and a missing
    // preflight adds no issue. The native, CSV, TSV, JSON and JSON Lines preflights are built in and
    // cannot be replaced. Safe from any thread.
    static void registerXLSXWriter(DataWriter writer);
    // save() of XLSX/XLSM uses it when registered, the DataWriter otherwise.
    static void registerXLSXFileWriter(FileWriter writer);
    static void registerODSWriter(DataWriter writer);
    static void registerPreflight(FileFormat format, PreflightFunction preflight);
    // The preflight of a format's own content (without the prelude): the built-in one, else the
    // registered one; empty when none.
    static std::vector<CompatibilityIssue> formatPreflight(const DiduzCore::Workbook& workbook,
                                                           FileFormat format, const SaveOptions& options,
                                                           const PreservedParts* preserved);

    // Saves to the URL; returns the prelude's issues followed by the writer's. Throws DiduzIOError;
    // a failure of the writer leaves the destination as it was. What the writer left is looked at
    // before success is reported: a missing, empty or malformed file (DiduzIO::WrittenFile) throws
    // writeFailed naming the file and what is wrong with it.
    static std::vector<CompatibilityIssue> save(const DiduzCore::Workbook& workbook,
                                                const std::filesystem::path& to, FileFormat format,
                                                const SaveOptions& options = {},
                                                const PreservedParts* preserved = nullptr);

    // The bytes of the save without a file. Throws DiduzIOError (unsupported for directory or
    // unwritable formats).
    static Output data(const DiduzCore::Workbook& workbook, FileFormat format,
                       const SaveOptions& options = {}, const PreservedParts* preserved = nullptr);

    // The report of a save without writing; never throws.
    static std::vector<CompatibilityIssue> preflight(const DiduzCore::Workbook& workbook, FileFormat format,
                                                     const SaveOptions& options = {},
                                                     const PreservedParts* preserved = nullptr);

  private:
    static std::vector<CompatibilityIssue> prelude(FileFormat format, const PreservedParts* preserved);
};

}  // namespace DiduzIO
