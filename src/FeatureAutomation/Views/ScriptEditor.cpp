/*
 * Edits the scripts model's draft and shows its state. A change in a field goes through edit(),
 * which copies the draft, alters the copy and sets it in the model; the model's watches then call
 * update(), which redraws the widgets from the draft. The flag updating_ breaks that circle, so
 * that widgets filled by a redraw do not write back. A built-in script uses the same layout with
 * labels in place of the name, description and parameter fields, and with the commands and run
 * mode locked. Each redraw also checks the script, and the result decides whether Run is enabled.
 */
#include "FeatureAutomation/Views/ScriptEditor.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "FeatureAutomation/Views/ConsoleStyle.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using AutomationConsole::ScriptParameter;
using StudioWidgets::css;
using namespace ConsoleStyle;

namespace {


// The position in this table is the index in the kind picker, and rebuildParameters() casts
// between that index and the enum. The entries must therefore stand in the numeric order of the
// enumerators: choosing the third entry stores the Kind with value 2.
constexpr std::pair<ScriptParameter::Kind, std::string_view> kindTitles[] = {
    {ScriptParameter::Kind::text, "Text"},
    {ScriptParameter::Kind::number, "Number"},
    {ScriptParameter::Kind::file, "File"},
    {ScriptParameter::Kind::folder, "Folder"},
};

QLabel* blockTitle(const QString& text) {
    return new DiduzUI::SectionHeaderLabel(text);
}

QLabel* chip(const QString& text, const DiduzUI::DynamicColor& tint) {
    auto* label = new QLabel(text);
    // Both uses of %1 are filled by the one argument, so the border and the text have the same
    // colour.
    label->setStyleSheet(QString("border:1px solid %1;color:%1;border-radius:8px;padding:1px 6px;font-size:10pt;").arg(css(tint)));
    // The Maximum policy stops the layout from stretching the chip beyond its text.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

// An example's name in the header: as wide as the row leaves it, shortened at its end with "…" when it
// does not fit (the whole name is its tool tip), so it never runs under the chips and buttons beside it.
class ElidedTitle final : public QLabel {
  public:
    // QLabel itself would ask for the full width of the name. Asking only for "Ab…" plus the
    // margins lets the row squeeze the title before the controls beside it.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("Ab…")) + contentsMargins().left() + contentsMargins().right(), QLabel::minimumSizeHint().height()};
    }

  protected:
    // The shortening is done while painting, for the width of that moment. text() is left whole,
    // so nothing has to be recomputed or restored when the header is resized.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect box = contentsRect();
        p.setPen(palette().color(foregroundRole()));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

void setText(QLineEdit* field, const std::string& text) {
    // QLineEdit::setText() moves the cursor to the end and drops the undo history. While the user
    // types, the draft already equals the field, so the comparison keeps the cursor where it is.
    if (field->text() != q(text)) field->setText(q(text));
}

}  // namespace

// Creates the widgets for both kinds of script at once; update() later shows the set that applies.
// The watches are added last, followed by a first update(), because a redraw touches nearly every
// widget made here.
ScriptEditor::ScriptEditor(std::shared_ptr<StudioModel> studio, ScriptsHost host, QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), model_(studio_->scripts), host_(std::move(host)) {
    setObjectName("script-editor");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("QWidget#script-editor{background:%1;}").arg(css(P::surface())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName("script-editor-header");
    header->setFixedHeight(42);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    name_ = new QLineEdit;
    name_->setObjectName("script-name");
    name_->setPlaceholderText(T("Script name"));
    name_->setAccessibleName(T("Script name"));
    name_->setMaximumWidth(260);
    // textEdited is emitted for the user's typing but not for setText(), so filling the field in a
    // redraw does not come back as an edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { edit([&](CommandScript& s) { s.name = t.toStdString(); }); });
    row->addWidget(name_);
    nameLabel_ = new ElidedTitle;
    nameLabel_->setObjectName("script-title");
    nameLabel_->setStyleSheet("font-size:13pt;font-weight:600;");
    nameLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(nameLabel_);
    // Plain words: the pinned fonts have no picture for a lock or a pencil.
    example_ = chip(T("Example"), P::accentSecondary());
    row->addWidget(example_);
    edited_ = chip(T("Edited"), P::warning());
    edited_->setObjectName("script-edited");
    row->addWidget(edited_);
    row->addStretch();
    actions_ = new QToolButton;
    actions_->setObjectName("script-actions");
    actions_->setText(QString::fromUtf8("⋯"));
    actions_->setAccessibleName(T("Script actions"));
    actions_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actions_);
    connect(menu->addAction(T("Duplicate")), &QAction::triggered, this, [this] { model_->duplicate(host_); });
    connect(menu->addAction(T("Export…")), &QAction::triggered, this, [this] {
        // The file choice is supplied from outside as a callable. Without one the entry does
        // nothing, and an empty result, meaning that no path was chosen, exports nothing.
        if (!chooseExport) return;
        if (auto to = chooseExport(model_->exportName())) model_->exportScript(*to, host_);
    });
    menu->addSeparator();
    deleteAction_ = menu->addAction(T("Delete"));
    connect(deleteAction_, &QAction::triggered, this, [this] { model_->remove(host_); });
    actions_->setMenu(menu);
    // While the menu shows, its entries are the button's child on the accessibility bus.
    DiduzUI::setAccessibleMenuButton(*actions_);
    row->addWidget(actions_);
    duplicate_ = new QPushButton(T("Duplicate"));
    duplicate_->setObjectName("script-duplicate");
    duplicate_->setToolTip(T("Duplicate to Edit"));
    connect(duplicate_, &QPushButton::clicked, this, [this] { model_->duplicate(host_); });
    row->addWidget(duplicate_);
    save_ = new QPushButton(T("Save"));
    save_->setObjectName("script-save");
    save_->setShortcut(QKeySequence("Ctrl+Alt+S"));
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(host_); });
    row->addWidget(save_);
    run_ = new QPushButton(QString::fromUtf8("▶ ") + T("Run"));
    run_->setObjectName("script-run");
    run_->setAccessibleName(T("Run"));
    run_->setToolTip(T("Run the script (Ctrl+↩)"));
    // Qt does not trigger the shortcut of a hidden or disabled button. As update() hides Run
    // during a run and disables it when the check finds problems, Ctrl+Return has no effect then
    // either.
    run_->setShortcut(QKeySequence("Ctrl+Return"));
    run_->setStyleSheet(QString("QPushButton{background:%1;color:white;font-weight:600;border-radius:6px;padding:4px 12px;}"
                                "QPushButton:disabled{background:%2;}")
                            .arg(css(P::accentFill()), css(P::accentFill(), 0.45)));
    // The environment is asked for at the moment of the click, not when the editor is built.
    connect(run_, &QPushButton::clicked, this, [this] { model_->requestRun(host_, studio_->environment()); });
    row->addWidget(run_);
    stop_ = new QPushButton(QString::fromUtf8("■ ") + T("Stop"));
    stop_->setObjectName("script-stop");
    stop_->setStyleSheet(QString("QPushButton{background:%1;color:white;font-weight:600;border-radius:6px;padding:4px 12px;}").arg(css(P::danger())));
    // Only passes the request to the model. The swap back from Stop to Run comes from the watch on
    // running.
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
    row->addWidget(stop_);
    column->addWidget(header);
    column->addWidget(StudioWidgets::hairline());

    notice_ = new QWidget;
    notice_->setObjectName("script-notice");
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(12, 6, 12, 6);
    noticeText_ = new QLabel;
    noticeText_->setWordWrap(true);
    noticeRow->addWidget(noticeText_, 1);
    auto* dismiss = new QToolButton;
    dismiss->setText(QString::fromUtf8("✕"));
    dismiss->setAccessibleName(T("Dismiss"));
    // Emptying the model's notice is enough; the watch on it redraws, and the bar is hidden there.
    connect(dismiss, &QToolButton::clicked, this, [this] { model_->notice.set(std::nullopt); });
    noticeRow->addWidget(dismiss);
    column->addWidget(notice_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(12);
    summary_ = new QLineEdit;
    summary_->setObjectName("script-summary");
    summary_->setPlaceholderText(T("What this script does"));
    summary_->setAccessibleName(T("Description"));
    // Same path as the name field: each keystroke gives the model a new draft with the changed
    // description.
    connect(summary_, &QLineEdit::textEdited, this, [this](const QString& t) { edit([&](CommandScript& s) { s.summary = t.toStdString(); }); });
    body->addWidget(summary_);
    summaryLabel_ = StudioWidgets::note({});
    body->addWidget(summaryLabel_);

    body->addWidget(blockTitle(T("Commands")));
    source_ = new QPlainTextEdit;
    source_->setObjectName("script-source");
    source_->setAccessibleName(T("Commands of the script"));
    source_->setMinimumHeight(200);
    source_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Unlike textEdited, textChanged is also emitted when code replaces the text. The flag keeps
    // the setPlainText() call in update() from being taken for typing.
    connect(source_, &QPlainTextEdit::textChanged, this, [this] {
        if (!updating_) edit([&](CommandScript& s) { s.source = source_->toPlainText().toStdString(); });
    });
    body->addWidget(source_);
    problems_ = new QLabel;
    problems_->setObjectName("script-problems");
    problems_->setWordWrap(true);
    problems_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problems_->setStyleSheet(QString("font-family:'%1';font-size:11pt;color:%2;").arg(monoFamily(), css(P::danger())));
    body->addWidget(problems_);

    body->addWidget(blockTitle(T("How it runs")));
    auto* modes = new QWidget;
    modes->setObjectName("script-mode");
    modes->setAccessibleName(T("How it runs"));
    auto* modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    stepByStep_ = new QRadioButton(T("Step by step — stop at the first error"));
    transaction_ = new QRadioButton(T("One transaction — all or nothing, one undo step"));
    // The group makes the two buttons exclusive, so checking one unchecks the other.
    auto* group = new QButtonGroup(modes);
    group->addButton(stepByStep_);
    group->addButton(transaction_);
    modeColumn->addWidget(stepByStep_);
    modeColumn->addWidget(transaction_);
    // One connection covers both buttons. Choosing "Step by step" unchecks this one, which emits
    // toggled(false) and stores stepByStep. The flag is needed because toggled is also emitted
    // when update() sets the buttons.
    connect(transaction_, &QRadioButton::toggled, this, [this](bool on) {
        if (!updating_)
            edit([&](CommandScript& s) { s.mode = on ? CommandScript::RunMode::transaction : CommandScript::RunMode::stepByStep; });
    });
    body->addWidget(modes);
    eligibility_ = new QLabel;
    eligibility_->setObjectName("script-eligibility");
    eligibility_->setWordWrap(true);
    body->addWidget(eligibility_);

    // An empty container. rebuildParameters() fills it, and hides it when the script has no
    // parameters.
    parameters_ = new QWidget;
    parameterRows_ = new QVBoxLayout(parameters_);
    parameterRows_->setContentsMargins(0, 0, 0, 0);
    parameterRows_->setSpacing(6);
    body->addWidget(parameters_);
    body->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // One redraw serves all four properties, whose value types differ. Here update() is this
    // class's own function, which reads the model, and not QWidget::update(), which only schedules
    // a repaint.
    auto redraw = [this](const auto&) { update(); };
    watches_.push_back(model_->draft.observe(redraw));
    watches_.push_back(model_->saved.observe(redraw));
    watches_.push_back(model_->running.observe(redraw));
    watches_.push_back(model_->notice.observe(redraw));
    update();
}

