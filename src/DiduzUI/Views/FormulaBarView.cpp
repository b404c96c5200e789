/*
 * Draws and drives the row with the name box, the formula field and, below them, a second row for
 * an entry error, completion chips or a function hint. A key pressed in the field goes first to
 * the bar's completionKey(), then to the in-cell editor's command handling, and only then to
 * QLineEdit; typed text reaches the session through the field's model. FormulaBarView::refresh()
 * reads the session back, picks the content of the lower row, rebuilds the chips if needed and
 * lays everything out. Layout, painting and completion keys all read the lower_, assist_ and
 * chips_ it leaves behind. Handing focus and edit commands to the grid works only after setGrid().
 */
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"

#include <algorithm>
#include <cmath>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Bars/AssistStripModel.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/GridWidget.hpp"

namespace DiduzUI {

namespace {

// Dynamic property through which placeNameRing() passes the name box's rectangle to the ring, in
// the ring's own coordinates.
constexpr const char* nameRingBoxKey = "zelkNameBoxRect";

// The name box's focus ring: a widget above the name field and its menu button, so that the ring lies
// over them; it takes no click and no focus, and a screen reader passes over it.
// What a screen reader hears of the function hint: the plain signature, the summary the strip shows after
// it, and the argument the caret is in.
QString spokenHint(const FormulaAssist& hint) {
    // The signature must be present: it is read without a test here, and refresh() calls this only
    // after checking it.
    std::string out = *hint.signature;
    if (hint.summary && !hint.summary->empty()) out += " \u2014 " + *hint.summary;
    if (auto span = AssistStrip::highlighted(*hint.signature, hint.argumentIndex)) {
        // Ends the sentence before the argument unless it already ends in a full stop, as in
        // "ROUND(number, digits) — Rounds a number. Current argument: digits".
        if (!out.ends_with('.')) out += '.';
        out += " " + L("Current argument: %@", {hint.signature->substr(span->start, span->length)});
    }
    return QString::fromStdString(out);
}

// Stays hidden until placeNameRing() has given it a place and found the name box focused; the bar
// moves it, and it only paints.
class NameBoxRing : public QWidget {
  public:
    explicit NameBoxRing(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hideFromAccessibility(*this);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Keep the 6 equal to the corner radius with which the bar's paintEvent() draws the name
        // box, which this ring surrounds.
        paintFocusRing(p, property(nameRingBoxKey).toRectF(), 6);
    }
};

}  // namespace


namespace {

Modifiers modifiersOf(Qt::KeyboardModifiers m) {
    // As in the grid: the Command key of the original platform is Ctrl here, and Option is Alt.
    return Modifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
                     m.testFlag(Qt::MetaModifier)};
}

// Return and the keypad's Enter count as the same command. A key not listed becomes `other`, which
// the field treats as ordinary text input.
EditorCommand commandOf(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return EditorCommand::insertNewline;
    case Qt::Key_Tab: return EditorCommand::insertTab;
    case Qt::Key_Backtab: return EditorCommand::insertBacktab;
    case Qt::Key_Escape: return EditorCommand::cancel;
    case Qt::Key_Up: return EditorCommand::moveUp;
    case Qt::Key_Down: return EditorCommand::moveDown;
    case Qt::Key_Left: return EditorCommand::moveLeft;
    case Qt::Key_Right: return EditorCommand::moveRight;
    default: return EditorCommand::other;
    }
}

// Rounds to the nearest whole pixel, halves away from zero: 22 * 1.25 = 27.5 becomes 28.
int px(double v) { return static_cast<int>(std::lround(v)); }

