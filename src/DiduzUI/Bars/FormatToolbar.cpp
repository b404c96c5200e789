/*
 * Describes the format toolbar as data: controls for the groups that fit the width and menu
 * entries for those that do not. inlineGroupCount decides how many leading groups stay inline, and
 * overflowItems turns the rest into sections through menuItems. For several groups menuItems takes
 * actions and states out of the list built by controls, by position, so the two must be changed
 * together. Checked states come from the style passed in and are as old as the last rebuild, while
 * actions work on the session when chosen. They capture the session by reference, so it must
 * outlive every entry and control handed out.
 */
#include "DiduzUI/Bars/FormatToolbar.hpp"

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/ColorMenu.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/ShortcutLabel.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzUI {

using namespace DiduzCore;
using Entry = ToolbarMenuEntry;

ToolbarMenuEntry ToolbarMenuEntry::action(std::string title, std::function<void()> choose,
                                          std::optional<bool> checked) {
    // The three factories fill the struct by position, with the children fifth and the action
    // sixth. Adding or moving a member of ToolbarMenuEntry means changing all three.
    return Entry{Kind::action, std::move(title), checked, {}, {}, std::move(choose)};
}
ToolbarMenuEntry ToolbarMenuEntry::submenu(std::string title, std::vector<ToolbarMenuEntry> children) {
    return Entry{Kind::submenu, std::move(title), {}, {}, std::move(children), {}};
}
ToolbarMenuEntry ToolbarMenuEntry::section(std::string title, std::vector<ToolbarMenuEntry> children) {
    return Entry{Kind::section, std::move(title), {}, {}, std::move(children), {}};
}

namespace {

// Both tables are indexed by the numeric value of ToolGroup, so their order must follow the
// enumeration. The titles are localisation keys and the widths are unscaled.
constexpr std::string_view groupTitles[] = {"Font", "Text style", "Alignment", "Number format", "Data"};
constexpr double groupWidths[] = {184, 200, 230, 268, 60};

struct BorderTitle {
    WorkbookSession::BorderPreset preset;
    std::string_view title;
};
// The order here is the order of the borders menu, and the titles are keys that borderItems
// translates.
constexpr BorderTitle borderTitles[] = {
    {WorkbookSession::BorderPreset::none, "No Borders"},
    {WorkbookSession::BorderPreset::all, "All Borders"},
    {WorkbookSession::BorderPreset::outline, "Outline"},
    {WorkbookSession::BorderPreset::top, "Top Border"},
    {WorkbookSession::BorderPreset::bottom, "Bottom Border"},
    {WorkbookSession::BorderPreset::left, "Left Border"},
    {WorkbookSession::BorderPreset::right, "Right Border"},
    {WorkbookSession::BorderPreset::inside, "Inside Borders"},
    {WorkbookSession::BorderPreset::thickOutline, "Thick Outline"},
    {WorkbookSession::BorderPreset::topAndBottom, "Top and Bottom"},
};

// The number buttons of the number group: symbol, help key, and what a cell's code becomes.
struct NumberButton {
    std::string_view symbol, help;
    // A plain function pointer suffices because the lambdas in the table capture nothing, and an
    // action can copy it cheaply.
    std::string (*code)(const NumberFormatTools&, std::string_view own);
};
// The first three ignore the cell's present code and replace it outright. The two decimals buttons
// derive the new code from it.
const NumberButton numberButtons[] = {
    {"dollarsign", "Currency format", [](const NumberFormatTools& t, std::string_view) { return t.currency(2); }},
    {"percent", "Percent format", [](const NumberFormatTools& t, std::string_view) { return t.percent(0); }},
    {"textformat.123", "Thousands separator",
     [](const NumberFormatTools& t, std::string_view) { return t.thousands(2); }},
    {"arrow.right.to.line.compact", "Increase decimals",
     [](const NumberFormatTools& t, std::string_view own) { return t.increaseDecimals(own); }},
    {"arrow.left.to.line.compact", "Decrease decimals",
     [](const NumberFormatTools& t, std::string_view own) { return t.decreaseDecimals(own); }},
};

// The "g" form drops trailing zeros, so 11 is shown as "11" and 10.5 as "10.5".
std::string sizeText(double points) { return Platform::formatDouble(points, 'g', 6); }

// The help text is a localisation key. It is translated first, and the shortcut labels are worked
// out on the translated text.
ToolbarControl toggle(std::string symbol, std::string_view help, bool on, std::function<void()> action) {
    ToolbarControl c;
    c.systemImage = std::move(symbol);
    c.help = withShortcutLabels(L(help));
    c.isToggle = true;
    c.isOn = on;
    c.action = std::move(action);
    return c;
}

ToolbarControl button(std::string symbol, std::string_view help, std::function<void()> action) {
    ToolbarControl c = toggle(std::move(symbol), help, false, std::move(action));
    // Clearing this flag is the only difference from a toggle that is off.
    c.isToggle = false;
    return c;
}

// Menus shown as an icon pass an empty label, and the caller sets systemImage on the control after
// adding it.
ToolbarControl menu(std::string_view help, double width, std::string label, std::vector<Entry> items) {
    ToolbarControl c;
    c.kind = ToolbarControl::Kind::menu;
    c.help = withShortcutLabels(L(help));
    c.width = width;
    c.label = std::move(label);
    c.items = std::move(items);
    return c;
}

std::vector<Entry> colourEntries(const ColorMenu::Pick& pick) {
    std::vector<Entry> out;
    for (auto& e : ColorMenu::items(pick)) {
        if (e.kind == ColorMenu::Entry::Kind::divider) {
            out.push_back(Entry::divider());
            continue;
        }
        Entry entry = Entry::action(std::move(e.title), std::move(e.choose));
        // Only real colours get a swatch. Other entries that are not dividers stay plain actions.
        if (e.kind == ColorMenu::Entry::Kind::colour) entry.swatch = e.colour;
        out.push_back(std::move(entry));
    }
    return out;
}

ColorMenu::Pick colourPick(WorkbookSession& s, bool fill) {
    // The closure is kept in menu entries long after this function returns, hence the copied flag
    // and the reference to the session itself rather than to anything local.
    return [&s, fill](std::optional<RGBA> colour) {
        // A pick without a colour is stored as an empty optional, which removes the cell's own
        // colour.
        s.applyStyle(fill ? "Fill Colour" : "Text Colour", [colour, fill](CellStyle& st) {
            (fill ? st.fill : st.textColor) = colour;
        });
    };
}

}  // namespace

std::string_view FormatToolbar::title(ToolGroup g) { return groupTitles[static_cast<int>(g)]; }
double FormatToolbar::width(ToolGroup g) { return groupWidths[static_cast<int>(g)]; }

int FormatToolbar::inlineGroupCount(double width, double scale) {
    // The table of minimum widths (907.8 points for five groups at scale 0.9, ...) must count as
    // fitting, so the comparison allows for the rounding of the scaled sums.
    constexpr double slack = 1e-9;
    // Tries the largest count first, so the first one that fits is the answer. At scale 0.9 five
    // groups sum to 942 * 0.9 = 847.8, and four gaps of 9 bring that to 883.8 before the two
    // insets.
    for (int n = 5; n >= 1; --n) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += groupWidths[i];
        double need = sum * scale + 9.0 * (n - 1);
        // With fewer than five groups the overflow button is needed too, so its scaled width and
        // one more gap are reserved. The gaps and insets are not scaled.
        if (n < 5) need += 9 + overflowWidth * scale;
        if (need <= width - 2 * horizontalInset + slack) return n;
    }
    // Not even the first group fits beside the overflow button, so all groups go into the overflow
    // menu.
    return 0;
}

