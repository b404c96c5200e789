/*
 * Checks, suggests and edits the defined names of a workbook. `NameRules` judges a name or a
 * reference and reports the first problem found, without changing anything; `NameActions` lists
 * names and passes edits to the session. `add` and `update` validate first and touch the session
 * only when nothing is wrong, so an empty result means there was no problem. Suggested names go
 * through the same validation as typed ones.
 */
#include "FeatureAudit/Formula/NameRules.hpp"

#include <algorithm>
#include <memory>

#include <unicode/uchar.h>

#include "DiduzCore/Model/ListedNames.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "Platform/Text/Collator.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureAudit {

using namespace DiduzCore;
using Kind = NameProblem::Kind;

// There is no default case, so compilers that warn about unhandled enumerators can point out a
// kind added without a text. The last return serves values outside the enumeration.
std::string_view NameProblem::messageKey() const {
    switch (kind) {
    case Kind::empty: return "Enter a name.";
    case Kind::tooLong: return "A name can have at most 255 characters.";
    case Kind::invalidStart: return "A name must start with a letter, an underscore or a backslash.";
    case Kind::invalidCharacter: return "A name can only contain letters, digits, periods and underscores (no spaces).";
    case Kind::looksLikeReference: return "A name cannot look like a cell reference.";
    case Kind::reserved: return "TRUE and FALSE cannot be used as names.";
    case Kind::duplicate: return "This name already exists.";
    case Kind::tableConflict: return "A table already uses this name.";
    case Kind::emptyReference: return "Enter what the name refers to.";
    case Kind::invalidReference: return "The reference cannot be read.";
    }
    return "Enter a name.";
}

namespace {

// Tests the Unicode general category, so letters of any script count, not just A to Z. `isNumber`
// likewise takes in more than 0 to 9, Roman numeral characters for instance.
bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

// Strips spaces and tabs at both ends; line breaks and other kinds of white space stay.
std::string trimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return std::string(text.substr(b, e - b));
}

}  // namespace