// One completion of the assist strip: the kind's symbol and the candidate's text on a capsule.
class AssistChip : public QAbstractButton {
  public:
    // The chip keeps its own copy of the candidate, so it stays valid when the assist it came from
    // is replaced.
    AssistChip(FormulaAssist::Candidate candidate, double scale, QWidget* parent)
        : QAbstractButton(parent), candidate_(std::move(candidate)), font_(chromeFont(ZELK::font(ZELK::TextStyle::monoSmall, scale))) {
        font_.setWeight(QFont::Medium);
        setFocusPolicy(Qt::NoFocus);  // the keyboard stays in the formula field
        setToolTip(QString::fromStdString(candidate_.detail));
        setAccessibleName(QString::fromStdString(candidate_.text));
        setAccessibleDescription(QString::fromStdString(candidate_.detail));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // Left padding 7, symbol 9.5, gap 4, the text, right padding 7: a text 40 wide gives 67.5,
        // rounded to 68. paintEvent() uses the same offsets, so change both together.
        const QFontMetricsF fm(font_);
        return QSize(px(7 + 9.5 + 4 + fm.horizontalAdvance(QString::fromStdString(candidate_.text)) + 7),
                     px(fm.height() + 6));
    }
    const FormulaAssist::Candidate& candidate() const { return candidate_; }
    void setChosen(bool chosen) {
        if (chosen_ == chosen) return;
        chosen_ = chosen;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the outline, one pixel wide and centred on the path,
        // stays inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(chromeColor(ZELK::Palette::hairline()), 1));
        // Being chosen wins over the pointer lying on the chip, so the keyboard's choice stays
        // visible under the mouse.
        p.setBrush(chromeColor(chosen_ ? ZELK::Palette::selection()
                               : underMouse() ? ZELK::Palette::hover()
                                              : ZELK::Palette::surfaceRaised()));
        if (chosen_) p.setPen(QPen(chromeColor(ZELK::Palette::accent()), 1));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // 4.75 is half the symbol's 9.5, which centres it on the chip's height.
        paintSymbol(p, QRectF(7, height() / 2.0 - 4.75, 9.5, 9.5), AssistStrip::symbol(candidate_.kind),
                    chromeColor(ZELK::Palette::accentText()), 1.1);
        p.setPen(chromeColor(ZELK::Palette::textPrimary()));
        p.setFont(font_);
        p.drawText(QRectF(7 + 9.5 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(candidate_.text));
    }

  private:
    FormulaAssist::Candidate candidate_;
    QFont font_;
    bool chosen_ = false;
};

// Before scaling: at a scale of 1.5 the row is 39 high.
constexpr double lowerRowHeight = 26;

}  // namespace

// ---- FormulaFieldView ----

FormulaFieldView::FormulaFieldView(WorkbookSession& session, double scale, QWidget* parent)
    : QLineEdit(parent), session_(session), model_(session), scale_(scale) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, chromeColor(ZELK::Palette::textPrimary()));
    setPalette(pal);
    setFont(chromeFont(ZELK::FontSpec{FormulaFieldModel::fontSize(scale_), ZELK::FontWeight::regular, true}));
    setObjectName(QStringLiteral("formula-bar"));
    setAccessibleName(QString::fromStdString(L("Formula bar")));
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Beginning the edit invalidates the session, whose update would show the cell's old input over
        // the keystroke being handled: hold the updates until the typed text is the edit text.
        typing_ = true;
        model_.textChanged(text.toStdString());
        typing_ = false;
        // Runs once the flag is down again, since refresh() returns at once while typing_ is set;
        // it brings in the final text and the colours of the references.
        refresh();
    });
}

void FormulaFieldView::refresh() {
    if (typing_) return;
    if (FormulaFieldModel::needsNewFont(font().pointSizeF(), scale_))
        setFont(chromeFont(ZELK::FontSpec{FormulaFieldModel::fontSize(scale_), ZELK::FontWeight::regular, true}));
    const QString shown = QString::fromStdString(model_.shownText());
    // setText() moves the caret to the end and drops the selection and the undo history, so it is
    // called only for a real difference. The old text and caret have to be read before it.
    if (text() != shown) {
        const QString before = text();
        const int caret = cursorPosition();
        setText(shown);
        // The view points into the string's own buffer, so it may be used only while that QString
        // lives. Caret positions of QLineEdit count the same UTF-16 units.
        auto utf16 = [](const QString& s) {
            return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
        };
        // An edit open here keeps its caret where the user left it when its text changes under it;
        // an idle field shows the start of a long input.
        if (hasFocus() && session_.isEditing.get())
            setCursorPosition(static_cast<int>(InCellEditor::keptCaret(utf16(before), caret, utf16(shown))));
        else if (hasFocus()) setCursorPosition(static_cast<int>(shown.size()));
        else setCursorPosition(0);
    }
    // Comes after the text and the caret are settled, because the colour runs are computed from
    // the one and placed relative to the other.
    colorize();
    if (model_.handsFocusToGrid(hasFocus()) && grid_) grid_->setFocus(Qt::OtherFocusReason);
}

bool FormulaFieldView::event(QEvent* event) {
    // Tab and Shift-Tab commit and move, as in the in-cell editor, instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // QWidget::event() would use these keys for focus traversal before keyPressEvent() saw
        // them, so they are sent there directly and reported as handled.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QLineEdit::event(event);
}

void FormulaFieldView::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Coming back to the window, or out of a menu, is not the user choosing the field: the field only
    // keeps the keyboard while an edit is open, and an idle cell must not start one.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        if (session_.isEditing.get()) model_.focused();
        return;
    }
    model_.focused();
}