std::string FormatToolbar::formatLabel(std::string_view code) const {
    // Tested before the catalogue so that this code shows under its own name and not under a
    // category.
    if (code == "General") return L("General");
    // The first row with exactly this code decides the category. A code that differs in a single
    // character counts as custom.
    for (const auto& row : session_.workspace().formatTools.catalog)
        if (row.code == code) return L(row.category);
    return L("Custom");
}

std::vector<ToolbarMenuEntry> FormatToolbar::fontItems() const {
    WorkbookSession& s = session_;
    std::vector<Entry> out;
    // Clearing the name, instead of writing the default one, lets the cell go on following the
    // workbook's default font.
    out.push_back(Entry::action(L("Default"), [&s] { s.applyStyle("Font", [](CellStyle& st) { st.fontName.reset(); }); }));
    out.push_back(Entry::divider());
    // Family names are shown untranslated. Each action owns a copy of its name, because the lambda
    // inside applyStyle only borrows it.
    for (std::string_view family : fontFamilies)
        out.push_back(Entry::action(std::string(family), [&s, name = std::string(family)] {
            s.applyStyle("Font", [&name](CellStyle& st) { st.fontName = name; });
        }));
    return out;
}

std::vector<ToolbarMenuEntry> FormatToolbar::sizeItems() const {
    WorkbookSession& s = session_;
    std::vector<Entry> out;
    for (double size : fontSizes)
        out.push_back(Entry::action(sizeText(size), [&s, size] {
            s.applyStyle("Font Size", [size](CellStyle& st) { st.fontSize = size; });
        }));
    return out;
}

