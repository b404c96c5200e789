/*
 * Supplies the sheet tab strip with its geometry, tab values, menus and in-place renaming. Sheets
 * are addressed by their index in the workbook, hidden ones included, while the strip shows just
 * the visible ones. The menus' closures carry such an index back into the session or into
 * `editMeta`, which checks it again. A rename also keeps the sheet's id from its start to its
 * commit, because indices shift when sheets move.
 */
#include "DiduzUI/Shell/SheetTabsModel.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/ColorMenu.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

using DiduzCore::SheetMeta;
using DiduzCore::RGBA;

namespace {

// NaN, infinite and negative widths count as zero, so one bad measurement can't spoil the
// positions of all later tabs.
double usable(double w) { return std::isfinite(w) && w > 0 ? w : 0; }

// Covers the tab character and Unicode space separators, the no-break space among them. Line
// breaks are control characters and are kept.
bool isTrimmed(char32_t cp) { return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR; }

}  // namespace

std::string trimSpaces(std::string_view text) {
    // Find the first and the end of the last code point that is kept.
    std::size_t begin = text.size(), end = 0;
    // `decodeUTF8` moves `i` past the code point, so `at` is its start and `i` its end. For "  a b
    // " the kept span runs from 2 to 5, giving "a b" with its inner space. Text of nothing but
    // spaces leaves `begin` at the size and `end` at 0, which yields an empty string.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t cp = Platform::decodeUTF8(text, i);
        if (isTrimmed(cp)) continue;
        begin = std::min(begin, at);
        end = i;
    }
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

// ---- metrics and strip geometry ----

SheetTabsMetrics SheetTabsMetrics::at(double scale) {
    // A scale that is zero, negative or not finite falls back to 1. At 1.5 the metrics become 42,
    // 33 and 18.
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1;
    return SheetTabsMetrics{28 * s, 22 * s, 12 * s};
}

double SheetTabsMetrics::tabWidth(double textWidth, bool hasColor, bool renaming) {
    // While renaming, the text width is held between the two limits, so an empty field stays
    // usable and a long name can't stretch the tab without end.
    const double text = renaming ? std::clamp(usable(textWidth), renameMinWidth, renameMaxWidth) : usable(textWidth);
    return 2 * tabPadding + (hasColor ? dotSize + dotSpacing : 0) + text;
}

namespace TabStrip {

// Gives each tab's left edge in content coordinates, before scrolling. It must use the same inset,
// spacing and `usable` widths as `contentWidth`, or the last tab can't be scrolled fully into
// view.
std::vector<double> positions(const std::vector<double>& widths) {
    std::vector<double> out;
    out.reserve(widths.size());
    double x = SheetTabsMetrics::stripInset;
    for (const double w : widths) {
        out.push_back(x);
        x += usable(w) + SheetTabsMetrics::tabSpacing;
    }
    return out;
}

double contentWidth(const std::vector<double>& widths) {
    double total = 2 * SheetTabsMetrics::stripInset;
    for (const double w : widths) total += usable(w);
    // Gaps lie only between tabs: three tabs have two. The test also keeps the unsigned
    // subtraction from wrapping when there are none.
    if (widths.size() > 1) total += SheetTabsMetrics::tabSpacing * static_cast<double>(widths.size() - 1);
    return total;
}

double clampOffset(double offset, const std::vector<double>& widths, double viewport) {
    // Content of 500 in a viewport of 300 allows offsets from 0 to 200. Content that fits gives a
    // limit of 0, so the strip can't scroll.
    const double limit = std::max(0.0, contentWidth(widths) - usable(viewport));
    return std::isfinite(offset) ? std::clamp(offset, 0.0, limit) : 0;
}

double centring(const std::vector<double>& widths, std::size_t i, double viewport, double offset) {
    if (i >= widths.size()) return clampOffset(offset, widths, viewport);
    const double x = positions(widths)[i];
    // Puts the tab's middle at the viewport's middle: a tab at 400, 100 wide, in a viewport of 300
    // asks for 400 + 50 - 150 = 300. Clamping then keeps tabs near either end from opening empty
    // space. An index past the end merely clamps the current offset.
    return clampOffset(x + usable(widths[i]) / 2 - usable(viewport) / 2, widths, viewport);
}

// `x` is relative to the viewport, so the offset is added to reach content coordinates. The right
// edge is exclusive, and the gaps, insets and zero-width tabs hit nothing.
std::optional<std::size_t> tabAt(const std::vector<double>& widths, double offset, double x) {
    const double at = x + offset;
    const auto xs = positions(widths);
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (at >= xs[i] && at < xs[i] + usable(widths[i])) return i;
    return std::nullopt;
}

}  // namespace TabStrip