void FormulaFieldView::keyPressEvent(QKeyEvent* event) {
    // The completion list has the first claim on a key; otherwise Down or Tab would reach the edit
    // commands below while a suggestion is chosen.
    if (completionKeys && completionKeys(event)) return;
    const EditorCommand command = commandOf(event->key());
    if (grid_ && command != EditorCommand::other) {
        // A short-lived editor over the grid's model applies the rules of editing in the cell to
        // the field. Without a grid this block is skipped and the keys go to QLineEdit.
        InCellEditor handler(grid_->model());
        const auto outcome = handler.command(command, modifiersOf(event->modifiers()));
        if (outcome.insertLineBreak) {
            insert(QStringLiteral("\n"));
            // The text is passed on after the insertion, so that the session's edit text contains
            // the line break too.
            model_.textChanged(text().toStdString());
            return;
        }
        // A handled key ends here even when the focus stays. One the editor declines falls through
        // to QLineEdit, where an arrow key moves the caret.
        if (outcome.handled) {
            if (outcome.focusGrid) grid_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void FormulaFieldView::colorize() {
    // The text field keeps no attributes of its own: the colours ride on an input-method event, which
    // formats the shown text without changing it. Idle fields show plain text.
    std::vector<FormulaFieldModel::ColorRun> runs;
    // Leaving the edit or the field yields no runs, and the event below then carries an empty
    // list, which removes the earlier colours.
    if (hasFocus() && session_.isEditing.get()) runs = FormulaFieldModel::colorRuns(text().toStdString());
    // refresh() calls this often; without the comparison each call would send the field another
    // input-method event.
    if (runs == runs_) return;
    runs_ = runs;
    QList<QInputMethodEvent::Attribute> attributes;
    const auto colours = ZELK::referenceColors();
    for (const auto& run : runs_) {
        QTextCharFormat format;
        format.setForeground(chromeColor(colours[run.colorIndex]));
        // QLineEdit counts the start of a text format from the caret, so a run at location 1 with
        // the caret at 5 is sent with start -4.
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
                                                       static_cast<int>(run.location) - cursorPosition(),
                                                       static_cast<int>(run.length), format));
    }
    QInputMethodEvent event(QString(), attributes);
    // Given straight to the base class's handler instead of being posted, so the colours are in
    // place when this returns. Both the preedit and the commit string are empty.
    QLineEdit::inputMethodEvent(&event);
}

// ---- FormulaBarView ----

FormulaBarView::FormulaBarView(WorkbookSession& session, double scale, QWidget* parent)
    : QWidget(parent), session_(session), scale_(scale) {
    setObjectName(QStringLiteral("formula-bar-row"));
    fillBackground(*this, ZELK::Palette::surface());
    nameBox_ = new QLineEdit(this);
    nameBox_->setObjectName(QStringLiteral("name-box"));
    nameBox_->setAccessibleName(QString::fromStdString(L("Name box")));
    nameBox_->setToolTip(QString::fromStdString(L("Name box: type a cell, range or name and press Return")));
    nameBox_->setFrame(false);
    nameBox_->setAlignment(Qt::AlignCenter);
    nameBox_->setFont(chromeFont(ZELK::FontSpec{12 * scale_, ZELK::FontWeight::medium, false, true}));
    QPalette pal = nameBox_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, chromeColor(ZELK::Palette::textPrimary()));
    nameBox_->setPalette(pal);
    // Lets eventFilter() move the focus ring with the box's focus and answer Escape.
    nameBox_->installEventFilter(this);
    connect(nameBox_, &QLineEdit::returnPressed, this, [this] {
        FormulaBarModel bar(session_);
        if (bar.goTo(nameBox_->text().toStdString())) ChromeOperations::focusGrid(session_);
        // Runs whether or not the jump worked: a refused entry gives way to the label of the
        // current selection. It is set here because refresh() leaves the box alone while it has
        // the focus.
        nameBox_->setText(QString::fromStdString(bar.selectionLabel(dragSelecting())));
    });

    nameMenu_ = new ChromeToolButton(ToolButton::make("chevron.down", "Go to a name or a table", std::nullopt,
                                                      [this] { showNameMenu(); }), scale_, this);
    nameMenu_->setButtonStyle(ChromeButtonStyle{false, false, 18.0, 22, 0, ZELK::Tone::accent});
    nameMenu_->setObjectName(QStringLiteral("name-box-menu"));
    // Filled each time it opens, from the button or from a screen reader's press.
    auto* names = new QMenu(nameMenu_);
    connect(names, &QMenu::aboutToShow, this, [this, names] { fillNameMenu(*names); });
    setAccessibleMenuButton(*nameMenu_, *names);
    nameRing_ = new NameBoxRing(this);
    cancel_ = new ChromeToolButton(ToolButton::make("xmark", "Cancel (Esc)", std::nullopt, [this] {
        session_.cancelEdit();
        ChromeOperations::focusGrid(session_);
    }), scale_, this);
    cancel_->setObjectName(QStringLiteral("formula-cancel"));
    enter_ = new ChromeToolButton(ToolButton::make("checkmark", "Enter (Return)", std::nullopt, [this] {
        // A refused commit returns false and leaves the focus where it is, so the user can go on
        // correcting the entry.
        if (session_.commitEdit(std::nullopt, false)) ChromeOperations::focusGrid(session_);
    }), scale_, this);
    enter_->setObjectName(QStringLiteral("formula-enter"));
    fx_ = new ChromeToolButton(ToolButton::make("function", "Function browser", false, [this] {
        FormulaBarModel(session_).toggleFunctionBrowser();
    }), scale_, this);
    QFont fxFont(QStringLiteral("Liberation Serif"));
    fxFont.setPointSizeF(13 * scale_);
    fxFont.setWeight(QFont::DemiBold);
    fxFont.setItalic(true);
    fx_->setFace(QString::fromStdString(L("fx")), fxFont);
    fx_->setButtonStyle(ChromeButtonStyle{false, false, 28.0, 24, 0, ZELK::Tone::accent});
    fx_->setObjectName(QStringLiteral("function-browser-button"));
    field_ = new FormulaFieldView(session_, scale_, this);
    // Gives the bar first sight of the field's keys. The field is a child of the bar, so the
    // captured pointer stays valid as long as the field does.
    field_->completionKeys = [this](QKeyEvent* e) { return completionKey(e); };
    // Paints nothing itself: it covers the lower row to carry the accessible name and description,
    // while paintLower() draws the content.
    lowerRow_ = new QWidget(this);
    lowerRow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lowerRow_->hide();
    chipStrip_ = new QWidget(this);
    chipStrip_->setObjectName(QStringLiteral("assist-chips"));
    // For the wheel, which eventFilter() turns into sideways scrolling of the chips.
    chipStrip_->installEventFilter(this);
    chipStrip_->hide();
    // Some of what the bar shows changes without an invalidation of the session (a refused entry's
    // message, the open inspector pane of the function-browser button).
    auto again = [this](const auto&) { refresh(); };
    // One generic lambda serves all three, although the observed values differ in type; the
    // subscriptions are kept in watches_.
    watches_.push_back(session_.editError.observe(again));
    watches_.push_back(session_.isEditing.observe(again));
    watches_.push_back(session_.inspectorPane.observe(again));
    refresh();
}