std::vector<ToolbarMenuEntry> FormatToolbar::verticalItems() const {
    WorkbookSession& s = session_;
    std::vector<Entry> out;
    for (auto [title, v] : {std::pair{"Top", VAlign::top}, {"Middle", VAlign::center}, {"Bottom", VAlign::bottom}})
        out.push_back(Entry::action(L(title), [&s, v] { s.applyStyle("Alignment", [v](CellStyle& st) { st.vAlign = v; }); }));
    return out;
}

std::vector<ToolbarMenuEntry> FormatToolbar::borderItems() const {
    WorkbookSession& s = session_;
    std::vector<Entry> out;
    // Each preset is passed the same thin black edge, so any difference in weight, as for the
    // thick outline, is left to applyBorders.
    for (const auto& b : borderTitles)
        out.push_back(Entry::action(L(b.title), [&s, preset = b.preset] {
            s.applyBorders(preset, BorderEdge{BorderStyle::thin, RGBA::black});
        }));
    return out;
}

std::vector<ToolbarMenuEntry> FormatToolbar::numberFormatItems() const {
    WorkbookSession& s = session_;
    std::vector<Entry> out;
    // The action copies the row's code and so does not depend on the catalogue once the menu is
    // built.
    for (const auto& row : s.workspace().formatTools.catalog)
        out.push_back(Entry::action(L(row.category) + " \xE2\x80\x94 " + L(row.name), [&s, code = row.code] {
            s.applyStyle("Number Format", [&code](CellStyle& st) { st.numberFormat = code; });
        }));
    return out;
}

// The order of the list is relied upon: menuItems reads positions 0 to 5 of the style and
// alignment groups and everything from 1 on in the number group. A control inserted here shifts
// those indices.
std::vector<ToolbarControl> FormatToolbar::controls(ToolGroup group, const CellStyle& style) const {
    WorkbookSession& s = session_;
    std::vector<ToolbarControl> out;
    switch (group) {
    case ToolGroup::font: {
        const Workbook& wb = s.workbook();
        // When set, drawnFamily receives the optional name as it is and decides what to show.
        // Otherwise an unset name falls back to the workbook's default.
        const std::string family = drawnFamily ? drawnFamily(style.fontName) : style.fontName.value_or(wb.defaultFontName);
        out.push_back(menu("Font", 126, family, fontItems()));
        out.push_back(menu("Font size", 52, sizeText(style.fontSize.value_or(wb.defaultFontSize)), sizeItems()));
        out.back().labelStyle = ZELK::TextStyle::caption;
        break;
    }
    case ToolGroup::style: {
        // The literal is split before the B because B is a hexadecimal digit and would be read as
        // part of the escape. The letters I, U and X in the next ones are not, so those need no
        // split.
        out.push_back(toggle("bold", "Bold (\xE2\x8C\x98" "B)", style.bold, [&s] { s.toggleBold(); }));
        out.push_back(toggle("italic", "Italic (\xE2\x8C\x98I)", style.italic, [&s] { s.toggleItalic(); }));
        out.push_back(toggle("underline", "Underline (\xE2\x8C\x98U)", style.underline != UnderlineStyle::none,
                             [&s] { s.toggleUnderline(); }));
        out.push_back(toggle("strikethrough", "Strikethrough (\xE2\x87\xA7\xE2\x8C\x98X)", style.strikethrough,
                             [&s] { s.toggleStrikethrough(); }));
        // Text colour comes first and fill second, which puts them at positions 4 and 5, where
        // menuItems looks for them.
        for (bool fill : {false, true}) {
            ToolbarControl c;
            c.kind = ToolbarControl::Kind::colorMenu;
            c.systemImage = fill ? "paintbrush.pointed.fill" : "textformat";
            c.help = L(fill ? "Fill colour" : "Text colour");
            c.width = 38;
            c.colour = fill ? style.fill : style.textColor;
            c.items = colourEntries(colourPick(s, fill));
            out.push_back(std::move(c));
        }
        break;
    }
    case ToolGroup::alignment: {
        // A toggle is lit only on an exact match, so a cell with automatic alignment lights none
        // of the three.
        for (auto [symbol, help, h] : {std::tuple{"text.alignleft", "Align left", HAlign::left},
                                       {"text.aligncenter", "Align centre", HAlign::center},
                                       {"text.alignright", "Align right", HAlign::right}})
            out.push_back(toggle(symbol, help, style.hAlign == h, [&s, h] { alignIn(s, h); }));
        out.push_back(menu("Vertical alignment", 38, {}, verticalItems()));
        out.back().systemImage = "arrow.up.and.down.text.horizontal";
        // Pressing twice before the next rebuild sets the same value twice and does not switch
        // back. All cells changed by one press get the same value.
        const bool wrap = !style.wrap;  // the state of this rebuild, not of the press
        out.push_back(toggle("text.word.spacing", "Wrap text", style.wrap, [&s, wrap] {
            s.applyStyle("Wrap Text", [wrap](CellStyle& st) { st.wrap = wrap; });
        }));
        out.push_back(button("rectangle.split.3x1", "Merge or unmerge cells", [&s] { s.toggleMerge(); }));
        out.push_back(menu("Borders", 38, {}, borderItems()));
        out.back().systemImage = "squareshape.split.2x2";
        break;
    }
    case ToolGroup::number: {
        out.push_back(menu("Number format", 116, formatLabel(style.numberFormat), numberFormatItems()));
        const NumberFormatTools tools = s.workspace().formatTools;  // the copy of this rebuild
        // Each action holds its own copy of the tools, since the local one is gone by the time a
        // button is pressed.
        for (const auto& b : numberButtons)
            out.push_back(button(std::string(b.symbol), b.help, [&s, tools, code = b.code] {
                // The code is computed from the style being changed and not from the one the
                // toolbar shows. The view into the old code stays valid because the new string is
                // complete before it is assigned.
                s.applyStyle("Number Format", [&](CellStyle& st) { st.numberFormat = code(tools, st.numberFormat); });
            }));
        break;
    }
    case ToolGroup::data:
        out.push_back(button("arrow.up.arrow.down", "Sort ascending", [&s] { s.sortSelection(true); }));
        out.push_back(button("sum", "AutoSum", [&s] { autoSumIn(s); }));
        break;
    }
    return out;
}

