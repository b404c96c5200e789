/*
 * Lays out the workspace bar as one complete row of controls per density and shows the row that
 * fits the bar's width. Changes of the watched session properties reach refresh() through a
 * coalescer; it compares a text of what the rows show with the text they were built from, and
 * either flips the undo and redo buttons in place or builds every row anew. choose() then measures
 * the rows, so all of them must exist before it runs, and it runs again on each resize. What the
 * user clicks goes back to the model, which also supplies the order and the look of the elements.
 */
#include "DiduzUI/Views/WorkspaceBar.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/AccessibleToolButton.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace DiduzUI {

namespace {

using Density = WorkspaceBarModel::Density;
using E = WorkspaceBarModel::Element;

// The opacity multiplies the colour's own alpha instead of replacing it: a colour at 0.5 with
// opacity 0.14 comes out at 0.07. Qt style sheets read the eight-digit form with alpha first,
// which is what HexArgb writes.
QString css(const DynamicColor& c, double opacity = 1) {
    QColor q = chromeColor(c);
    q.setAlphaF(static_cast<float>(q.alphaF() * opacity));
    return q.name(QColor::HexArgb);
}

// A symbol drawn in `color` as an icon label (the theme's picture where the chrome draws none), or a
// small dot in the same colour where neither has it.
QLabel* symbolLabel(std::string_view symbol, const QColor& color, double size, QWidget* parent) {
    auto* label = new QLabel(parent);
    const int px = static_cast<int>(std::lround(size));
    // The pixmap has two device pixels per point so that it stays sharp on dense screens, while
    // the painter keeps working in points: a size of 11.5 rounds to 12 and gives a pixmap of 24 by
    // 24.
    QPixmap pixmap(px * 2, px * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const bool drawn = paintChromeSymbol(p, QRectF(0, 0, px, px), symbol, color, 1.3);
    // The painter has to let go of the pixmap before the label takes its copy.
    p.end();
    if (drawn) label->setPixmap(pixmap);
    else label->setText(QStringLiteral("●"));
    // Colour and font act only on the dot, since a label showing a pixmap draws no text.
    label->setStyleSheet(QString("color: %1;").arg(color.name(QColor::HexArgb)));
    label->setFont(chromeFont(ZELK::FontSpec{size * 0.8, ZELK::FontWeight::semibold}));
    return label;
}

// One statement for assistive technologies: a label, a value and a role, the parts inside silent.
class StatementWidget : public AccessibleElement {
  public:
    // An empty `press` makes a plain statement: no hand cursor, no accessible actions, and clicks
    // do nothing. Role, value and press have no setters, so a changed statement needs a new
    // widget.
    StatementWidget(QAccessible::Role role, QString value, std::function<void()> press, QWidget* parent)
        : AccessibleElement(parent), role_(role), value_(std::move(value)), press_(std::move(press)) {
        if (press_) setCursor(Qt::PointingHandCursor);
    }
    QAccessible::Role accessibleRole() const override { return role_; }
    QString accessibleValue() const override { return value_; }
    // Screen readers on Linux read an element's name and description, not its value: the statement is
    // its description too, so that they say what the bar shows ("Untitled, Not saved yet").
    QString accessibleHint() const override { return value_; }
    // The inherited actions are offered only when there is something to run, so a screen reader
    // does not announce a press on plain text.
    QStringList accessibleActions() const override { return press_ ? AccessibleElement::accessibleActions() : QStringList(); }
    void accessibleAction(const QString&) override {
        if (press_) press_();
    }

  protected:
    // The release counts only inside the widget, so the user can cancel a click by dragging off
    // before letting go.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (press_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) press_();
    }

  private:
    QAccessible::Role role_;
    QString value_;
    std::function<void()> press_;
};

// The command palette's button as a search field: the magnifying glass, "Search commands" and the
// palette's key as a key cap, on a raised rounded face with a hairline edge.
class PaletteSearchButton : public QToolButton {
  public:
    // An empty key cap text stands for a palette without a key; sizeHint() and paintEvent() both
    // leave out the cap and the gap before it in that case.
    PaletteSearchButton(const WorkspaceBarModel::PaletteLook& look, double scale, QWidget* parent)
        : QToolButton(parent), scale_(scale), keyCap_(look.keyCap ? qtext(*look.keyCap) : QString()) {
        setText(qtext(look.label));
        setFont(chromeFont(ZELK::TextStyle::control, scale_));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
    }
    // Padding and gap stay the same at every text scale; the icon grows with it. sizeHint() and
    // paintEvent() must add these up in the same way, or the cap is cut off or leaves a hole.
    static constexpr double padding = 8, gap = 6, iconSize = 11;
    const QString& keyCap() const { return keyCap_; }
    // Example at scale 1 with a text 100 wide: 8 + 11 + 6 + 100 + 8 = 133, and a cap 20 wide adds
    // 6 + 20 for 159. Painting then puts the text at 25 and the cap at 131, which ends at 151 and
    // leaves the trailing 8.
    QSize sizeHint() const override {
        double w = padding + iconSize * scale_ + gap + std::ceil(QFontMetricsF(font()).horizontalAdvance(text())) + padding;
        if (!keyCap_.isEmpty()) w += gap + keyCapSize(keyCap_, scale_).width();
        return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::lround(24 * scale_)));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF face(rect());
        QPainterPath shape;
        shape.addRoundedRect(face, ZELK::Radius::chip, ZELK::Radius::chip);
        p.fillPath(shape, chromeColor(ZELK::Palette::surfaceRaised()));
        // A pen one unit wide straddles its path, so the path is inset by half a unit to keep the
        // whole hairline inside the widget. The radius shrinks by the same half to keep the
        // corners parallel to the face.
        QPainterPath edge;
        edge.addRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), ZELK::Radius::chip - 0.5, ZELK::Radius::chip - 0.5);
        p.strokePath(edge, QPen(chromeColor(ZELK::Palette::hairline()), 1));
        const QColor fg = chromeColor(ZELK::Palette::textSecondary());
        double x = padding;
        const double icon = iconSize * scale_;
        paintSymbol(p, QRectF(x, height() / 2.0 - icon / 2, icon, icon), WorkspaceBarModel::PaletteLook::symbol, fg, 1.3);
        x += icon + gap;
        // Rounded up exactly as in sizeHint(), so that the cap starts where the width calculation
        // put it.
        const double textWidth = std::ceil(QFontMetricsF(font()).horizontalAdvance(text()));
        p.setFont(font());
        p.setPen(fg);
        p.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + gap;
        if (!keyCap_.isEmpty()) {
            const QSizeF cap = keyCapSize(keyCap_, scale_);
            // The top is rounded to a whole unit so that the cap's edges are not blurred across
            // two pixel rows.
            paintKeyCap(p, QPointF(x, std::round(height() / 2.0 - cap.height() / 2)), keyCap_, scale_);
        }
    }

  private:
    double scale_;
    QString keyCap_;
};