namespace NameRules {

// Recognises R, C, R5, C3 and R5C3. Expects capitals, so callers pass upper-cased text. R12C3
// loses its R, then 12, then C, then 3, and matches because nothing is left; RATE fails as no
// digit follows the R.
bool isR1C1(std::string_view t) {
    if (t == "R" || t == "C") return true;
    // Consumes the leading digits from the view and tells whether there were any.
    auto digits = [](std::string_view& s) {
        std::size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        s.remove_prefix(n);
        return n > 0;
    };
    if (!t.empty() && t.front() == 'R') {
        t.remove_prefix(1);
        if (!digits(t)) return false;
        if (t.empty()) return true;
    }
    if (t.empty() || t.front() != 'C') return false;
    t.remove_prefix(1);
    return digits(t) && t.empty();
}

// The checks run in a fixed order and the first failure is returned, so later ones can rely on
// earlier ones: decoding the first character needs a text that is not empty.
std::optional<NameProblem> validate(std::string_view raw, const Workbook& workbook, std::optional<std::int64_t> scope,
                                    std::optional<std::string_view> replacing) {
    const std::string t = trimBlanks(raw);
    if (t.empty()) return NameProblem{Kind::empty, {}};
    // Counts characters as a user sees them, not bytes, so accented or non-Latin names get the
    // full 255.
    if (Platform::graphemeCount(t) > 255) return NameProblem{Kind::tooLong, {}};
    std::size_t i = 0;
    const char32_t first = Platform::decodeUTF8(t, i);
    if (!isLetter(first) && first != U'_' && first != U'\\') return NameProblem{Kind::invalidStart, {}};
    while (i < t.size()) {
        // `decodeUTF8` moves `i` past the character, so the start is remembered to hand back all
        // the bytes of the offending one.
        const std::size_t at = i;
        const char32_t c = Platform::decodeUTF8(t, i);
        if (!isLetter(c) && !isNumber(c) && c != U'_' && c != U'.' && c != U'\\')
            return NameProblem{Kind::invalidCharacter, t.substr(at, i - at)};
    }
    const std::string upper = Platform::toUpper(t);
    if (upper == "TRUE" || upper == "FALSE") return NameProblem{Kind::reserved, {}};
    // Only a text that is a cell address from start to end is refused: Q1 is, Q1_sales is not.
    if (auto cell = A1::parseCell(t); (cell && cell->rest.empty() && !cell->absCol && !cell->absRow) || isR1C1(upper))
        return NameProblem{Kind::looksLikeReference, {}};
    // When an existing name is being replaced, its own entry must not count as a duplicate;
    // changing Rate to RATE is allowed. The table check applies regardless.
    const bool keeping = replacing && Platform::toUpper(*replacing) == upper;
    if (!keeping && workbook.names.contains(Workbook::nameKey(t, scope))) return NameProblem{Kind::duplicate, {}};
    if (workbook.table(t)) return NameProblem{Kind::tableConflict, {}};
    return std::nullopt;
}

// Sets either the text or the problem, never both. The text comes back trimmed and without one
// leading equals sign, the form in which `add` and `update` store it.
ReferenceCheck validate(std::string_view reference) {
    std::string t = trimBlanks(reference);
    if (!t.empty() && t.front() == '=') t.erase(0, 1);
    if (t.empty()) return {std::nullopt, NameProblem{Kind::emptyReference, {}}};
    // The parse serves as a syntax check and its result is dropped. It is given no workbook, so it
    // cannot tell whether a sheet that is named exists.
    try {
        (void)FormulaParser::parse(t, FormulaSyntax::canonical);
    } catch (const std::exception&) {
        return {std::nullopt, NameProblem{Kind::invalidReference, {}}};
    }
    return {t, std::nullopt};
}

std::string reference(std::string_view sheetName, const RangeRef& range) {
    return FormulaPrinter::quoteSheet(sheetName) + "!" + RangeMath::absoluteA1(range);
}

// Looks for a label in the cell above the range's first cell, then in the one to its left, then in
// the first cell itself. Only text is considered, and the first that can be made into a valid,
// unused name wins.
std::string suggestion(const RangeRef& range, const Sheet& sheet, const Workbook& workbook) {
    std::vector<Value> candidates;
    if (range.r0 > 0) candidates.push_back(sheet.value(range.r0 - 1, range.c0));
    if (range.c0 > 0) candidates.push_back(sheet.value(range.r0, range.c0 - 1));
    candidates.push_back(sheet.value(range.r0, range.c0));
    for (const Value& v : candidates) {
        if (!v.isText()) continue;
        const std::string text = v.description();
        std::string s;
        // Characters a name cannot hold become underscores; runs of them are then collapsed and
        // the ends trimmed. "Net sales (total)" passes through Net_sales__total_ and ends as
        // Net_sales_total.
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t at = i;
            const char32_t c = Platform::decodeUTF8(text, i);
            if (isLetter(c) || isNumber(c) || c == U'_' || c == U'.') s.append(text, at, i - at);
            else s += '_';
        }
        for (std::size_t p; (p = s.find("__")) != std::string::npos;) s.erase(p, 1);
        while (!s.empty() && s.front() == '_') s.erase(0, 1);
        while (!s.empty() && s.back() == '_') s.pop_back();
        if (!s.empty()) {
            // A name cannot start with a digit, so 2024_Q1 becomes _2024_Q1. This has to follow
            // the trimming, which would remove the underscore again.
            std::size_t i = 0;
            if (isNumber(Platform::decodeUTF8(s, i))) s.insert(0, "_");
        }
        if (!s.empty() && !validate(s, workbook, std::nullopt, std::nullopt)) return s;
    }
    // No label was usable: counts up from Name1 until a candidate passes validation, which also
    // rejects names already in use.
    for (int n = 1;; ++n)
        if (std::string s = "Name" + std::to_string(n); !validate(s, workbook, std::nullopt, std::nullopt)) return s;
}

std::string selectionReference(const DiduzUI::WorkbookSession& session) {
    const Sheet& sheet = session.sheet();
    return reference(sheet.name(), RangeMath::clipped(session.selection().primary(), sheet));
}

}  // namespace NameRules

