/*
 * Builds the studio page of a workbook window and keeps it in step with a shared model. Clicks,
 * shortcuts and edits go to the model as calls; the model's change signal then runs refresh(),
 * which rewrites the widgets from the model's state and at its end opens the dialogs the model
 * asks for. While widgets are being filled, presenting_ is up, and the list and the time limit
 * ignore their own change signals, which would otherwise be written back. Two stacked pages share
 * the view, the studio at index 0 and the install guidance at index 1. A rename lives partly in a
 * row's field and partly in renaming_, so rows are reused for as long as the list of scripts stays
 * the same.
 */
#include "FeaturePython/Views/StudioView.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QApplication>
#include <QToolButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/AccessibleToolButton.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeaturePython/Consent.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/Snippets.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"
#include "FeaturePython/Views/StudioResults.hpp"
#include "FeaturePython/Views/StudioSheetsHost.hpp"

namespace FeaturePython::Views {

namespace Z = DiduzUI::ZELK::Tokens;
namespace S = PythonStrings;

namespace {

// A token's colour at `alpha` (0 to 255), in the appearance the windows draw in.
QString tintCss(const DiduzUI::ZELK::Token& token, int alpha) {
    // The colour is packed as 0xRRGGBB: 0x3366CC with alpha 36 becomes "rgba(51, 102, 204, 36)".
    const std::uint32_t hex = DiduzUI::drawingHex(token);
    return QString("rgba(%1, %2, %3, %4)").arg(hex >> 16).arg((hex >> 8) & 0xFF).arg(hex & 0xFF).arg(alpha);
}

// The name of the script being edited: shortened in its middle when the toolbar is narrow, and the first
// of the toolbar's items to give up width (it asks for none).
class ScriptName : public QLabel {
  public:
    // The Preferred policy lets the layout go below the size hint, down to the minimum hint, whose
    // width is 0 here; the height stays that of a normal label.
    explicit ScriptName(QWidget* parent) : QLabel(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    // Replaces the label's own painting, which would cut a long name at its end. Only the drawn
    // text is shortened: text() keeps the full name, and refresh() compares against that.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
    }
};

// One script in the sidebar: its page symbol, its name on one line (shortened in its middle) or, while it
// is renamed, a field with the name, and the review mark when the script still needs review. The selected
// row sits on a tinted rounded rectangle. Clicks pass through to the list, which selects and renames.
class ScriptRow : public QWidget {
  public:
    // The list item's size hint uses the same number in refreshScripts(), so a row fills its item
    // exactly.
    static constexpr int height = 28;
    // Pixels between the row's edge and the tinted rectangle on the left and the right; the
    // content starts 7 further in, at 13.
    static constexpr int inset = 6;

    // `finished` hears how a rename ended: true for Return or loss of focus, false for Escape. The
    // row does not close its own field then; the owner does that through endEdit() once it has
    // dealt with the text.
    ScriptRow(QWidget* parent, std::function<void(bool accepted)> finished) : QWidget(parent), finished_(std::move(finished)) {
        setFixedHeight(height);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(inset + 7, 0, inset + 7, 0);
        row->setSpacing(6);
        symbol_ = new QLabel(this);
        symbol_->setFixedWidth(16);
        symbol_->setAlignment(Qt::AlignCenter);
        name_ = new ScriptName(this);
        QFont f = name_->font();
        f.setPointSizeF(12.5 * 0.75);  // the design's points are pixels at 96 dpi
        name_->setFont(f);
        field_ = new Field(this);
        field_->setFrame(false);
        field_->setFont(f);
        field_->hide();
        // Escape gets a path of its own because editingFinished does not tell a kept entry from an
        // abandoned one.
        field_->escape = [this] { finish(false); };
        // editingFinished comes for Return and again when the field loses the keyboard, so one
        // rename can report its end twice. The check in finish() and the one in commitRename() let
        // the first count.
        QObject::connect(field_, &QLineEdit::editingFinished, this, [this] { finish(true); });
        mark_ = new QLabel(this);
        mark_->setPixmap(DiduzUI::chromeIcon("exclamationmark.shield", QColor(color(Z::warning)), 11).pixmap(11, 11));
        mark_->setToolTip(q(S::text("This script came with the workbook and has not been reviewed. It will not run until you "
                                    "approve it.")));
        mark_->setAccessibleName(q(S::text("Not reviewed")));
        row->addWidget(symbol_);
        row->addWidget(name_, 1);
        row->addWidget(field_, 1);
        row->addSpacing(2);
        row->addWidget(mark_);
    }
    QSize minimumSizeHint() const override { return {0, height}; }
    QSize sizeHint() const override { return {0, height}; }

    // Called on each refresh, also while the row is being renamed, so it leaves alone which of
    // name and field shows and what has been typed. The object name follows the script's name and
    // therefore changes with a rename.
    void present(const PythonScript& script, bool selected, bool needsReview) {
        selected_ = selected;
        const QString name = q(script.name);
        setObjectName("python-script-" + name);
        setAccessibleName(name);
        setAccessibleDescription(needsReview ? q(S::text("Not reviewed")) : QString());
        symbol_->setPixmap(DiduzUI::chromeIcon("doc.text", QColor(color(selected ? Z::accent : Z::textTertiary)), 12).pixmap(12, 12));
        name_->setText(name);
        // Starts from the font in use, so that the size set in the constructor stays and only the
        // weight changes with the selection.
        QFont f = name_->font();
        f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        name_->setFont(f);
        QPalette pal = name_->palette();
        pal.setColor(QPalette::WindowText, QColor(color(Z::textPrimary)));
        name_->setPalette(pal);
        mark_->setVisible(needsReview);
        update();
    }
    // True only while the field is really on screen: isVisible() is also false when the list or
    // the whole view is hidden.
    bool editing() const { return field_->isVisible(); }
    QLineEdit* field() const { return field_; }
    // Shows the field with `text`; the keyboard goes to it on the next turn of the event loop, once it shows.
    void beginEdit(const QString& text) {
        field_->setText(text);
        name_->hide();
        field_->show();
        // The field is the timer's context object, so if the list is rebuilt before the timer
        // fires, the call is dropped together with the deleted field.
        QTimer::singleShot(0, field_, [f = field_] {
            f->setFocus(Qt::OtherFocusReason);
            f->selectAll();
        });
    }
    // Leaves the typed text in the hidden field; the next beginEdit() overwrites it.
    void endEdit() {
        field_->hide();
        name_->show();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // A row that is not selected paints no background of its own, and the list's transparent
        // one shows through.
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor tint = QColor::fromRgb(DiduzUI::drawingHex(Z::accent));
        tint.setAlpha(36);  // 14 %
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, 0, -inset, 0), 6, 6);
    }