// The line is a child placed by hand in the middle of a fixed-size box; the box carries the space
// on either side, which adds to the row's own spacing.
QWidget* divider(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedSize(static_cast<int>(ToolDivider::width + 2 * ToolDivider::sideSpace), static_cast<int>(ToolDivider::height));
    auto* line = new QWidget(w);
    line->setGeometry(static_cast<int>(ToolDivider::sideSpace), 0, 1, static_cast<int>(ToolDivider::height));
    line->setStyleSheet(QString("background: %1;").arg(css(ZELK::Palette::hairline())));
    // A separator is drawing only: a screen reader walking the bar passes over it.
    w->setObjectName(QStringLiteral("tool-divider"));
    hideFromAccessibility(*w);
    return w;
}

// The model is captured by reference and has to outlive the menu, while each action is copied
// because the caller's list of groups is gone by the time the user picks an entry. With the menu
// as context, the connection ends when the menu does.
void fillActions(QMenu& menu, const WorkspaceBarModel::ActionMenu& group, const WorkspaceBarModel& model) {
    for (const auto& action : group.actions) {
        QAction* a = menu.addAction(symbolIcon(action.systemImage), qtext(L(action.title)));
        QObject::connect(a, &QAction::triggered, &menu, [&model, action] { model.perform(action); });
    }
}

}  // namespace