namespace NameActions {

// Evaluates the listed names inside one read section, then sorts the copies after leaving it.
std::vector<Entry> entries(DiduzUI::WorkbookSession& session) {
    std::vector<Entry> out;
    CalcEngine& engine = session.engine();
    const Workbook& wb = session.workbook();
    session.read([&] {
        for (const auto& [key, name] : wb.names) {
            if (!DiduzCore::isListedName(name)) continue;
            Entry e{key, name, std::nullopt, {}, false};
            // A workbook-wide name is evaluated as seen from the current sheet, a sheet's own name
            // from that sheet. If the scope's sheet is not found, the current sheet is used and
            // `scope` stays empty.
            std::int64_t sheet = session.sheetIndex();
            if (name.scopeSheetID)
                if (auto index = wb.sheetIndex(*name.scopeSheetID)) {
                    sheet = *index;
                    e.scope = wb.sheets[static_cast<std::size_t>(sheet)]->name();
                }
            Value v;
            // A name that cannot be parsed or evaluated is listed with a name error instead of
            // ending the whole listing.
            try {
                v = engine.evaluateWithoutRecalc(FormulaParser::parse(name.formula, FormulaSyntax::canonical), sheet, CellRef{0, 0});
            } catch (const std::exception&) {
                v = Value::error(CellError::name);
            }
            if (const auto* a = v.arrayValue())
                e.preview = T("%d × %d cells", {static_cast<long long>(a->rows()), static_cast<long long>(a->cols())});
            else
                e.preview = previewText(v);
            // Broken means the definition points at nothing, so only reference and name errors
            // count. A name whose result is a division by zero is still intact.
            e.isBroken = v.isError() && (v.asError() == CellError::ref || v.asError() == CellError::name);
            out.push_back(std::move(e));
        }
    });
    static const auto collator = std::make_shared<Platform::Collator>(AuditLocalization::language(), "[numericOrdering on]",
                                                                      Platform::Collator::Strength::tertiary);
    // Numeric ordering puts Rate2 before Rate10. The stable sort leaves names that compare equal,
    // such as the same name in two scopes, in the order of the workbook's map.
    std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
        return collator->compareCaseFolded(a.name.name, b.name.name) < 0;
    });
    return out;
}

// Defines a name for the whole workbook, hence the empty scope in both the check and the
// definition. The name's problem is reported before the reference's.
std::optional<NameProblem> add(std::string_view name, std::string_view reference, std::optional<std::string> comment,
                               DiduzUI::WorkbookSession& session) {
    const std::string trimmed = trimBlanks(name);
    if (auto p = NameRules::validate(trimmed, session.workbook(), std::nullopt, std::nullopt)) return p;
    auto ref = NameRules::validate(reference);
    if (ref.problem) return ref.problem;
    session.perform("Define Name", DiduzUI::MutationOrigin::interface, [&](CalcEngine& engine) {
        engine.setDefinedName(DefinedName(trimmed, *ref.text, std::nullopt, std::move(comment)));
    });
    return std::nullopt;
}

std::optional<NameProblem> update(const DefinedName& name, std::string_view reference, DiduzUI::WorkbookSession& session) {
    auto ref = NameRules::validate(reference);
    if (ref.problem) return ref.problem;
    // Compared after trimming and dropping the equals sign, so retyping the same reference with
    // either one makes no edit.
    if (*ref.text == name.formula) return std::nullopt;
    // Working on a copy carries everything but the formula over unchanged.
    DefinedName changed = name;
    changed.formula = *ref.text;
    session.perform("Edit Name", DiduzUI::MutationOrigin::interface,
                    [&](CalcEngine& engine) { engine.setDefinedName(changed); });
    return std::nullopt;
}

// The scope goes along with the name because the same name can exist in several scopes.
void remove(const DefinedName& name, DiduzUI::WorkbookSession& session) {
    session.perform("Delete Name", DiduzUI::MutationOrigin::interface,
                    [&](CalcEngine& engine) { engine.removeDefinedName(name.name, name.scopeSheetID); });
}

// The pane is cleared only once the jump has succeeded; when the session cannot go there,
// everything stays as it was and the caller gets false.
bool go(const DefinedName& name, DiduzUI::WorkbookSession& session) {
    if (!session.goTo(name.formula)) return false;
    session.studioPane.set(std::nullopt);
    session.invalidate(false);
    return true;
}

}  // namespace NameActions

}  // namespace FeatureAudit
