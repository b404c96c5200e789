/*
 * Builds the toolbar's buttons once, then only re-reads their faces, places them and paints the
 * dividers between groups. build() makes one box per tool group with a button for each of its
 * controls; refresh() copies the model's controls onto those buttons when the active cell's look
 * has changed; relayout() decides how many groups stay inline and shows the overflow button for
 * the rest. All three pair a button with its control by position, so build() has to run first.
 * Clicks and menus ask the model for controls of that moment instead of using stored ones.
 */
#include "DiduzUI/Views/FormatToolbarView.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <QPainter>

#include "DiduzUI/Bars/ColorMenu.hpp"
#include "DiduzUI/Chrome/ChromeButtons.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Grid/CellPainter.hpp"
#include "DiduzUI/Grid/DesktopFonts.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"

namespace DiduzUI {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Runs in step with groups_ and FormatToolbar::groups: the entry at index g names group g's box,
// for example "toolbar-group-font" for the first.
constexpr const char* groupIDs[] = {"font", "style", "alignment", "number", "data"};
}  // namespace

// FormatToolbar::drawnFamily is shared by all toolbars, so it is filled in only while unset; a
// function installed earlier stays in force.
FormatToolbarView::FormatToolbarView(WorkbookSession& session, QWidget* parent, double scale)
    : QWidget(parent), session_(session), model_(session) {
    // For cells that name no font the font box names the family the grid draws them in (the desktop's
    // sans-serif face), not the workbook's default name, which a Linux desktop seldom has; a font the
    // user or the file chose keeps its name.
    if (!FormatToolbar::drawnFamily)
        FormatToolbar::drawnFamily = [](const std::optional<std::string>& name) {
            return name && !name->empty() ? *name : desktopSansFamily();
        };
    // Set before the height is computed and before build(), which hands the scale to each button
    // as it makes it.
    model_.scale = ZELK::TextScale::clamped(scale);
    setObjectName(QStringLiteral("format-toolbar"));
    setAccessibleName(q(L("Formatting toolbar")));
    setFixedHeight(static_cast<int>(FormatToolbar::height * model_.scale));
    build();
    auto* refreshes = new FrameCoalescer([this] { refresh(); }, this);
    revisionWatch_ = session_.revision.observe(
        [this, refreshes](const std::int64_t&) { refreshes->notice(session_.notifyingCommandChange()); });
    // The revision watch only reports later changes to the coalescer; this call gives the first
    // faces, and the layout after it reads kinds and widths from the controls.
    refresh();
    relayout();
}

FormatToolbarView::~FormatToolbarView() = default;

// The enumerator's number is used as the index, so the order of ToolGroup has to match the order
// of FormatToolbar::groups, by which build() fills groups_.
QWidget* FormatToolbarView::groupWidget(FormatToolbar::ToolGroup g) const { return groups_[static_cast<int>(g)].box; }
const std::vector<MenuToolButton*>& FormatToolbarView::buttons(FormatToolbar::ToolGroup g) const {
    return groups_[static_cast<int>(g)].buttons;
}

QSize FormatToolbarView::sizeHint() const { return QSize(1280, static_cast<int>(FormatToolbar::height * model_.scale)); }

void FormatToolbarView::build() {
    const DiduzCore::CellStyle style = model_.activeStyle();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        Group& group = groups_[g];
        group.box = new QWidget(this);
        group.box->setObjectName(QStringLiteral("toolbar-group-%1").arg(groupIDs[g]));
        group.box->setAccessibleName(q(L(FormatToolbar::title(FormatToolbar::groups[g]))));
        // The controls read here fix how many buttons the group has for the life of the toolbar;
        // later reads only update those buttons.
        group.controls = model_.controls(FormatToolbar::groups[g], style);
        for (std::size_t i = 0; i < group.controls.size(); ++i) {
            auto* button = new MenuToolButton(group.box);
            button->setScale(model_.scale);
            if (group.controls[i].kind == ToolbarControl::Kind::button) {
                // Captures indices and not the control itself, because refresh() replaces the
                // vector the control lives in.
                connect(button, &QToolButton::clicked, this, [this, g, i] {
                    // From controls of this moment (the faces may be older), and a copy: the call
                    // rebuilds the controls it came from.
                    const auto now = model_.controls(FormatToolbar::groups[g], model_.activeStyle());
                    // If the group now has fewer controls than at build time, the action stays
                    // empty and the click does nothing but refresh the faces.
                    const auto action = i < now.size() ? now[i].action : std::function<void()>();
                    if (action) action();
                    // The button's own check flipped with the click; the faces follow the cell again,
                    // also when the change was refused and the cell is as it was.
                    shown_.reset();
                    // With shown_ empty the equality test in refresh() cannot hold, so the faces
                    // are applied again even for an unchanged style.
                    refresh();
                });
            } else {
                auto* menu = new QMenu(button);
                button->setMenu(menu);
                button->setPopupMode(QToolButton::InstantPopup);
                setAccessibleMenuButton(*button);
                connect(menu, &QMenu::aboutToShow, this, [this, g, i, menu] {
                    groups_[g].controls = model_.controls(FormatToolbar::groups[g], model_.activeStyle());
                    fillMenu(*menu, groups_[g].controls[i].items);
                });
            }
            // A button's position here equals its control's index in group.controls; refresh() and
            // relayout() rely on that.
            group.buttons.push_back(button);
        }
    }
    // Belongs to no group, so refresh() never touches its face; relayout() alone decides whether
    // it shows.
    overflow_ = new MenuToolButton(this);
    overflow_->setObjectName(QStringLiteral("toolbar-overflow"));
    overflow_->setScale(model_.scale);
    overflow_->setSymbol("chevron.right.2");
    overflow_->setHelp(L("More formatting tools"));
    auto* menu = new QMenu(overflow_);
    overflow_->setMenu(menu);
    overflow_->setPopupMode(QToolButton::InstantPopup);
    setAccessibleMenuButton(*overflow_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillMenu(*menu, model_.overflowItems(model_.activeStyle())); });
}