FormulaBarView::~FormulaBarView() = default;

void FormulaBarView::setGrid(GridWidget* grid) {
    // The old grid must lose the filter before the pointer changes. Null is accepted and leaves
    // the bar without a grid.
    if (grid_) grid_->removeEventFilter(this);
    grid_ = grid;
    field_->setGrid(grid);
    // The name box shows a drag's size only while the drag lasts; the release changes no selection,
    // so nothing else would bring back the active cell's name.
    if (grid_) grid_->installEventFilter(this);
}

bool FormulaBarView::dragSelecting() const {
    return grid_ && std::holds_alternative<DragState::Select>(grid_->interaction().drag().state);
}

int FormulaBarView::preferredHeight() const {
    // The lower row adds height only while it has something to show: one line at a scale of 1 adds
    // 26.
    return px(ZELK::Layout::formulaBarHeight * scale_) + (lower_ == Lower::none ? 0 : lowerHeight());
}

QStringList FormulaBarView::errorLines() const {
    const QFont caption = chromeFont(ZELK::font(ZELK::TextStyle::caption, scale_));
    const QFontMetricsF fm(caption);
    const QString message = QString::fromStdString(session_.editError.get().value_or(""));
    // The room between the triangle and the hint "Esc cancels the entry".
    const double hint = fm.horizontalAdvance(QString::fromStdString(L("Esc cancels the entry")));
    // Uses the margins of paintLower(): 12 left, the icon, a gap of 6, a gap of 8, the hint, 12
    // right. At width 600, scale 1 and a hint 120 wide, 431 remain. Change both places together,
    // or the break no longer fits the painted text.
    const double room = width() - 12 - 11 * scale_ - 6 - 8 - hint - 12;
    // With no room at all the message comes back whole in one line, and paintLower() shortens it.
    if (room <= 0 || fm.horizontalAdvance(message) <= room) return {message};
    QTextLayout layout(message, caption);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(room);
    layout.endLayout();
    // The number of characters the layout put on the first line. What follows is shortened to one
    // more line, so the result never exceeds two.
    const int cut = first.textLength();
    const QString rest = message.mid(cut).trimmed();
    return {message.left(cut).trimmed(), fm.elidedText(rest, Qt::ElideRight, room)};
}

int FormulaBarView::lowerHeight() const {
    const int oneLine = px(lowerRowHeight * scale_);
    if (lower_ != Lower::error || errorLines().size() < 2) return oneLine;
    const QFontMetricsF fm(chromeFont(ZELK::font(ZELK::TextStyle::caption, scale_)));
    // Two lines with 5 above and below: a line spacing of 15 gives 40, which replaces the single
    // row's 26.
    return std::max(oneLine, px(5 + 2 * fm.lineSpacing() + 5));
}

