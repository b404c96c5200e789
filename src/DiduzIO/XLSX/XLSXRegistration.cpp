/*
 * Connects the XLSX and XLSM code to WorkbookReader and WorkbookWriter by handing them callbacks,
 * which capture nothing and forward to the static functions of XLSXReader, XLSXWriter and
 * XLSXPreflight. Both formats share the same writers, told apart by a macro flag, while each has a
 * preflight registered under its own FileFormat.
 */
#include "DiduzIO/XLSX/XLSXRegistration.hpp"

#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"

namespace DiduzIO {

void registerXLSX() {
    WorkbookReader::registerXLSXReader([](const ZipArchive& archive, const LoadOptions& options,
                                          const ProgressFunction& progress, std::int64_t sourceBytes) {
        return XLSXReader::read(archive, options, progress, sourceBytes);
    });
    WorkbookWriter::registerXLSXWriter([](const DiduzCore::Workbook& workbook, bool macroEnabled,
                                          const SaveOptions& options, const PreservedParts* preserved) {
        auto out = XLSXWriter::dataInRuns(workbook, macroEnabled, options, preserved);
        // The first field stays empty because the output is handed over as runs; issues and runs
        // are moved to avoid copying them.
        return WorkbookWriter::Output{{}, std::move(out.issues), std::move(out.runs)};
    });
    WorkbookWriter::registerXLSXFileWriter([](const DiduzCore::Workbook& workbook, bool macroEnabled, const SaveOptions& options,
                                              const PreservedParts* preserved, const std::filesystem::path& to) {
        return XLSXWriter::save(workbook, macroEnabled, options, preserved, to);
    });
    WorkbookWriter::registerPreflight(FileFormat::xlsx, [](const DiduzCore::Workbook& w, const SaveOptions&,
                                                           const PreservedParts* p) { return XLSXPreflight::check(w, false, p); });
    // Differs from the xlsx check only in the boolean passed; both ignore the save options.
    WorkbookWriter::registerPreflight(FileFormat::xlsm, [](const DiduzCore::Workbook& w, const SaveOptions&,
                                                           const PreservedParts* p) { return XLSXPreflight::check(w, true, p); });
}

}  // namespace DiduzIO