void FormatToolbarView::applyControl(MenuToolButton& button, const ToolbarControl& c) {
    button.setHelp(c.help);
    switch (c.kind) {
    case ToolbarControl::Kind::button:
        button.setSymbol(c.systemImage);
        // Has to come before the on state is set: a QAbstractButton ignores a checked state while
        // it is not checkable.
        button.setCheckable(c.isToggle);
        if (c.isToggle) setAccessibleToggle(button);
        button.setOn(c.isOn);
        // Only toggles report a state; a plain button gets an empty value, which also clears an
        // earlier one.
        button.setValue(c.isToggle ? L(c.isOn ? "On" : "Off") : std::string());
        break;
    case ToolbarControl::Kind::menu:
        if (c.label.empty()) button.setSymbol(c.systemImage);
        else button.setFace(c.label, chromeFont(c.labelStyle, model_.scale));
        button.setValue(c.label);  // what the face shows (the font, its size, the number format) is read out too
        button.setChevron(true);
        break;
    case ToolbarControl::Kind::colorMenu:
        button.setSymbol(c.systemImage);
        button.setChevron(true);
        button.setCapsule(ColorMenu::capsuleColor(c.colour, drawingAppearance()));
        button.setValue(ColorMenu::accessibilityValue(c.colour));
        break;
    }
}

void FormatToolbarView::refresh() {
    const DiduzCore::CellStyle style = model_.activeStyle();
    // Most revisions (a client of the API writing elsewhere) leave the active cell as it was: the faces
    // stay, and no control is rebuilt.
    const auto& workbook = session_.workbook();
    Shown now{style, workbook.defaultFontName, workbook.defaultFontSize};
    // An empty shown_ never equals a value, so the first call, and the one after a click, always
    // goes on to the buttons.
    if (shown_ == now) return;
    shown_ = std::move(now);
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        Group& group = groups_[g];
        group.controls = model_.controls(FormatToolbar::groups[g], style);
        // Stops at the shorter of the two lists, so a changed number of controls leaves surplus
        // buttons with their old face.
        for (std::size_t i = 0; i < group.buttons.size() && i < group.controls.size(); ++i)
            applyControl(*group.buttons[i], group.controls[i]);
    }
}

// Walks from left to right with x as the next free position. Group and button widths are scaled,
// while the inset, the dividers and the 2-point gaps between buttons keep their size.
void FormatToolbarView::relayout() {
    const double s = model_.scale;
    const int n = model_.inlineGroupCount();
    const double h = height();
    const double side = ToolDivider::sideSpace * 2 + ToolDivider::width;
    double x = FormatToolbar::horizontalInset;
    dividers_.clear();
    for (int g = 0; g < 5; ++g) {
        Group& group = groups_[static_cast<std::size_t>(g)];
        if (g >= n) {
            group.box->hide();
            continue;
        }
        if (g > 0) {
            // x stands at the end of the previous group: the divider goes one side space further
            // on, and x then skips the line and the space on both sides.
            dividers_.push_back(x + ToolDivider::sideSpace);
            x += side;
        }
        const double w = FormatToolbar::width(FormatToolbar::groups[static_cast<std::size_t>(g)]) * s;
        group.box->setGeometry(QRectF(x, 0, w, h).toAlignedRect());
        double bx = 0;
        for (std::size_t i = 0; i < group.buttons.size(); ++i) {
            const ToolbarControl& c = group.controls[i];
            // Plain buttons share the icon width of the tokens; menus bring a width of their own,
            // since some show text such as a font name.
            const double bw = (c.kind == ToolbarControl::Kind::button ? ZELK::Layout::iconButton.width : c.width) * s;
            // Centred vertically: with h at 36 and bh at 28, for example, the button starts at y =
            // 4.
            const double bh = ZELK::Layout::iconButton.height * s;
            group.buttons[i]->setGeometry(QRectF(bx, (h - bh) / 2, bw, bh).toAlignedRect());
            bx += bw + 2;
        }
        group.box->show();
        x += w;
    }
    // The overflow button follows the last inline group. With no group inline it starts at the
    // inset, without a divider before it.
    if (n < 5) {
        if (n > 0) {
            dividers_.push_back(x + ToolDivider::sideSpace);
            x += side;
        }
        const double bh = ZELK::Layout::iconButton.height * s;
        overflow_->setGeometry(QRectF(x, (h - bh) / 2, ZELK::Layout::iconButton.width * s, bh).toAlignedRect());
        overflow_->show();
    } else {
        overflow_->hide();
    }
    // The dividers are painted and not widgets, so moving the groups alone would not redraw them.
    update();
}

void FormatToolbarView::resizeEvent(QResizeEvent*) {
    // The model needs the new width first, because relayout() asks it how many groups fit.
    model_.barWidth.set(width());
    relayout();
}

void FormatToolbarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chromeColor(ZELK::Palette::surface()));
    const QColor hair = chromeColor(ZELK::Palette::hairline());
    const double top = (height() - ToolDivider::height) / 2;
    for (double x : dividers_) p.fillRect(QRectF(x, top, ToolDivider::width, ToolDivider::height), hair);
}

}  // namespace DiduzUI
