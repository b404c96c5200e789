#pragma once

// The compatibility report of saving: for one workbook and one target format, everything the target
// cannot keep, keeps differently or refuses. A preflight only reads the workbook: it never writes a
// file, never throws and never changes the workbook. The shared decisions (kept merges, kept tables,
// table column names, the formula length estimate) are also what the spreadsheet writers follow, so
// that the report and the written file agree.
//
// The XLSX/XLSM and ODS entry points live with their writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/PrintSettings.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/SaveOptions.hpp"

namespace DiduzIO {

struct Preflight {
    // Why a table is not written.
    enum class TableProblem : std::uint8_t { invalidRange, overlaps, noDataRows };

    // Merged ranges split into those written and those left out; every list keeps the input order.
    // Valid single-cell ranges are in none of the lists.
    struct MergeDecision {
        std::vector<DiduzCore::RangeRef> kept;
        std::vector<DiduzCore::RangeRef> invalid;
        std::vector<DiduzCore::RangeRef> overlapping;
    };

    struct TableDecision {
        std::vector<DiduzCore::TableDef> kept;
        std::vector<std::pair<DiduzCore::TableDef, TableProblem>> dropped;
    };

    struct TableColumnNames {
        std::vector<std::string> names;   // final, case-insensitively unique names in column order
        std::int64_t renamed = 0;         // columns named after their header cell instead of the stored name
        std::int64_t nonTextHeaders = 0;  // header cells holding something other than text (blank included)
    };

    // ---- entry points ----

    // The native package keeps nearly everything: duplicate sheet names and function values held by
    // cells.
    static std::vector<CompatibilityIssue> native(const DiduzCore::Workbook& workbook);
    // CSV (tsv false) and TSV (tsv true).
    static std::vector<CompatibilityIssue> csv(const DiduzCore::Workbook& workbook, bool tsv,
                                               const CSVWriteOptions& options);
    // JSON (lines false) and JSON Lines (lines true).
    static std::vector<CompatibilityIssue> json(const DiduzCore::Workbook& workbook, bool lines,
                                                const JSONWriteOptions& options);
    // What a one-sheet text file leaves out: other sheets, formulas, formatting, sheet features,
    // defined names, layout and settings. `format` is the name shown in the messages ("CSV", ...).
    // formulasAsText: the format writes formulas as their text (CSVWriteOptions::FormulaCells::formulas),
    // which keeps them but not their values.
    static void singleSheetText(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex,
                                std::string_view format, IssueCollector& into, bool formulasAsText = false);

    // ---- shared decisions ----

    // The sheet a one-sheet text format writes: the requested index, else the active sheet, limited
    // to the existing sheets (0 for a workbook without sheets).
    static std::int64_t targetSheet(const DiduzCore::Workbook& workbook,
                                    std::optional<std::int64_t> requested);
    // Which merged ranges are written: of overlapping ranges the first by (r0, c0, r1, c1) survives.
    static MergeDecision merges(const std::vector<DiduzCore::RangeRef>& ranges);
    // Which tables are written: valid range, no overlap with a kept table, at least one data row.
    static TableDecision tables(const std::vector<DiduzCore::TableDef>& tables);
    // The column names a written table gets, from its header cells where it has a header row.
    static TableColumnNames tableColumnNames(const DiduzCore::TableDef& table, const DiduzCore::Sheet& sheet);
    // Whether the printed formula may be longer than `than` characters (an upper estimate; false
    // means it certainly is not).
    /// Whether the print settings are those of a sheet nobody set up: the defaults, where the margins may also
    /// be the other spreadsheet programs' own defaults (0.7/0.75/0.3 or 0.75/1/0.5 inches), which a file of
    /// theirs always states.
    static bool hasDefaultPrintSettings(const DiduzCore::PrintSettings& print);
    // The passwords of protected sheets and of the workbook's protection that a spreadsheet format
    // writing keys of kind `written` cannot carry (a key another format hashed): each a loss, the
    // protection itself written without its password.
    static void protectionKeys(const DiduzCore::Workbook& workbook, DiduzCore::ProtectionKey::Kind written,
                               IssueCollector& into);
    static bool mayBeLonger(const DiduzCore::Expr& expr, std::int64_t than);
};

std::string_view toString(Preflight::TableProblem problem);

}  // namespace DiduzIO
