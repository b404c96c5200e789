#pragma once

// The streaming reader of one worksheet part: cells, rows and formulas, then the sheet's layout,
// hyperlinks, page setup and object references. It builds no document tree; memory grows only with
// what it keeps, and everything it keeps is charged to the load meter. Nothing reaches the sheet
// before finish().

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XLSX/ColorResolver.hpp"
#include "DiduzIO/XLSX/Detail/SheetContent.hpp"
#include "DiduzIO/XLSX/Detail/SheetDataScan.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/StylesReader.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

namespace DiduzIO {
namespace XLSXDetail {
struct StoredStretch;
}

/// What the worksheet reader hands back to the package reader besides the sheet itself.
struct WorksheetExtras {
    std::optional<std::string> drawingRelID;
    std::optional<std::string> legacyDrawingRelID;
    std::vector<std::string> tableRelIDs;
    std::optional<std::string> codeName;
    // The permissions of the sheet's protection as the file states them (attributes of sheetProtection
    // other than the sheet flag and the password), in the order of PreservedParts.
    std::optional<PreservedParts::ProtectionPermissions> protectionPermissions;
    bool hasControls = false, hasOLE = false, hasPicture = false, hasSparklines = false;
    bool hasFilterCriteria = false, hasProtectionPassword = false, hasSlicers = false;
    std::int64_t legacyArrayFormulas = 0;
    std::int64_t unparsedFormulas = 0;
    std::int64_t cellCount = 0;
};

class WorksheetReader final : public SAXHandler {
  public:
    struct Inputs {
        DiduzCore::Sheet* sheet = nullptr;  // the sheet being filled; must outlive the reader
        std::string name;                   // the sheet's name, when there is no sheet yet (see complete())
        const std::vector<DiduzCore::Value>* strings = nullptr;
        const XLSXStyles* styles = nullptr;
        std::map<std::string, Relationship> rels;  // by id
        bool date1904 = false;
        LoadMeter* meter = nullptr;  // required
        std::shared_ptr<const DiduzCore::FunctionRegistry> registry;
        std::set<std::string> knownNames;  // upper case
        std::function<void(double)> progress;
        std::int64_t expectedBytes = 0;
        ColorResolver colors;
        std::function<std::int32_t(const DiduzCore::CellStyle&)> internStyle;
        std::function<DiduzCore::CellStyle(std::int32_t)> styleLookup;
        int maximumDigitWidth = 7;   // whole pixels, of the workbook's default font (see SheetUnits)
        double digitWidth = 7.4336;  // its exact advance in pixels, which stored widths count
    };

    explicit WorksheetReader(Inputs inputs);

    /// Reads the worksheet part `entry` of `archive` (named `part` in errors) into this reader, with the
    /// outcome of SAX::parse of its bytes: the same events, issues and errors. A part of a size that is
    /// held whole in memory has the rows of its sheetData scanned on several threads where they take
    /// the common shape (see XLSX/Detail/SheetDataScan.hpp); anything else goes through the XML parser.
    /// `inflated`: the part's bytes when they were inflated already (ZipArchive::whole() of the entry).
    void read(const ZipArchive& archive, const ZipEntry& entry, const std::string& part,
              std::optional<ZipArchive::WholeEntry> inflated = std::nullopt);

    void start(std::string_view name, const XMLAttributes& attributes) override;
    void end(std::string_view name) override;
    void text(std::string_view piece) override;
    bool wantsText() const override {
        return collecting_ != Collect::none && (collecting_ != Collect::inlineText || inlinePhonetic_ < 1);
    }
    /// Applies the column runs and moves cells and layout into the sheet. Call once after a parse
    /// that did not throw.
    void finish();
    /// finish() in two steps, for a reader without a sheet: everything but the move, which touches
    /// nothing outside the reader, then the move of cells and layout into `sheet`.
    void complete();
    void moveInto(DiduzCore::Sheet& sheet);
    /// Replaces the progress function of the inputs (called with the fraction of the part read).
    void setProgress(std::function<void(double)> progress) { in_.progress = std::move(progress); }

    WorksheetExtras extras;
    IssueCollector issues;
    std::map<std::string, std::int64_t> unknownFunctions;
    std::vector<std::string> unparsedCells;

