// Formulas of an OpenDocument spreadsheet's cells, their array areas, the functions the engine lacks,
// and the named ranges and expressions.

#include <set>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzIO/ODS/Detail/ContentHandler.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"

namespace DiduzIO {

using DiduzCore::Expr;
using DiduzCore::Value;
using Severity = CompatibilityIssue::Severity;

namespace {

const char* const engineSpecialForms[] = {"IF", "IFERROR", "IFNA", "IFS", "SWITCH", "CHOOSE", "LET", "LAMBDA"};

// What one formula record costs: the record, plus its expression's nodes.
std::int64_t formulaBytes(const Expr& expr) {
    std::int64_t nodes = 0;
    expr.walk([&](const Expr& node) {
        ++nodes;
        if (const auto* t = node.getIf<Expr::Text>()) nodes += static_cast<std::int64_t>(t->value.size()) / 64;
    });
    return LoadBudget::bytesPerFormulaCell + nodes * 64;
}

}  // namespace

void ODSContentHandler::unreadableFormula() {
    const std::string location = cellLocation();
    issues.add(Severity::loss, "Formulas",
               "A formula could not be converted from OpenFormula; the cell keeps its last value as a constant and "
               "no longer recalculates.",
               location);
    if (unreadableFormulas.size() < maxUnreadableListed) unreadableFormulas.push_back(location);
}

void ODSContentHandler::readFormula(Value& value, DiduzCore::FormulaPtr& formula, std::int64_t& bytes) {
    const std::string& text = *attrs_.formula;
    std::optional<std::string> canonical;
    if (text.size() <= maxFormulaBytes) canonical = OpenFormula::toCanonical(text);
    if (!canonical) return unreadableFormula();
    Expr expr;
    try {
        expr = DiduzCore::FormulaParser::parse(*canonical, DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzCore::ParseError&) {
        return unreadableFormula();
    }
    if (const auto* e = expr.getIf<Expr::Error>()) {
        value = Value::error(e->value);
        return;
    }
    expr = OpenFormula::modelFunctions(OpenFormula::normalizeFullRanges(expr), *canonical);
    bool callsUnknown = false;
    if (regularExpressions_) checkPatterns(expr);
    if (options_.functionRegistry) {
        callsUnknown = checkFunctions(expr);
        // A function this program lacks keeps the prefix the text gave it ("_xlfn.FUTUREFN", as an Excel
        // file read here and saved as ODS holds it), to be written back with it.
        if (callsUnknown && canonical->find('_') != std::string::npos)
            expr = FormulaCompat::withFilePrefixes(expr, *canonical, unknownInFormula_);
        // A formula outside a matrix is one whose producer intersects its ranges where one value is taken.
        if (!attrs_.matrixCols && !attrs_.matrixRows && DiduzCore::ImpliedIntersection::mayNeedIntersection(*canonical)) {
            if (!intersections_) intersections_.emplace(*options_.functionRegistry);
            expr = intersections_->add(expr);
        }
    }
    formula = DiduzCore::makeFormula(expr);
    // The value the file stored stays until the formula is edited (an evaluation could only give #NAME?).
    formula->keepsStoredValue = callsUnknown && !value.isBlank();
    formula->value = std::move(value);
    value = Value();
    bytes = formulaBytes(formula->expr());
    auto mc = ODF::integer(attrs_.matrixCols).value_or(1);
    auto mr = ODF::integer(attrs_.matrixRows).value_or(1);
    mc = std::min<std::int64_t>(std::max<std::int64_t>(mc, 1), maxCols);
    mr = mr > maxRows - 1 ? maxRows : std::max<std::int64_t>(mr, 1);
    if ((mc >= 2 || mr >= 2) && row_ + mr <= maxRows && colCursor_ + mc <= maxCols) {
        const DiduzCore::RangeRef area(row_, colCursor_, row_ + mr - 1, colCursor_ + mc - 1);
        formula->spill = area;
        formula->fillsArea = matricesFillTheirArea;
        meter_.addBytes(64);
        spillAreas_.push_back(area);
    } else if ((attrs_.matrixCols || attrs_.matrixRows) && matricesFillTheirArea) {
        // A matrix of one cell shows the first item of its result.
        formula->spill = DiduzCore::RangeRef(row_, colCursor_, row_, colCursor_);
        formula->fillsArea = true;
    }
}

bool ODSContentHandler::isSpillResult(const Value& value) {
    if (spillAreas_.empty() || value.isBlank()) return false;
    std::erase_if(spillAreas_, [&](const DiduzCore::RangeRef& r) { return r.r1 < row_; });
    for (const auto& r : spillAreas_)
        if (r.r0 <= row_ && row_ <= r.r1 && r.c0 <= colCursor_ && colCursor_ <= r.c1) return true;
    return false;
}

bool ODSContentHandler::checkFunctions(const Expr& expr) {
    bool any = false, misfits = false;
    std::set<std::string_view> misfitNames;
    unknownInFormula_.clear();
    expr.walk([&](const Expr& node) {
        const auto* call = node.getIf<Expr::Call>();
        if (!call) return;
        auto it = knownFunctionCache_.find(call->name);
        if (it == knownFunctionCache_.end()) {
            KnownFunction entry;
            if (const auto spec = options_.functionRegistry->lookup(call->name)) {
                entry.known = true;
                entry.arity = std::pair(spec->minArgs, spec->maxArgs);
            }
            for (const char* special : engineSpecialForms)
                if (call->name == special) entry = KnownFunction{true, std::nullopt};
            chargeStyleBytes(call->name.size());
            it = knownFunctionCache_.emplace(call->name, entry).first;
        }
        if (!it->second.known) {
            ++unknownFunctions[call->name], any = true, unknownInFormula_.insert(call->name);
        } else if (const auto& arity = it->second.arity) {
            // A count the function does not take (another program's further optional arguments) would give
            // #VALUE! once recalculated: the formula keeps the value the file stored, as one of an unknown
            // function does.
            const auto count = static_cast<std::int64_t>(call->args.size());
            if (count < arity->first || count > arity->second) {
                MisfitCalls& misfit = misfitCalls[call->name];
                if (misfitNames.insert(call->name).second) ++misfit.formulas;
                misfit.counts.insert(call->args.size());
                misfit.arity = *arity;
                misfits = true;
            }
        }
    });
    return any || misfits;
}

void ODSContentHandler::checkPatterns(const Expr& expr) {
    // The functions whose criteria or search text are patterns: wildcards here, regular expressions in a
    // document that declares them.
    static const std::set<std::string, std::less<>> patternFunctions = {
        "AVERAGEIF", "AVERAGEIFS", "COUNTIF", "COUNTIFS", "DAVERAGE", "DCOUNT", "DCOUNTA", "DGET", "DMAX", "DMIN",
        "DPRODUCT", "DSTDEV", "DSTDEVP", "DSUM", "DVAR", "DVARP", "HLOOKUP", "LOOKUP", "MATCH", "MAXIFS", "MINIFS",
        "SEARCH", "SEARCHB", "SUMIF", "SUMIFS", "VLOOKUP"};
    bool uses = false;
    expr.walk([&](const Expr& node) {
        const auto* call = node.getIf<Expr::Call>();
        if (!call || uses) return;
        const std::string_view name = std::string_view(call->name).substr(call->name.rfind('.') + 1);
        uses = patternFunctions.contains(name);
    });
    if (uses)
        issues.add(Severity::loss, "Formulas",
                   "The document matches the criteria and search texts of its functions as regular expressions; "
                   "here they match as wildcards (* and ?), so this formula may compute another result once "
                   "recalculated.",
                   cellLocation());
}

void ODSContentHandler::startName(std::string_view element, const XMLAttributes& a) {
    const bool isExpression = element == "table:named-expression";
    auto name = a.find("table:name");
    auto text = a.find(isExpression ? "table:expression" : "table:cell-range-address");
    if (!name || !text) return;
    meter_.addBytes(static_cast<std::int64_t>(name->size() + text->size()) + 128);
    auto base = a.find("table:base-cell-address");
    if (base) meter_.addBytes(static_cast<std::int64_t>(base->size()));
    pendingNames_.push_back({std::string(*name), std::string(*text),
                             sheet_ ? std::optional<std::int64_t>(sheet_->id()) : std::nullopt, isExpression,
                             base ? std::optional<std::string>(std::string(*base)) : std::nullopt});
}

void ODSContentHandler::startDatabaseRange(const XMLAttributes& a) {
    // A range with filter buttons is an AutoFilter, which the other formats carry; the sort, filter and
    // import settings of a database range are OpenDocument's own.
    const bool filterButtons = a.value("table:display-filter-buttons") == "true";
    if (filterButtons)
        issues.add(Severity::loss, "Filters",
                   "AutoFilters of OpenDocument files are not loaded and will be dropped on save.");
    // Formulas use a database range by its name as they use a named range ("=ROWS(SalesDB)"), so a named one
    // is read as the name of its cells. LibreOffice gives the unnamed range of each sheet (its AutoFilter or
    // sort area) a name of its own that no formula can use.
    const auto name = a.find("table:name");
    const auto target = a.find("table:target-range-address");
    if (name && target && !name->starts_with("__Anonymous_Sheet_DB__")) {
        meter_.addBytes(static_cast<std::int64_t>(name->size() + target->size()) + 128);
        PendingName entry{std::string(*name), std::string(*target), std::nullopt, false, std::nullopt};
        entry.databaseRange = true;
        pendingNames_.push_back(std::move(entry));
    } else if (!filterButtons) {
        issues.add(Severity::info, "Filters",
                   "Database ranges and filters of OpenDocument files are not loaded.");
    }
}

namespace {

std::optional<std::string> expression(const std::string& text) {
    const bool prefixed = text.starts_with("of:") || text.starts_with("=");
    return OpenFormula::toCanonical(prefixed ? text : "of:=" + text);
}

// The parsed formula of a name, or nothing when it does not parse.
std::optional<Expr> parsedName(const std::string& canonical) {
    try {
        return DiduzCore::FormulaParser::parse(canonical, DiduzCore::FormulaSyntax::canonical);
    } catch (const DiduzCore::ParseError&) {
        return std::nullopt;
    }
}

// The cell of a base cell address ("$Main.$B$1"): what follows the last "." without its "$" marks.
std::optional<DiduzCore::CellRef> baseCell(std::string_view text) {
    if (const auto dot = text.rfind('.'); dot != std::string_view::npos) text.remove_prefix(dot + 1);
    return DiduzCore::CellRef::fromA1(text);
}

}  // namespace

void ODSContentHandler::applyNames() {
    for (const PendingName& entry : pendingNames_) {
        std::optional<std::string> converted;
        if (entry.isExpression) {
            converted = expression(entry.text);
        } else {
            converted = OpenFormula::convertReference(entry.text);
            // A range whose address is a formula (as Gnumeric writes its named formulas,
            // "OFFSET([$Sheet1.$A$1];2;0;3;1)") is read as the named expression it is.
            if (!converted || !parsedName(*converted)) converted = expression(entry.text);
        }
        std::optional<Expr> parsed = converted ? parsedName(*converted) : std::nullopt;
        // The references of a name that move with the cell that uses it count from its base cell.
        std::optional<DiduzCore::CellRef> base;
        if (parsed && entry.base && DiduzCore::hasRelativeReference(*parsed)) {
            base = baseCell(*entry.base);
            if (!base) {
                issues.add(Severity::loss, "Defined names",
                           "The name \u201C" + entry.name + "\u201D refers to cells relative to the cell that uses it, "
                           "from a base cell that cannot be read (" + entry.base->substr(0, 64) +
                           "); it is read as the fixed cells it names, so formulas using it in other cells compute "
                           "other results.");
                converted = fixedAtBase(*converted);
            }
        }
        if (entry.databaseRange) {
            const std::string key = DiduzCore::DefinedName::key(entry.name, std::nullopt);
            if (!converted || !parsed || !(parsed->is(Expr::Kind::range) || parsed->is(Expr::Kind::cell)) ||
                !isValidDefinedName(entry.name) || workbook_.names.contains(key)) {
                issues.add(Severity::loss, "Defined names",
                           "The database range \u201C" + entry.name +
                               "\u201D could not be read as a named range; formulas using it give #NAME?.");
                continue;
            }
            // Its cells stay where they are wherever a formula uses it.
            workbook_.setDefinedName(DiduzCore::DefinedName(entry.name, fixedAtBase(*converted)));
            issues.add(
                Severity::info, "Defined names",
                "The database range \u201C" + entry.name +
                    "\u201D is read as a named range of the same cells and is saved as one; its sort, filter "
                    "and import settings are not loaded.");
            continue;
        }
        if (converted && parsed && isValidDefinedName(entry.name)) {
            DiduzCore::DefinedName name(entry.name, *converted, entry.sheetID);
            name.base = base;
            workbook_.setDefinedName(std::move(name));
        } else {
            issues.add(Severity::loss, "Defined names",
                       "The name \u201C" + entry.name + "\u201D could not be converted and was dropped.");
        }
    }
}

}  // namespace DiduzIO