  private:
    // A line edit that hands Escape to a callback and keeps the key from going further; other
    // keys, and Escape when no callback is set, take the normal way.
    class Field : public QLineEdit {
      public:
        using QLineEdit::QLineEdit;
        std::function<void()> escape;

      protected:
        void keyPressEvent(QKeyEvent* e) override {
            if (e->key() == Qt::Key_Escape && escape) {
                escape();
                return;
            }
            QLineEdit::keyPressEvent(e);
        }
    };
    // Once the field is hidden the rename is over, and a late signal from it, such as the loss of
    // focus that hiding causes, is not reported.
    void finish(bool accepted) {
        if (!field_->isVisible()) return;
        finished_(accepted);
    }

    std::function<void(bool)> finished_;
    QLabel* symbol_ = nullptr;
    ScriptName* name_ = nullptr;
    Field* field_ = nullptr;
    QLabel* mark_ = nullptr;
    bool selected_ = false;
};

// The interpreter menu's face: the chosen interpreter's name at 12.5 points semibold and the up-down
// chevron at the trailing end, on a surface with a hairline border and 6-point corners; the whole face
// opens the menu.
class InterpreterMenuButton : public QToolButton {
  public:
    // Takes the full width of the panel; the height is fixed at what sizeHint() gives, the font's
    // height plus 10.
    explicit InterpreterMenuButton(QWidget* parent) : QToolButton(parent) {
        QFont f = font();
        f.setPointSizeF(12.5 * 0.75);  // the design's points are pixels at 96 dpi
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // Left to right: 8 of padding, the text, a gap of 6, the chevron's 10 and 8 of padding, so a
    // name 70 pixels wide asks for 102. The minimum below leaves out the text and is 32.
    // paintEvent() uses the same numbers and has to change with these.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 8 + 6 + 10 + 8, fontMetrics().height() + 10}; }
    QSize minimumSizeHint() const override { return {8 + 6 + 10 + 8, fontMetrics().height() + 10}; }

  protected:
    // Draws the whole face without calling the base class, so the style's own frame and menu arrow
    // do not appear beside the chevron.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in from each edge puts the one-pixel border on whole pixels; along the bare
        // rectangle it would be smeared over two and cut off at the outside.
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(color(Z::hairline)), 1));
        p.setBrush(QColor(color(Z::surface)));
        p.drawRoundedRect(face, 6, 6);
        // In a button 190 wide the chevron starts at 172 and ends at 182, and the label runs from
        // 8 to 166, which leaves the gap of 6 between them.
        const QRect chevron(width() - 8 - 10, (height() - 10) / 2, 10, 10);
        DiduzUI::chromeIcon("chevron.up.chevron.down", QColor(color(Z::textTertiary)), 10).paint(&p, chevron);
        p.setPen(QColor(color(Z::textPrimary)));
        const QRect label = rect().adjusted(8, 0, -(8 + 10 + 6), 0);
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
    }
};

// The run time limit's bounds in seconds: one second and one day.
constexpr int minTimeLimit = 1;
// Both bounds are applied where the limit is handed to the model, not as the field's range, so a
// number outside them can be typed and is then corrected.
constexpr int maxTimeLimit = 86400;

// The time limit's field: it reads what is typed as a decimal number in the user's locale (1.6 is 1.6
// seconds, never 16) and shows the limit kept with no fraction digits.
class SecondsField : public QDoubleSpinBox {
  public:
    using QDoubleSpinBox::QDoubleSpinBox;

  protected:
    // Rounds halves away from zero, so 2.5 shows as 3 and 1.6 as 2. This is the shown text only;
    // the value itself is not rounded here.
    QString textFromValue(double value) const override {
        QLocale shown = locale();
        shown.setNumberOptions(QLocale::OmitGroupSeparator);  // the narrow field keeps 86400 on one line
        return shown.toString(std::round(value), 'f', 0);
    }
    // Text that is not a number gives back the present value, so reading it leaves the limit as it
    // was.
    double valueFromText(const QString& text) const override {
        const auto read = number(text);
        return read ? *read : value();
    }
    // Takes the place of the base class's check, which would refuse a number out of range while it
    // is typed. Invalid blocks the keystroke, so the beginnings of a number, such as a lone minus
    // or decimal sign, have to pass as Intermediate; otherwise "-5" or ".5" could not be typed
    // from the start.
    QValidator::State validate(QString& text, int&) const override {
        const QString t = text.trimmed();
        if (t.isEmpty() || t == "-" || t == "+" || t == locale().decimalPoint() || t == ".") return QValidator::Intermediate;
        return number(text) ? QValidator::Acceptable : QValidator::Invalid;
    }

  private:
    // Reads by the user's locale first and by the plain C form second. With a decimal comma, "1,6"
    // is read by the first try; "1.6" fails there, since a lone digit after a grouping point is
    // not a group, and the second try reads it as 1.6. Infinity and not-a-number parse without an
    // error, so they are turned away separately.
    std::optional<double> number(const QString& text) const {
        const QString t = text.trimmed();
        bool ok = false;
        double v = locale().toDouble(t, &ok);
        if (!ok) v = QLocale::c().toDouble(t, &ok);
        if (!ok || !std::isfinite(v)) return std::nullopt;
        return v;
    }
};

// The chips of the interpreter panel, in this order. Each name gets a chip whether the package is
// there or not; the names have to be spelled as the keys of the interpreter's package map.
constexpr const char* packagesShown[] = {"numpy", "pandas", "scipy", "matplotlib", "statsmodels",
                                         "scikit-learn", "polars", "sympy", "duckdb", "pyarrow"};

// Proper names stay as they are in every language, and descriptions go through the string table.
// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// one is added; a value outside the enumeration gives an empty label.
QString sourceLabel(DiduzPython::PythonInterpreter::Source source) {
    using Src = DiduzPython::PythonInterpreter::Source;
    switch (source) {
        case Src::homebrew: return "Homebrew";
        case Src::system: return q(S::text("Debian system"));
        case Src::xcode: return q(S::text("System developer tools"));
        case Src::pyenv: return "pyenv";
        case Src::pythonOrg: return "python.org";
        case Src::user: return q(S::text("Chosen by you"));
        case Src::venv: return q(S::text("Virtual environment"));
        case Src::other: return q(S::text("Other"));
    }
    return {};
}