// The studio and its model are shared and may live longer than the editor, so the callbacks are
// dropped before the members they use.
ScriptEditor::~ScriptEditor() { watches_.clear(); }

QSize ScriptEditor::minimumSizeHint() const {
    // Never narrower than the header's controls need, nor than a readable line of commands.
    const QSize laidOut = QWidget::minimumSizeHint();
    // A laid-out width of 300 gives 380, and one of 450 stays 450. The height is taken as it is.
    return {std::max(380, laidOut.width()), laidOut.height()};
}

// The single way from the fields to the model. The change is applied to a copy and the whole draft
// is set again, so the watches on the property see it. Nothing happens without a draft.
void ScriptEditor::edit(const std::function<void(CommandScript&)>& change) {
    // During a redraw the widgets hold a mixture of old and new values, and update() keeps a
    // reference to the draft. Writing then would store that mixture and replace the object being
    // read.
    if (updating_ || !model_->draft.get()) return;
    auto d = *model_->draft.get();
    change(d);
    model_->draft.set(std::move(d));
}

// Redraws everything from the model's draft, in an order that matters at its end: the parameter
// rows are compared with the script shown before, and only then is the new script recorded as
// shown. Without a draft it returns at once, and the widgets keep what they last showed.
void ScriptEditor::update() {
    const auto& draft = model_->draft.get();
    if (!draft) return;
    updating_ = true;
    const auto& s = *draft;
    // Decides between the two sets of widgets: fields, Save and Delete for the user's own scripts;
    // labels, the example chip and Duplicate for a built-in one.
    const bool builtIn = model_->isBuiltIn(s.id);
    name_->setVisible(!builtIn);
    nameLabel_->setVisible(builtIn);
    example_->setVisible(builtIn);
    summary_->setVisible(!builtIn);
    summaryLabel_->setVisible(builtIn);
    duplicate_->setVisible(builtIn);
    save_->setVisible(!builtIn);
    deleteAction_->setVisible(!builtIn);
    if (builtIn) {
        // The name and description of a built-in script go through the translation lookup. Those
        // of the user's scripts are shown exactly as stored.
        nameLabel_->setText(T(s.name));
        nameLabel_->setToolTip(T(s.name));
        summaryLabel_->setText(T(s.summary));
    } else {
        setText(name_, s.name);
        setText(summary_, s.summary);
    }
    // The chip and the Save button follow the same value, so Save can be pressed exactly when
    // "Edited" is shown.
    const bool dirty = model_->isDirty();
    edited_->setVisible(dirty);
    save_->setEnabled(dirty);
    // setPlainText() resets the cursor and the undo history, so it must not run while the user
    // types. A different script id forces it even for equal texts, so that Undo cannot reach into
    // the script shown before.
    if (source_->toPlainText() != q(s.source) || shownScript_ != s.id) source_->setPlainText(q(s.source));
    source_->setReadOnly(builtIn);
    (s.mode == CommandScript::RunMode::transaction ? transaction_ : stepByStep_)->setChecked(true);
    stepByStep_->setEnabled(!builtIn);
    transaction_->setEnabled(!builtIn);

    std::vector<AutomationConsole::ConsoleError> problems;
    AutomationConsole::TransactionEligibility eligibility;
    // The check runs on every redraw, which includes each keystroke. An exception becomes one more
    // entry in the list of problems, after those already found, and so it disables Run like any
    // other problem. The eligibility keeps its default value in that case.
    try {
        const auto runner = host_.runner();
        problems = runner.check(s, {});
        eligibility = runner.transactionEligibility(s, {});
    } catch (const std::exception& e) {
        problems.emplace_back(e.what());
    }
    QStringList lines;
    for (const auto& p : problems) lines << QString::fromUtf8("✕ ") + q(p.message());
    problems_->setText(lines.join('\n'));
    problems_->setVisible(!problems.empty());
    // The frame of the command field is set together with the messages: the danger colour while
    // there is a problem, a hairline otherwise.
    source_->setStyleSheet(QString("QPlainTextEdit{font-family:'%1';font-size:12pt;background:%2;border:1px solid %3;border-radius:6px;}")
                               .arg(monoFamily(), css(P::canvas()), problems.empty() ? css(P::hairline()) : css(P::danger())));
    const bool running = model_->running.get();
    // Run and Stop take turns in the same place in the header; exactly one of them is visible.
    run_->setVisible(!running);
    run_->setEnabled(problems.empty());
    stop_->setVisible(running);
    // Three cases. An eligible script gets a quiet confirmation; an ineligible one set to run step
    // by step gets the reason in the same quiet colour, since that mode does not need it; an
    // ineligible one set to run as a transaction gets a warning. This text does not itself enable
    // or disable Run.
    if (eligibility.isEligible) {
        eligibility_->setText(T("Every step of this script can be part of a transaction."));
        eligibility_->setStyleSheet(QString("font-size:11pt;color:%1;").arg(css(P::textTertiary())));
    } else if (s.mode == CommandScript::RunMode::stepByStep) {
        eligibility_->setText(QString::fromStdString(AT("Not available as one transaction: %@", {eligibility.reason})));
        eligibility_->setStyleSheet(QString("font-size:11pt;color:%1;").arg(css(P::textTertiary())));
    } else {
        eligibility_->setText(QString::fromUtf8("⚠ ") +
                              QString::fromStdString(AT("This script cannot run as one transaction: %@", {eligibility.reason})));
        eligibility_->setStyleSheet(QString("font-family:'%1';font-size:11pt;color:%2;").arg(monoFamily(), css(P::warning())));
    }
    // The colour depends on noticeIsError, which has no watch of its own here. It is read when a
    // redraw happens, for instance the one caused by the notice.
    const auto& notice = model_->notice.get();
    notice_->setVisible(notice.has_value());
    if (notice) {
        noticeText_->setText(q(*notice));
        notice_->setStyleSheet(QString("QWidget#script-notice{background:%1;}").arg(
            css(model_->noticeIsError.get() ? P::danger() : P::success(), 0.12)));
    }
    // Has to come before shownScript_ is set. The function compares the old id with the new one,
    // and with the new id already stored it would keep the rows of the previous script whenever
    // both have the same parameter names.
    rebuildParameters(s, builtIn);
    shownScript_ = s.id;
    updating_ = false;
}

