#pragma once

// Everything the formula pane shows about one cell, gathered in one pass: value, formula and its coloured
// spans, step-by-step explanation, error explanation, precedents and dependents, comparison with the
// formulas above and to the left, and the pattern check against the four neighbours.
//
// The caller holds the engine's read section (FormulaInsight::make reads values a background pass may be
// storing) and the values are read as they stand: nothing here recalculates, so a volatile formula never
// turns every rebuild into a whole pass.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Audit/Formula/ErrorExplainer.hpp"
#include "Audit/Formula/FormulaDiff.hpp"
#include "Audit/Formula/FormulaExplanation.hpp"
#include "Audit/Formula/FormulaHighlighter.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"

namespace FeatureAudit {

struct FormulaInsight {
    static constexpr std::size_t dependentLimit = 200;

    struct Link {
        std::int64_t sheet = 0;
        DiduzCore::RangeRef range;
        std::string address, preview;
        std::optional<std::string> formula;
        bool isError = false;
        const std::string& id() const { return address; }
        friend bool operator==(const Link&, const Link&) = default;
    };
    enum class Side : std::uint8_t { above, left };
    struct Comparison {
        Side side = Side::above;
        DiduzCore::CellRef neighbour;
        std::string neighbourFormula, expected;
        Audit::FormulaDiff diff;
        bool isCopy() const { return diff.isIdentical(); }
        std::string id() const { return side == Side::above ? "above" : "left"; }
        friend bool operator==(const Comparison&, const Comparison&) = default;
    };

    std::int64_t sheet = 0;
    DiduzCore::CellRef cell;
    DiduzCore::Value value;
    std::optional<std::string> formula;
    std::vector<Audit::FormulaHighlighter::Span> spans;
    std::optional<Audit::FormulaExplanation> explanation;
    std::optional<Audit::ErrorExplanation> error;
    std::vector<Link> precedents, dependents;
    bool dependentsTruncated = false;
    std::vector<Comparison> comparisons;
    std::optional<std::string> inconsistency;
    bool isSpill = false;

    // Caller holds the engine's read section (see above).
    static FormulaInsight make(DiduzCore::CalcEngine& engine, std::int64_t sheet, DiduzCore::CellRef cell,
                               const DiduzCore::FormulaSyntax& syntax);
    static std::vector<Comparison> compare(const DiduzCore::Sheet& sheet, DiduzCore::CellRef cell,
                                               const DiduzCore::Expr& expr, const DiduzCore::FormulaSyntax& syntax);
    static std::optional<std::string> patternCheck(const DiduzCore::Sheet& sheet, DiduzCore::CellRef cell);
};

}  // namespace FeatureAudit