// ---- the model ----

SheetTabsModel::SheetTabsModel(WorkbookSession& session) : session_(session) {
    renameRequests_ = WindowNotifications::observe(std::string(zelkRenameSheet), [this](WorkbookSession* s) {
        // Requests for other windows' sessions arrive here too and must not open a rename in this
        // strip.
        if (s != &session_) return;
        const std::int64_t active = activeIndex();
        if (active < 0) return;
        renamingID_ = session_.workbook().sheets[static_cast<std::size_t>(active)]->id();
        renameText.set(session_.workbook().sheets[static_cast<std::size_t>(active)]->name());
        renaming.set(active);
        // Focus is requested last, when the text and the renamed index are already in place.
        renameFocused.set(true);
    });
}

bool SheetTabsModel::validIndex(std::int64_t index) const {
    return index >= 0 && index < static_cast<std::int64_t>(session_.workbook().sheets.size());
}

// The stored active index is clamped rather than trusted: with three sheets, 7 becomes 2 and -1
// becomes 0. Only an empty workbook gives -1, which callers must test before indexing.
std::int64_t SheetTabsModel::activeIndex() const {
    const auto count = static_cast<std::int64_t>(session_.workbook().sheets.size());
    if (count == 0) return -1;
    return std::min(std::max<std::int64_t>(session_.workbook().activeSheet, 0), count - 1);
}

std::optional<std::int64_t> SheetTabsModel::activeID() const {
    const std::int64_t a = activeIndex();
    if (a < 0) return std::nullopt;
    return session_.workbook().sheets[static_cast<std::size_t>(a)]->id();
}

// Returns workbook indices, not places in the strip: with the middle of three sheets hidden the
// result is 0 and 2.
std::vector<std::int64_t> SheetTabsModel::visibleIndices() const {
    std::vector<std::int64_t> out;
    const auto& sheets = session_.workbook().sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (!sheets[i]->meta().isHidden) out.push_back(static_cast<std::int64_t>(i));
    return out;
}

std::string SheetTabsModel::tabValue(std::int64_t index) const {
    if (!validIndex(index)) return {};
    const auto visible = visibleIndices();
    const auto place = std::find(visible.begin(), visible.end(), index);
    // The spoken place counts visible sheets only, so index 2 behind one hidden sheet reads as 2
    // of 2.
    const long long position = static_cast<long long>(place - visible.begin()) + 1;
    std::string value = L("Sheet %d of %d", {position, static_cast<long long>(visible.size())});
    // The stored colour keeps its RGB in the upper 24 bits, and the shift drops the low byte to
    // match the swatch values `ColorMenu` names.
    if (const auto& color = session_.workbook().sheets[static_cast<std::size_t>(index)]->meta().tabColor)
        value += ", " + L("Tab colour: %@", {ColorMenu::name(color->rgba >> 8)});
    return value;
}

std::vector<SheetTab> SheetTabsModel::tabs() const {
    std::vector<SheetTab> out;
    const auto& sheets = session_.workbook().sheets;
    const std::int64_t active = activeIndex();
    for (const std::int64_t i : visibleIndices()) {
        const auto& sheet = *sheets[static_cast<std::size_t>(i)];
        // The identifier uses the workbook index, so its numbers skip hidden sheets and change
        // when sheets are reordered.
        out.push_back(SheetTab{i, sheet.id(), sheet.name(), sheet.meta().tabColor, i == active,
                               "diduz-tab-" + std::to_string(i), tabValue(i)});
    }
    return out;
}