// Makes one row per effective parameter: placeholder, label, default value and, for an editable
// script, a kind picker. It runs on every redraw but rebuilds only when the script or the sequence
// of parameter names differs from what is shown.
void ScriptEditor::rebuildParameters(const CommandScript& script, bool builtIn) {
    const auto parameters = script.effectiveParameters();
    std::vector<std::string> names;
    for (const auto& p : parameters) names.push_back(p.name);
    // Typing in a label changes no name, so the function returns here. That keeps the focus and
    // the cursor, and also keeps alive the very field whose signal led to this redraw. Going from
    // the names "file" to "file, sheet" rebuilds all rows.
    if (names == shownParameters_ && shownScript_ == script.id) return;  // rows keep their fields while typing
    shownParameters_ = names;
    ConsoleStyle::clear(parameterRows_);
    // A script without parameters hides the whole block, heading included.
    parameters_->setVisible(!parameters.empty());
    if (parameters.empty()) return;
    parameterRows_->addWidget(blockTitle(T("Parameters")));
    parameterRows_->addWidget(StudioWidgets::note(T("Each {{name}} of the commands is asked for when the script runs.")));
    for (const auto& p : parameters) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* placeholder = new QLabel(q("{{" + p.name + "}}"));
        placeholder->setFixedWidth(110);
        placeholder->setStyleSheet(QString("font-family:'%1';font-size:11.5pt;color:%2;").arg(monoFamily(), css(P::accentText())));
        line->addWidget(placeholder);
        // Parameters of a built-in script are shown as plain labels, the label text translated.
        // The loop then goes on to the next one, so no editing handlers are made.
        if (builtIn) {
            line->addWidget(new QLabel(T(p.label)), 1);
            auto* value = new QLabel(q(p.defaultValue));
            value->setStyleSheet(QString("font-family:'%1';color:%2;").arg(monoFamily(), css(P::textSecondary())));
            line->addWidget(value);
            parameterRows_->addWidget(row);
            continue;
        }
        // An edit of an implied parameter declares it, with the other fields as shown.
        auto setField = [this, p](const std::function<void(ScriptParameter&)>& change) {
            edit([&](CommandScript& s) {
                auto it = std::ranges::find(s.parameters, p.name, &ScriptParameter::name);
                if (it == s.parameters.end()) {
                    s.parameters.push_back(p);
                    // push_back() may move the vector's storage, so the iterator is taken again
                    // from the end.
                    it = s.parameters.end() - 1;
                }
                change(*it);
            });
        };
        auto* label = new QLineEdit(q(p.label));
        label->setObjectName(q("script-parameter-label-" + p.name));
        label->setPlaceholderText(T("Label"));
        label->setAccessibleName(QString::fromStdString(AT("Label of %@", {p.name})));
        // setField is copied into the handler, since the local variable is gone after this pass of
        // the loop. The inner lambda may capture by reference because it is called before the
        // handler returns.
        connect(label, &QLineEdit::textEdited, this, [setField](const QString& t) { setField([&](ScriptParameter& x) { x.label = t.toStdString(); }); });
        line->addWidget(label, 1);
        auto* value = new QLineEdit(q(p.defaultValue));
        value->setPlaceholderText(T("Default value"));
        value->setAccessibleName(QString::fromStdString(AT("Default value of %@", {p.name})));
        value->setStyleSheet(QString("font-family:'%1';").arg(monoFamily()));
        connect(value, &QLineEdit::textEdited, this,
                [setField](const QString& t) { setField([&](ScriptParameter& x) { x.defaultValue = t.toStdString(); }); });
        line->addWidget(value, 1);
        auto* kind = new QComboBox;
        kind->setAccessibleName(QString::fromStdString(AT("Kind of %@", {p.name})));
        DiduzUI::setAccessiblePickerName(*kind);
        for (const auto& [k, title] : kindTitles) kind->addItem(T(title));
        // Uses the enum value as the row, which relies on the order of kindTitles.
        kind->setCurrentIndex(static_cast<int>(p.kind));
        // activated is emitted for a choice by the user and not for setCurrentIndex(), so the
        // initial selection above does not declare the parameter.
        connect(kind, &QComboBox::activated, this,
                [setField](int i) { setField([&](ScriptParameter& x) { x.kind = static_cast<ScriptParameter::Kind>(i); }); });
        line->addWidget(kind);
        parameterRows_->addWidget(row);
    }
}

}  // namespace FeatureAutomation