void FormulaBarView::refresh() {
    FormulaBarModel bar(session_);
    // A name the user is typing is not overwritten by a refresh.
    if (!nameBox_->hasFocus()) nameBox_->setText(QString::fromStdString(bar.selectionLabel(dragSelecting())));
    const bool editing = session_.isEditing.get();
    cancel_->setVisible(editing);
    enter_->setVisible(editing);
    nameMenu_->setVisible(bar.showsMenuButton());
    const bool on = bar.functionBrowserOn();
    if (fx_->model().isOn != on)
        fx_->setModel(ToolButton::make("function", "Function browser", on, [this] { FormulaBarModel(session_).toggleFunctionBrowser(); }));
    ChromeButtonStyle fxStyle = fx_->model().style(ChromeEnvironment{scale_, ZELK::Accessibility::current(), drawingAppearance()});
    // The style derived from the model brings a size of its own, so the button's fixed 28 by 24 is
    // put back each time.
    fxStyle.width = 28.0;
    fxStyle.height = 24;
    fx_->setButtonStyle(fxStyle);
    field_->refresh();

    // Taken before lower_ changes, because preferredHeight() depends on it; the comparison at the
    // end then tells whether the bar grew or shrank.
    const int before = preferredHeight();
    std::optional<FormulaAssist> assist;
    // An entry error takes precedence over suggestions, which share the same row.
    if (session_.editError.get()) {
        lower_ = Lower::error;
    } else {
        // Escape hides the strip only for the text it was pressed on: dismissed at "=SU", it may
        // return at "=SUM". The end of the edit clears the dismissal as well.
        if (dismissedFor_ && (!editing || *dismissedFor_ != session_.editText.get())) dismissedFor_.reset();
        assist = AssistStrip::currentAssist(session_);
        lower_ = AssistStrip::shows(session_, assist) && !dismissedFor_ ? Lower::assist : Lower::none;
    }
    // A strip that is not shown keeps no assist, so the comparison below sees the change and the
    // chips go away.
    if (lower_ != Lower::assist) assist.reset();
    // Rebuilding resets the chosen chip and the scroll position, so an equal assist keeps the
    // chips and with them a choice made by arrow key.
    if (assist != assist_) {
        assist_ = std::move(assist);
        rebuildChips();
    }
    lowerRow_->setVisible(lower_ != Lower::none);
    if (lower_ == Lower::error) {
        lowerRow_->setObjectName(QStringLiteral("edit-error"));
        lowerRow_->setAccessibleName(QString::fromStdString(L("Entry error: %@", {session_.editError.get().value_or("")})));
        lowerRow_->setAccessibleDescription(QString::fromStdString(L("Esc cancels the entry")));
    } else if (lower_ == Lower::assist) {
        lowerRow_->setObjectName(QStringLiteral("formula-assist"));
        // Only the painted signature needs this description; completion chips are widgets with
        // accessible names of their own.
        const bool hint = assist_ && assist_->candidates.empty() && assist_->signature;
        lowerRow_->setAccessibleName(hint ? QString::fromStdString(L("Function hint")) : QString());
        lowerRow_->setAccessibleDescription(hint ? spokenHint(*assist_) : QString());
    }
    // Has to follow the visibility changes above, because the layout leaves out what is hidden.
    layoutRow();
    update();
    if (preferredHeight() != before) Q_EMIT heightChanged();
}

void FormulaBarView::layoutRow() {
    const double s = scale_;
    const int rowH = px(ZELK::Layout::formulaBarHeight * s);
    FormulaBarModel bar(session_);
    int x = 8;
    // Centres a widget in the upper row and leaves a gap of 4 after it; the order of the calls is
    // the order on screen.
    auto place = [&](QWidget* w, int width, int height) {
        w->setGeometry(x, (rowH - height) / 2, width, height);
        x += width + 4;
    };
    place(nameBox_, px(bar.nameFieldWidth(s)), px(24 * s));
    // Whether each is to show, not whether it shows yet: a window lays its bar out while being shown,
    // before its children show.
    if (!nameMenu_->isHidden()) {
        // Takes back the gap after the name box, so the menu button touches it and the two read as
        // one field.
        x -= 4;
        place(nameMenu_, px(18 * s), px(22 * s));
    }
    // One test is enough for both buttons, since refresh() always shows or hides them together.
    if (!cancel_->isHidden()) {
        place(cancel_, px(28 * s), px(26 * s));
        place(enter_, px(28 * s), px(26 * s));
    }
    place(fx_, px(28 * s), px(24 * s));
    // x already includes the gap after the function button. With x at 200 the line is drawn at 202
    // and the field starts at 209.
    separatorX_ = x + 2;
    x += 5 + 4;
    // A bar too narrow for the field gives it width 0, not a negative one.
    field_->setGeometry(x, (rowH - px(22 * s)) / 2, std::max(0, width() - x - 8), px(22 * s));
    lowerRow_->setGeometry(0, rowH, width(), lowerHeight());
    // Kept beneath its siblings, so that the chips lie over it.
    lowerRow_->lower();
    placeNameRing();
    // The chips of the strip, left to right in the lower row, in a strip that scrolls sideways when
    // they are wider than the bar.
    const int stripH = px(lowerRowHeight * s);
    chipStrip_->setGeometry(12, rowH, std::max(0, width() - 24), stripH);
    chipStrip_->setVisible(lower_ == Lower::assist && !chips_.empty());
    int content = 0;
    // The gap of 6 counts only between chips: widths of 50, 60 and 40 add up to 162.
    for (QWidget* chip : chips_) content += chip->sizeHint().width() + (content ? 6 : 0);
    // Holds the scroll between 0 and the part that does not fit: 162 of content in a strip of 100
    // allows 0 to 62. If everything fits it returns to 0. Callers may therefore set chipScroll_
    // freely and then lay out.
    chipScroll_ = std::clamp(chipScroll_, 0.0, std::max(0.0, static_cast<double>(content - chipStrip_->width())));
    int cx = -px(chipScroll_);
    for (QWidget* chip : chips_) {
        const QSize hint = chip->sizeHint();
        chip->setGeometry(cx, (stripH - hint.height()) / 2, hint.width(), hint.height());
        // A child created after its parent was shown stays hidden until it is shown explicitly.
        chip->show();
        cx += hint.width() + 6;
    }
}

