#pragma once

// The writer of OpenDocument spreadsheets (.ods, ODF 1.3): the package with its manifest, metadata,
// settings and named expressions; tables with repeated columns, rows and empty cells; automatic
// styles and data styles; cells with typed values, formulas, array areas, annotations and links.
// Everything is written from the workbook model; nothing of a loaded file is carried over. Runs on
// the caller's thread and keeps no state between calls.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"

namespace DiduzIO {

struct ODSWriter {
    struct Output {
        std::vector<std::uint8_t> data;
        std::vector<CompatibilityIssue> issues;
    };

    // The state of one save: the issues, the styles the written cells, columns and rows use, and
    // the column and row styles named so far.
    class Context {
      public:
        explicit Context(const DiduzCore::Workbook& workbook) : workbook(workbook) {}

        const DiduzCore::Workbook& workbook;
        IssueCollector issues;
        std::set<std::int32_t> usedStyles;
        std::map<double, std::string> colStyles;
        std::map<double, std::string> rowStyles;

        // The number-format kind of a style (general for 0), cached.
        NumberFormats::Kind kind(std::int32_t style);
        // "co1", "co2", ... for each distinct width; "ro1", ... for each distinct height.
        const std::string& colStyle(double width);
        const std::string& rowStyle(double height);
        // 0 < style < the style count: the style is written as "ce" + index.
        bool isValidStyle(std::int32_t style) const { return style > 0 && style < workbook.styles.count(); }
        // The function kinds that decide how formulas are stored (OpenFormula::cellFormula).
        DiduzCore::ImpliedIntersection intersections{*DiduzCore::FunctionRegistry::standard()};

      private:
        std::unordered_map<std::int32_t, NumberFormats::Kind> styleKind_;
    };

    // The package bytes and the issues of the save (the preflight's). Throws DiduzIOError:
    // invalidWorkbook for a workbook without sheets, an invalid or a repeated sheet name.
    static Output data(const DiduzCore::Workbook& workbook, const SaveOptions& options = {});
    static std::string metaXML(const DiduzCore::Workbook& workbook, const SaveOptions& options);
    static std::string settingsXML(const DiduzCore::Workbook& workbook);

    // Whether a table's name is written as a named range of its data rows: it is a valid name, no name of
    // the workbook has it, and no table before it in the workbook does.
    static bool keepsTableName(const DiduzCore::Workbook& workbook, const DiduzCore::TableDef& table);

    // One "table:table" element appended to `out`.
    static void writeSheet(const DiduzCore::Sheet& sheet, Context& context, std::string& out);
    // The leading ranges whose areas together stay within 2,000,000 cells.
    static std::vector<DiduzCore::RangeRef> writableMerges(const std::vector<DiduzCore::RangeRef>& ranges);
    // Whether a serial is the 29 February 1900 of the 1900 date system, a day the calendar other programs
    // keep does not have: such a date is written as its number.
    static bool isFictitiousLeapDay(double serial, bool date1904) { return !date1904 && serial >= 60 && serial < 61; }

    // One "table:table-cell" element appended to `out`; with `covered`, a "table:covered-table-cell" (a cell
    // that a merge hides, which keeps its content as any other does) and `merge` unused.
    static void writeCell(const DiduzCore::CellView& cell, std::int64_t row, std::int64_t col,
                          const std::optional<DiduzCore::RangeRef>& merge, const DiduzCore::Sheet& sheet,
                          Context& context, std::string& out, bool covered = false);
    // The text as "text:p" paragraphs, with spaces, tabs and an optional link.
    static std::string paragraphs(std::string_view text, const std::optional<std::string>& link);
    // `title`: the link's tooltip ("office:title").
    static void appendParagraphs(std::string_view text, const std::optional<std::string>& link, std::string& out,
                                 const std::optional<std::string>& title = std::nullopt);
    // Characters paragraphs() drops (controls other than tab, line feed and carriage return; U+FFFE,
    // U+FFFF) and the carriage returns it turns into line breaks.
    struct TextProblems {
        std::int64_t unrepresentable = 0;
        std::int64_t carriageReturns = 0;
    };
    static TextProblems textProblems(std::string_view text);

    // The font faces of the save and the automatic styles of "content.xml", once the tables are written.
    static std::string fontFaces(const DiduzCore::Workbook& workbook, const Context& context);
    static std::string automaticStyles(const Context& context);
    // The table style of a sheet: shown or hidden, and with the sheet's tab colour when it has one.
    static std::string tableStyleName(const DiduzCore::SheetMeta& meta);
};

}  // namespace DiduzIO
