/*
 * Presents the active cell's style, the sheet's metadata and the primary range to the format pane,
 * and turns each edit there back into a call on the session. Cell properties go through applyStyle
 * with a lambda that changes one field of the style, and sheet settings go through editActiveMeta.
 * Sizes and frozen panes use setters of the session. An observer on the session's revision
 * rewrites both size texts, so a commit parses its text first and calls the session afterwards.
 */
#include "DiduzUI/Bars/FormatInspectorModel.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzUI {

using namespace DiduzCore;

std::string AlignmentTitles::title(HAlign alignment) {
    switch (alignment) {
    case HAlign::general: return L("Automatic");
    case HAlign::left: return L("Left");
    case HAlign::center: return L("Centre");
    case HAlign::right: return L("Right");
    case HAlign::fill: return L("Repeat to fill");
    case HAlign::justify: return L("Justify");
    case HAlign::centerContinuous: return L("Centre across selection");
    case HAlign::distributed: return L("Distributed");
    }
    // Reached only by a value outside the enumerators above. With no default case, a compiler can
    // warn when a new alignment lacks a title.
    return {};
}

FormatInspectorModel::FormatInspectorModel(WorkbookSession& session, std::function<void()> autofit)
    : session_(session), autofit_(std::move(autofit)) {
    refreshSizes();
    // The callback holds a plain this, so the model must stay at the same address for as long as
    // the subscription lives.
    revisionWatch_ = session_.revision.observe([this](const std::int64_t&) { refreshSizes(); });
}

// ---- number format ----

std::vector<FormatInspectorModel::PresetGroup> FormatInspectorModel::presetGroups() const {
    const std::string current = style().numberFormat;
    // Runs parallel to groups and holds the untranslated category keys. Matching on these keeps
    // two categories apart even if their translations are equal. For rows in categories A, B, A
    // the third row finds index 0 and joins the first group.
    std::vector<std::string> order;
    std::vector<PresetGroup> groups;
    for (const auto& row : session_.workspace().formatTools.catalog) {
        auto at = std::find(order.begin(), order.end(), row.category);
        if (at == order.end()) {
            order.push_back(row.category);
            groups.push_back(PresetGroup{L(row.category), {}});
            // push_back may have moved the vector's storage and invalidated the iterator, so it is
            // taken again at the new last element.
            at = order.end() - 1;
        }
        auto& group = groups[static_cast<std::size_t>(at - order.begin())];
        group.presets.push_back(Preset{L(row.name), row.code, row.code == current,
                                       L("%@, %@", {L(row.category), L(row.name)})});
    }
    return groups;
}

void FormatInspectorModel::applyPreset(const std::string& code) {
    // The lambda borrows the caller's string, so it has to run before applyStyle returns.
    session_.applyStyle("Number Format", [&code](CellStyle& s) { s.numberFormat = code; });
}

void FormatInspectorModel::applyCustom() {
    const std::string& text = customFormat.get();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    // A character other than a blank exists at this point, so the search from the end cannot fail.
    // For two spaces, "0.00" and one space, first is 2, the last match is 5 and the length is 4.
    const std::string code = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    applyPreset(code);
}

std::string FormatInspectorModel::Preview::shown() const { return text.empty() ? "\xE2\x80\x94" : text; }
std::string FormatInspectorModel::Preview::accessibilityValue() const { return text.empty() ? L("empty") : text; }

FormatInspectorModel::Preview FormatInspectorModel::preview() const {
    // Only a field without any character falls back to the cell's own code. Blanks alone are
    // previewed as typed, although applyCustom ignores them.
    const std::string code = customFormat.get().empty() ? style().numberFormat : customFormat.get();
    const CellRef a = session_.selection().active;
    // The value is copied out inside read and formatted after it, so the display provider does not
    // run within the locked section.
    const Value value = session_.read([&] { return session_.sheet().value(a.row, a.col); });
    const auto& provider = session_.workspace().displayProvider;
    if (!provider) return Preview{value.description(), std::nullopt};
    auto shown = provider->display(value, code, std::nullopt, session_.workbook().date1904);
    return Preview{std::move(shown.text), shown.color};
}

// ---- alignment ----

std::string FormatInspectorModel::title(VAlign alignment) {
    switch (alignment) {
    case VAlign::top: return L("Top");
    case VAlign::center: return L("Middle");
    case VAlign::bottom: return L("Bottom");
    default: return {};
    }
}

std::optional<HAlign> FormatInspectorModel::horizontal() const {
    const HAlign h = style().hAlign;
    if (std::find(horizontalChoices.begin(), horizontalChoices.end(), h) == horizontalChoices.end()) return std::nullopt;
    return h;
}

std::optional<VAlign> FormatInspectorModel::vertical() const {
    const VAlign v = style().vAlign;
    if (std::find(verticalChoices.begin(), verticalChoices.end(), v) == verticalChoices.end()) return std::nullopt;
    return v;
}

