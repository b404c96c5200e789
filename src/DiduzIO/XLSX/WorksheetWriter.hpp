#pragma once

// The worksheet part of one sheet, with its relationships and the parts that hang off it, written
// by appending fragments in the element order of the SpreadsheetML schema. Writing happens in two
// steps: write() does everything that reads or changes the save's shared state (shared strings, table
// and chart numbers, issues), in sheet order, and keeps the text before and after the rows of cells;
// printPart() then prints the rows and makes the part's entry, touching nothing shared, so that several
// sheets print at once. The part goes to a ZIP entry stream as it is printed: the rows of cells are
// printed in bands on several threads, a wave of bands at a time, while the stream deflates the text of
// the wave before, so that the part's text is never held whole.

#include <memory>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

namespace DiduzIO {

struct WorksheetOutput {
    std::vector<RelationshipOut> rels;
    std::vector<std::pair<std::string, std::string>> tables;  // path, bytes
    std::optional<std::pair<std::string, std::string>> comments;
    std::optional<std::pair<std::string, std::string>> vml;
    // The drawing part of the sheet's charts, its relationships and the chart parts (path, bytes).
    std::optional<std::pair<std::string, std::string>> drawing;
    std::vector<RelationshipOut> drawingRels;
    std::vector<std::pair<std::string, std::string>> charts;
};

class WorksheetWriter {
  public:
    WorksheetWriter(const DiduzCore::Sheet& sheet, std::int64_t index, bool selected, XLSXWriteContext& ctx,
                    std::optional<PreservedParts::SheetAttachments> attachments, std::int64_t nextTableNumber,
                    std::optional<PreservedParts::ProtectionPermissions> protectionPermissions = std::nullopt)
        : sheet_(sheet), index_(index), selected_(selected), ctx_(ctx), attachments_(std::move(attachments)),
          nextTableNumber_(nextTableNumber), protectionPermissions_(std::move(protectionPermissions)) {}

    /// Everything but the rows of cells, and what printing them needs. Throws DiduzIOError.invalidWorkbook
    /// when the sheet stores cells beyond column XFD or row 1,048,576.
    WorksheetOutput write();
    /// The worksheet part's entry, after write(); reads the sheet and the save's state but changes
    /// neither, so that the parts of several sheets are printed at once. Throws DiduzIOError.tooLarge for
    /// a part over 4 GB.
    ZipWriter::Entry printPart();
    /// Whether the cells printed use dynamic arrays or ask for a full recalculation (after printPart).
    bool usesDynamicArrays() const { return dynamicArrays_; }
    bool needsFullCalc() const { return fullCalc_; }
    std::string partPath() const { return "xl/worksheets/sheet" + std::to_string(index_ + 1) + ".xml"; }
    std::int64_t nextTableNumber() const { return nextTableNumber_; }

    /// A text cut to 32,767 UTF-16 code units (a split surrogate pair becomes U+FFFD).
    static std::string limited(std::string_view text);

  private:
    std::string addRel(std::string type, std::string target, bool external);
    void writeCharts();
    void writeSheetPr(const DiduzCore::SheetMeta& meta);
    void writeView(const DiduzCore::SheetMeta& meta);
    void writeFormatPr(const DiduzCore::SheetMeta& meta);
    void writeCols(const DiduzCore::SheetMeta& meta);
    // The XML of a run of whole rows, written on one thread, and what its cells ask of the workbook;
    // one per band of a wave, kept with its scratch texts from wave to wave.
    struct CellBand {
        std::string xml;
        std::string scratch;
        std::string formula;  // the file text of the formula being written
        // The band's own reader of function kinds (it caches them, so it is not shared between threads).
        std::unique_ptr<DiduzCore::ImpliedIntersection> intersections;
        bool dynamicArrays = false;
        bool fullCalc = false;
    };
    // The plan of the rows of cells: where each row's cells start, the bands, the bands' shared-string
    // indexes, the rows written for their attributes and the column letters.
    struct CellPlan {
        std::vector<std::uint32_t> start;
        std::vector<std::int64_t> cuts;
        std::vector<std::vector<std::int32_t>> shared;
        std::set<std::int64_t> attrRows;
        std::vector<std::string> letters;
    };
    void planCells(const DiduzCore::CellStore& store, const DiduzCore::SheetMeta& meta);
    void printCells(const DiduzCore::CellStore& store, const DiduzCore::SheetMeta& meta, ZipWriter::EntryStream& part);
    // The shared-string indexes of texts (keyed row << 16 | column, in row-major order), taken in turn.
    void numberSharedStrings(const std::vector<std::pair<std::uint64_t, std::string_view>>& texts, std::vector<std::int32_t>& out);
    void openRow(std::string& s, std::int64_t row, const DiduzCore::SheetMeta& meta, bool attributes) const;
    void writeCell(CellBand& band, const DiduzCore::Value& value, const DiduzCore::Formula* formula, std::int32_t style,
                   std::int64_t shared, std::int64_t row, std::int64_t col, const std::string& letters,
                   const std::string& rowText) const;
    static void writeValue(CellBand& band, const DiduzCore::Value& value, bool formulaResult, std::int64_t shared);
    void writeMerges(const DiduzCore::SheetMeta& meta);
    void writeHyperlinks(const DiduzCore::SheetMeta& meta);
    void writePrint(const DiduzCore::SheetMeta& meta);
    void writeComments(const DiduzCore::SheetMeta& meta);
    void writeConditionalFormats(const DiduzCore::SheetMeta& meta);
    void writeValidations(const DiduzCore::SheetMeta& meta);
    std::string tableXML(const DiduzCore::TableDef& table) const;

    const DiduzCore::Sheet& sheet_;
    std::int64_t index_;
    bool selected_;
    XLSXWriteContext& ctx_;
    std::optional<PreservedParts::SheetAttachments> attachments_;
    std::int64_t nextTableNumber_;
    std::optional<PreservedParts::ProtectionPermissions> protectionPermissions_;  // as read from the file (PreservedParts::sheetProtections)
    WorksheetOutput out_;
    std::string s_;
    // The part's text before and after the rows of cells, and the plan of the rows, from write() to printPart().
    std::string head_;
    CellPlan plan_;
    bool dynamicArrays_ = false, fullCalc_ = false;
    std::int64_t relCount_ = 0;
};

}  // namespace DiduzIO