// `symbol` and `id` may be null, which leaves the button without an icon or an object name. Qt
// reads a single "&" in `text` as a mnemonic, so a literal one has to come doubled.
QPushButton* button(const QString& text, const char* symbol, QWidget* parent, const char* id = nullptr) {
    auto* b = new QPushButton(text, parent);
    if (symbol) b->setIcon(DiduzUI::symbolIcon(symbol));
    if (id) b->setObjectName(id);
    return b;
}

// One numbered step of the guidance: the number on a round badge, the text and, unless `command`
// is empty, a box with the command to type. The row belongs to `parent`, but the caller puts it
// into a layout.
QWidget* installStep(const QString& number, const QString& text, const QString& command, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Each side is held at 18 pixels, and a radius of half that, 9, makes the badge a circle. The
    // alpha of 38 out of 255 is about 15 %.
    auto* n = textLabel(number, row, QString("color: %1; font-weight: 700; background: %2; border-radius: 9px;"
                                             " min-width: 18px; max-width: 18px; min-height: 18px; max-height: 18px;")
                                         .arg(color(Z::accent), tintCss(Z::accent, 38)));
    n->setAlignment(Qt::AlignCenter);
    layout->addWidget(n, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // The box is 520 points wide: its padding, the number and the gap leave this much for the text.
    constexpr int textWidth = 520 - 32 - 18 - 8;
    auto* t = textLabel(text, row, QString("color: %1;").arg(color(Z::textPrimary)));
    t->setWordWrap(true);
    t->setFixedWidth(textWidth);
    // The sum above gives 462. A wrapped label's height depends on its width, and nested layouts
    // do not reliably pass that on, so the height is worked out for this fixed width and set as
    // the minimum; without it the last lines could be cut off. A change to the box's width or
    // margins in buildGuidance() has to be made in that sum too.
    t->setMinimumHeight(t->heightForWidth(textWidth));
    column->addWidget(t);
    if (!command.isEmpty()) {
        auto* c = textLabel(command, row, QString("font-family: 'DejaVu Sans Mono'; background: %1; border-radius: 6px; padding: 4px 8px;")
                                              .arg(color(Z::surfaceRaised)));
        // Selectable, so that the command can be copied into a terminal.
        c->setTextInteractionFlags(Qt::TextSelectableByMouse);
        c->setWordWrap(true);
        c->setFixedWidth(textWidth);
        c->setMinimumHeight(c->heightForWidth(textWidth));
        column->addWidget(c);
    }
    layout->addLayout(column, 1);
    return row;
}

}  // namespace

// The order matters: both pages are built before the subscription, because refresh() touches
// widgets of both, and the closing refresh() fills them without waiting for the model's first
// change. The studio has to be added first, since refresh() and showsGuidance() know the pages by
// index.
PythonStudioView::PythonStudioView(std::shared_ptr<PythonStudioModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setObjectName("python-studio");
    setAccessibleName(q(S::text("Python Studio")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildStudio());
    pages_->addWidget(buildGuidance());
    layout->addWidget(pages_);

    auto* runKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this, [this] { model_->run(); });
    // The keys work while the keyboard is anywhere inside this view and leave the rest of the
    // window alone; the window-wide default would catch them there too.
    runKey->setContext(Qt::WidgetWithChildrenShortcut);
    auto* stopKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this, [this] { model_->stop(); });
    stopKey->setContext(Qt::WidgetWithChildrenShortcut);

    subscription_ = model_->changed.subscribe([this] { refresh(); });
    refresh();
}

// The base class deletes child widgets after this body, when the members are already gone. A
// destroyed signal arriving then would run showInfoOpen() on them, so the connection is cut first.
PythonStudioView::~PythonStudioView() {
    // The explanation goes with its button; it must not report its end to a view being taken apart.
    if (restrictedPopup_) restrictedPopup_->disconnect(this);
}

QWidget* PythonStudioView::restrictedControl() const { return restrictedButton_; }

QToolButton* PythonStudioView::restrictedInfoButton() const { return restrictedInfo_; }

bool PythonStudioView::showsGuidance() const { return pages_->currentIndex() == 1; }

// The search for interpreters and the reading of the history wait until the view is shown, so
// building the view starts neither. Until a search has ended, refresh() keeps the studio page,
// with "Looking for Python" in the panel.
void PythonStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->discoverIfNeeded();
    model_->refreshHistory();
}

// Valid from the end of the constructor on; the editor belongs to codeView_, and the caller must
// not delete it.
QPlainTextEdit* PythonStudioView::editor() const { return &codeView_->editor(); }

