/*
 * Builds the console's widgets and joins them to the shared console model in both directions: the
 * field, buttons, keys and drawn entries act on the model, and subscriptions to the model redraw
 * the widgets. The constructor makes the widgets first, because the subscriptions reach into them,
 * and then draws the model's present state once. Typed text goes into the model's input, after
 * which refresh hands the model the command registry and the window's values; showCompletion and
 * showHint draw what the model then holds. Focus and the grammar sheet are also asked for through
 * the model, as a counter and a flag. The destructor ends the subscriptions before the widgets go.
 */
#include "FeatureAutomation/Views/ConsoleView.hpp"

#include <cmath>

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "FeatureAutomation/Views/CommandLineField.hpp"
#include "FeatureAutomation/Views/ConsoleEntryDelegate.hpp"
#include "FeatureAutomation/Views/ConsoleScrollbackAccessible.hpp"
#include "FeatureAutomation/Views/ConsoleStyle.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::css;
using namespace ConsoleStyle;

namespace {



// The mark that starts a completion row. showCompletion pads it to three characters, so a longer
// mark would push that row's text out of its column. A kind outside the enumerators gets an empty
// mark, and its row still lines up.
std::string_view kindSymbol(ConsoleCompletion::Kind kind) {
    switch (kind) {
        case ConsoleCompletion::Kind::command: return "⌘";
        case ConsoleCompletion::Kind::parameter: return "=";
        case ConsoleCompletion::Kind::value: return "abc";
        case ConsoleCompletion::Kind::variable: return "@";
        case ConsoleCompletion::Kind::option: return "−";
    }
    return "";
}

}  // namespace