// The session is read through session_ from here on, because the parameter is empty after the
// move. A scale that is zero, negative, infinite or not a number becomes 1; the first comparison
// already turns down NaN.
WorkspaceBar::WorkspaceBar(std::shared_ptr<WorkbookSession> session, double scale, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), model_(*session_), scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {
    setObjectName(QStringLiteral("workspace-bar"));
    setAccessibleName(qtext(L("Workspace bar")));
    AccessibleElement::install();
    // The coalescer is a child of the bar, and children are deleted after the members, so watches_
    // is gone before the object its callbacks point to.
    auto* refreshes = new FrameCoalescer([this] { refresh(); }, this);
    auto again = [this, refreshes] { refreshes->notice(session_->notifyingCommandChange()); };
    auto& s = *session_;
    watches_.push_back(s.showSidebar.observe([again](const bool&) { again(); }));
    watches_.push_back(s.inspectorPane.observe([again](const std::optional<std::string>&) { again(); }));
    watches_.push_back(s.bottomPane.observe([again](const std::optional<std::string>&) { again(); }));
    watches_.push_back(s.revision.observe([again](const std::int64_t&) { again(); }));
    watches_.push_back(WorkspaceChrome::of(s).statusRevision.observe([again](const std::int64_t&) { again(); }));
    // The first build is done directly, so the bar has its rows, and a width for sizeHint(), when
    // the constructor returns.
    refresh();
    new FocusRingOverlay(*this);
}

WorkspaceBar::~WorkspaceBar() = default;

// rows_[0] serves here and below as the test for whether rows have been built; 600 stands in for
// the width until then. The height comes from the model alone and does not depend on the row
// shown.
QSize WorkspaceBar::sizeHint() const {
    const int h = static_cast<int>(std::lround(WorkspaceBarModel::height(scale_)));
    return QSize(rows_[0] ? rows_[0]->sizeHint().width() : 600, h);
}

// This text decides whether refresh() builds new rows. Anything added to a row that can change
// while the bar lives must be added here too, or be updated in place as undo and redo are;
// otherwise the rows keep the old look until something else changes.
std::string WorkspaceBar::signature() const {
    // Everything the rows show, as text: equal texts need no new rows.
    std::string sig;
    // The separator keeps neighbouring entries apart: "ab" then "c" would otherwise read the same
    // as "a" then "bc", and the change would go unnoticed.
    auto add = [&sig](const std::string& s) { sig += s + '\x1f'; };
    add(model_.navigatorToggle().button.label);
    add(model_.inspectorToggle().button.label);
    if (const auto b = model_.bottomToggle()) add(b->button.label);
    // Undo and redo are enabled in place (see refresh): only their labels are part of the rows.
    const auto h = model_.history();
    add(h.undo.label + h.redo.label);
    for (const auto& m : model_.actionMenus()) {
        add(m.identifier);
        for (const auto& a : m.actions) add(a.id + a.title + a.systemImage);
    }
    add(model_.palette(Density::regular).help);
    // These looks depend on the density, so each one is asked for every density, including those
    // not on show: all rows are built together and share this one text.
    for (const Density d : WorkspaceBarModel::densities) {
        if (const auto doc = model_.document(d, scale_)) add(doc->title + doc->word + doc->tooltip);
        if (const auto act = model_.activity(d)) add(act->tooltip + act->title + std::to_string(act->busy) + std::to_string(act->clickable));
        if (const auto ai = model_.aiButton(d)) add(ai->tooltip + ai->symbol + std::to_string(ai->showsTitle));
    }
    return sig;
}