// Sidebar, hairline and a column with the toolbar above the editor and the results. Besides the
// returned page it sets the members refresh() works on, so it has to run once, before the first
// refresh.
QWidget* PythonStudioView::buildStudio() {
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar(page));
    auto* line = new QFrame(page);
    line->setFixedWidth(1);
    line->setStyleSheet(QString("background: %1;").arg(color(Z::hairline)));
    row->addWidget(line);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(buildToolbar(page));
    // Index 0 is the "No script yet" page and index 1 the editor; refreshEditor() chooses between
    // them by number, so the order of the two addWidget calls counts.
    editorArea_ = new QStackedWidget(page);
    auto* empty = new QWidget(editorArea_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(textLabel(q(S::text("No script yet")), empty, "font-size: 15pt; font-weight: 600;"), 0, Qt::AlignHCenter);
    auto* blurb = textLabel(q(S::text("Scripts are saved inside this workbook. They run on this computer with the Python interpreter you "
                                      "choose, and only when you press Run.")),
                            empty, QString("color: %1;").arg(color(Z::textSecondary)));
    blurb->setWordWrap(true);
    blurb->setAlignment(Qt::AlignCenter);
    blurb->setFixedWidth(380);
    blurb->setMinimumHeight(blurb->heightForWidth(380));
    emptyColumn->addWidget(blurb, 0, Qt::AlignHCenter);
    auto* create = button(q(S::text("New Script")), nullptr, empty, "python-new-script-empty");
    connect(create, &QPushButton::clicked, this, [this] { model_->newScript(); });
    emptyColumn->addWidget(create, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    editorArea_->addWidget(empty);
    codeView_ = new CodeEditorView(editorArea_);
    auto& code = codeView_->editor();
    code.setObjectName("python-editor");
    code.setAccessibleName(q(S::text("Script")));
    // Typing goes straight to the model. Text comes back into the editor only through
    // refreshEditor(), when the document's revision changes or an insertion is waiting.
    code.onChange = [this](const std::string& text) { model_->userEdited(text); };
    code.onRun = [this] { model_->run(); };
    editorArea_->addWidget(codeView_);
    // Gets the shared model itself and not a copy of its state, so the results follow the model on
    // their own; refresh() here does not touch them.
    results_ = new StudioResultsView(model_, page);
    column->addWidget(new ResizableStack(editorArea_, results_, 290, page), 1);
    row->addLayout(column, 1);
    return page;
}

// The page shown when a finished search found no interpreter. Rescan and Choose are both offered
// here because the interpreter panel is on the other page, out of reach.
QWidget* PythonStudioView::buildGuidance() {
    auto* page = new QWidget(this);
    page->setObjectName("python-guidance");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(DiduzUI::symbolIcon("terminal").pixmap(34, 34));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(textLabel(q(S::text("Python is not installed")), page, "font-size: 16pt; font-weight: 600;"), 0, Qt::AlignHCenter);
    auto* blurb = textLabel(q(S::text("Python Studio runs scripts with a Python interpreter installed on this computer; Zelk Vedur does not "
                                      "include one. The rest of the app works without it.")),
                            page, QString("color: %1;").arg(color(Z::textSecondary)));
    blurb->setWordWrap(true);
    blurb->setAlignment(Qt::AlignCenter);
    blurb->setFixedWidth(440);
    blurb->setMinimumHeight(blurb->heightForWidth(440));
    column->addWidget(blurb, 0, Qt::AlignHCenter);
    auto* box = new QFrame(page);
    box->setObjectName("python-install-steps");
    box->setStyleSheet(QString("#python-install-steps { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(color(Z::canvas), color(Z::hairline)));
    // installStep() counts on this width and on the margins of 16 on each side below when it works
    // out the width of its texts.
    box->setFixedWidth(520);
    auto* steps = new QVBoxLayout(box);
    steps->setContentsMargins(16, 16, 16, 16);
    steps->setSpacing(8);
    steps->addWidget(installStep("1", q(S::text("Install Python 3.9 or later and its venv module from Debian's packages:")),
                                 "sudo apt install python3 python3-venv", box));
    steps->addWidget(installStep("2", q(S::text("For data analysis, add the usual packages:")),
                                 "sudo apt install python3-pandas python3-numpy python3-matplotlib", box));
    steps->addWidget(installStep("3", q(S::text("Come back here and choose Rescan, or point Zelk Vedur at an interpreter with Choose\u2026 "
                                                "Packages that Debian does not provide go into the Zelk Vedur environment: choose "
                                                "\u201CCreate the Zelk Vedur environment\u201D under Packages & Environment.")),
                                 {}, box));
    column->addWidget(box, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Kept in a member so that refresh() can disable it while a search is running.
    rescanGuidance_ = button(q(S::text("Rescan")), "arrow.clockwise", page, "python-rescan");
    connect(rescanGuidance_, &QPushButton::clicked, this, [this] { model_->rescan(); });
    auto* choose = button(q(S::text("Choose\u2026")), nullptr, page);
    connect(choose, &QPushButton::clicked, this, [this] { chooseInterpreter(); });
    buttons->addWidget(rescanGuidance_);
    buttons->addWidget(choose);
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
    column->addStretch(1);
    return page;
}

QWidget* PythonStudioView::buildSidebar(QWidget* parent) {
    auto* side = new QWidget(parent);
    // Less the panel's margins of 12 on each side, this leaves 190 pixels for the interpreter
    // button.
    side->setFixedWidth(214);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 6, 0, 0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 0, 8, 0);
    auto* title = new DiduzUI::SectionHeaderLabel(q(S::text("Scripts")), side);
    title->setObjectName("python-scripts-header");
    head->addWidget(title, 1);
    auto* add = new QToolButton(side);
    add->setIcon(DiduzUI::symbolIcon("plus"));
    add->setToolTip(q(S::text("New script")));
    add->setAccessibleName(add->toolTip());  // a symbol alone: screen readers hear its tool tip's text
    add->setObjectName("python-new-script");
    add->setAutoRaise(true);
    connect(add, &QToolButton::clicked, this, [this] { model_->newScript(); });
    head->addWidget(add);
    column->addLayout(head);
    noScripts_ = textLabel(q(S::text("No scripts in this workbook.")), side, QString("color: %1; font-size: 10pt;").arg(color(Z::textTertiary)));
    noScripts_->setObjectName("python-no-scripts");
    noScripts_->setContentsMargins(12, 4, 12, 0);
    column->addWidget(noScripts_);
    scripts_ = new QListWidget(side);
    scripts_->setAccessibleName(q(S::text("Scripts")));
    scripts_->setObjectName("python-scripts");
    scripts_->setFrameShape(QFrame::NoFrame);
    // Rows are widgets of their own, as wide as the list: a long name is shortened, never scrolled to.
    scripts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    scripts_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scripts_->setStyleSheet("QListWidget { background: transparent; } QListWidget::item, QListWidget::item:selected,"
                            " QListWidget::item:hover { background: transparent; border: none; }");
    scripts_->setContextMenuPolicy(Qt::CustomContextMenu);
    DiduzUI::setAccessibleRowsPressable(*scripts_);
    connect(scripts_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // refreshScripts() also moves the current row, and without the test on presenting_ that
        // would select in the model again in the middle of a refresh. `item` is null when the list
        // is cleared or nothing is selected.
        if (item && !presenting_) model_->select(item->data(Qt::UserRole).toString().toStdString());
    });
    connect(scripts_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { beginRename(item->data(Qt::UserRole).toString().toStdString()); });
    connect(scripts_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = scripts_->itemAt(at);
        if (!item) return;
        // The entries below hold the script's id and not the item: the menu runs its own event
        // loop, and a refresh in that time can rebuild the list and delete the item.
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        QMenu menu(this);
        menu.addAction(q(S::text("Rename")), [this, id] { beginRename(id); });
        menu.addAction(q(S::text("Duplicate")), [this, id] { model_->duplicate(id); });
        // A script is trusted only from the question that shows its text before it runs, never from here.
        menu.addSeparator();
        menu.addAction(q(S::text("Delete")), [this, id] { model_->remove(id); });
        // A context menu is a popup Qt leaves off the bus; while it shows it is one of the windows there.
        DiduzUI::setAccessiblePopup(menu);
        // An entry a screen reader presses closes the menu, as a click does.
        DiduzUI::setAccessibleContextMenu(menu);
        // The position arrives in the viewport's coordinates, so the viewport is what maps it to
        // the screen.
        menu.exec(scripts_->viewport()->mapToGlobal(at));
    });
    column->addWidget(scripts_, 1);
    column->addWidget(buildInterpreterPanel(side));
    return side;
}

// Holds two states in one column: the button, source, path, package chips and environment button
// of a chosen interpreter, or the "Looking for Python" line. refreshInterpreter() decides what
// shows.
QWidget* PythonStudioView::buildInterpreterPanel(QWidget* parent) {
    interpreterPanel_ = new QWidget(parent);
    interpreterPanel_->setObjectName("python-interpreter-panel");
    auto* column = new QVBoxLayout(interpreterPanel_);
    column->setContentsMargins(12, 4, 12, 12);
    column->setSpacing(7);
    auto* head = new QHBoxLayout;
    head->addWidget(textLabel(q(S::text("Interpreter")), interpreterPanel_, QString("color: %1; font-weight: 600;").arg(color(Z::textSecondary))));
    head->addStretch(1);
    auto* rescan = new QToolButton(interpreterPanel_);
    rescan->setObjectName("python-interpreter-rescan");
    rescan->setIcon(DiduzUI::symbolIcon("arrow.clockwise"));
    rescan->setToolTip(q(S::text("Rescan for Python interpreters")));
    // A button that shows only a symbol is named by what it does.
    rescan->setAccessibleName(q(S::text("Rescan for Python interpreters")));
    rescan->setAutoRaise(true);
    connect(rescan, &QToolButton::clicked, this, [this] { model_->rescan(); });
    head->addWidget(rescan);
    column->addLayout(head);
    interpreterMenu_ = new InterpreterMenuButton(interpreterPanel_);
    interpreterMenu_->setObjectName("python-interpreter");
    interpreterMenu_->setAccessibleName(q(S::text("Python interpreter")));
    interpreterMenu_->setPopupMode(QToolButton::InstantPopup);
    // Empty for now; refreshInterpreter() refills this same menu each time, so the button keeps
    // one menu for its whole life.
    interpreterMenu_->setMenu(new QMenu(interpreterMenu_));
    DiduzUI::setAccessibleMenuButton(*interpreterMenu_);
    column->addWidget(interpreterMenu_);
    interpreterSource_ = textLabel({}, interpreterPanel_, QString("color: %1;").arg(color(Z::textSecondary)));
    interpreterPath_ = textLabel({}, interpreterPanel_,
                                 QString("color: %1; font-family: 'DejaVu Sans Mono'; font-size: 9pt;").arg(color(Z::textTertiary)));
    interpreterPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(interpreterSource_);
    column->addWidget(interpreterPath_);
    packageChips_ = new QWidget(interpreterPanel_);
    // The layout attaches itself to its parent and is kept in no member; refreshInterpreter() gets
    // it back with packageChips_->layout().
    new DiduzUI::FlowLayout(4, packageChips_);
    column->addWidget(packageChips_);
    lookingFor_ = textLabel(q(S::text("Looking for Python\u2026")), interpreterPanel_, QString("color: %1;").arg(color(Z::textSecondary)));
    column->addWidget(lookingFor_);
    // On a button a single "&" would vanish and underline the next character; doubled, it shows as
    // one "&". It is doubled after the translation is looked up, so the key in the string table
    // keeps its plain form.
    environment_ = button(q(S::text("Packages & Environment\u2026")).replace("&", "&&"), "shippingbox", interpreterPanel_, "python-environment");
    connect(environment_, &QPushButton::clicked, this, [this] { showEnvironment(); });
    column->addWidget(environment_);
    return interpreterPanel_;
}

// Builds the controls and connects them, but leaves what depends on the state, such as the
// script's name, the limit's value and the mode's look, to refresh().
QWidget* PythonStudioView::buildToolbar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("python-toolbar");
    bar->setFixedHeight(42);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    run_ = button(q(S::text("Run")), "play.fill", bar, "python-run");
    run_->setToolTip(q(S::text("Run the script")) + " (" + QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText) + ")");
    setFilledStyle(*run_, QColor::fromRgb(DiduzUI::drawingHex(Z::accent)));
    connect(run_, &QPushButton::clicked, this, [this] { model_->run(); });
    stop_ = button(q(S::text("Stop")), "stop.fill", bar, "python-stop");
    stop_->setToolTip(q(S::text("Stop the script")) + " (" + QKeySequence(Qt::CTRL | Qt::Key_Period).toString(QKeySequence::NativeText) + ")");
    setFilledStyle(*stop_, QColor::fromRgb(DiduzUI::drawingHex(Z::danger)));
    stop_->setVisible(false);
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
    scriptName_ = new ScriptName(bar);
    scriptName_->setObjectName("python-script-name");
    scriptName_->setStyleSheet(QString("QLabel { color: %1; font-size: 13pt; font-weight: 600; }").arg(color(Z::textPrimary)));
    auto* snippets = new QToolButton(bar);
    snippets->setObjectName("python-snippets");
    snippets->setToolTip(q(S::text("Insert example code")));
    snippets->setText(q(S::text("Snippets")));
    snippets->setIcon(DiduzUI::symbolIcon("curlybraces"));
    snippets->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    snippets->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(snippets);
    for (const auto& s : PythonSnippets::all()) {
        // Each action keeps a copy of its snippet, since the click comes long after the loop is
        // over. The text goes to the model, and this view passes it to the editor in
        // refreshEditor().
        auto snippet = s;
        menu->addAction(DiduzUI::symbolIcon(s.systemImage), q(S::text(s.title)), this, [this, snippet] { model_->insertSnippet(snippet); });
    }
    snippets->setMenu(menu);
    DiduzUI::setAccessibleMenuButton(*snippets);
    // The time limit: a stopwatch, the seconds and their unit, one tooltip for the three.
    auto* limit = new QWidget(bar);
    limit->setToolTip(q(S::text("Time limit: the script is stopped after this many seconds")));
    auto* limitRow = new QHBoxLayout(limit);
    limitRow->setContentsMargins(0, 0, 0, 0);
    limitRow->setSpacing(4);
    auto* stopwatch = new QLabel(limit);
    stopwatch->setPixmap(DiduzUI::chromeIcon("timer", QColor(color(Z::textTertiary)), 11).pixmap(11, 11));
    limitRow->addWidget(stopwatch);
    timeLimit_ = new SecondsField(limit);
    timeLimit_->setObjectName("python-timeout");
    timeLimit_->setAccessibleName(q(S::text("Time limit in seconds")));
    // The field takes any number the user types, a negative one too, and is read once the entry is done
    // (Return or leaving the field); a limit under one second or over a day becomes the nearer bound.
    timeLimit_->setDecimals(6);
    timeLimit_->setRange(-999999999, 999999999);
    // With tracking on, typing 120 would report 1, 12 and 120 in turn, and each would be handed to
    // the model as a limit.
    timeLimit_->setKeyboardTracking(false);
    timeLimit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeLimit_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    timeLimit_->setFixedWidth(56);
    limitRow->addWidget(timeLimit_);
    limitRow->addWidget(textLabel(q(S::text("s")), limit, QString("color: %1;").arg(color(Z::textSecondary))));
    connect(timeLimit_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // refresh() sets the field from the model, and that must not come back as an entry by the
        // user.
        if (presenting_) return;
        // An entry of -5 or 0.4 becomes 1 and 100000 becomes 86400, while 1.6 is passed on as it
        // is.
        model_->setTimeout(std::clamp(v, double(minTimeLimit), double(maxTimeLimit)));
        // The model tells nothing when the bound it keeps was already its value: show it again here.
        const bool was = presenting_;
        // Keeps the setValue() below from entering this handler a second time.
        presenting_ = true;
        timeLimit_->setValue(model_->timeout());
        presenting_ = was;
    });
    // The mode: its symbol and word in the colour of the state, on a tint of it; the bus reads "On" or "Off".
    restrictedButton_ = new DiduzUI::AccessibleToolButton(bar);
    restrictedButton_->setObjectName("python-restricted");
    restrictedButton_->setAccessibleName(q(S::text("Restricted mode")));
    restrictedButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    restrictedButton_->setIconSize(QSize(12, 12));
    restrictedButton_->setFixedHeight(26);
    // Reached with Tab, but a click does not take the keyboard away from the editor.
    restrictedButton_->setFocusPolicy(Qt::TabFocus);
    {
        QFont f = restrictedButton_->font();
        f.setPointSizeF(12 * 0.75);  // the design's points are pixels at 96 dpi
        f.setWeight(QFont::DemiBold);
        restrictedButton_->setFont(f);
    }
    // Asks for the opposite of the present mode and changes nothing on the button itself. Turning
    // the mode off first raises the question in presentRequests(); the button's look follows when
    // the model reports a change.
    connect(restrictedButton_, &QToolButton::clicked, this, [this] { model_->requestRestricted(!model_->restricted()); });
    // What restricted mode enforces: a toggle that shows as pressed while its explanation is open.
    restrictedInfo_ = new DiduzUI::AccessibleToolButton(
        DiduzUI::ToolButton::localized("info.circle", S::text("What restricted mode enforces"), false, nullptr),
        "python-restricted-info", 1.0, bar);
    connect(restrictedInfo_, &QToolButton::clicked, this, [this] {
        if (restrictedPopup_)
            restrictedPopup_->close();
        else
            showRestrictedInfo();
        // Run after both branches, because the pressed look has to follow whether the explanation
        // is open and not the click alone.
        showInfoOpen();
    });
    // Run and Stop share the first place: exactly one of them shows.
    row->addWidget(run_);
    row->addWidget(stop_);
    row->addWidget(scriptName_);
    row->addStretch(1);
    row->addSpacing(8);
    const auto divider = [bar] {
        auto* line = new QFrame(bar);
        line->setFrameShape(QFrame::VLine);
        line->setFixedHeight(18);
        line->setStyleSheet(QString("color: %1;").arg(color(Z::hairline)));
        return line;
    };
    row->addWidget(snippets);
    row->addWidget(divider());
    row->addWidget(limit);
    row->addWidget(divider());
    row->addWidget(restrictedButton_);
    row->addWidget(restrictedInfo_);
    return bar;
}

