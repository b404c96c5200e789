#pragma once

// The one streaming handler of an OpenDocument spreadsheet load. It reads "styles.xml" in styles-only
// mode and then "content.xml": styles and data styles (ContentStyles.cpp), tables, rows and cells
// (ContentHandler.cpp), formulas, array areas and names (ContentFormulas.cpp). It never holds a
// document tree; repeated rows and cells are charged to the load budget before any is written, and
// repeated row and column attributes are stored as runs or sheet defaults, never one record per
// repeat.

#include <set>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/ODS/Detail/CarriedContent.hpp"
#include "DiduzIO/ODS/Detail/ODSCellStyle.hpp"
#include "DiduzIO/ODS/ODFDataStyles.hpp"
#include "DiduzIO/Support/SheetNameIndex.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO {

class ODSContentHandler : public SAXHandler {
  public:
    static constexpr std::int64_t maxRows = 1'048'576;
    static constexpr std::int64_t maxCols = 16'384;
    static constexpr std::size_t maxUnreadableListed = 10'000;
    // Formula text beyond this many bytes is not parsed (the parser caps nesting, not length).
    static constexpr std::size_t maxFormulaBytes = 65'536;

    ODSContentHandler(DiduzCore::Workbook& workbook, const LoadOptions& options, LoadMeter& meter);

    void start(std::string_view name, const XMLAttributes& attributes) override;
    void end(std::string_view name) override;
    void text(std::string_view piece) override;
    bool wantsText() const override { return textTarget_ != 0; }

    // Turns the named ranges and expressions met during the passes into defined names.
    void applyNames();
    // Reports the properties of the cell styles in use that the workbook has no place for, once each.
    void reportDroppedStyleProperties();

    bool stylesOnly = false;
    // Matrix formulas fill the area they were entered into, as the programs that wrote them show them; this
    // program's own files hold dynamic arrays there, whose area is only the size they spilled to when saved.
    bool matricesFillTheirArea = true;
    ProgressFunction progress;
    std::int64_t expectedBytes = 0;
    IssueCollector issues;
    std::map<std::string, std::int64_t> unknownFunctions;
    // Functions called with a number of arguments the engine's function of that name does not take, by name:
    // the formulas and the counts given.
    struct MisfitCalls {
        std::int64_t formulas = 0;
        std::set<std::size_t> counts;
        std::pair<int, int> arity;
    };
    std::map<std::string, MisfitCalls> misfitCalls;
    std::vector<std::string> unreadableFormulas;
    // What the content held that the load does not carry (reported after the content pass).
    CarriedContent carried;

    // The cell error of an error cell's text ("#DIV/0!", "Err:502", ...); unknown text is #VALUE!.
    static DiduzCore::CellError error(std::string_view text);

  private:
    // The attributes of the current cell that its end needs (the SAX views die with the start).
    struct CellAttrs {
        std::optional<std::string> valueType, calcValueType, value, dateValue, timeValue, booleanValue,
            stringValue, formula, styleName, repeat, colSpan, rowSpan, matrixCols, matrixRows;
        void clear();
    };
    struct RowEntry {
        std::int64_t col;
        std::int64_t repeat;
        DiduzCore::Cell cell;
        std::int64_t formulaBytes;  // estimated memory of one copy of the formula (0 without)
    };
    struct PendingName {
        std::string name, text;
        std::optional<std::int64_t> sheetID;
        bool isExpression;
        std::optional<std::string> base;  // "table:base-cell-address"
        bool databaseRange = false;       // a database range's area, read as a name of its cells
    };
    struct OpenGroup {
        std::int64_t start;
        bool shown;  // "table:display" is not "false"
    };