std::vector<TabMenuItem> SheetTabsModel::allSheetsMenu() {
    std::vector<TabMenuItem> out;
    const auto& sheets = session_.workbook().sheets;
    const std::int64_t active = activeIndex();
    for (std::size_t n = 0; n < sheets.size(); ++n) {
        const auto i = static_cast<std::int64_t>(n);
        TabMenuItem item;
        if (sheets[n]->meta().isHidden) {
            item.title = L("%@ (hidden)", {sheets[n]->name()});
            item.choose = [this, i] {
                // The sheet must be visible before it is activated, or the active sheet would have
                // no tab.
                unhide(i);
                session_.activateSheet(i);
            };
        } else {
            item.title = sheets[n]->name();
            item.checkable = true;
            item.checked = i == active;
            item.choose = [this, i] { session_.activateSheet(i); };
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Builds the menu for one tab from the present sheets. Its enabled states are fixed now, while the
// actions run later with the captured index and this model, which must still exist then.
std::vector<TabMenuItem> SheetTabsModel::contextMenu(std::int64_t index) {
    using K = TabMenuItem::Kind;
    const auto& sheets = session_.workbook().sheets;
    const auto count = static_cast<std::int64_t>(sheets.size());
    auto action = [](std::string title, bool enabled, std::function<void()> choose) {
        TabMenuItem item;
        item.title = std::move(title);
        item.enabled = enabled;
        item.choose = std::move(choose);
        return item;
    };
    auto submenu = [](std::string title) {
        TabMenuItem item;
        item.kind = TabMenuItem::Kind::submenu;
        item.title = std::move(title);
        return item;
    };
    std::vector<TabMenuItem> out;
    out.push_back(action(L("Rename"), true, [this, index] { beginRename(index); }));
    out.push_back(action(L("Duplicate"), true, [this, index] { session_.duplicateSheet(index); }));
    // The end tabs have no neighbour on one side: index 0 can't move left and index `count - 1`
    // can't move right. Hidden sheets count as neighbours.
    out.push_back(action(L("Move Left"), index > 0, [this, index] { session_.moveSheet(index, index - 1); }));
    out.push_back(action(L("Move Right"), index < count - 1, [this, index] { session_.moveSheet(index, index + 1); }));
    TabMenuItem colours = submenu(L("Tab Colour"));
    colours.items.push_back(action(L("None"), true, [this, index] { setColor(index, std::nullopt); }));
    for (std::size_t i = 0; i < ColorMenu::rowLengths[1]; ++i) {
        const std::uint32_t rgb = ColorMenu::swatches[1][i];
        // The swatch is 24-bit RGB, so it is shifted up and the low byte filled: 0x112233 becomes
        // 0x112233FF, which `tabValue` shifts back.
        auto item = action(ColorMenu::name(rgb), true, [this, index, rgb] { setColor(index, RGBA((rgb << 8) | 0xFFu)); });
        item.swatch = rgb;
        colours.items.push_back(std::move(item));
    }
    out.push_back(std::move(colours));
    out.push_back(action(L("Hide"), visibleIndices().size() >= 2, [this, index] { hide(index); }));
    TabMenuItem unhides = submenu(L("Unhide"));
    for (std::size_t n = 0; n < sheets.size(); ++n)
        if (sheets[n]->meta().isHidden) {
            const auto i = static_cast<std::int64_t>(n);
            unhides.items.push_back(action(sheets[n]->name(), true, [this, i] { unhide(i); }));
        }
    // The submenu is left out when no sheet is hidden, instead of opening empty.
    if (!unhides.items.empty()) out.push_back(std::move(unhides));
    out.push_back(submenu({}));
    // The submenu helper serves only to get a blank item, whose kind is then overwritten to make
    // it a separator.
    out.back().kind = K::separator;
    auto remove = action(L("Delete"), count >= 2, [this, index] { session_.removeSheet(index); });
    remove.destructive = true;
    out.push_back(std::move(remove));
    return out;
}

void SheetTabsModel::pointerLeft(std::int64_t index) {
    // Clears the hover only if it is still this tab's. When the pointer has already entered the
    // next tab, a late leave event must not wipe that one's hover.
    if (hovered.get() == std::optional<std::int64_t>(index)) hovered.set(std::nullopt);
}

void SheetTabsModel::key(std::int64_t index, Key k) {
    // Return on the active tab starts a rename; on another tab it activates, as the other keys do
    // everywhere.
    if (k == Key::returnKey && index == activeIndex()) beginRename(index);
    else session_.activateSheet(index);
}

// ---- rename ----

void SheetTabsModel::beginRename(std::int64_t index) {
    if (!validIndex(index)) return;
    const auto& sheet = *session_.workbook().sheets[static_cast<std::size_t>(index)];
    renamingID_ = sheet.id();
    renameText.set(sheet.name());
    renaming.set(index);
    renameFocused.set(true);
}

void SheetTabsModel::cancelRename() {
    // With `renaming` empty, a focus loss that follows finds no match in `renameFocusLost`, so the
    // cancelled text isn't committed.
    renaming.set(std::nullopt);
    renamingID_.reset();
}

void SheetTabsModel::renameFocusLost(std::int64_t index) {
    if (renaming.get() == std::optional<std::int64_t>(index)) commitRename(index);
}

// Ends the rename and applies the trimmed text. Blank text or an unchanged name closes the field
// without a rename.
void SheetTabsModel::commitRename(std::int64_t index) {
    const std::string trimmed = trimSpaces(renameText.get());
    const auto id = renamingID_;
    // The id is copied and the state cleared before anything else happens, so a focus loss
    // triggered by closing the field can't commit a second time.
    renaming.set(std::nullopt);
    renamingID_.reset();
    if (trimmed.empty()) return;
    // The sheet the rename was opened on, wherever it stands now; gone means nothing to rename.
    const auto& sheets = session_.workbook().sheets;
    // The index serves only when no id was recorded. Otherwise the id decides: a sheet opened at
    // index 2 and since moved to 0 is renamed at 0.
    std::int64_t target = validIndex(index) ? index : -1;
    if (id) {
        target = -1;
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i]->id() == *id) target = static_cast<std::int64_t>(i);
    }
    if (target < 0) return;
    // Composed and decomposed forms of the same letters count as the same name, so retyping an
    // accented name in the other form changes nothing.
    if (Platform::canonicallyEquivalent(trimmed, sheets[static_cast<std::size_t>(target)]->name())) return;
    if (session_.renameSheet(target, trimmed)) return;
    // Reached only when the session refuses the name; the field is already closed, so the message
    // and the beep are the user's sole feedback.
    session_.statusMessage.set(L(refusedRename));
    session_.beep();
}

// ---- hide, unhide, colour ----

void SheetTabsModel::editMeta(std::int64_t index, std::string_view label,
                              const std::function<void(SheetMeta&)>& change) {
    if (!validIndex(index)) return;  // a menu rendered before the list changed
    session_.perform(label, MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) { e.editMeta(index, change); });
}