// A call while the explanation exists opens no second one and only brings the button up to date.
void PythonStudioView::showRestrictedInfo() {
    if (!restrictedPopup_) {
        restrictedPopup_ = StudioSheetsHost::showRestrictedInfo(*model_, restrictedInfo_);
        // The explanation can also close on a click elsewhere, which does not pass through the
        // button's handler; its deletion is what then lets the button go back to "Off".
        connect(restrictedPopup_, &QObject::destroyed, this, [this] { showInfoOpen(); });
    }
    showInfoOpen();
}

void PythonStudioView::showInfoOpen() {
    // Both tests count: an explanation that has closed but is still waiting to be deleted exists
    // and yet is not open.
    const bool open = restrictedPopup_ && restrictedPopup_->isVisible();
    // The look, the spoken value and the selected state are set together here, so that sight and
    // screen reader agree.
    restrictedInfo_->setChecked(open);
    restrictedInfo_->setAccessibleValue(q(S::text(open ? "On" : "Off")));
    restrictedInfo_->setAccessibleSelected(open);
    restrictedInfo_->update();
}

void PythonStudioView::showEnvironment() { StudioSheetsHost::presentEnvironment(*model_, this); }

// Waits in the dialog's own event loop until the user answers. Cancelling, or an empty selection,
// leaves the model untouched; otherwise the path is handed on as chosen, without a check here that
// it is an interpreter.
void PythonStudioView::chooseInterpreter() {
    // Hidden files are listed: an interpreter of a virtual environment is often under a dot folder.
    QFileDialog dialog(this, q(S::text("Choose a Python Interpreter")), "/usr/bin");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, q(S::text("Choose")));
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    // The dialog of Qt's own, so that the message can stand under its file list.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Qt's own dialog arranges its parts in a grid. If its layout were of another kind, the cast
    // would give null and the dialog would open without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(q(S::text("Select a python3 executable (for example inside a virtual environment's bin folder).")));
        message->setObjectName("python-interpreter-chooser-message");
        message->setWordWrap(true);
        // rowCount() is the first row after those in use, and the message spans all the columns;
        // the layout makes the dialog its parent, which then deletes it.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    model_->addInterpreter(dialog.selectedFiles().front().toStdString());
}