ConsoleGrammarSheet::ConsoleGrammarSheet(QWidget* parent) : QDialog(parent) {
    setObjectName("console-grammar-sheet");
    setWindowTitle(T("Console grammar"));
    setFixedSize(640, 600);
    setStyleSheet(QString("QDialog#console-grammar-sheet{background:%1;}").arg(css(P::surface())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(T("Console grammar"));
    title->setStyleSheet("font-size:15pt;font-weight:600;");
    header->addWidget(title);
    header->addStretch();
    auto* done = new QPushButton(T("Done"));
    done->setObjectName("console-grammar-done");
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(StudioWidgets::hairline());
    auto* scroll = new QScrollArea;
    // The list takes the width of the viewport, which is what makes the word-wrapped labels break
    // their lines; the horizontal bar is off, so a line that did not wrap would be cut.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    for (const auto& [example, explanation] : ConsoleTexts::grammar()) {
        // The example is shown as it stands, while its explanation is a key looked up among the
        // feature texts.
        auto* line = new QLabel(q(example));
        // Plain text keeps the label from guessing at the format and reading angle brackets in an
        // example as markup.
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setWordWrap(true);
        line->setStyleSheet(QString("font-family:'%1';font-size:12pt;color:%2;").arg(monoFamily(), css(P::accentText())));
        auto* text = new QLabel(T(explanation));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setStyleSheet(QString("font-size:12pt;color:%1;").arg(css(P::textSecondary())));
        auto* pair = new QVBoxLayout;
        pair->setSpacing(3);
        pair->addWidget(line);
        pair->addWidget(text);
        rows->addLayout(pair);
    }
    auto* note = new QLabel(T(ConsoleTexts::grammarNote()));
    note->setWordWrap(true);
    note->setStyleSheet(QString("font-size:12pt;color:%1;").arg(css(P::textSecondary())));
    rows->addWidget(note);
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// The model is taken from the member studio_, not from the parameter, which has been moved from by
// then; this relies on studio_ being declared before model_.
ConsoleView::ConsoleView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                         QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), model_(studio_->console), service_(std::move(service)) {
    setObjectName("studio-console");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("QWidget#studio-console{background:%1;}").arg(css(P::canvas())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildVariablesBar());
    column->addWidget(StudioWidgets::hairline());
    stack_ = new QStackedWidget;
    // The introduction must be page 0 and the scrollback page 1: entriesShown below picks the page
    // by number.
    stack_->addWidget(buildTeaching());
    scrollback_ = new QListView;
    scrollback_->setObjectName("console-scrollback");
    scrollback_->setFrameShape(QFrame::NoFrame);
    scrollback_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    scrollback_->setSelectionMode(QAbstractItemView::NoSelection);
    // A change of width lays the entries out again, since the height an entry needs can depend on
    // the width it is given.
    scrollback_->setResizeMode(QListView::Adjust);
    scrollback_->setUniformItemSizes(false);
    scrollback_->setSpacing(5);
    scrollback_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollback_->setStyleSheet(QString("QListView{background:%1;}").arg(css(P::canvas())));
    list_ = new ConsoleEntryList(model_, scrollback_);
    delegate_ = new ConsoleEntryDelegate(scrollback_);
    scrollback_->setModel(list_);
    scrollback_->setItemDelegate(delegate_);
    // Called once the list and the delegate are both in place, as the accessible side expects a
    // view that already has them.
    setAccessibleScrollback(*scrollback_);
    list_->describe = [delegate = delegate_](const ConsoleEntry& entry) { return delegate->spoken(entry); };
    // The buttons in an entry are drawn, so the delegate reports a click as a hit and the work is
    // done here. Recalling a line only puts it into the command line for editing; it does not run
    // it.
    delegate_->onHit = [this](const ConsoleEntry& entry, ConsoleEntryDelegate::Hit hit) {
        if (hit == ConsoleEntryDelegate::Hit::apply) model_->apply(entry, ConsoleHost::of(*service_));
        if (hit == ConsoleEntryDelegate::Hit::recall) {
            model_->input.set(entry.text);
            focus();
        }
        // Showing JSON or unfolding a table can change an entry's height, and the view asks for
        // heights again only when it lays its items out.
        if (hit == ConsoleEntryDelegate::Hit::json || hit == ConsoleEntryDelegate::Hit::rows) scrollback_->doItemsLayout();
    };
    stack_->addWidget(scrollback_);
    column->addWidget(stack_, 1);
    column->addWidget(StudioWidgets::hairline());
    column->addWidget(buildInputArea());

    // Ctrl+L anywhere in the section puts the focus into the command line (the location-bar key of this
    // platform); Ctrl+K stays the window's command palette wherever the focus is. The workbook window
    // gives Ctrl+L to an action of its own too, and a key that two shortcuts claim does nothing at all:
    // the section claims it first for its own widgets (eventFilter), before the shortcuts are asked.
    qApp->installEventFilter(this);

    // Chooses between introduction and scrollback, and keeps Clear usable just while there is
    // something to clear. It serves both the subscription and the first drawing.
    auto entriesShown = [this] {
        const bool empty = model_->entries().empty();
        stack_->setCurrentIndex(empty ? 0 : 1);
        clear_->setEnabled(!empty);
        // The scroll is queued so that the view can first take in the new rows; done at once, it
        // could stop at the old end. With the scrollback as context, Qt drops a call still pending
        // when the view is destroyed.
        if (!empty) QMetaObject::invokeMethod(scrollback_, [this] { scrollback_->scrollToBottom(); }, Qt::QueuedConnection);
    };
    watches_.push_back(model_->entriesChanged.subscribe([entriesShown](const ConsoleEntriesChange&) { entriesShown(); }));
    // Text put into the model from elsewhere, such as an example or a recalled entry, reaches the
    // field by this path, and Run follows it: a blank line disables the button.
    watches_.push_back(model_->input.observe([this](const std::string& text) {
        field_->setLine(q(text));
        run_->setEnabled(!isBlank(text));
    }));
    watches_.push_back(model_->completion.observe([this](const ConsoleCompletion&) { showCompletion(); }));
    watches_.push_back(model_->completionIndex.observe([this](const std::int64_t&) { showCompletion(); }));
    watches_.push_back(model_->hint.observe([this](const auto&) { showHint(); }));
    watches_.push_back(model_->focusToken.observe([this](const std::int64_t& t) { field_->setFocusToken(t); }));
    watches_.push_back(model_->showGrammar.observe([this](const bool& show) { showGrammar(show); }));
    // The model can already hold a line, entries or an open grammar sheet when the view is made,
    // so everything is drawn once here without waiting for a change.
    field_->setLine(q(model_->input.get()));
    run_->setEnabled(!isBlank(model_->input.get()));
    entriesShown();
    showCompletion();
    showHint();
    if (model_->showGrammar.get()) showGrammar(true);
}

// The subscriptions go first, so that no change in the model calls into a view being taken down.
// The sheet is deleted here because its finished handler writes to model_, and members are
// destroyed before QWidget's destructor would delete the child. If the sheet has already deleted
// itself, the QPointer is null and nothing is done.
ConsoleView::~ConsoleView() {
    watches_.clear();
    if (grammar_) delete grammar_.data();
}

namespace {

// An @-reference chip: "@name" whole, then the value on one line, shortened in its middle to the width
// the chip is given (at most `widest`).
class ReferenceChip final : public QLabel {
  public:
    ReferenceChip(QString name, int widest) : name_(std::move(name)) {
        setMaximumWidth(widest);
        setTextFormat(Qt::RichText);
    }
    // A new value may leave the chip at the same width, in which case no resize event comes, so
    // the text is rendered here as well as in resizeEvent.
    void setValue(const QString& value) {
        value_ = value;
        updateGeometry();
        render();
    }
    // The width is worked out from the whole value_, not from the label's text, which may already
    // be shortened; otherwise a chip once squeezed would never ask for its room back.
    QSize sizeHint() const override {
        // The value's advance rounded up, and a point over, so that the value shortening works out to the
        // whole value at this width.
        const int value =
            static_cast<int>(std::ceil(QFontMetricsF(valueFont()).horizontalAdvance(value_))) + 1;
        const int wanted = nameWidth() + gap() + value + slack;
        return {std::min(maximumWidth(), wanted), QLabel::sizeHint().height()};
    }
    // A layout may squeeze the value down to a lone ellipsis, but the name keeps its full width as
    // long as the chip's maximum allows it.
    QSize minimumSizeHint() const override {
        const int least =
            nameWidth() + gap() + QFontMetrics(valueFont()).horizontalAdvance(QString(QChar(0x2026))) + slack;
        return {std::min(maximumWidth(), least), QLabel::minimumSizeHint().height()};
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        render();
    }

  private:
    // Spare width added by both size hints and taken off again in render; the two sides must use
    // the same figure, or a chip at its wanted width would shorten its value.
    static constexpr int slack = 2;
    // The two fonts are for measuring only and must match the styles render writes into the
    // markup: the same family, and DemiBold for the weight of 600. If they differ, the measured
    // widths no longer fit what is drawn.
    QFont nameFont() const {
        QFont f = font();
        f.setFamily(monoFamily());
        f.setWeight(QFont::DemiBold);
        return f;
    }
    QFont valueFont() const {
        QFont f = font();
        f.setFamily(monoFamily());
        return f;
    }
    int nameWidth() const { return QFontMetrics(nameFont()).horizontalAdvance("@" + name_); }
    // The space stands between the two spans, outside their styles, so it is measured in the
    // label's own font.
    int gap() const { return fontMetrics().horizontalAdvance(QLatin1Char(' ')); }
    // Fits the value into what the name, the space and the slack leave. With a name of 48, a space
    // of 7 and a value 60.2 wide, sizeHint asks for 48 + 7 + 62 + 2 = 119, and at that width the
    // room is 62, so the value stays whole. In a chip held to 100 the room is 43 and the middle is
    // cut out.
    void render() {
        const int room = std::max(0, width() - nameWidth() - gap() - slack);
        // Shortened before it is escaped, so that the cut is measured on the characters seen and
        // cannot fall inside an escape sequence.
        const QString shown = QFontMetrics(valueFont()).elidedText(value_, Qt::ElideMiddle, room);
        // The arguments are filled in by a single call, so a percent sign followed by a digit
        // within the value is not taken for a placeholder. The value is escaped because the label
        // reads its text as markup.
        const QString text = QString(
                                 "<span style=\"font-family:'%1';font-weight:600;color:%2;\">@%3</span> "
                                 "<span style=\"font-family:'%1';color:%4;\">%5</span>")
                                 .arg(monoFamily(), css(P::accentText()), name_, css(P::textSecondary()),
                                      shown.toHtmlEscaped());
        // A new text can make the layout resize the chip and so lead back here; leaving an equal
        // text alone ends that round.
        if (text != this->text()) setText(text);
    }
    QString name_;
    QString value_;
};

}  // namespace

QWidget* ConsoleView::buildVariablesBar() {
    auto* bar = new QWidget;
    bar->setObjectName("console-variables");
    // One line of 36 points where the chips fit beside the buttons; in a narrow pane they wrap onto more.
    bar->setMinimumHeight(36);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QString("QWidget#console-variables{background:%1;}").arg(css(P::surface())));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    auto* chips = new QWidget(bar);
    chips->setObjectName("console-variable-chips");
    auto* flow = new DiduzUI::FlowLayout(8, 4, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    // chips_ is filled in the order of variableNames, and updateVariables pairs the two by index,
    // so every name must get its chip here, in this order.
    for (const auto name : AutomationConsole::ConsoleEnvironment::variableNames) {
        auto* chip = new ReferenceChip(q(name), name == "active" ? 190 : 220);
        chip->setObjectName(QString("console-variable-%1").arg(q(name)));
        chip->setToolTip(T(ConsoleTexts::variableHelp(name)));
        chips_.push_back(chip);
        flow->addWidget(chip);
    }
    row->addWidget(chips, 1);
    auto* grammar = new QPushButton("? " + T("Grammar"));
    grammar->setObjectName("console-grammar");
    // Heard by its word; the symbol before it is decoration.
    grammar->setAccessibleName(T("Grammar"));
    grammar->setFlat(true);
    connect(grammar, &QPushButton::clicked, this, [this] { model_->showGrammar.set(true); });
    row->addWidget(grammar);
    clear_ = new QPushButton(T("Clear"));
    clear_->setObjectName("console-clear");
    clear_->setFlat(true);
    connect(clear_, &QPushButton::clicked, this, [this] { model_->clearEntries(); });
    row->addWidget(clear_);
    // Only now do the chips exist to be given their values.
    updateVariables();
    return bar;
}

// No subscription feeds the chips. They are brought up to date when the bar is built, when the
// section is shown, and just before Return submits a line.
void ConsoleView::updateVariables() {
    const auto env = studio_->environment();
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const auto name = AutomationConsole::ConsoleEnvironment::variableNames[i];
        const auto it = env.variables.find(name);
        // Null both when the name is missing from the environment and when its value is not a
        // string; either way the chip shows a dash and a screen reader is told there is no value.
        // The pointer leads into env, which must outlive its use.
        const auto* text = it == env.variables.end() ? nullptr : it->second.stringValue();
        const QString value = text ? q(*text) : QString::fromUtf8("—");
        // The cast holds because buildVariablesBar puts nothing but ReferenceChips into chips_;
        // the header knows them as labels, since their class is local to this source.
        static_cast<ReferenceChip*>(chips_[i])->setValue(value);
        chips_[i]->setAccessibleName("@" + q(name));
        // The description carries the whole value even where the chip shows it shortened.
        chips_[i]->setAccessibleDescription(text ? value : T("no value"));
    }
}