    // ---- tables, rows, cells (ContentHandler.cpp) ----
    void startTable(const XMLAttributes& a);
    void endTable();
    void startColumn(const XMLAttributes& a);
    void printRanges(std::string_view text);
    // Row and column groups and the rows and columns repeated on each printed page.
    void startGroup(std::string_view name, const XMLAttributes& a);
    void endGroup(std::string_view name);
    void startRow(const XMLAttributes& a);
    void endRow();
    void startCell(const XMLAttributes& a);
    void endCell(bool covered);
    void cellValue(std::int32_t& styleID, DiduzCore::Value& value);
    void startParagraph();
    void holdParagraph(std::int64_t& held, std::size_t bytes, std::size_t count);
    void spaces(const XMLAttributes& a);
    void endAnnotation();
    void writeRow(std::int64_t copies);
    // Reports content or a merge of the current table that lies past the grid and was cut off.
    // repeatCount() of a repeat attribute, with a note when the count is no positive number.
    std::int64_t repeats(std::optional<std::string_view> text, std::int64_t cap);
    void clippedContent();
    void clippedMerge();
    std::string cellLocation() const;
    // Reports a formula whose patterns the document reads as regular expressions.
    void checkPatterns(const DiduzCore::Expr& expr);
    bool regularExpressions_ = false;  // "table:calculation-settings" asks for regular expressions
    void checkCancelled();

    // ---- styles (ContentStyles.cpp) ----
    void startStyle(std::string_view name, const XMLAttributes& a);
    void endStyle(std::string_view name);
    void cellProperties(const XMLAttributes& a);
    void paragraphProperties(const XMLAttributes& a);
    void textProperties(const XMLAttributes& a);
    std::int32_t resolve(std::string_view name);
    // Notes a property of the cell style being read that the workbook has no place for.
    void styleProperty(std::string_view attribute, std::string_view value);
    std::int32_t withFormat(std::int32_t id, std::string_view code);
    void chargeStyleBytes(std::size_t bytes);

    // ---- formulas and names (ContentFormulas.cpp) ----
    // Reads the cell's formula; the value becomes the cached value of a formula record, a lone error
    // literal, or stays a constant when the formula is unreadable.
    void readFormula(DiduzCore::Value& value, DiduzCore::FormulaPtr& formula, std::int64_t& formulaBytes);
    bool isSpillResult(const DiduzCore::Value& value);
    // Counts the calls of unknown functions; true when there is one.
    bool checkFunctions(const DiduzCore::Expr& expr);
    void unreadableFormula();
    void startName(std::string_view element, const XMLAttributes& a);
    void startDatabaseRange(const XMLAttributes& a);

    DiduzCore::Workbook& workbook_;
    SheetNameIndex sheetNames_;  // the names of the tables read so far
    std::optional<DiduzCore::ImpliedIntersection> intersections_;
    LoadOptions options_;
    LoadMeter& meter_;