void WorkspaceBar::refresh() {
    std::string sig = signature();
    if (sig == built_ && rows_[0]) {
        // Starting or ending an entry and every undoable change flip these two, and typing must not wait
        // for three rows of controls to be built, laid out and painted again.
        const auto h = model_.history();
        // All rows are updated, not only the visible one, so that a later resize cannot bring up a
        // row with stale buttons. The names are those given in addHistory(), and the search covers
        // direct children only; a row without the buttons is passed over.
        for (QWidget* row : rows_) {
            for (auto [name, enabled] : {std::pair{"undo", h.undoEnabled}, std::pair{"redo", h.redoEnabled}})
                if (auto* b = row->findChild<QToolButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
                    if (b->isEnabled() != enabled) b->setEnabled(enabled);
        }
        return;
    }
    built_ = std::move(sig);
    for (auto*& row : rows_) {
        if (!row) continue;
        // Deletion waits for the event loop, so the old row is hidden at once or it would stay on
        // screen together with the new one. The reference in the loop lets the null reach the
        // array itself.
        row->hide();
        row->deleteLater();  // a control of the old row may be inside its own click
        row = nullptr;
    }
    // Every density is built, because choose() measures them all before it picks one.
    for (const Density d : WorkspaceBarModel::densities) rows_[static_cast<std::size_t>(d)] = buildRow(d);
    choose();
}

// The model's list decides which elements a row has and in what order; this method only maps each
// element to its widgets. The result is owned by the bar and stays hidden until choose() shows it.
QWidget* WorkspaceBar::buildRow(Density d) {
    auto* row = new QWidget(this);
    row->setObjectName(QString("workspace-row-%1").arg(QString::fromUtf8(toString(d).data())));
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(static_cast<int>(WorkspaceBarModel::sidePadding), 0, static_cast<int>(WorkspaceBarModel::sidePadding), 0);
    lay->setSpacing(static_cast<int>(WorkspaceBarModel::spacing));
    // The bottom toggle, document, activity and AI looks are optional and are dereferenced without
    // a test in the cases below and the methods they call. The list may therefore name such an
    // element only when the model has a look for it at this density.
    for (const E e : model_.row(d)) {
        switch (e) {
        case E::navigatorToggle: {
            const auto t = model_.navigatorToggle();
            lay->addWidget(new AccessibleToolButton(t.button, qtext(t.identifier), scale_, row));
            break;
        }
        case E::bottomToggle: {
            const auto t = *model_.bottomToggle();
            lay->addWidget(new AccessibleToolButton(t.button, qtext(t.identifier), scale_, row));
            break;
        }
        case E::inspectorToggle: {
            const auto t = model_.inspectorToggle();
            lay->addWidget(new AccessibleToolButton(t.button, qtext(t.identifier), scale_, row));
            break;
        }
        case E::documentStatus: addDocument(lay, row, d); break;
        case E::divider:
        case E::actionDivider: lay->addWidget(divider(row)); break;
        case E::undoRedo: addHistory(lay, row, d); break;
        case E::actionMenus: addActionMenus(lay, row, d); break;
        case E::spacer:
            // The fixed part counts towards the row's size hint and so towards the choice of
            // density, while the stretch adds nothing to it and takes up whatever room is left,
            // pushing the elements after it to the trailing edge.
            lay->addSpacing(static_cast<int>(WorkspaceBarModel::spacerMinimum));
            lay->addStretch(1);
            break;
        case E::paletteButton: addPalette(lay, row, d); break;
        case E::activity: addActivity(lay, row, d); break;
        case E::aiButton: addAIButton(lay, row, d); break;
        }
    }
    // Every control the keyboard reaches shows the focus ring when it has it.
    for (QWidget* w : row->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) FocusRingOverlay::setFocusRing(*w, ZELK::Radius::chip);
    // An explicit hide is needed: without it Qt would show the row together with the bar.
    row->hide();
    return row;
}

// The outer widget speaks for the whole element, with the fixed label as its name and the
// document's state as its value. It has no press, so it is a statement rather than a button.
void WorkspaceBar::addDocument(QHBoxLayout* lay, QWidget* row, Density d) {
    const auto doc = *model_.document(d, scale_);
    auto* w = new StatementWidget(QAccessible::StaticText, qtext(doc.accessibilityValue), nullptr, row);
    w->setObjectName(QLatin1String(WorkspaceBarModel::DocumentLook::identifier));
    w->setAccessibleName(qtext(L(WorkspaceBarModel::DocumentLook::accessibilityLabel)));
    w->setToolTip(qtext(doc.tooltip));
    auto* inner = new QHBoxLayout(w);
    inner->setContentsMargins(4, 0, 4, 0);
    inner->setSpacing(6);
    auto* title = new QLabel(w);
    title->setFont(chromeFont(ZELK::TextStyle::bodyStrong, scale_));
    title->setStyleSheet(QString("color: %1;").arg(css(ZELK::Palette::textPrimary())));
    // Cutting in the middle keeps the start and the end of a long title readable. The cut uses the
    // limit rounded down and the label's maximum uses it rounded up, so with a limit of 180.5 the
    // text gets at most 180 and the label may take 181, and the label never clips the shortened
    // text. The font must be set before measuring.
    const QString elided = QFontMetrics(title->font()).elidedText(qtext(doc.title), Qt::ElideMiddle,
                                                                  static_cast<int>(doc.maxTitleWidth));
    title->setText(elided);
    title->setMaximumWidth(static_cast<int>(std::ceil(doc.maxTitleWidth)));
    inner->addWidget(title);
    auto* state = new QHBoxLayout();
    state->setSpacing(3);
    state->addWidget(symbolLabel(doc.symbol, chromeColor(ZELK::glyph(doc.tone).color()), 9.5 * scale_, w));
    if (doc.showsWord) {
        auto* word = new QLabel(qtext(doc.word), w);
        word->setFont(chromeFont(ZELK::TextStyle::caption, scale_));
        word->setStyleSheet(QString("color: %1;").arg(css(ZELK::Palette::textSecondary())));
        state->addWidget(word);
    }
    inner->addLayout(state);
    lay->addWidget(w);
}

// refresh() later finds these buttons by the names "undo" and "redo" as direct children of the
// row, so the names and the parent must stay as they are. The nested layout only places them and
// does not become their parent.
void WorkspaceBar::addHistory(QHBoxLayout* lay, QWidget* row, Density) {
    const auto h = model_.history();
    auto* undo = new AccessibleToolButton(h.undo, QStringLiteral("undo"), scale_, row);
    undo->setEnabled(h.undoEnabled);
    auto* redo = new AccessibleToolButton(h.redo, QStringLiteral("redo"), scale_, row);
    redo->setEnabled(h.redoEnabled);
    auto* pair = new QHBoxLayout();
    pair->setSpacing(2);
    pair->addWidget(undo);
    pair->addWidget(redo);
    lay->addLayout(pair);
}

// At the minimal density one button holds a submenu for each group; at the others each group gets
// a button of its own. Both are filled by fillActions(), so an action does the same thing wherever
// it stands.
void WorkspaceBar::addActionMenus(QHBoxLayout* lay, QWidget* row, Density d) {
    const auto menus = model_.actionMenus();
    // Each menu is a chrome pull-down: its face (a title or a symbol), a flexible space and a small
    // chevron, inset 6 points on either side, as wide as that content and 26 points high.
    const QFont chevronFont = chromeFont(ZELK::FontSpec{7.5 * scale_, ZELK::FontWeight::bold});
    // The chevron is measured in its own bold font because the button's width is fixed from it
    // below and does not adapt to the content afterwards.
    const double chevronWidth = QFontMetricsF(chevronFont).horizontalAdvance(QStringLiteral("\u25BE"));
    auto menuButton = [&](const QString& id, const std::string& help, double faceWidth) {
        auto* b = new MenuToolButton(row);
        b->setObjectName(id);
        b->setHelp(help);
        b->setScale(scale_);
        b->setChevron(true);
        b->setPopupMode(QToolButton::InstantPopup);
        // This value is never shown; it only supplies the width and height rules of a chrome
        // pull-down.
        const ChromeMenu face{help, std::nullopt};
        b->setFixedSize(static_cast<int>(std::ceil(face.faceWidth(faceWidth, chevronWidth, scale_))),
                        static_cast<int>(std::lround(face.style().height * scale_)));
        // A tool button does not take ownership of the menu set on it, so the button is made its
        // parent and the menu goes away with the row.
        auto* menu = new QMenu(b);
        b->setMenu(menu);
        setAccessibleMenuButton(*b);
        return std::pair{b, menu};
    };
    if (d == Density::minimal) {
        auto [b, menu] = menuButton(QLatin1String(WorkspaceBarModel::commandsIdentifier),
                                    L(WorkspaceBarModel::commandsHelp), 12 * scale_);
        b->setSymbol(WorkspaceBarModel::commandsSymbol);
        for (const auto& group : menus) fillActions(*menu->addMenu(qtext(group.title)), group, model_);
        lay->addWidget(b);
    } else {
        auto* groups = new QHBoxLayout();
        groups->setSpacing(2);
        const QFont titleFont = chromeFont(ZELK::TextStyle::control, scale_);
        for (const auto& group : menus) {
            // Measured in the same font that setFace() gets below; with another font the fixed
            // width would not match the title.
            const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(qtext(group.title));
            auto [b, menu] = menuButton(qtext(group.identifier), group.title, std::ceil(titleWidth));
            b->setFace(group.title, titleFont);
            fillActions(*menu, group, model_);
            groups->addWidget(b);
        }
        lay->addLayout(groups);
    }
}

// The expanded form is a search field with its key cap and the other an icon button. Both carry
// the same identifier and open the palette through the model.
void WorkspaceBar::addPalette(QHBoxLayout* lay, QWidget* row, Density d) {
    const int chipHeight = static_cast<int>(std::lround(24 * scale_));
    const auto look = model_.palette(d);
    if (look.expanded) {
        auto* b = new PaletteSearchButton(look, scale_, row);
        b->setObjectName(QLatin1String(WorkspaceBarModel::PaletteLook::identifier));
        b->setAccessibleName(qtext(L(WorkspaceBarModel::PaletteLook::accessibilityLabel)));
        b->setToolTip(qtext(look.help));
        // The width is taken from the size hint and then fixed, so the layout cannot squeeze the
        // field and cut into the text or the key cap it paints itself.
        b->setFixedSize(b->sizeHint().width(), chipHeight);
        connect(b, &QToolButton::clicked, this, [this] { model_.openPalette(); });
        lay->addWidget(b);
    } else {
        const auto button = ToolButton::localized(WorkspaceBarModel::PaletteLook::symbol, look.help, std::nullopt,
                                                  [this] { model_.openPalette(); });
        lay->addWidget(new AccessibleToolButton(button, QLatin1String(WorkspaceBarModel::PaletteLook::identifier), scale_, row));
    }
}

// Whether the activity can be clicked sets role and press together: without a press the element is
// static text for a screen reader and has no hand cursor.
void WorkspaceBar::addActivity(QHBoxLayout* lay, QWidget* row, Density d) {
    const auto act = *model_.activity(d);
    auto* w = new StatementWidget(act.clickable ? QAccessible::Button : QAccessible::StaticText,
                                  qtext(act.accessibilityValue),
                                  act.clickable ? std::function<void()>([this] { model_.clickActivity(); }) : nullptr, row);
    w->setObjectName(QLatin1String(WorkspaceBarModel::ActivityLook::identifier));
    w->setAccessibleName(qtext(act.title));
    w->setToolTip(qtext(act.tooltip));
    auto* inner = new QHBoxLayout(w);
    const int pad = static_cast<int>(act.horizontalPadding);
    inner->setContentsMargins(pad, 0, pad, 0);
    inner->setSpacing(5);
    if (act.busy) {
        auto* spin = new QProgressBar(w);
        // An empty range makes Qt show a busy indicator without a percentage.
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        const int side = static_cast<int>(std::lround(14 * scale_));
        spin->setFixedSize(side, side);
        inner->addWidget(spin);
    } else {
        inner->addWidget(symbolLabel(act.symbol, chromeColor(ZELK::glyph(act.tone).color()), 11.5 * scale_, w));
    }
    if (act.showsTitle) {
        auto* title = new QLabel(qtext(act.title), w);
        title->setFont(chromeFont(ZELK::TextStyle::control, scale_));
        title->setStyleSheet(QString("color: %1;").arg(css(ZELK::Palette::textPrimary())));
        inner->addWidget(title);
    }
    // The minimum keeps an activity without a title from shrinking to its bare icon: 28 by 26 at
    // scale 1, and 35 by 33 at 1.25, where 32.5 rounds up.
    w->setMinimumSize(static_cast<int>(std::lround(28 * scale_)), static_cast<int>(std::lround(26 * scale_)));
    lay->addWidget(w);
}

void WorkspaceBar::addAIButton(QHBoxLayout* lay, QWidget* row, Density d) {
    const int chipHeight = static_cast<int>(std::lround(24 * scale_));
    const auto ai = *model_.aiButton(d);
    auto* b = new AccessibleToolButton(row);
    b->setObjectName(QLatin1String(WorkspaceBarModel::AILook::identifier));
    b->setAccessibleName(qtext(ai.title));
    b->setAccessibleValue(qtext(ai.accessibilityValue));
    b->setAccessibleSelected(ai.open);
    b->setToolTip(qtext(ai.tooltip));
    // The pane's symbol in the button's own colour: white on the filled face, indigo on the tinted one.
    const QColor foreground = ai.open ? QColor(Qt::white) : chromeColor(ZELK::Palette::indigoText());
    const int iconSide = static_cast<int>(std::lround(12 * scale_));
    // Drawn at twice the size as in symbolLabel(), but as an icon for the button. The colour is
    // fixed in the picture, so the style sheet's text colour below does not reach it.
    QPixmap symbol(iconSide * 2, iconSide * 2);
    symbol.setDevicePixelRatio(2);
    symbol.fill(Qt::transparent);
    QPainter painter(&symbol);
    paintChromeSymbol(painter, QRectF(0, 0, iconSide, iconSide), ai.symbol, foreground, 1.3);
    painter.end();
    b->setIcon(QIcon(symbol));
    b->setIconSize(QSize(iconSide, iconSide));
    b->setToolButtonStyle(ai.showsTitle ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // Without the title only the icon is drawn, and the text is cut to two characters; the full
    // title remains as the accessible name set above.
    b->setText(ai.showsTitle ? qtext(ai.title) : qtext(ai.title).left(2));
    b->setFont(chromeFont(ZELK::TextStyle::controlStrong, scale_));
    b->setFixedHeight(chipHeight);
    b->setMinimumWidth(static_cast<int>(std::lround(28 * scale_)));
    const auto settings = ZELK::Accessibility::current();
    // Normally the fill alone tells open from closed. The border is added when the user asks for
    // more contrast or for differences that do not rest on colour.
    const bool border = settings.differentiateWithoutColor || settings.increaseContrast;
    // The four values are filled in by a single call, in the order text colour, background, side
    // padding, border. The tint of the closed button is the accent at 0.14 of its own alpha.
    b->setStyleSheet(QString("QToolButton { color: %1; background: %2; border-radius: 6px; padding: 0 %3px; border: %4; }")
                         .arg(ai.open ? QStringLiteral("#ffffff") : css(ZELK::Palette::indigoText()),
                              ai.open ? css(ZELK::Palette::indigoFill()) : css(ZELK::Palette::accentSecondary(), 0.14),
                              QString::number(ai.horizontalPadding),
                              border ? QString("1.5px solid %1").arg(ai.open ? QStringLiteral("#e6ffffff") : css(ZELK::Palette::indigoText()))
                                     : QStringLiteral("none")));
    connect(b, &QToolButton::clicked, this, [this] { model_.toggleAI(); });
    lay->addWidget(b);
}

// Picks the density for the current width and shows its row alone. Every entry of rows_ must be
// set, since all of them are dereferenced.
void WorkspaceBar::choose() {
    // Pending layout changes are applied first, so that the size hints compared below are up to
    // date even for hidden rows.
    for (auto* row : rows_) row->layout()->activate();
    density_ = WorkspaceBarModel::fit(width(), [this](Density d) {
        return static_cast<double>(rows_[static_cast<std::size_t>(d)]->sizeHint().width());
    });
    // The rows are in no layout of the bar, so the chosen one is placed by hand. In a bar 900 wide
    // a row that needs 700 is stretched to 900 and its spacer takes the other 200; in a bar 500
    // wide a row that needs 560 keeps its 560.
    for (const Density d : WorkspaceBarModel::densities) {
        QWidget* row = rows_[static_cast<std::size_t>(d)];
        if (d != density_) {
            row->hide();
            continue;
        }
        // Minimal keeps its natural width when even it does not fit: the bar clips it at its trailing edge.
        row->setGeometry(0, 0, std::max(width(), row->sizeHint().width()), height());
        row->show();
    }
}

// The constructor chose by a provisional width; the resize event Qt delivers before the bar is
// first shown brings the choice for the real one.
void WorkspaceBar::resizeEvent(QResizeEvent*) {
    if (rows_[0]) choose();
}

// Fills the whole bar, which shows wherever the row's widgets leave their background clear.
void WorkspaceBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chromeColor(ZELK::Palette::surface()));
}

}  // namespace DiduzUI