std::vector<ToolbarMenuEntry> FormatToolbar::menuItems(ToolGroup group, const CellStyle& style) const {
    std::vector<Entry> out;
    switch (group) {
    case ToolGroup::font:
        out.push_back(Entry::submenu(L("Font"), fontItems()));
        out.push_back(Entry::submenu(L("Font size"), sizeItems()));
        break;
    case ToolGroup::style: {
        // Building the inline controls again gives the menu the same actions and states as the
        // buttons. The submenus of the font group carry no state, so that group skips this.
        const auto inline_ = controls(group, style);
        // Separate keys are used here because the help texts of these toggles include the shortcut
        // in brackets.
        for (const auto& [key, at] : {std::pair{"Bold", 0}, {"Italic", 1}, {"Underline", 2}, {"Strikethrough", 3}})
            out.push_back(Entry::action(L(key), inline_[static_cast<std::size_t>(at)].action, inline_[static_cast<std::size_t>(at)].isOn));
        out.push_back(Entry::submenu(L("Text colour"), inline_[4].items));
        out.push_back(Entry::submenu(L("Fill colour"), inline_[5].items));
        break;
    }
    case ToolGroup::alignment: {
        const auto inline_ = controls(group, style);
        // The help text is already translated and serves as the title without another lookup.
        for (std::size_t i = 0; i < 3; ++i) out.push_back(Entry::action(inline_[i].help, inline_[i].action, inline_[i].isOn));
        out.push_back(Entry::submenu(L("Vertical alignment"), verticalItems()));
        // Position 3 is the vertical alignment menu, which was just added as a submenu, so wrap is
        // 4 and merge is 5.
        out.push_back(Entry::action(L("Wrap text"), inline_[4].action, style.wrap));
        out.push_back(Entry::action(L("Merge or unmerge cells"), inline_[5].action));
        out.push_back(Entry::submenu(L("Borders"), borderItems()));
        break;
    }
    case ToolGroup::number: {
        const auto inline_ = controls(group, style);
        out.push_back(Entry::submenu(L("Number format"), numberFormatItems()));
        // Starts at 1 because position 0 is the number format menu, which has no action of its own
        // and became the submenu above.
        for (std::size_t i = 1; i < inline_.size(); ++i) out.push_back(Entry::action(inline_[i].help, inline_[i].action));
        break;
    }
    case ToolGroup::data:
        // Both controls of this group are plain buttons, so no checked state is passed on.
        for (auto& c : controls(group, style)) out.push_back(Entry::action(c.help, c.action));
        break;
    }
    return out;
}

