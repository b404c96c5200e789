#pragma once

// The model auditor: one entry point that brings the engine up to date once, builds the scan state of every
// formula cell with its relative shape, runs the enabled rule scans, sorts their findings and measures the
// workbook. The rule scans read values as the one recalculation left them and never recalculate again, so
// volatile results do not change between finding a cell and explaining it.

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace Audit {

class ModelAuditor {
  public:
    struct Complexity {
        std::int64_t length = 0, nodeCount = 0, nestingDepth = 0, functionCount = 0, referenceCount = 0;
        double score = 0;
        friend bool operator==(const Complexity&, const Complexity&) = default;
    };
    // Size measures of a formula; score = length / 10 + 5 × max(depth − 1, 0) + nodes.
    static Complexity complexity(const DiduzCore::Expr& expr);

    // Never fails. Recalculates once when the engine has pending work.
    static AuditReport audit(DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine, const AuditOptions& options);
    // The rules whose scans this build runs; a report lists those of them that were enabled.
    static const std::set<AuditRule>& implementedRules();
    // Report order: severity (error first), sheet index (none last), rule, first cell, id.
    static bool reportOrder(const AuditFinding& a, const AuditFinding& b);

    class Scan;
    // The scans of `rules` (a part of the scan's enabled rules), in the auditor's scan order; a caller that
    // runs the rules in stages calls this once per stage on one scan.
    static void runRules(Scan& scan, const std::set<AuditRule>& rules);
    // The report of a scan whose rules have run: the findings of enabled rules in report order, the
    // workbook's measures and the rules that ran; `seconds` counted from `start`.
    static AuditReport report(Scan& scan, std::chrono::steady_clock::time_point start);

    struct FormulaCell {
        std::int64_t row = 0, col = 0;
        DiduzCore::Expr expr;
        DiduzCore::Value value;
        std::string shape;  // the formula with references written relative to its own cell
    };

    // The state of one run.
    class Scan {
      public:
        Scan(DiduzCore::Workbook& workbook, DiduzCore::CalcEngine& engine, const AuditOptions& options);

        void ruleErrorValues();
        void ruleBrokenReferences();
        void ruleCircular();
        void ruleInconsistent();
        void ruleHardcodedOverwrite();
        void ruleDuplicated();
        void ruleTextNumbers();
        void ruleMixedTypes();
        void ruleTextResults();
        void ruleMerged();
        void ruleHidden();
        void ruleNames();
        void ruleSlow();
        void ruleVolatile();
        void ruleComplexity();
        void ruleExternal();
        void ruleHardcodedConstants();
        void ruleBlankReferences();
        // The reportable numbers typed into a formula, each text once.
        std::vector<std::string> hardcodedConstants(const DiduzCore::Expr& expr) const;
        // The empty cells and ranges a formula reads outside blank-tolerant functions and tests.
        std::vector<std::string> blankReferences(const DiduzCore::Expr& expr, std::int64_t sheet) const;
        // How one formula cell stands along one direction of runs: whether it has the dominant shape of a
        // run that qualifies, and the position (in the sheet's formula list) of the first cell of the
        // dominant shape whose pattern it breaks.
        struct LineVerdict {
            bool consistent = false;
            std::optional<std::size_t> breaksWith;
        };
        // One verdict per formula cell of the sheet, parallel to its formula list; runs go down columns
        // (vertical) or along rows.
        std::vector<LineVerdict> verdicts(std::int64_t sheet, bool vertical) const;
        // The key of a call over a fixed multi-cell range (references written with their sheet and without
        // "$"); nothing for other nodes and for calls that read names, current rows, computed functions,
        // volatile functions, ROW or COLUMN.
        std::optional<std::string> duplicateKey(const DiduzCore::Expr& node, const std::string& sheet) const;
        // Text that reads as a number, except codes with a leading zero (007).
        static bool isNumericText(const DiduzCore::Value& value);
        // Rectangles of the cells (at most `limit`, then ", …").
        static std::string rangesText(const std::vector<DiduzCore::CellRef>& cells, std::size_t limit);

        // The broken parts of a formula, each once, in walk order.
        std::vector<std::string> brokenParts(const DiduzCore::Expr& expr) const;
        const FormulaCell* formula(std::int64_t sheet, DiduzCore::CellRef cell) const;
        std::vector<std::vector<const FormulaCell*>> groupsByShape(std::int64_t sheet,
                                                                   const std::function<bool(const FormulaCell&)>& test) const;
        // Cells as A1 texts (at most `limit`, then ", … (<n> cells)").
        static std::string list(std::vector<DiduzCore::CellRef> cells, std::size_t limit);

        struct NewFinding {
            AuditRule rule;
            AuditSeverity severity;
            std::optional<std::int64_t> sheet;
            std::vector<DiduzCore::CellRef> cells;
            std::string evidence, explanation, recommendedAction;
            std::vector<DiduzCore::RangeRef> ranges = {};  // rectangles the rule names itself, before the cells'
            std::optional<std::string> key = {};            // the id's key when the rule gives its own
        };
        // The common steps: cells sorted and capped, ranges compressed, a unique id.
        void add(NewFinding f);

        DiduzCore::Workbook& wb;
        DiduzCore::CalcEngine& engine;
        AuditOptions options;
        // Asked now and then inside the long scans (the cycle search, the profiling of slow formulas): once
        // it answers true the scan stops early, and the caller, which set it, drops the run's findings.
        std::function<bool()> isCancelled;
        bool cancelled() const { return isCancelled && isCancelled(); }
        std::vector<std::vector<FormulaCell>> formulas;
        std::vector<std::unordered_map<DiduzCore::CellRef, std::size_t>> index;
        std::vector<AuditFinding> findings;
        std::set<std::string> usedIDs;

      private:
        std::string qualified(std::int64_t sheet, DiduzCore::CellRef cell) const;
    };
};

// The rectangles that cover a set of cells: row runs merged down while their columns match.
std::vector<DiduzCore::RangeRef> compressCells(std::vector<DiduzCore::CellRef> cells);
// The meaning sentence and the suggested fix of an error value.
std::string errorMeaning(DiduzCore::CellError e);
std::string errorSuggestion(DiduzCore::CellError e);

}  // namespace Audit