void FormulaBarView::revealChip(std::size_t index) {
    if (index >= chips_.size()) return;
    int left = 0;
    for (std::size_t i = 0; i < index; ++i) left += chips_[i]->sizeHint().width() + 6;
    const int right = left + chips_[index]->sizeHint().width();
    // Scrolls just far enough. Three chips of 50 in a strip of 100: the third spans 112 to 162, so
    // from 0 the scroll becomes 62. The widths and gaps have to match those in layoutRow().
    if (left < chipScroll_) chipScroll_ = left;
    else if (right > chipScroll_ + chipStrip_->width()) chipScroll_ = right - chipStrip_->width();
    layoutRow();
}

void FormulaBarView::rebuildChips() {
    for (QWidget* chip : chips_) {
        // A chip's own click may be what rebuilds the strip.
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    chipScroll_ = 0;
    chosen_ = 0;
    // The first chip is highlighted from the start, but not by the user's choice; completionKey()
    // uses this flag to leave Return to the commit.
    chosenByKey_ = false;
    if (!assist_) return;
    for (const auto& candidate : AssistStrip::chips(*assist_)) {
        auto* chip = new AssistChip(candidate, scale_, chipStrip_);
        chip->setObjectName(QStringLiteral("assist-chip"));
        connect(chip, &QAbstractButton::clicked, this, [this, candidate] {
            if (!assist_) return;
            // Works on a copy, because the pick changes the session, and the refresh that follows
            // may replace assist_.
            const FormulaAssist assist = *assist_;
            AssistStrip::pick(session_, assist, candidate);
        });
        // True only for the first chip made, in agreement with chosen_ being 0.
        chip->setChosen(chips_.empty());
        chips_.push_back(chip);
    }
}

// Empty unless completion chips are on show; a function hint without candidates offers nothing to
// choose.
std::optional<std::size_t> FormulaBarView::chosenSuggestion() const {
    if (lower_ != Lower::assist || chips_.empty()) return std::nullopt;
    return chosen_;
}

bool FormulaBarView::completionKey(QKeyEvent* event) {
    // The keypad flag is tolerated because keypad keys, its Enter among them, carry it. A key with
    // Ctrl, Alt or Meta is never a completion key and goes on to the field.
    if (!chosenSuggestion() || !assist_ || (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) return false;
    const int key = event->key();
    const bool plain = !(event->modifiers() & Qt::ShiftModifier);
    auto choose = [this](std::size_t index) {
        chosen_ = index;
        chosenByKey_ = true;
        for (std::size_t i = 0; i < chips_.size(); ++i) static_cast<AssistChip*>(chips_[i])->setChosen(i == chosen_);
        revealChip(chosen_);
    };
    if (key == Qt::Key_Down && plain) {
        // Stops at the last chip instead of wrapping: with three chips, index 2 stays 2. The key
        // is still consumed, so it does not act on the edit.
        choose(std::min(chosen_ + 1, chips_.size() - 1));
        return true;
    }
    if (key == Qt::Key_Up && plain) {
        choose(chosen_ == 0 ? 0 : chosen_ - 1);
        return true;
    }
    if (key == Qt::Key_Escape && plain) {
        // Remembers the text for which the strip was dismissed; refresh() compares it with the
        // edit text. The edit itself stays open, and a second Escape reaches the edit commands.
        dismissedFor_ = session_.editText.get();
        refresh();
        return true;
    }
    // Tab takes the highlighted chip at once. Return does so only after an arrow key has chosen
    // one; otherwise it goes on to commit the formula as typed.
    const bool accept = (key == Qt::Key_Tab && plain) || ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain && chosenByKey_);
    if (!accept) return false;
    // Both are copied before the pick, which changes the edit text; a refresh caused by it may
    // replace assist_ and retire the chips.
    const FormulaAssist assist = *assist_;
    const FormulaAssist::Candidate candidate = static_cast<AssistChip*>(chips_[chosen_])->candidate();
    AssistStrip::pick(session_, assist, candidate);
    return true;
}

void FormulaBarView::resizeEvent(QResizeEvent* event) {
    layoutRow();
    // A narrower bar may need a second line for an entry error's message, a wider one no longer.
    if (lower_ == Lower::error && event->oldSize().width() != width() && height() != preferredHeight())
        Q_EMIT heightChanged();
}

QRectF FormulaBarView::nameBoxRect() const {
    QRect box = nameBox_->geometry();
    if (!nameMenu_->isHidden()) box = box.united(nameMenu_->geometry());
    // One pixel taller than the widgets at top and bottom; both the painted field and the focus
    // ring take their shape from this rectangle.
    return QRectF(box).adjusted(0, -1, 0, 1);
}

void FormulaBarView::placeNameRing() {
    // The name box gets its event filter before the ring is made, so a focus event may arrive
    // while there is none.
    if (!nameRing_) return;
    // Room for the ring's outer edge, a point outside the box.
    const QRectF box = nameBoxRect();
    const QRect area = box.adjusted(-2, -2, 2, 2).toAlignedRect();
    nameRing_->setGeometry(area);
    // Translated into the ring's coordinates: a box at (8, 5) gives an area starting at (6, 3) and
    // a stored rectangle starting at (2, 2).
    nameRing_->setProperty(nameRingBoxKey, box.translated(-area.topLeft()));
    nameRing_->setVisible(nameBox_->hasFocus());
    nameRing_->raise();
    // Changing a dynamic property repaints nothing by itself.
    nameRing_->update();
}

void FormulaBarView::showNameMenu() {
    // The menu is found as the button's direct child, the parent it was created with. Opening it
    // emits aboutToShow, which fills it, and it appears at the button's lower left corner.
    if (auto* menu = nameMenu_->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        menu->popup(nameMenu_->mapToGlobal(QPoint(0, nameMenu_->height())));
}

void FormulaBarView::fillNameMenu(QMenu& menu) {
    // The same menu object is used for each opening, so the entries of the last one have to go
    // first. A heading is added only if there is something to list under it.
    menu.clear();
    FormulaBarModel bar(session_);
    if (const auto names = bar.names(); !names.empty()) {
        menu.addSection(QString::fromStdString(L("Named Ranges")));
        for (const auto& name : names)
            menu.addAction(QString::fromStdString(name), this, [this, name] {
                // The focus moves to the grid only if the name was found; one removed while the
                // menu was open leaves it where it is.
                if (session_.goTo(name)) ChromeOperations::focusGrid(session_);
            });
    }
    if (const auto tables = bar.tables(); !tables.empty()) {
        menu.addSection(QString::fromStdString(L("Tables")));
        for (const auto& entry : tables)
            menu.addAction(QString::fromStdString(entry.table.name), this, [this, entry] {
                FormulaBarModel(session_).goToTable(entry);
                ChromeOperations::focusGrid(session_);
            });
    }
}

bool FormulaBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::MouseButtonRelease) {
        // After the grid has ended the drag.
        QTimer::singleShot(0, this, [this] {
            if (!nameBox_->hasFocus()) nameBox_->setText(QString::fromStdString(FormulaBarModel(session_).selectionLabel(dragSelecting())));
        });
        // The release is only observed; the grid still receives it.
        return false;
    }
    if (watched == chipStrip_ && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Touchpads report pixels. Otherwise the angle is used: a usual wheel notch of 120 moves
        // the chips by 30.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
        // Without a horizontal part the vertical one counts, so an ordinary wheel scrolls the
        // strip too. The layout then limits the result.
        chipScroll_ -= delta.x() != 0 ? delta.x() : delta.y();
        layoutRow();
        return true;
    }
    if (watched == nameBox_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        placeNameRing();
    if (watched == nameBox_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Drops what was typed. The label is restored here because refresh() does not touch the
        // box while it has the focus.
        nameBox_->setText(QString::fromStdString(FormulaBarModel(session_).selectionLabel(dragSelecting())));
        ChromeOperations::focusGrid(session_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FormulaBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = scale_;
    const int rowH = px(ZELK::Layout::formulaBarHeight * s);
    // The name box's rounded field, under the text field and its menu button (its focus ring is drawn over
    // them, by the ring's own widget).
    p.setPen(Qt::NoPen);
    p.setBrush(chromeColor(ZELK::Palette::surfaceRaised()));
    p.drawRoundedRect(nameBoxRect(), 6, 6);
    p.fillRect(QRectF(separatorX_, (rowH - 16) / 2.0, 1, 16), chromeColor(ZELK::Palette::hairline()));
    if (lower_ != Lower::none) paintLower(p, QRect(0, rowH, width(), lowerHeight()));
}

void FormulaBarView::paintLower(QPainter& p, const QRect& area) {
    const double s = scale_;
    const QFont caption = chromeFont(ZELK::font(ZELK::TextStyle::caption, s));
    if (lower_ == Lower::error) {
        QColor tint = chromeColor(ZELK::Palette::danger());
        // A tenth of full strength, so the message stays readable on it; the solid bar 3 wide at
        // the left edge carries the full colour.
        tint.setAlphaF(0.1f);
        p.fillRect(area, tint);
        p.fillRect(QRect(area.left(), area.top(), 3, area.height()), chromeColor(ZELK::Palette::danger()));
        const double icon = 11 * s;
        paintSymbol(p, QRectF(12, area.center().y() - icon / 2, icon, icon), "exclamationmark.triangle.fill",
                    chromeColor(ZELK::Palette::danger()), 1.2);
        p.setFont(caption);
        const QString hint = QString::fromStdString(L("Esc cancels the entry"));
        // Measured first, because the hint is placed from the right edge and the message gets only
        // the room left of it.
        const int hintW = p.fontMetrics().horizontalAdvance(hint);
        p.setPen(chromeColor(ZELK::Palette::textSecondary()));
        p.drawText(QRect(area.right() - 12 - hintW, area.top(), hintW, area.height()), Qt::AlignVCenter, hint);
        const int x = px(12 + icon + 6);
        const QRect message(x, area.top(), std::max(0, area.right() - 12 - hintW - 8 - x), area.height());
        p.setPen(chromeColor(ZELK::Palette::textPrimary()));
        const QStringList lines = errorLines();
        // Two lines arrive already fitted by errorLines(); a single one is shortened here, which
        // matters when the bar had no room for any text.
        p.drawText(message, Qt::AlignVCenter | Qt::AlignLeft,
                   lines.size() > 1 ? lines.join(QLatin1Char('\n'))
                                    : p.fontMetrics().elidedText(lines.value(0), Qt::ElideRight, message.width()));
        return;
    }
    p.fillRect(area, chromeColor(ZELK::Palette::canvas()));
    p.fillRect(QRect(area.left(), area.top(), area.width(), 1), chromeColor(ZELK::Palette::hairline()));
    // With candidates the chips are widgets of their own, so only the background and the top line
    // are painted.
    if (!assist_ || !assist_->candidates.empty() || !assist_->signature) return;
    // The function hint: the signature with the current parameter emphasised, then the summary.
    const std::string& signature = *assist_->signature;
    double x = 12;
    paintSymbol(p, QRectF(x, area.center().y() - 4.75, 9.5, 9.5), "function", chromeColor(ZELK::Palette::accentText()));
    x += 9.5 + 8;
    const QFont mono = chromeFont(ZELK::font(ZELK::TextStyle::monoSmall, s));
    QFont strong = chromeFont(ZELK::FontSpec{11 * s, ZELK::FontWeight::bold, true});
    // Draws one run of text and moves x to its end, so successive calls join into one line
    // whatever their fonts.
    auto piece = [&](std::string_view text, const QFont& font, const QColor& color) {
        const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        p.setFont(font);
        p.setPen(color);
        // Sets the baseline a little below the middle: an ascent of 12 puts it 5 under the centre.
        p.drawText(QPointF(x, area.center().y() + QFontMetricsF(font).ascent() / 2 - 1), t);
        x += QFontMetricsF(font).horizontalAdvance(t);
    };
    const QColor secondary = chromeColor(ZELK::Palette::textSecondary());
    // Splits the signature into three: with `number` current, "ROUND(number, digits)" is drawn as
    // "ROUND(", a bold "number" and ", digits)".
    if (const auto span = AssistStrip::highlighted(signature, assist_->argumentIndex)) {
        const std::string_view sig(signature);
        piece(sig.substr(0, span->start), mono, secondary);
        piece(sig.substr(span->start, span->length), strong, chromeColor(ZELK::Palette::accentText()));
        piece(sig.substr(span->start + span->length), mono, secondary);
    } else {
        piece(signature, mono, secondary);
    }
    if (assist_->summary) {
        p.setFont(caption);
        p.setPen(secondary);
        // The summary gets what the signature leaves, never less than 0 wide, and is shortened to
        // fit.
        const QRect rest(px(x + 8), area.top(), std::max(0, area.right() - 12 - px(x + 8)), area.height());
        p.drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(QString::fromStdString("— " + *assist_->summary), Qt::ElideRight, rest.width()));
    }
}

}  // namespace DiduzUI
