#pragma once

// The reader of XLSX and XLSM packages: content types and relationships, the workbook part, theme,
// styles and shared strings, every worksheet, defined names, document properties, and the parts the
// model has no place for (kept for the next XLSX or XLSM save).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Support/SheetNameIndex.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Support/DamagedParts.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO {

class WorksheetReader;

class XLSXReader {
  public:
    XLSXReader(const ZipArchive& archive, const LoadOptions& options, ProgressFunction progress, LoadMeter& meter)
        : archive_(archive), options_(options), progress_(std::move(progress)), meter_(meter) {}

    /// Reads the package. Throws DiduzIOError: corrupted (not a package, missing parts, no sheets,
    /// malformed XML, out-of-range indexes), unsupported (Word, PowerPoint, binary workbooks, no
    /// loadable worksheet), limitExceeded and cancelled from the budget, and the archive's errors.
    LoadResult load();

    /// The entry point the workbook reader registers.
    static LoadResult read(const ZipArchive& archive, const LoadOptions& options, const ProgressFunction& progress,
                           std::int64_t sourceBytes);
    /// The same with at most `partsAtOnce` worksheet parts read at once (1: one after the other; 0: as many
    /// as read() takes, from the processors the process may use). The workbook, issues and errors are the
    /// same whatever the number.
    static LoadResult read(const ZipArchive& archive, const LoadOptions& options, const ProgressFunction& progress,
                           std::int64_t sourceBytes, std::size_t partsAtOnce);

    /// The core document properties of a core-properties part. Throws the SAX reader's error.
    static DiduzCore::WorkbookProperties readCoreProperties(std::span<const std::uint8_t> part, std::string_view name);

    /// The content type of a part: its override, else the default of its extension.
    std::optional<std::string> contentType(const std::string& part) const;
    /// The relationships of a part (the package for the empty name); empty without a rels part.
    std::vector<Relationship> rels(const std::string& part) const;

  private:
    struct SheetEntry {
        std::string name;
        std::string relID;
        std::optional<std::string> state;
        DiduzCore::SheetPtr sheet;
    };
    struct NameEntry {
        std::string name;
        std::optional<std::int64_t> localSheet;
        bool hidden = false;
        std::optional<std::string> comment;
        std::string text;
    };
    struct WorkbookPart {
        std::vector<SheetEntry> sheets;
        std::vector<NameEntry> names;
        std::int64_t activeTab = 0;
        std::optional<std::string> codeName;
        std::vector<std::string> externalRefs;
        std::vector<std::pair<std::int64_t, std::string>> pivotCaches;
        bool date1904 = false;
        std::optional<DiduzCore::WorkbookProtection> protection;
    };
    struct Shared;     // what every worksheet load reads
    struct SheetRead;  // a worksheet part read on the pool ahead of its turn

    std::string checkPackage();
    WorkbookPart readWorkbookPart(const std::string& part);
    void loadSheets(WorkbookPart& wb, const std::string& workbookPart, Shared& shared);
    // Loads the first sheets of the list with up to `partsAtOnce` worksheet parts read at once, and sets
    // `first` to the sheet the loading must go on from one part at a time (none loaded: 0), `bytesDone` to
    // the size of the parts loaded.
    void loadSheetsAtOnce(WorkbookPart& wb, const std::string& workbookPart, Shared& shared, std::int64_t divisor,
                          std::size_t partsAtOnce, std::size_t& first, std::int64_t& bytesDone);
    // The relationship of a sheet to load; null, with its issue, for a sheet that is not a worksheet.
    // Throws for a sheet without one.
    const Relationship* worksheetRelationship(const SheetEntry& entry, const std::string& workbookPart);
    // The name the next sheet is loaded under (SheetNameIndex::claim), with a report when it is not the
    // name the file lists.
    std::string claimSheetName(const std::string& listed);
    void loadSheet(SheetEntry& entry, const Relationship& rel, Shared& shared, std::int64_t& bytesDone,
                   std::int64_t divisor,
                   std::optional<ZipArchive::WholeEntry> inflated);
    // A worksheet reader of the part's relationships `sheetRels`, charging `meter`: for `sheet`, or for a
    // sheet of the name `name` not made yet.
    std::unique_ptr<WorksheetReader> sheetReader(const std::vector<Relationship>& sheetRels, const Shared& shared,
                                                 LoadMeter& meter, DiduzCore::Sheet* sheet, std::string name,
                                                 std::int64_t expectedBytes);
    // What a sheet takes once its part is read: tables, comments, state, issues and the parts it refers to.
    void adoptSheet(const SheetEntry& entry, DiduzCore::Sheet& sheet, const std::vector<Relationship>& sheetRels,
                    WorksheetReader& reader, Shared& shared);
    // Whether the filter of one of the tables holds criteria.
    bool loadTables(const std::vector<std::string>& ids, const std::vector<Relationship>& sheetRels,
                    DiduzCore::Sheet& sheet, Shared& shared);
    void applyName(const NameEntry& entry, const WorkbookPart& wb);
    static std::vector<DiduzCore::RangeRef> areas(std::string_view text);
    void collect(const std::string& part, std::optional<std::string> label);
    void sheetExtras(const struct WorksheetExtras& extras, const DiduzCore::Sheet& sheet,
                     const std::vector<Relationship>& sheetRels);
    void keepWorkbookParts(const WorkbookPart& wb, const std::vector<Relationship>& packageRels);
    void workbookIssues(const WorkbookPart& wb, const std::vector<Relationship>& packageRels);
    // The internal relationships of the workbook part (second: true) and of the package (false) to parts of
    // kinds the reader does not know, that the archive holds.
    std::vector<std::pair<const Relationship*, bool>> unknownParts(
        const WorkbookPart& wb, const std::vector<Relationship>& packageRels) const;
    std::vector<std::uint8_t> read(const std::string& part) const;
    std::vector<std::uint8_t> read(const std::string& part, LoadMeter& meter) const;
    std::vector<Relationship> rels(const std::string& part, LoadMeter& meter) const;
    void report(double fraction) const {
        if (progress_) progress_(fraction);
    }
    // Reports a fraction of the sheets' reading unless a larger one was reported.
    void reportSheets(double fraction) {
        if (!progress_ || fraction < reported_) return;
        reported_ = fraction;
        progress_(fraction);
    }

    const ZipArchive& archive_;
    const LoadOptions& options_;
    ProgressFunction progress_;
    LoadMeter& meter_;
    std::size_t partsAtOnce_ = 0;
    double reported_ = 0;
    IssueCollector issues_;
    DamagedParts damaged_;
    ContentTypes types_;
    PreservedParts preserved_;
    std::set<std::string> visited_;
    DiduzCore::WorkbookPtr workbook_;
    std::vector<Relationship> workbookRels_;
    std::map<std::string, Relationship> workbookRelsByID_;
    std::map<std::string, std::int64_t> unknownFunctions_;
    SheetNameIndex sheetNames_;  // the names of the sheets loaded so far
    std::vector<std::string> unreadableCells_;
    bool hasMacros_ = false;
};

}  // namespace DiduzIO