    // Styles.
    std::unordered_map<std::string, ODSCellStyle> cellStyles_;
    std::unordered_map<std::string, double> colWidths_, rowHeights_;
    std::unordered_set<std::string> colBreaks_, rowBreaks_;  // column and row styles that begin a new page
    std::unordered_map<std::string, std::string> dataStyles_, fontFaces_;
    // The sections of data styles: the style:map elements of each (condition without spaces, style
    // applied), the styles that show nothing, and the colour of the style being read ("[Red]").
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> dataMaps_;
    std::unordered_set<std::string> emptyDataStyles_;
    std::string dataColor_;
    // The number-format code of the data style `name` with the sections its maps choose.
    std::string dataStyleCode(const std::string& name, const std::string& code) const;
    ODSCellStyle defaultCell_;
    std::optional<std::string> styleName_;
    std::string styleFamily_;
    ODSCellStyle current_;
    bool isDefaultStyle_ = false;
    std::optional<ODFDataStyleBuilder> dataBuilder_;
    std::string dataName_;
    std::unordered_map<std::string, std::int32_t> resolved_;
    std::uint32_t droppedProperties_ = 0;  // of the cell styles in use (ODSCellStyle::dropped)
    std::unordered_map<std::string, std::int32_t> dateStyleIDs_;
    std::unordered_set<std::string> hiddenTables_;
    std::unordered_map<std::string, DiduzCore::RGBA> tabColors_;
    std::string literal_;
    std::int64_t embeddedPosition_ = -1;  // of the "number:embedded-text" being read
    // The locales a currency symbol without text stands for: its own, its data style's, the document's.
    std::string currencyLanguage_, currencyCountry_, dataLanguage_, dataCountry_, documentLanguage_, documentCountry_;
    // Page setup: page layouts by name with the room their header and footer take (height and gap
    // to the body), master pages (their page layout and whether they show a header and a footer), the
    // master page of each table style, and the page layout, band and master page being read. A page
    // layout whose properties set none of these is the writing application's default page. A master page
    // whose header and footer hold more than that page's own (the sheet's name above, "Page" and the page
    // number below) has bands of its own, whose texts are not read.
    struct MasterPage {
        std::string layout;
        bool header = false, footer = false;
        bool ownBands = false;
    };
    void bandStart(std::string_view name);
    void bandEnd(std::string_view name);
    void pageLayoutProperties(const XMLAttributes& a);
    DiduzCore::PrintSettings pageSetup(const MasterPage& master) const;
    std::unordered_map<std::string, DiduzCore::PrintSettings> pageLayouts_;
    std::unordered_map<std::string, std::pair<double, double>> pageBands_;
    std::unordered_set<std::string> defaultPageLayouts_;
    std::unordered_map<std::string, MasterPage> masterPages_;
    std::unordered_map<std::string, std::string> tableMasters_;
    std::optional<std::string> pageLayoutName_, masterName_;
    int pageBand_ = 0;  // 1 in a header style, 2 in a footer style
    // The header (1) or footer (2) of the master page being read: its content in order ('S' the sheet's
    // name, 'P' the page number, '|' a paragraph, 'L', 'C' and 'R' the regions, and the text outside the
    // fields), and the depth of a field.
    int masterBand_ = 0;
    std::string bandFields_;
    int bandFieldDepth_ = 0;

    // The table being read.
    DiduzCore::SheetPtr sheet_;
    int tableDepth_ = 0;  // tables nested inside a sheet's cells are not sheets
    DiduzCore::SheetMeta meta_;
    DiduzCore::CellStore store_;
    std::int64_t row_ = 0;
    std::int64_t rowRepeat_ = 1;
    std::int64_t colCursor_ = 0;
    std::vector<RowEntry> rowCells_;
    bool rowHasContent_ = false;
    std::int64_t cellCount_ = 0;
    std::vector<DiduzCore::RangeRef> spillAreas_;
    std::vector<PendingName> pendingNames_;
    std::vector<OpenGroup> rowGroups_, colGroups_;
    std::optional<std::int64_t> headerRowsStart_, headerColsStart_;
    bool outlineCut_ = false;  // a group met a run of rows too long to record

    // The cell being read.
    bool inCell_ = false;
    CellAttrs attrs_;
    std::vector<std::string> paragraphs_;
    std::string para_;
    bool inPara_ = false;
    int annotationDepth_ = 0;
    std::string annotationAuthor_, annotationDate_, annotationField_;
    std::vector<std::string> annotationText_;
    std::optional<DiduzCore::CellComment> pendingComment_;
    std::optional<std::string> link_, linkTitle_;
    int textTarget_ = 0;  // 0 none, 1 para, 2 annotation paragraph, 3 author, 4 date, 5 literal
    std::int64_t cellTextBytes_ = 0;
    bool clippedSpaces_ = false;
    std::int64_t annotationBytes_ = 0;  // text gathered in the open annotation, checked as it grows
    std::int64_t paragraphBytes_ = 0;   // the finished paragraphs of the current cell, line feeds included

    struct KnownFunction {
        bool known = false;
        std::optional<std::pair<int, int>> arity;  // the argument counts it takes; none: any (special forms)
    };
    std::unordered_map<std::string, KnownFunction> knownFunctionCache_;
    std::set<std::string, std::less<>> unknownInFormula_;  // the last checkFunctions's names
};

}  // namespace DiduzIO