void SheetTabsModel::hide(std::int64_t index) {
    if (!validIndex(index)) return;
    const auto visible = visibleIndices();
    // Hiding the last visible sheet would leave a window without any tab to show.
    if (visible.size() < 2 && std::find(visible.begin(), visible.end(), index) != visible.end()) return;
    editMeta(index, "Hide Sheet", [](SheetMeta& m) { m.isHidden = true; });
    // The visible list is read again after the edit, so the sheet just hidden can't be picked.
    // Hiding sheet 0 of three activates sheet 1, and the first visible sheet becomes active even
    // if a different one was hidden.
    if (const auto left = visibleIndices(); !left.empty()) session_.activateSheet(left.front());
}

void SheetTabsModel::unhide(std::int64_t index) {
    // Only the flag changes; the active sheet stays, and `allSheetsMenu` activates the sheet
    // itself when it wants it shown.
    editMeta(index, "Unhide Sheet", [](SheetMeta& m) { m.isHidden = false; });
}

void SheetTabsModel::setColor(std::int64_t index, std::optional<RGBA> color) {
    // An absent colour removes the tab's colour, which is how the menu's None entry works. The
    // colour is captured by value, so the change doesn't depend on the caller's argument.
    editMeta(index, "Tab Colour", [color](SheetMeta& m) { m.tabColor = color; });
}

}  // namespace DiduzUI
