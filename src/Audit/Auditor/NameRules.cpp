// The defined-name rules: names that nothing uses, and names whose definition cannot work.

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// Gathers the names that formulas, validations and conditional formats mention, spreads that use
// through the definitions of used names, then reports each defined name as broken, unused or
// neither. Texts stored as strings go through parsed before collect can walk them; cell formulas
// already are expressions. A text that fails to parse is passed over in a validation or format,
// but makes a defined name broken. The cell formulas and the workbook must stay unchanged during
// the run, since both steps read them.
std::optional<Expr> parsed(std::string_view text) {
    try {
        return FormulaParser::parse(text, FormulaSyntax::canonical);
    } catch (const std::exception&) {  // a text that does not parse uses no name and defines nothing
        return std::nullopt;
    }
}

// The names and functions a formula mentions, upper-cased, without sheet qualifiers.
void collect(const Expr& expr, std::set<std::string>& used) {
    expr.walk([&](const Expr& node) {
        if (const auto* n = node.getIf<Expr::Name>()) used.insert(Platform::toUpper(n->name));
        // Function names share the set with plain names, so a defined name that is called like a
        // function also counts as used.
        if (const auto* c = node.getIf<Expr::Call>()) used.insert(Platform::toUpper(c->name));
    });
}

std::vector<std::string> ruleFormulas(const ConditionalFormat& f) {
    using Kind = ConditionalRuleKind;
    std::vector<std::string> out;
    auto points = [&](const std::vector<ScalePoint>& ps) {
        // A scale point without a value carries no formula text and adds nothing.
        for (const ScalePoint& p : ps)
            if (p.value) out.push_back(*p.value);
    };
    if (const auto* k = f.kind.get<Kind::CellIs>()) out = k->formulas;
    if (const auto* k = f.kind.get<Kind::Formula>()) out.push_back(k->formula);
    if (const auto* k = f.kind.get<Kind::ColorScale>()) points(k->points);
    if (const auto* k = f.kind.get<Kind::DataBar>()) points({k->min, k->max});
    if (const auto* k = f.kind.get<Kind::IconSet>()) points(k->thresholds);
    return out;
}

}  // namespace

void ModelAuditor::Scan::ruleNames() {
    if (wb.names.empty()) return;
    std::set<std::string> used;
    for (const auto& sheet : formulas)
        for (const FormulaCell& f : sheet) collect(f.expr, used);
    for (const auto& sheet : wb.sheets) {
        std::vector<std::string> texts;
        for (const DataValidation& v : sheet->meta().validations) {
            if (v.formula1) texts.push_back(*v.formula1);
            if (v.formula2) texts.push_back(*v.formula2);
        }
        for (const ConditionalFormat& f : sheet->meta().conditionalFormats)
            for (std::string& t : ruleFormulas(f)) texts.push_back(std::move(t));
        for (const std::string& t : texts)
            if (auto e = parsed(t)) collect(*e, used);
    }
    std::map<std::string, Expr> definitions;
    // A name whose text does not parse gets no entry here; the report loop below takes the missing
    // entry as a broken definition.
    for (const auto& [key, name] : wb.names)
        if (auto e = parsed(name.formula)) definitions.emplace(key, std::move(*e));
    // With a cell using A, A defined as =B*2 and B as =C+1, B and C become used as well. One pass
    // may meet B before A, so passes repeat until the set stops growing. A name mentioned only by
    // unused names stays unused.
    for (bool grew = true; grew;) {  // uses through used names, to a fixed point
        const std::size_t before = used.size();
        for (const auto& [key, name] : wb.names) {
            auto d = definitions.find(key);
            // The match goes by upper-cased text without scope, so names with the same text on
            // different sheets count as used together.
            if (d != definitions.end() && used.contains(Platform::toUpper(name.name))) collect(d->second, used);
        }
        grew = used.size() != before;
    }
    const bool brokenOn = options.rules.contains(AuditRule::brokenName);
    const bool unusedOn = options.rules.contains(AuditRule::unusedName);
    for (const auto& [key, name] : wb.names) {  // std::map: ascending by key
        std::optional<std::int64_t> sheet;
        if (name.scopeSheetID) sheet = wb.sheetIndex(*name.scopeSheetID);
        // The sheet prefix keeps the finding keys of equal names in different scopes apart.
        const std::string prefix = sheet ? wb.sheets[static_cast<std::size_t>(*sheet)]->name() + "!" : std::string();
        std::string detail;
        if (auto d = definitions.find(key); d == definitions.end()) {
            detail = "its definition is not a valid formula";
        } else {
            for (const std::string& p : brokenParts(d->second)) detail += (detail.empty() ? "" : ", ") + p;
        }
        if (brokenOn && !detail.empty()) {
            add({AuditRule::brokenName, AuditSeverity::error, sheet, {},
                 "The defined name " + name.name + " is defined as =" + name.formula + ": " + detail + ".",
                 "Every formula that uses this name returns an error.",
                 "Redefine the name so that it points to existing cells, or delete it.", {}, prefix + name.name});
            // A reported broken name is not reported as unused too. With the broken-name rule off,
            // the same name still reaches the unused test.
            continue;
        }
        // Hidden names are exempt from this finding, but not from the broken-name one above.
        if (unusedOn && !name.hidden && !used.contains(Platform::toUpper(name.name))) {
            add({AuditRule::unusedName, AuditSeverity::info, sheet, {},
                 "The defined name " + name.name + " (=" + name.formula +
                     ") is not used by any formula, validation or conditional format.",
                 "Unused names clutter the name list and may point to data that readers assume is in use.",
                 "Delete the name, or use it in the formulas that read those cells.", {}, prefix + name.name});
        }
    }
}

}  // namespace Audit