// Brings the whole view in line with the model, whatever changed, so it may run at any time and
// any number of times. It has to leave alone what the user is in the middle of: the text in the
// editor and a rename under way are handled in the parts it calls.
void PythonStudioView::refresh() {
    presenting_ = true;
    // The guidance needs both a finished search and an empty result. Before the first search the
    // list is empty too, and testing that alone would claim that Python is missing.
    pages_->setCurrentIndex(model_->hasDiscovered() && model_->interpreters().empty() ? 1 : 0);
    rescanGuidance_->setEnabled(!model_->isDiscovering());
    refreshScripts();
    refreshEditor();
    refreshInterpreter();
    const bool running = model_->isRunning();
    run_->setVisible(!running);
    stop_->setVisible(running);
    // Running needs a script and an interpreter, so either one missing greys out the button.
    run_->setEnabled(model_->selected() && model_->interpreter());
    const PythonScript* script = model_->selected();
    const QString name = script ? q(script->name) : QString();
    if (scriptName_->text() != name) scriptName_->setText(name);
    scriptName_->setVisible(script != nullptr);
    timeLimit_->setValue(model_->timeout());
    const bool on = model_->restricted();
    // The one colour serves the symbol, the word and, at an alpha of 36 out of 255, the
    // background.
    const auto tint = on ? Z::success : Z::warning;
    restrictedButton_->setIcon(DiduzUI::chromeIcon(on ? "lock.shield.fill" : "lock.open.trianglebadge.exclamationmark.fill",
                                                   QColor(color(tint)), 12));
    restrictedButton_->setText(q(S::text(on ? "Restricted" : "Unrestricted")));
    restrictedButton_->setToolTip(q(S::text(on ? "Restricted mode is on. Click to turn it off (asks for confirmation)."
                                               : "Restricted mode is off. Click to turn it back on.")));
    restrictedButton_->setAccessibleValue(q(S::text(on ? "On" : "Off")));
    restrictedButton_->setStyleSheet(QString("QToolButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                             " padding: 0px 9px; }")
                                         .arg(color(tint), tintCss(tint, 36)));
    // The mode cannot be switched from here while a script is running.
    restrictedButton_->setEnabled(!running);
    // Requests come last, when the widgets already show the new state. The flag has to be down by
    // then, as the handlers that test it would drop what the user does while it is up.
    presenting_ = false;
    presentRequests();
}