QWidget* ConsoleView::buildTeaching() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("console-teaching");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    // Wide panes leave the text at 760; the holder made below fills the scroll area, and its
    // stretch keeps this column at the left.
    content->setMaximumWidth(760);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* title = new QLabel(T("A command line over every command of Zelk Vedur"));
    title->setStyleSheet("font-size:14pt;font-weight:600;");
    column->addWidget(title);
    column->addWidget(StudioWidgets::note(T("Type a command, then name=value pairs. Tab completes, ↑ and ↓ recall earlier lines, "
                                             "Return runs. Commands act on this workbook unless you name another.")));
    auto* heading = new DiduzUI::SectionHeaderLabel(T("Try one"));
    column->addWidget(heading);
    int n = 0;
    for (const auto& example : ConsoleTexts::examples()) {
        auto* button = new QPushButton(QString::fromUtf8("›  ") + q(example));
        // Counted from 1, so the first example is console-example-1.
        button->setObjectName(QString("console-example-%1").arg(++n));
        button->setAccessibleName(QString::fromStdString(AT("Example: %@", {example})));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QString("QPushButton{text-align:left;padding:5px 8px;border-radius:6px;background:%1;"
                                      "font-family:'%2';font-size:12pt;color:%3;}")
                                  .arg(css(P::surface()), monoFamily(), css(P::textPrimary())));
        // The example is captured by value, as the loop's reference ends with its turn. A click
        // fills the command line without running it, and refresh comes after the input is set so
        // that the model works on the new line.
        connect(button, &QPushButton::clicked, this, [this, example] {
            model_->input.set(example);
            focus();
            refresh();
        });
        column->addWidget(button);
    }
    // Read once, when the view is built: commands registered later do not change the note. Without
    // a service or its center the note says 0.
    const auto count = service_ && service_->center() ? service_->center()->registry()->count() : 0;
    column->addWidget(StudioWidgets::note(QString::fromStdString(
        AT("%d commands are registered. Changes made here are ordinary undo steps of the document (Edit ▸ Undo) and appear in Logs.",
           {static_cast<long long>(count)}))));
    column->addStretch();
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(content);
    row->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