  private:
    using CellType = XLSXDetail::ValueType;
    using FormulaKind = XLSXDetail::FormulaType;
    enum class Collect : std::uint8_t { none, value, formula, inlineText, aux };
    struct SharedMaster {
        DiduzCore::Expr expr;
        std::int64_t row = 0, col = 0;
        bool callsUnknown = false;  // its followers keep their stored values too
    };
    struct ColRun {
        std::int32_t c0 = 0, c1 = 0;
        double width = -1;
        std::int32_t style = 0;
        std::uint8_t outline = 0;
        bool hidden = false, collapsed = false;
    };

    // A cell as its element left it, waiting in the pending batch; `parsed` or `failure` is the parse of
    // its formula text once the batch is parsed (neither for a cell whose formula is not parsed from text).
    struct PendingCell {
        std::int64_t row = 0, col = 0;
        CellType cellType = CellType::number;
        std::int32_t cellStyle = 0;
        std::int64_t cellXf = -1;
        bool cellHasCM = false, hasValue = false, hasFormula = false;
        std::string valueText, formulaText;
        FormulaKind formulaKind = FormulaKind::normal;
        std::optional<std::string> formulaRef;
        std::int64_t formulaSI = -1;
        bool parse = false;  // the formula is parsed from its text
        std::optional<DiduzCore::Expr> parsed;
        std::exception_ptr failure;
    };

    // cells, rows and formulas
    void startRow(const XMLAttributes& a);
    // The progress a row's end reports, every 1,024 rows.
    void reportRowProgress();
    void rowAttributes(const XMLAttributes& a);
    void startCell(const XMLAttributes& a);
    // A cell element begins: its reference `r` (at: where it leads, none when it is not a cell of the
    // grid), its parsed style index and its type and cm attributes.
    void beginCell(std::optional<std::string_view> r, std::optional<XLSXDetail::CellPosition> at,
                   std::optional<std::int64_t> xf, CellType type, bool cm);
    void beginFormula(std::optional<std::string_view> ref, std::int64_t si, FormulaKind kind);
    void startFormula(const XMLAttributes& a);
    void endCell();
    // What endCell does with a cell that is not skipped: the cell of the reader's current fields stored.
    void storeCell();
    // Whether the current cell's formula is parsed from its own text.
    bool parsesFormulaText() const;
    PendingCell takeCell();
    void restoreCell(PendingCell& cell);
    // Parses the formulas of the pending batch on the pool and stores its cells in order; a no-op for an
    // empty batch. Called before anything else the sheet's parse reports or stores, so that issues and
    // cells come in the order of the file.
    void flushPending();
    DiduzCore::Expr parsedFormula();
    // The current cell's value and formula texts: the scanned cell's while one is stored, else the reader's.
    std::string_view valueText() const { return prepared_ ? prepared_->value : std::string_view(valueText_); }
    std::string_view formulaText() const { return prepared_ ? prepared_->formula : std::string_view(formulaText_); }
    DiduzCore::Value cellValue();
    DiduzCore::FormulaPtr makeFormula(const DiduzCore::Value& cached);
    // Counts the calls of unknown functions; true when there is one.
    // Counts the calls of functions the registry lacks; true when there is one. Their names stay in
    // unknownInFormula_ until the next call.
    bool checkFunctions(const DiduzCore::Expr& expr);

    // the rows of sheetData read by the scanner (WorksheetScan.cpp)
    // Whether the reader is between elements that change how rows and cells are read.
    bool betweenRows() const;
    // A part of at least kInflatingBytes (WorksheetScan.cpp) inflated into `room` while its rows are
    // scanned, with the outcome of SAX::parse of ZipArchive::stream().
    void readInflating(const ZipArchive& archive, const ZipEntry& entry, ZipArchive::WholeEntry& room,
                       const std::string& part);
    struct RowSource;
    // Reads the rows `source` cuts (the text between the sheetData tags, or what of it inflates) and
    // returns the offset where the XML parser must take over (the end of the rows when all were read),
    // having fed it line feeds for what was read. Calls `consumed` with ranges of the document that are no
    // longer read.
    std::size_t scanSheetData(RowSource& source, SAXStream& stream,
                              const std::function<void(std::size_t, std::size_t)>& consumed);
    void replayRows(XLSXDetail::ScannedRows& rows);
    // Stores a stretch stored ahead as replayRows would store it: the rows' attributes, ticks and progress,
    // the budget's charges, the cells spliced in and the reader's fields left as its last cell leaves them.
    // False, having changed nothing, when the stretch depends on what the reader holds (a spill area still
    // open, cells stored at or below its first row) or would exceed the budget: it is then replayed.
    bool spliceRows(XLSXDetail::ScannedRows& rows, XLSXDetail::StoredStretch& stored);
    void replayCell(XLSXDetail::ScannedCell& cell);
    std::int32_t style(std::string_view xf);
    std::int32_t dateStyle(std::int32_t base);
    std::string location() const;
    void append(std::string& into, std::string_view piece, std::int64_t cap);