// The rows follow the scripts in place while the list holds the same scripts, so that a click's row (the
// first half of a double click, a rename under way) outlives the selection it causes.
void PythonStudioView::refreshScripts() {
    // This runs inside refresh(), with the flag already up, and also straight from the rename
    // functions, with it down. Putting the old value back at the end suits both; plainly clearing
    // it would expose the rest of a refresh to the widgets' signals.
    const bool was = presenting_;
    presenting_ = true;
    const auto& scripts = model_->scripts();
    bool same = scripts_->count() == static_cast<int>(scripts.size());
    // The same ids in the same order count as the same list, so a new name or a new selection
    // keeps the rows, while a, b turning into b, a rebuilds them. The counts are compared first,
    // which keeps the index within the model's scripts.
    for (int i = 0; same && i < scripts_->count(); ++i) same = scripts_->item(i)->data(Qt::UserRole).toString() == q(scripts[i].id);
    if (!same) {
        // Deletes the items together with their row widgets, so no pointer to either may be kept
        // across a call that can come here.
        scripts_->clear();
        for (const auto& s : scripts) {
            auto* item = new QListWidgetItem(scripts_);
            item->setData(Qt::UserRole, q(s.id));
            // A width of 0 keeps a long name from widening the list's content; the row is given
            // the list's width.
            item->setSizeHint(QSize(0, ScriptRow::height));
            // A copy, since `s` refers to the model's own list and the row's callback is used long
            // after this loop.
            const auto id = s.id;
            auto* row = new ScriptRow(scripts_->viewport(), [this, id](bool accepted) {
                if (accepted)
                    commitRename(id);
                else
                    cancelRename();
            });
            DiduzUI::setAccessibleItemWidget(*scripts_, item, row);
            DiduzUI::setAccessibleRowCombined(*row);
        }
    }
    bool renamingShown = false;
    // By now the list and the model's scripts match one to one, so a single index serves both.
    for (int i = 0; i < scripts_->count(); ++i) {
        const auto& s = scripts[static_cast<std::size_t>(i)];
        auto* item = scripts_->item(i);
        auto* row = static_cast<ScriptRow*>(scripts_->itemWidget(item));
        const bool selected = model_->selectedID() == s.id;
        row->present(s, selected, !model_->isReviewed(s.id));
        // The row being renamed keeps its field open through the refresh; a field still open in
        // another row belongs to a rename that has ended and is closed. renamingShown stays false
        // when the script being renamed is no longer in the list.
        if (s.id == renaming_) renamingShown = true;
        else if (row->editing()) row->endEdit();
        if (selected) scripts_->setCurrentItem(item);
    }
    // Forgets a rename whose script is gone, so that the id does not linger after its row.
    if (!renamingShown) renaming_.clear();
    // The loop sets a current row only for a selected script, so the case without a selection has
    // to clear the old one here.
    if (!model_->selectedID()) scripts_->setCurrentItem(nullptr);
    noScripts_->setVisible(scripts.empty());
    presenting_ = was;
}

// Selects the script, marks it as the one being renamed and opens its field, in that order. An id
// that is not in the list opens no field. The selection comes first because it can refresh the
// list, and the items are looked up after that.
void PythonStudioView::beginRename(const std::string& id) {
    model_->select(id);
    for (int i = 0; i < scripts_->count(); ++i) {
        auto* item = scripts_->item(i);
        if (item->data(Qt::UserRole).toString() != q(id)) continue;
        for (const auto& script : model_->scripts())
            if (script.id == id) {
                // Set before the refresh, which then closes any other open field and leaves this
                // row to beginEdit(). `item` is used again after the refresh, which relies on the
                // list already matching the model: a rebuild would delete it.
                renaming_ = id;
                refreshScripts();
                static_cast<ScriptRow*>(scripts_->itemWidget(item))->beginEdit(q(script.name));
            }
        return;
    }
}

// Takes the text from the row's field, ends the rename and hands the new name to the model. An id
// other than the one in renaming_ means that the rename has already been committed or cancelled,
// and the second report is dropped.
void PythonStudioView::commitRename(const std::string& id) {
    if (renaming_ != id) return;
    QString text;
    for (int i = 0; i < scripts_->count(); ++i)
        if (scripts_->item(i)->data(Qt::UserRole).toString() == q(id))
            text = static_cast<ScriptRow*>(scripts_->itemWidget(scripts_->item(i)))->field()->text();
    // Cleared before the model is told, so that a refresh caused by the new name closes the field
    // and a further report from it is ignored. The text passes as typed, even when empty; what
    // becomes of it is up to the model.
    renaming_.clear();
    model_->rename(id, text.toStdString());
    // Closes the field also when the model reports no change, for instance when the name stayed
    // the same.
    refreshScripts();
}

// The model is not told, so the name stays. With renaming_ empty, the refresh closes the open
// field, and a loss of focus that follows finds nothing to commit.
void PythonStudioView::cancelRename() {
    renaming_.clear();
    refreshScripts();
}