std::vector<ToolbarMenuEntry> FormatToolbar::overflowItems(const CellStyle& style) const {
    std::vector<Entry> out;
    // Starts at the first group that is not inline. With three inline, the number and data groups
    // become sections; with all five, the result is empty. The order of groups must match
    // groupWidths, since the count refers to leading widths.
    for (std::size_t i = static_cast<std::size_t>(inlineGroupCount()); i < groups.size(); ++i)
        out.push_back(Entry::section(L(title(groups[i])), menuItems(groups[i], style)));
    return out;
}

void FormatToolbar::align(HAlign alignment) { alignIn(session_, alignment); }
void FormatToolbar::autoSum() { autoSumIn(session_); }

// Takes the session as a parameter so that toolbar actions, which capture only the session, can
// call it without depending on the toolbar object.
void FormatToolbar::alignIn(WorkbookSession& s, HAlign alignment) {
    s.applyStyle("Alignment", [alignment](CellStyle& st) {
        // Choosing the alignment a style already has returns it to automatic, which is how a lit
        // toggle is switched off.
        st.hAlign = st.hAlign == alignment ? HAlign::general : alignment;
    });
}

void FormatToolbar::autoSumIn(WorkbookSession& s) {
    const SheetSelection selection = s.selection();
    const RangeRef r = selection.primary();
    const std::int64_t sheet = s.sheetIndex();
    // A range over whole columns or rows is handled like a single cell: a formula is proposed at
    // the active cell and no row of totals is written.
    const bool wholeColumns = r.r0 == 0 && r.r1 == lastRow, wholeRows = r.c0 == 0 && r.c1 == lastCol;
    if ((r.r0 != r.r1 || r.c0 != r.c1) && !wholeColumns && !wholeRows) {
        // Below the last grid row there is no room for totals: nothing is written, no step recorded.
        if (r.r1 >= lastRow) return;
        // One total per column goes into the row just below the range. For B2:C5 that is B6 and
        // C6, summing B2:B5 and C2:C5.
        const RangeRef targets(r.r1 + 1, r.c0, r.r1 + 1, r.c1);
        // Asked before perform, so a refusal leaves the sheet and the undo history as they were.
        if (!s.editable({targets}, EditKind::content, sheet)) return;
        // All totals are set inside one operation and thus form a single step.
        s.perform("AutoSum", MutationOrigin::interface, [&](CalcEngine& e) {
            for (std::int64_t c = r.c0; c <= r.c1; ++c) {
                RangeExpr sum{std::nullopt, CellAddr{r.r0, c, false, false}, CellAddr{r.r1, c, false, false},
                              RangeKind::cells};
                // The formula is built as an expression tree, so no text has to be put together
                // and parsed.
                e.set(sheet, r.r1 + 1, c, CellInput::formula(Expr::call("SUM", {Expr::range(std::move(sum))})));
            }
        });
        return;
    }
    const CellRef a = selection.active;
    const std::string text = s.read([&] {
        const Sheet& v = s.sheet();
        // Walks up from the cell above the active one while the values are numbers, so a gap or a
        // heading ends the run. With B5 active and numbers in B2:B4, t goes from 4 to 1 and the
        // text is =SUM(B2:B4). In the first row the loop does not run.
        std::int64_t t = a.row;
        while (t > 0 && v.value(t - 1, a.col).isNumber()) --t;
        if (t < a.row) return "=SUM(" + RangeRef(t, a.col, a.row - 1, a.col).a1() + ")";
        // Only when no number lies directly above is the row to the left tried in the same way:
        // with C3 active and numbers in A3 and B3 it gives =SUM(A3:B3).
        std::int64_t u = a.col;
        while (u > 0 && v.value(a.row, u - 1).isNumber()) --u;
        if (u < a.col) return "=SUM(" + RangeRef(a.row, u, a.row, a.col - 1).a1() + ")";
        // With no number on either side the user gets an empty call to fill in.
        return std::string("=SUM()");
    });
    // Nothing is written to the sheet here; the formula is only opened for editing. This happens
    // after read has returned, with the text already copied out.
    s.beginEdit(text, false, false);
}

}  // namespace DiduzUI