    // layout, hyperlinks and objects
    void startOther(std::string_view name, const XMLAttributes& a);
    void endOther(std::string_view name);
    void column(const XMLAttributes& a);
    void hyperlink(const XMLAttributes& a);
    void pageSetup(const XMLAttributes& a);
    void applyFitToPage();
    void applyColumnRuns();

    // conditional formats and data validations
    bool startRule(std::string_view name, const XMLAttributes& a);
    bool endRule(std::string_view name);
    void storeRule();
    static std::vector<DiduzCore::RangeRef> ranges(std::optional<std::string_view> sqref);

    Inputs in_;
    std::string sheetName_;
    DiduzCore::CellStore store_;
    DiduzCore::SheetMeta meta_;

    std::int64_t row_ = -1, col_ = -1;
    bool skipRow_ = false, skipCell_ = false, inCell_ = false;
    std::int64_t droppedCells_ = 0, cellsSeen_ = 0;
    CellType cellType_ = CellType::number;
    std::int32_t cellStyle_ = 0;
    std::int64_t cellXf_ = -1;
    bool cellHasCM_ = false;
    bool hasValue_ = false, hasFormula_ = false;
    std::string valueText_, formulaText_, aux_;
    FormulaKind formulaKind_ = FormulaKind::normal;
    std::optional<std::string> formulaRef_;
    std::int64_t formulaSI_ = -1;
    Collect collecting_ = Collect::none;
    int inlinePhonetic_ = 0;
    std::unordered_map<std::int64_t, SharedMaster> shared_;
    std::vector<DiduzCore::RangeRef> spillAreas_;
    std::unordered_map<std::string, bool> knownFunctionCache_;
    std::set<std::string, std::less<>> unknownInFormula_;
    std::optional<DiduzCore::ImpliedIntersection> intersections_;  // with a registry
    std::unordered_map<std::int32_t, std::int32_t> dateStyleCache_;
    // Cells wait here once a formula cell comes, so that the formulas are parsed on several threads a batch
    // at a time; `pendingTexts_` counts the formulas among them to parse, `replaying_` is the cell being
    // stored from the batch.
    std::vector<PendingCell> pending_;
    std::size_t pendingTexts_ = 0;
    PendingCell* replaying_ = nullptr;
    // The cell being stored from the scanner's rows, with the work done ahead for it.
    XLSXDetail::ScannedCell* prepared_ = nullptr;
    XMLAttributes replayAttributes_;
    std::vector<std::unique_ptr<DiduzCore::NodeBlocks>> formulaBlocks_;

    int extDepth_ = 0;
    int depth_ = 0;  // of the open element (1: the root)
    // What the part holds that the reader does not carry, reported as it is met.
    XLSXDetail::SheetContent content_{issues, sheetName_};
    std::optional<double> defaultColWidthUnits_;
    std::vector<ColRun> colRuns_;
    std::int64_t hyperlinkCells_ = 0;
    bool hyperlinkLimitReported_ = false;
    bool badMergeReported_ = false;
    bool fitToPage_ = false;
    std::optional<std::int64_t> fitWidth_, fitHeight_;
    bool inRowBreaks_ = false, inColBreaks_ = false;
    int autoFilterDepth_ = 0;
    bool inHeader_ = false, inFooter_ = false;
    bool differentOddEven_ = false, differentFirst_ = false;

    struct OpenRule {
        std::map<std::string, std::string, std::less<>> attrs;
        std::vector<std::string> formulas;
        std::vector<DiduzCore::ScalePoint> points;
        std::vector<DiduzCore::RGBA> colors;
        std::map<std::string, std::string, std::less<>> sub;
    };
    enum class RuleText : std::uint8_t { none, cfFormula, formula1, formula2, sqref };
    std::vector<DiduzCore::RangeRef> cfRanges_;
    std::optional<OpenRule> rule_;
    std::optional<DiduzCore::DataValidation> dv_;
    RuleText ruleText_ = RuleText::none;
};

}  // namespace DiduzIO