void PythonStudioView::refreshEditor() {
    editorArea_->setCurrentIndex(model_->selected() ? 1 : 0);
    // The text is loaded only when the model's revision differs from the one shown. With the same
    // revision the editor keeps its text, cursor and undo steps, so a refresh in the middle of
    // typing does not disturb it.
    if (shownRevision_ != model_->documentRevision()) {
        // Noted before the text is set, so that a refresh set off by setScript() does not load the
        // same text again.
        shownRevision_ = model_->documentRevision();
        codeView_->setScript(model_->code(), shownRevision_);
        // The keyboard goes to a newly loaded script only while the view is on screen; hidden, it
        // would be taking the focus for something the user cannot see.
        if (model_->selected() && isVisible()) codeView_->editor().setFocus();
    }
    if (const auto& insertion = model_->pendingInsertion()) {
        // Id and text are copied first, because `insertion` refers to the model's own value, which
        // insertionTaken() may clear. The insertion is marked as taken before the text goes in:
        // inserting changes the script, and a refresh caused by that would otherwise find it still
        // waiting. It also has to follow setScript() above, which would replace the inserted text.
        const auto id = insertion->id;
        const auto text = insertion->text;
        model_->insertionTaken(id);
        codeView_->insertOnce(id, text);
    }
    auto line = model_->errorLine();
    // Without an error an empty value is passed, which takes away the mark of an earlier run.
    codeView_->editor().setErrorLine(line ? std::optional<long long>(*line) : std::nullopt);
}

void PythonStudioView::refreshInterpreter() {
    const auto* chosen = model_->interpreter();
    interpreterMenu_->setVisible(chosen);
    interpreterSource_->setVisible(chosen);
    interpreterPath_->setVisible(chosen);
    packageChips_->setVisible(chosen);
    environment_->setVisible(chosen);
    // Shown while a search runs or before the first one has ended. When a search is over and
    // nothing is chosen, the line goes as well.
    lookingFor_->setVisible(!chosen && (model_->isDiscovering() || !model_->hasDiscovered()));
    // The texts, menu items and chips of an earlier interpreter stay as they were, but their
    // widgets are hidden.
    if (!chosen) return;
    // The label names the chosen interpreter by its version; the menu's items add where each was found,
    // and the chosen one ends with a check mark.
    const QString chosenName = "Python " + q(chosen->version);
    interpreterMenu_->setText(chosenName);
    DiduzUI::setAccessibleMenuValue(*interpreterMenu_, chosenName);
    // The items are let go later: this may run from one of them, while it reports its choice.
    QMenu* menu = interpreterMenu_->menu();
    // actions() returns a list of its own, so taking actions out of the menu does not upset the
    // loop. The separator and "Choose" are removed too and added again below.
    for (QAction* old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }
    for (const auto& i : model_->interpreters()) {
        QString title = "Python " + q(i.version) + " \u2014 " + sourceLabel(i.source);
        if (i.path == chosen->path) title += "  \u2713";
        auto* item = menu->addAction(title);
        item->setData(q(i.path));
        connect(item, &QAction::triggered, this, [this, path = i.path] { model_->setInterpreterPath(path); });
    }
    menu->addSeparator();
    connect(menu->addAction(q(S::text("Choose\u2026"))), &QAction::triggered, this, [this] { chooseInterpreter(); });
    interpreterSource_->setText(sourceLabel(chosen->source));
    interpreterPath_->setText(q(chosen->path));
    interpreterPath_->setToolTip(q(chosen->path));
    auto* flow = packageChips_->layout();
    // takeAt() hands over the layout's item but leaves the chip a child of packageChips_, so both
    // are deleted; without the first delete, old chips would stay on screen behind the new ones.
    // It gives null once the layout is empty.
    while (auto* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const char* name : packagesShown) {
        const bool has = chosen->has(name);
        auto* chip = has ? badge(name, Z::accent, packageChips_) : badge(name, Z::textTertiary, packageChips_);
        if (!has) {
            QFont f = chip->font();
            f.setStrikeOut(true);
            chip->setFont(f);
            chip->setToolTip(q(S::format("%@ is not installed for this interpreter", {std::string(name)})));
        } else {
            // at() throws for a name that is not in the map, so this line must stay in the branch
            // where has() was true. The tip reads like "numpy 1.26.4".
            chip->setToolTip(QString(name) + " " + q(chosen->packages.at(name)));
        }
        // Says in words what sighted users see from the colour and the line through the name.
        chip->setAccessibleName(chip->toolTip());
        flow->addWidget(chip);
    }
}

// Runs at the end of each refresh, and a request stays in the model until it is answered. Each box
// is therefore looked up by its object name among this view's children first, or every change in
// the meantime would open another one.
void PythonStudioView::presentRequests() {
    if (model_->alert() && !findChild<QMessageBox*>("python-alert")) {
        auto* box = new QMessageBox(QMessageBox::Warning, q(S::text("Python Studio")), q(*model_->alert()), QMessageBox::Ok, this);
        box->setObjectName("python-alert");
        box->setAttribute(Qt::WA_DeleteOnClose);
        // finished comes however the box is closed, by OK, Escape or the window's close button, so
        // the alert is cleared from the model in each case.
        connect(box, &QMessageBox::finished, this, [this] { model_->dismissAlert(); });
        // Unlike exec(), open() returns at once, so the refresh that led here can end while the
        // box is still up.
        box->open();
    }
    if (model_->showUnrestrictedConfirmation() && !findChild<QMessageBox*>("python-unrestricted")) {
        auto* box = new QMessageBox(QMessageBox::Warning, q(S::text("Turn off restricted mode?")),
                                    q(S::text("Without restricted mode a script can read and change any file your account can, use the "
                                              "network and start other programs. Only the time, CPU and file-size limits remain. Do this "
                                              "only for scripts you wrote or fully trust. You will be asked again the next time you open "
                                              "Zelk Vedur.")),
                                    QMessageBox::NoButton, this);
        box->setObjectName("python-unrestricted");
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto* cancel = box->addButton(q(S::text("Cancel")), QMessageBox::RejectRole);
        auto* off = box->addButton(q(S::text("Run Without Restrictions")), QMessageBox::DestructiveRole);
        // The safe answer holds the keyboard: Return keeps restricted mode on.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // Only a click on the button held in `off` confirms; any other button counts as a refusal.
        connect(box, &QMessageBox::buttonClicked, this, [this, off](QAbstractButton* clicked) {
            if (clicked == off)
                model_->confirmUnrestricted();
            else
                model_->dismissUnrestrictedConfirmation();
        });
        // Cancel ends in this signal after buttonClicked has already dismissed the question, so
        // the model is asked again first and a request that has been answered is not dismissed
        // twice.
        connect(box, &QMessageBox::rejected, this, [this] {
            if (model_->showUnrestrictedConfirmation()) model_->dismissUnrestrictedConfirmation();
        });
        box->open();
    }
    // No lookup by name here: the call is repeated on each refresh while a request is pending, and
    // presentConsent() itself sees to it that a request gets one sheet.
    if (model_->consent()) StudioSheetsHost::presentConsent(*model_, this);
}

}  // namespace FeaturePython::Views