QWidget* ConsoleView::buildInputArea() {
    auto* area = new QWidget;
    area->setObjectName("console-input-area");
    area->setAttribute(Qt::WA_StyledBackground);
    area->setStyleSheet(QString("QWidget#console-input-area{background:%1;}").arg(css(P::surface())));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    completions_ = new QListWidget;
    completions_->setObjectName("console-completions");
    completions_->setFrameShape(QFrame::NoFrame);
    // A click on a completion must not take the keyboard away from the command line.
    completions_->setFocusPolicy(Qt::NoFocus);
    completions_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The item height of 22 is counted on in showCompletion, which sets the list's height from it;
    // change both together.
    completions_->setStyleSheet(QString("QListWidget{background:%1;font-family:'%2';font-size:12pt;}"
                                        "QListWidget::item{height:22px;padding-left:12px;}"
                                        "QListWidget::item:selected{background:%3;color:%4;}")
                                    .arg(css(P::surface()), monoFamily(), css(P::accent(), 0.14), css(P::textPrimary())));
    connect(completions_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row is read before the index is set, because a change of index can redraw the list
        // through showCompletion, which deletes its items. The item must not be used after this
        // line. The index has to be set before accepting, so that the clicked candidate is the
        // current one.
        model_->completionIndex.set(completions_->row(item));
        if (model_->acceptCompletion()) {
            refresh();
            focus();
        }
    });
    column->addWidget(completions_);
    completionsLine_ = StudioWidgets::hairline();
    column->addWidget(completionsLine_);

    auto* commandRow = new QHBoxLayout;
    commandRow->setContentsMargins(12, 8, 12, 8);
    commandRow->setSpacing(8);
    auto* prompt = new QLabel(QString::fromUtf8("›"));
    prompt->setStyleSheet(QString("font-family:'%1';font-size:14pt;font-weight:700;color:%2;").arg(monoFamily(), css(P::accent())));
    DiduzUI::hideFromAccessibility(*prompt);
    commandRow->addWidget(prompt);
    field_ = new CommandLineField;
    field_->setObjectName("console-input");
    field_->setFixedHeight(22);
    field_->setPlaceholderText(T("Command — Ctrl+L to focus, Tab to complete"));
    field_->setStyleSheet("background:transparent;");
    // The model gets the new text before refresh runs, since refresh passes only the registry and
    // the environment and leaves the line to the model.
    field_->onChange = [this] {
        model_->input.set(field_->text().toStdString());
        refresh();
    };
    // The key travels as an int because the header only declares CommandLineField and so cannot
    // name the enum inside it.
    field_->onKey = [this](CommandLineField::Key key) { onKey(static_cast<int>(key)); };
    commandRow->addWidget(field_, 1);
    run_ = new QPushButton(QString::fromUtf8("↩ ") + T("Run"));
    run_->setObjectName("console-run");
    run_->setAccessibleName(T("Run"));
    run_->setToolTip(T("Run the command (Return or Ctrl+↩)"));
    // The shortcut works through the button, so it does nothing while a blank line has the button
    // disabled. A plain Return comes from the field by way of onKey instead.
    run_->setShortcut(QKeySequence("Ctrl+Return"));
    run_->setStyleSheet(QString("QPushButton{background:%1;color:white;font-weight:600;border-radius:6px;padding:4px 12px;}"
                                "QPushButton:disabled{background:%2;}")
                            .arg(css(P::accentFill()), css(P::accentFill(), 0.45)));
    connect(run_, &QPushButton::clicked, this, [this] { model_->submit(ConsoleHost::of(*service_), studio_->environment()); });
    commandRow->addWidget(run_);
    column->addLayout(commandRow);

    hint_ = new QLabel;
    hint_->setObjectName("console-hint");
    // The fixed height keeps the command line from moving when a hint comes or goes.
    hint_->setFixedHeight(20);
    hint_->setContentsMargins(12, 0, 12, 0);
    column->addWidget(hint_);
    column->addSpacing(5);
    return area;
}