void FormatInspectorModel::setHorizontal(HAlign alignment) {
    session_.applyStyle("Alignment", [alignment](CellStyle& s) { s.hAlign = alignment; });
}
void FormatInspectorModel::setVertical(VAlign alignment) {
    session_.applyStyle("Alignment", [alignment](CellStyle& s) { s.vAlign = alignment; });
}
void FormatInspectorModel::setWrap(bool on) {
    session_.applyStyle("Wrap Text", [on](CellStyle& s) { s.wrap = on; });
}

std::string FormatInspectorModel::indentLabel() const { return L("Indent: %d", {static_cast<long long>(indent())}); }

void FormatInspectorModel::setIndent(std::int64_t value) {
    // The template argument is spelled out because 0 is an int and the other two are 64-bit, which
    // deduction would reject.
    const std::int64_t v = std::clamp<std::int64_t>(value, 0, maxIndent);
    session_.applyStyle("Indent", [v](CellStyle& s) { s.indent = v; });
}

// ---- cell size ----

std::optional<double> FormatInspectorModel::parseSize(const std::string& text) {
    std::string dotted = text;
    // A comma is never a thousands separator: "1,234" is read as 1.234, and "1,234.5" becomes
    // "1.234.5", which is no number and is refused.
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    // Only finite decimal numbers: a "nan" or "inf" would reach the sheet as a hidden column.
    const auto v = Platform::parseDouble(dotted);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Replaces both texts, including anything typed but not yet committed.
void FormatInspectorModel::refreshSizes() {
    const RangeRef r = session_.selection().primary();
    const Sheet& sheet = session_.sheet();
    // Sizes as a person types them: points to two decimals at most (a width read from a file in
    // character units comes out as 44.8301 points otherwise).
    auto points = [](double v) { return Platform::formatDouble(std::round(v * 100) / 100, 'g', 6); };
    // For 44.8301 the rounding gives 4483 / 100 and the text 44.83. Six significant digits keep
    // both decimals up to 9999.99.
    widthText.set(points(sheet.colWidth(r.c0)));
    heightText.set(points(sheet.rowHeight(r.r0)));
}

void FormatInspectorModel::commitWidth() {
    const auto width = parseSize(widthText.get());
    if (!width) return;
    const RangeRef r = session_.selection().primary();
    // The cap limits the work for very wide ranges. Columns 3 to 5000 end at 2003, which makes
    // 2001 columns with the first.
    session_.setColumnWidth(r.c0, std::min(r.c1, r.c0 + 2000), *width);
}

void FormatInspectorModel::commitHeight() {
    const auto height = parseSize(heightText.get());
    // A refused text returns before the session is called, so it stays in the field for
    // correction.
    if (!height) return;
    const RangeRef r = session_.selection().primary();
    session_.setRowHeight(r.r0, std::min(r.r1, r.r0 + 20000), *height);
}

void FormatInspectorModel::autofit() {
    if (autofit_) autofit_();
}

// ---- frozen panes ----

void FormatInspectorModel::freezeAtSelection() {
    const CellRef a = session_.selection().active;
    // The zero-based position doubles as the count of rows and columns before the cell: row 2,
    // column 1 freezes two rows and one column. The first cell gives 0 and 0, the same call as
    // unfreeze.
    session_.setFrozen(a.row, a.col);
}
void FormatInspectorModel::unfreeze() { session_.setFrozen(0, 0); }
bool FormatInspectorModel::canUnfreeze() const {
    const SheetMeta& m = session_.sheet().meta();
    return m.frozenRows != 0 || m.frozenCols != 0;
}
void FormatInspectorModel::freezeTopRow() { session_.setFrozen(1, 0); }
void FormatInspectorModel::freezeFirstColumn() { session_.setFrozen(0, 1); }

// ---- sheet ----

void FormatInspectorModel::editActiveMeta(std::string_view label, const std::function<void(SheetMeta&)>& change) {
    // Fixes the target sheet before the operation starts. Both captures are references, so the
    // change must run before perform returns.
    const std::int64_t sheet = session_.sheetIndex();
    session_.perform(label, MutationOrigin::interface, [&](CalcEngine& e) { e.editMeta(sheet, change); });
}

bool FormatInspectorModel::gridlines() const { return session_.sheet().meta().showGridlines; }
void FormatInspectorModel::setGridlines(bool on) {
    editActiveMeta("Gridlines", [on](SheetMeta& m) { m.showGridlines = on; });
}

void FormatInspectorModel::setShowFormulas(bool on) {
    session_.showFormulas.set(on);
    // Comes after the new flag is set, so that whatever it triggers already reads the new value.
    session_.invalidate(false);
}

bool FormatInspectorModel::isProtected() const { return session_.sheet().meta().isProtected; }
void FormatInspectorModel::setProtected(bool on) {
    // Protection switched off here forgets the password the file protected the sheet with: protecting the
    // sheet again must not bring back a password the user was never asked for.
    editActiveMeta("Protect Sheet", [on](SheetMeta& m) {
        // Flag and key change within one edit and are therefore undone together.
        m.isProtected = on;
        if (!on) m.protectionKey.reset();
    });
}

void FormatInspectorModel::setLocked(bool on) {
    // Locking belongs to the cell style, whereas the protection above is metadata of the sheet.
    session_.applyStyle("Lock Cells", [on](CellStyle& s) { s.locked = on; });
}

}  // namespace DiduzUI