// The window's values may have changed while another section was shown, so the chips are read
// again before the focus moves to the command line.
void ConsoleView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateVariables();
    focus();
}

// A request for focus is a changed number, not a state: a token of 4 becomes 5, and the
// subscription passes 5 on to the field. Counting up lets the same request be made again and
// again.
void ConsoleView::focus() { model_->focusToken.set(model_->focusToken.get() + 1); }

// Without a service or its center there is no registry to complete from, so the model is left as
// it is.
void ConsoleView::refresh() {
    if (!service_ || !service_->center()) return;
    model_->refresh(*service_->center()->registry(), studio_->environment());
}

// Installed on the application, this sees the events of every widget, so it must let through
// whatever is not Ctrl+L inside the section. One stroke can pass twice: first as a
// ShortcutOverride, which is claimed, then as the KeyPress, which moves the focus.
bool ConsoleView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The watched object need not be a widget, in which case the cast gives null. isAncestorOf
        // stops at window borders, so keys typed in the grammar sheet do not count as inside.
        const bool inside = widget && (widget == this || isAncestorOf(widget));
        // The modifiers must be exactly Control: Ctrl+Shift+L is passed on.
        if (inside && key->key() == Qt::Key_L && key->modifiers() == Qt::ControlModifier) {
            if (type == QEvent::ShortcutOverride) {
                event->accept();  // delivered as a key press to the focused widget, which lands here
            } else {
                focus();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Carries out the keys the field hands over. The number must come from a CommandLineField::Key, as
// it is cast straight back.
void ConsoleView::onKey(int key) {
    using Key = CommandLineField::Key;
    switch (static_cast<Key>(key)) {
        case Key::up:
            // The arrows serve the completion list first; history moves only when the model
            // reports that there was no completion to move to.
            if (!model_->moveCompletion(-1)) model_->historyUp();
            break;
        case Key::down:
            if (!model_->moveCompletion(1)) model_->historyDown();
            break;
        case Key::tab:
            // Accepting changes the line, so the model is asked again for what can follow; if
            // nothing was accepted there is nothing to renew.
            if (model_->acceptCompletion()) refresh();
            break;
        // Emptying the completion in the model is enough: its subscription runs showCompletion,
        // which hides the list.
        case Key::escape: model_->completion.set(ConsoleCompletion::none()); break;
        case Key::submit:
            // Brings the chips in step with the environment the line is about to run with.
            updateVariables();
            model_->submit(ConsoleHost::of(*service_), studio_->environment());
            break;
    }
}

// Rebuilds the whole list on each change of the candidates or of the current index, so no row
// outlives the answer it came from.
void ConsoleView::showCompletion() {
    const auto& answer = model_->completion.get();
    const bool any = !answer.candidates.empty();
    // Escape has a list to put away only while there are candidates, so the field's claim on the
    // key follows them.
    field_->consumesEscape = any;
    completions_->setVisible(any);
    completionsLine_->setVisible(any);
    completions_->clear();
    for (const auto& c : answer.candidates) {
        // Negative widths pad on the right, which forms columns in the monospaced font: 3 for the
        // mark, 2 spaces, 22 for the text, 3 spaces, so the detail starts at the 31st character. A
        // text longer than 22 is not cut and pushes its detail along.
        auto* item = new QListWidgetItem(QString("%1  %2   %3").arg(q(kindSymbol(c.kind)), -3).arg(q(c.text), -22).arg(q(c.detail)));
        item->setToolTip(q(c.detail));
        // A screen reader gets the bare text and detail, without the mark and the padding of the
        // drawn row.
        item->setData(Qt::AccessibleTextRole, q(c.text));
        item->setData(Qt::AccessibleDescriptionRole, q(c.detail));
        completions_->addItem(item);
    }
    // Tall enough for every row, since the scroll bar is off: five candidates give 5 * 22 + 6 =
    // 116.
    completions_->setFixedHeight(static_cast<int>(answer.candidates.size()) * 22 + 6);
    // Clearing the list lost the current row, so it is set again from the model once the items are
    // back.
    if (any) completions_->setCurrentRow(static_cast<int>(model_->completionIndex.get()));
    showHint();
}

// A hint from the model takes the place of the standing help on the keys. Both branches set the
// style, because the label keeps the last one it was given.
void ConsoleView::showHint() {
    if (const auto& h = model_->hint.get()) {
        hint_->setText(QString::fromUtf8("⚠ ") + q(h->message()));
        hint_->setStyleSheet(QString("font-family:'%1';font-size:11pt;color:%2;").arg(monoFamily(), css(P::textSecondary())));
        return;
    }
    hint_->setText(T("Return runs · Tab completes · ↑↓ history · --preview shows the change without making it"));
    hint_->setStyleSheet(QString("font-size:11pt;color:%1;").arg(css(P::textTertiary())));
}

// Follows the model's flag and is not called by the button itself. Asking for a sheet that is
// already there does nothing, so there is at most one.
void ConsoleView::showGrammar(bool show) {
    if (!show) {
        if (grammar_) grammar_->close();
        return;
    }
    if (grammar_) return;
    grammar_ = new ConsoleGrammarSheet(this);
    // Closing deletes the sheet, which empties the QPointer and so lets the next request past the
    // check above.
    grammar_->setAttribute(Qt::WA_DeleteOnClose);
    grammar_->setWindowModality(Qt::WindowModal);
    // However the sheet is closed, by Done or by Escape, the flag in the model goes back to false.
    // That calls showGrammar(false) while the sheet is finishing, and the QPointer guards the
    // close there.
    connect(grammar_, &QDialog::finished, this, [this] { model_->showGrammar.set(false); });
    // Returns at once, unlike exec, so the model's subscriptions keep running while the sheet is
    // up.
    grammar_->open();
}

}  // namespace FeatureAutomation
