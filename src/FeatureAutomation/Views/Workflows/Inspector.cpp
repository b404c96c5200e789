/*
 * Turns the model's selection into an editable form: the selected step's fields and error policy,
 * the workflow's own settings when no step is found at the selection, or a plain line when there
 * is no workflow. Building the form also records what it was built for and collects closures that
 * can push later values into its widgets. A refresh compares that record with the model: if the
 * form still fits, the closures update it in place, otherwise it is built again and the focus is
 * put back by object name. Step text fields write to the model during their commit, while the
 * other controls post their edit to the event loop, so that their signal has returned before the
 * model changes.
 */
#include "FeatureAutomation/Views/Workflows/Inspector.hpp"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "FeatureAutomation/Views/Workflows/ParameterMenu.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using Kind = DA::StepField::Kind;

namespace {

// Dots in the key become hyphens, so a key "a.b" gives "automation-field-a-b". The name has to
// come out the same at each build, because rebuild() finds the field that had the focus by it.
std::string fieldID(const DA::StepField& field) {
    std::string out = "automation-field-";
    for (char c : field.key) out += c == '.' ? '-' : c;
    return out;
}

// Lets a pop-up be as narrow as its longest choice allows: Qt's own width keeps a few pixels of air
// beside the text, and the compact inspector's column lacks exactly those for "Stop: write nothing,
// change nothing". Every choice still shows whole.
void fitToChoices(QComboBox* combo) {
    // The combo has not been laid out yet, so its present geometry says nothing. The style is
    // asked instead how wide the edit field would be if the combo had exactly its size hint.
    QStyleOptionComboBox o;
    o.initFrom(combo);
    o.frame = combo->hasFrame();
    o.editable = combo->isEditable();
    const QSize hint = combo->sizeHint();
    o.rect = QRect(QPoint(0, 0), hint);
    // The style draws the chosen text one pixel in from each side of the edit field.
    const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo).width() - 2;
    const QFontMetrics fm(combo->font());
    int longest = 0;
    for (int i = 0; i < combo->count(); ++i) longest = std::max(longest, fm.horizontalAdvance(combo->itemText(i)));
    // Takes just the spare room off the hint. With a hint of 200, an edit field of 172 and a
    // longest choice of 160, room is 170 and the minimum becomes 190. With no spare room the
    // minimum is left alone. The choices must be in the combo before this is called, since they
    // are what is measured.
    if (room > longest) combo->setMinimumWidth(hint.width() - (room - longest));
}

// The face of the fields that hold cell references, ranges and code.
QFont monospaced() {
    return DiduzUI::chromeFont({10, DiduzUI::ZELK::FontWeight::regular, true});
}

// Runs a field's commit through the inspector's runner while there is one.
void commit(const std::weak_ptr<Inspector::CommitRunner>& runner, const std::function<void()>& change) {
    // The lock keeps the runner alive for the length of the call. When the inspector has dropped
    // it, or it holds no function, the change runs directly, so a late commit still reaches the
    // model.
    if (const auto held = runner.lock(); held && *held) (*held)(change);
    else change();
}

}  // namespace

// Returns the function object by reference, so a caller can put another one in its place and later
// "Choose…" clicks will use that. The folder flag is tested before the save flag, and with neither
// set the panel opens an existing file. A cancelled panel gives nullopt, which is different from
// an empty path.
Inspector::FilePanel& Inspector::filePanel() {
    static FilePanel panel = [](bool save, bool folder, const std::string& message, const std::string& suggested) -> std::optional<std::string> {
        // A field that holds a whole path opens the panel at it; a bare name or nothing opens it in the home
        // folder, never in the folder the program happened to be started from.
        const std::filesystem::path given(suggested);
        // "/data/in.csv" is used as it stands, while "sub/in.csv" keeps only "in.csv" and lands in
        // the home folder. Only the save panel uses that name; the open and folder panels start in
        // the home folder itself unless the path is absolute.
        const QString start = given.is_absolute() ? qs(suggested) : QDir(QDir::homePath()).filePath(qs(given.filename().string()));
        QString chosen;
        if (folder) chosen = QFileDialog::getExistingDirectory(nullptr, qs(message), given.is_absolute() ? start : QDir::homePath());
        else if (save) chosen = QFileDialog::getSaveFileName(nullptr, qs(message), start);
        else chosen = QFileDialog::getOpenFileName(nullptr, qs(message), given.is_absolute() ? start : QDir::homePath());
        if (chosen.isEmpty()) return std::nullopt;
        return str(chosen);
    };
    return panel;
}

Inspector::Inspector(std::shared_ptr<AutomationModel> model, QWidget* parent) : QScrollArea(parent), model_(std::move(model)) {
    setObjectName("automation-inspector");
    setAccessibleName(qs(AT("Inspector")));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    build();
}

// The quoting of the sheet name is left to the formula printer, so the text follows the same rules
// as a reference printed in a formula.
std::string Inspector::selectionText(const std::string& sheet, const DiduzCore::RangeRef& range) {
    return DiduzCore::FormulaPrinter::quoteSheet(sheet) + "!" + range.a1();
}

// Makes the editor for one field and registers a closure in stepSyncs_ that shows a later value of
// it. The closures and handlers hold bare widget pointers and a copy of the path, so they are
// valid only as long as this form; build() drops the closures before the form goes. The text kinds
// return a row with the editor and its buttons and name the inner editor themselves; the other
// kinds leave the switch and are named at the end.
QWidget* Inspector::fieldEditor(const DA::WorkflowStep& step, const DA::StepField& field, const IndexPath& path, QWidget* parent) {
    const auto value = DA::valueOf(step, field);
    auto model = model_;
    const bool editable = model_->isEditable();
    QWidget* editor = nullptr;
    switch (field.kind) {
        case Kind::boolean: {
            auto* box = new QCheckBox(menuText(AT(field.label)), parent);
            // A value that is not a boolean shows as unchecked. The state is set before the signal
            // is connected, so filling the form makes no edit.
            box->setChecked(std::get_if<bool>(&value) && std::get<bool>(value));
            QObject::connect(box, &QCheckBox::toggled, box, [model, field, path](bool on) {
                QMetaObject::invokeMethod(qApp, [=] { model->setField(field, on, path); }, Qt::QueuedConnection);
            });
            // Brings the box in line with the model. `toggled` also fires when code sets the
            // state, so the signals are blocked here; without that a refresh would send the value
            // back to the model as a new edit.
            stepSyncs_.push_back([box, field](const DA::WorkflowItem& item) {
                const auto now = DA::valueOf(item.step, field);
                const bool on = std::get_if<bool>(&now) && std::get<bool>(now);
                if (box->isChecked() == on) return;
                const QSignalBlocker quiet(box);
                box->setChecked(on);
            });
            editor = box;
            break;
        }
        case Kind::choice: {
            auto* combo = new QComboBox(parent);
            // The item shows the translated label and carries the raw option as its data. Only the
            // data is stored, so the workflow does not depend on the language of the interface.
            for (const auto& option : field.options)
                combo->addItem(qs(Auto::choiceLabel(option)), qs(option));
            // findData gives -1 for a value that is not among the options, and the first choice is
            // shown then. The model keeps its own value until the user picks something, because
            // `activated` comes only from the user.
            combo->setCurrentIndex(std::max(0, combo->findData(qs(DA::fieldText(value)))));
            fitToChoices(combo);
            QObject::connect(combo, &QComboBox::activated, combo, [model, field, path, combo](int index) {
                const std::string chosen = str(combo->itemData(index).toString());
                QMetaObject::invokeMethod(qApp, [=] { model->setField(field, chosen, path); }, Qt::QueuedConnection);
            });
            stepSyncs_.push_back([combo, field](const DA::WorkflowItem& item) {
                const int index = std::max(0, combo->findData(qs(DA::fieldText(DA::valueOf(item.step, field)))));
                if (combo->currentIndex() == index) return;
                const QSignalBlocker quiet(combo);
                combo->setCurrentIndex(index);
            });
            editor = combo;
            break;
        }
        case Kind::multiline:
        case Kind::list: {
            // The text goes to the step as typed: a list field takes one item per line, trimmed, and
            // leaves out empty lines.
            auto* text = new CommitText(DA::fieldText(value), AT(field.placeholder), [runner = std::weak_ptr(runner_), model, field, path](const std::string& text) {
                // Straight into the model, with the key or the focus change: the form stays as it is (the
                // pane shows a change that would build it again once the event is over), so the editor
                // outlives its commit.
                commit(runner, [&] { model->setField(field, text, path); });
            }, parent);
            stepSyncs_.push_back([text, field](const DA::WorkflowItem& item) { text->setValue(DA::fieldText(DA::valueOf(item.step, field))); });
            // Code and formulas read in the monospaced face; a list of names in the text's own.
            if (field.kind == Kind::multiline) text->setFont(monospaced());
            // Without a workflow there are no tokens to offer, so the bare editor goes on to the
            // common naming at the end of the function.
            if (!model_->workflow()) {
                editor = text;
                break;
            }
            // A token goes in after the last character; in a list it is an item of its own, the new last
            // one. It is committed at once, as a choice from the menu is.
            auto* row = new QWidget(parent);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(4);
            h->addWidget(text, 1);
            // A list needs a line break before the token and code does not. With the token T, a
            // list holding "a" becomes "a", line break, "T"; a list that already ends in a line
            // break, or is empty, gets no extra one; multiline text "a" becomes "aT".
            const bool list = field.kind == Kind::list;
            auto* tokens = new ParameterMenu(
                model_, path.size() > 1,
                [text, list](const std::string& token) {
                    QString now = text->toPlainText();
                    if (list && !now.isEmpty() && !now.endsWith('\n')) now += '\n';
                    text->setPlainText(now + qs(token));
                    // Replacing the whole text puts the cursor back at the start, so it is moved
                    // behind the new token for further typing.
                    text->moveCursor(QTextCursor::End);
                    text->commitNow();
                },
                row);
            tokens->setObjectName(qs(fieldID(field) + "-tokens"));
            h->addWidget(tokens, 0, Qt::AlignTop);
            // This row returns early and misses the naming at the end of the function. The name
            // goes to the editor and not to the row, so that rebuild() gives the focus back to the
            // widget that takes the keys.
            text->setObjectName(qs(fieldID(field)));
            text->setAccessibleName(qs(AT(field.label)));
            text->setEnabled(editable);
            tokens->setEnabled(editable);
            return row;
        }
        default: {
            auto* row = new QWidget(parent);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(4);
            // An optional number left at 0 shows its placeholder: 0 there means "not given".
            const auto shown = [field](const DA::FieldValue& v) {
                // An optional 0 becomes an empty text and an optional 5 stays "5"; a required
                // number shows its 0. The refresh closure below uses the same function, otherwise
                // an update would put the 0 back into an empty field.
                std::string text = DA::fieldText(v);
                if (field.kind == Kind::number && field.optional && text == "0") text.clear();
                return text;
            };
            auto* line = new CommitField(
                shown(value), AT(field.placeholder),
                [runner = std::weak_ptr(runner_), model, field, path](const std::string& text) {
                    // A number field reads a comma as the decimal separator; a text that is no number is 0.
                    commit(runner, [&] { model->setField(field, text, path); });  // as above
                },
                row);
            line->setObjectName(qs(fieldID(field)));
            line->setAccessibleName(qs(AT(field.label)));
            line->setReadOnly(!editable);
            stepSyncs_.push_back([line, field, shown](const DA::WorkflowItem& item) {
                line->setValue(shown(DA::valueOf(item.step, field)));
            });
            if (field.kind == Kind::cell || field.kind == Kind::range) line->setFont(monospaced());
            if (field.kind == Kind::number) {
                // A number needs little room: the field keeps its width, the rest of the row stays empty.
                line->setFixedWidth(110);
                h->addWidget(line);
                h->addStretch(1);
            } else {
                h->addWidget(line, 1);
            }
            // Numbers get no token menu, and neither does any field while there is no workflow. A
            // path with more than one index belongs to a step inside a loop.
            if (model_->workflow() &&
                (field.kind == Kind::text || field.kind == Kind::sheet || field.kind == Kind::cell ||
                 field.kind == Kind::range || field.kind == Kind::inputFile ||
                 field.kind == Kind::outputFile || field.kind == Kind::folder)) {
                // The field takes the token where its cursor is; a step in a loop's list gets the file's values.
                auto* tokens = new ParameterMenu(model_, path.size() > 1, [line](const std::string& token) {
                    // The token replaces selected text, if there is any. Unlike the menu of the
                    // multiline editor, this one does not commit by itself: it marks the field as
                    // edited and gives it the focus, as if the token had been typed.
                    line->insert(qs(token));
                    line->setModified(true);
                    line->setFocus();
                }, row);
                tokens->setObjectName(qs(fieldID(field) + "-tokens"));
                h->addWidget(tokens);
            }
            if (field.kind == Kind::inputFile || field.kind == Kind::outputFile || field.kind == Kind::folder) {
                auto* choose = new QPushButton(qs(AT("Choose…")), row);
                choose->setObjectName(qs(fieldID(field) + "-choose"));
                choose->setAccessibleName(qs(AT("Choose %@", {AT(field.label)})));
                choose->setEnabled(editable);
                QObject::connect(choose, &QPushButton::clicked, choose, [model, field, path, line] {
                    // With neither flag set the panel asks for an existing file. The text now in
                    // the field is passed along as the place to start from.
                    const bool save = field.kind == Kind::outputFile, folder = field.kind == Kind::folder;
                    const auto chosen =
                        filePanel()(save, folder, AT("Choose %@", {AT(field.label)}), str(line->text()));
                    if (!chosen) return;
                    // The path shows in the field at once, while the model hears of it in a later
                    // event. An output file asks for write access; an input file and a folder ask
                    // for read access.
                    line->setValue(*chosen);
                    // The grant goes with the content that holds the chosen path.
                    const auto access = save ? DA::FileAccess::write : DA::FileAccess::read;
                    QMetaObject::invokeMethod(qApp, [=] { model->chooseLocation(field, *chosen, path, access); }, Qt::QueuedConnection);
                });
                h->addWidget(choose);
            }
            if (field.kind == Kind::range || field.kind == Kind::cell) {
                auto* use = new QToolButton(row);
                use->setIcon(DiduzUI::chromeIcon("scope", color(T::textSecondary), 14));
                use->setAutoRaise(true);
                use->setToolTip(qs(AT("Use the current selection")));
                use->setAccessibleName(qs(AT("Use the current selection")));
                use->setObjectName(qs(fieldID(field) + "-selection"));
                use->setEnabled(editable);
                // The selection is read at the click and turned into text before the edit is
                // queued, so a selection that moves in between does not change what is stored.
                // Without a session the button does nothing.
                QObject::connect(use, &QToolButton::clicked, use, [model, field, path] {
                    const auto s = model->session();
                    if (!s) return;
                    const auto sel = s->selection();
                    // A cell field takes the active cell with no sheet name, a range field the
                    // primary range with its sheet. With B2:D5 selected and B2 active, the first
                    // gets "B2" and the second the sheet name, "!" and "B2:D5".
                    const std::string text = field.kind == Kind::cell ? sel.active.a1() : selectionText(s->sheet().name(), sel.primary());
                    QMetaObject::invokeMethod(qApp, [=] { model->setField(field, text, path); }, Qt::QueuedConnection);
                });
                h->addWidget(use);
            }
            return row;
        }
    }
    // Reached by the check box, the choice picker and a multiline or list editor without a token
    // menu. The rows above have returned with their inner widgets already named.
    editor->setObjectName(qs(fieldID(field)));
    editor->setAccessibleName(qs(AT(field.label)));
    if (auto* picker = qobject_cast<QComboBox*>(editor)) DiduzUI::setAccessiblePickerName(*picker);
    editor->setEnabled(editable);
    return editor;
}

// Builds the step's form from top to bottom: title, findings, fields, fixed notes, error policy,
// remove button. The handlers address the step by its path and not by a pointer, as the model may
// replace the item. If another step of the same kind comes to stand at that path, the form is kept
// and the closures in stepSyncs_ fill in its values.
QWidget* Inspector::stepForm(const DA::WorkflowItem& item, const IndexPath& path, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(w);
    icon->setPixmap(DiduzUI::symbolIcon(DA::systemImage(item.step.kind())).pixmap(22, 22));
    top->addWidget(icon);
    // The kind's title over its category, in the category's colour.
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title = label(AT(item.step.title()), 14, T::textPrimary, true, w);
    title->setObjectName("automation-step-title");
    // A long title takes two lines in the compact inspector; one long word (a translated title) breaks
    // inside itself rather than widening the inspector.
    title->setWordWrap(true);
    DiduzUI::setBreakableText(*title, title->text());
    names->addWidget(title);
    const DA::StepCategory category = DA::category(item.step.kind());
    auto* categoryLine = new QLabel(qs(AT(DA::toString(category))), w);
    categoryLine->setObjectName("automation-step-category");
    categoryLine->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; }").arg(categoryTint(category).name()));
    names->addWidget(categoryLine);
    top->addLayout(names, 1);
    v->addLayout(top);
    // The container and its layout must exist before showFindings() runs, as that adds the labels
    // to them. It is kept as a member so that refresh() can change the findings without touching
    // the rest of the form.
    notes_ = new QWidget(w);
    auto* notes = new QVBoxLayout(notes_);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(10);
    v->addWidget(notes_);
    // `true` forces the first pass. build() has just emptied findings_, so a step with no findings
    // would compare as unchanged and the empty container would not be hidden.
    showFindings(model_->diagnosticsAt(path), true);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    // The rows come in the order the step kind lists its fields. A check box carries its own label
    // and takes the row alone; the others get a label above them.
    for (const auto& field : DA::fields(item.step.kind())) {
        QWidget* editor = fieldEditor(item.step, field, path, w);
        if (field.kind == Kind::boolean) form->addRow(editor);
        else {
            // A long label with its marks wraps in the narrow inspector rather than being cut.
            auto* name = new QLabel(qs(AT(field.label) + (field.optional ? "  " + AT("optional") : "") +
                                       (field.kind == Kind::list ? "  \u00B7 " + AT("One per line") : "")),
                                    w);
            name->setWordWrap(true);
            name->setBuddy(editor);
            form->addRow(name, editor);
        }
    }
    v->addLayout(form);
    // The fixed notes of two kinds.
    const auto note = [&](const std::string& text, const char* name) {
        auto* l = label(text, 11, T::textTertiary, false, w);
        l->setObjectName(name);
        l->setWordWrap(true);
        v->addWidget(l);
    };
    if (item.step.kind() == DA::StepKind::runTransform)
        if (const auto* p = item.step.member("pipeline"); p && p->objectValue()) {
            // The note appears only if "pipeline" is an object. A missing name reads as empty and
            // a missing step list counts as 0, which takes the plural text.
            const auto name = p->at("name");
            const auto steps = p->at("steps");
            const std::string pipelineName = name && name->stringValue() ? *name->stringValue() : std::string();
            const auto count = static_cast<long long>(steps && steps->arrayValue() ? steps->arrayValue()->size() : 0);
            note(count == 1 ? AT("Inline transform “%@” (1 step). Edit it in Transform Studio.", {pipelineName})
                            : AT("Inline transform “%@” (%d steps). Edit it in Transform Studio.",
                                 std::vector<DiduzUI::FormatArgument>{DiduzUI::FormatArgument(pipelineName), DiduzUI::FormatArgument(count)}),
                 "automation-step-transform-note");
        }
    if (item.step.kind() == DA::StepKind::runPython)
        note(AT("Only a script you already approved in Python Studio runs, in restricted mode. A workflow never approves a script."),
             "automation-step-python-note");

    auto* policy = new QComboBox(w);
    policy->setObjectName("automation-step-policy");
    policy->setAccessibleName(qs(AT("If this step fails")));
    DiduzUI::setAccessiblePickerName(*policy);
    // No workflow reads as "stop". The text is made by a function because the closure below needs
    // it again when the workflow's default changes while the form stays.
    const auto defaultText = [](const DA::Workflow* workflow) {
        const bool goesOn = workflow && workflow->onError == DA::ErrorPolicy::continue_;
        return qs(AT("Workflow default (%@)", {AT(goesOn ? "continue" : "stop")}));
    };
    // The position carries the meaning: 0 is no policy of the step's own, 1 is stop, 2 is
    // continue. The initial index, the refresh closure and the handler below each use this mapping
    // and must change together with the order of the items.
    policy->addItem(defaultText(model_->workflow()));
    policy->addItem(qs(AT("Stop the workflow")));
    // For a loop over files only the wording differs; the stored policy is the same continue
    // value.
    policy->addItem(qs(AT(item.step.kind() == DA::StepKind::forEachFile ? "Skip the file and continue" : "Continue with the next step")));
    policy->setCurrentIndex(!item.onError ? 0 : *item.onError == DA::ErrorPolicy::stop ? 1 : 2);
    policy->setEnabled(model_->isEditable());
    fitToChoices(policy);
    // Also runs when only the workflow's default changed. Item 0 is then renamed in place, for
    // instance from the stop to the continue wording, and the chosen index stays.
    stepSyncs_.push_back([policy, defaultText, model = model_](const DA::WorkflowItem& now) {
        if (const QString text = defaultText(model->workflow()); policy->itemText(0) != text) policy->setItemText(0, text);
        const int index = !now.onError ? 0 : *now.onError == DA::ErrorPolicy::stop ? 1 : 2;
        if (policy->currentIndex() != index) policy->setCurrentIndex(index);  // `activated` is the user's alone
    });
    auto model = model_;
    QObject::connect(policy, &QComboBox::activated, policy, [model, path](int index) {
        // Index 0 stores nullopt rather than a copy of the present default, so the step goes on
        // following the workflow when that default changes later.
        const std::optional<DA::ErrorPolicy> p = index == 0 ? std::nullopt : std::optional(index == 1 ? DA::ErrorPolicy::stop : DA::ErrorPolicy::continue_);
        QMetaObject::invokeMethod(qApp, [=] { model->edit([&](Workflow& w) { WorkflowEditing::setPolicy(p, w, path); }); }, Qt::QueuedConnection);
    });
    v->addWidget(heading(AT("If this step fails"), w));
    v->addWidget(policy);
    auto* remove = new QPushButton(DiduzUI::symbolIcon("trash"), qs(AT("Remove Step")), w);
    remove->setObjectName("automation-remove-step");
    remove->setEnabled(model_->isEditable());
    // Removing the step makes this form obsolete, and with it this button. The queued call lets
    // the click finish before the model changes and the form can be replaced.
    QObject::connect(remove, &QPushButton::clicked, remove, [model, path] {
        QMetaObject::invokeMethod(qApp, [=] { model->removeStep(path); }, Qt::QueuedConnection);
    });
    v->addWidget(remove, 0, Qt::AlignLeft);
    v->addStretch(1);
    return w;
}

// One parameter's card on the canvas colour: its label, kind and remove button; its name between braces
// and its default value; its choices (for a choice parameter); whether a run needs a value. A screen reader
// meets it as one group, "Parameter <name>", with its controls inside.
QWidget* Inspector::parameterCard(const DA::WorkflowParameter& p, std::size_t index, QWidget* parent) {
    using PK = DA::WorkflowParameter::Kind;
    auto model = model_;
    const bool editable = model_->isEditable();
    // A template's parameter labels are looked up as translations; the label of any other workflow
    // is shown just as it was written.
    const bool isTemplate = model_->selectedSource == AutomationModel::Source::template_;
    // Wraps a change to this one parameter as a queued edit. The index is tested when the edit
    // runs, not when it is posted: if an edit for index 1 waits while one of two parameters is
    // removed, 1 < 1 fails and nothing is changed. The function is captured by value because it
    // outlives the handler that made it.
    const auto change = [model, index](std::function<void(DA::WorkflowParameter&)> f) {
        QMetaObject::invokeMethod(
            qApp,
            [model, index, f] {
                model->edit([&](Workflow& x) {
                    if (index < x.parameters.size()) f(x.parameters[index]);
                });
            },
            Qt::QueuedConnection);
    };
    auto* card = new AccessibleGroup(parent);
    card->setObjectName(qs("automation-parameter-editor-" + p.name));
    card->setAccessibleName(qs(AT("Parameter %@", {p.name})));
    // A plain widget subclass paints a style sheet background only with this attribute. The
    // selector below names the card by its id, so the background does not spread to the controls
    // inside.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
                            .arg(card->objectName(), css(T::canvas)));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(5);

    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    auto* labelField = new CommitField(
        isTemplate ? AT(p.label) : p.label, AT("Label"),
        [change](const std::string& text) { change([text](DA::WorkflowParameter& x) { x.label = text; }); },
        card);
    labelField->setObjectName(qs("automation-parameter-label-" + p.name));
    labelField->setAccessibleName(qs(AT("Parameter label")));
    labelField->setReadOnly(!editable);
    auto* kind = new QComboBox(card);
    kind->setObjectName(qs("automation-parameter-kind-" + p.name));
    kind->setAccessibleName(qs(AT("Parameter type")));
    DiduzUI::setAccessiblePickerName(*kind);
    // The index is cast to the kind and back, here and in the handler below, so this list must
    // keep the order of the enumeration. A new kind has to go into both at the same position.
    for (const auto k : {PK::text, PK::number, PK::boolean, PK::file, PK::folder, PK::choice})
        kind->addItem(qs(Auto::choiceLabel(DA::toString(k))));
    kind->setCurrentIndex(static_cast<int>(p.kind));
    kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    kind->setEnabled(editable);
    // Only the kind changes; the default value and the choices stay. As fitsModel() compares the
    // parameters, the next refresh builds the form again, and that is how the choices field comes
    // and goes.
    QObject::connect(kind, &QComboBox::activated, kind, [change](int k) {
        change([k](DA::WorkflowParameter& x) { x.kind = static_cast<PK>(k); });
    });
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("automation-parameter-remove"));
    remove->setIcon(DiduzUI::chromeIcon("minus.circle", color(T::danger), 14));
    remove->setAutoRaise(true);
    remove->setAccessibleName(qs(AT("Remove the parameter")));
    remove->setToolTip(remove->accessibleName());
    remove->setEnabled(editable);
    // The index is checked again when the edit runs, as in `change`. The cards behind the removed
    // one hold indices that are now one too high, and the rebuild that follows the changed list
    // gives them new ones.
    QObject::connect(remove, &QToolButton::clicked, remove, [model, index] {
        QMetaObject::invokeMethod(
            qApp,
            [=] {
                model->edit([&](Workflow& x) {
                    if (index < x.parameters.size())
                        x.parameters.erase(x.parameters.begin() + static_cast<std::ptrdiff_t>(index));
                });
            },
            Qt::QueuedConnection);
    });
    first->addWidget(labelField, 1);
    first->addWidget(kind);
    first->addWidget(remove);
    v->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(4);
    const auto brace = [&](const char* text) {
        auto* l = label(text, 11, T::textTertiary, false, card);
        // The font rule is added to the label's own style sheet, since setting it alone would drop
        // the colour that label() may have put there.
        l->setStyleSheet(l->styleSheet() + QStringLiteral(" QLabel { font-family: 'Liberation Mono'; }"));
        return l;
    };
    // A rename that is refused (the same name, one that cannot name a parameter, or another
    // parameter's) changes nothing and says nothing: the field shows the stored name again.
    auto field = std::make_shared<QPointer<CommitField>>();
    // The callback needs the field that is still being constructed, so it captures a shared holder
    // that is filled right after. The holder keeps a QPointer, which turns null if the form is
    // destroyed before the queued edit runs; the field is then left alone.
    auto* name = new CommitField(
        p.name, AT("name"),
        [model, field, old = p.name](const std::string& typed) {
            QMetaObject::invokeMethod(
                qApp,
                [=, text = trimmedSpacesAndTabs(typed)] {
                    bool renamed = false;
                    // `renamed` is read straight after this call, so the code counts on edit()
                    // running the function before it returns. If the function is not run at all,
                    // the flag stays false and the old name is shown again, as for a refused name.
                    model->edit(
                        [&](Workflow& x) { renamed = WorkflowEditing::renameParameter(old, text, x); });
                    if (!renamed && *field) (*field)->setValue(old);
                },
                Qt::QueuedConnection);
        },
        card);
    *field = name;
    name->setObjectName(qs("automation-parameter-name-" + p.name));
    name->setAccessibleName(qs(AT("Parameter name")));
    name->setFont(monospaced());
    name->setFixedWidth(92);
    name->setReadOnly(!editable);
    // An empty text is stored as no default at all, not as an empty string. Both would look the
    // same in this field.
    auto* fallback = new CommitField(
        p.defaultValue.value_or(""), AT("Default value"),
        [change](const std::string& text) {
            change([text](DA::WorkflowParameter& x) {
                x.defaultValue = text.empty() ? std::nullopt : std::optional<std::string>(text);
            });
        },
        card);
    fallback->setObjectName(qs("automation-parameter-default-" + p.name));
    fallback->setAccessibleName(qs(AT("Default value")));
    fallback->setReadOnly(!editable);
    second->addWidget(brace("{{"));
    second->addWidget(name);
    second->addWidget(brace("}}"));
    second->addWidget(fallback, 1);
    v->addLayout(second);

    if (p.kind == PK::choice) {
        // The choices stay stored whatever the kind; the field shows only for a choice parameter.
        auto* choices = new CommitField(
            WorkflowEditing::choicesText(p.choices), AT("Choices, separated by commas"),
            [change](const std::string& text) {
                change(
                    [text](DA::WorkflowParameter& x) { x.choices = WorkflowEditing::choicesFromText(text); });
            },
            card);
        choices->setObjectName(qs("automation-parameter-choices-" + p.name));
        choices->setAccessibleName(qs(AT("Choices")));
        choices->setReadOnly(!editable);
        v->addWidget(choices);
    }
    auto* required = new QCheckBox(qs(AT("Required")), card);
    required->setObjectName(qs("automation-parameter-required-" + p.name));
    required->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: 11.5pt; }").arg(css(T::textSecondary)));
    required->setChecked(p.required);
    required->setEnabled(editable);
    // Connected after the state is set, because `toggled` also fires for changes made by code and
    // building the card would otherwise post an edit.
    QObject::connect(required, &QCheckBox::toggled, required,
                     [change](bool on) { change([on](DA::WorkflowParameter& x) { x.required = on; }); });
    v->addWidget(required);
    return card;
}

// Builds the form for the workflow itself. Only the description and the error policy get a closure
// in settingsSyncs_. The parameter cards need none: fitsModel() compares the whole parameter list,
// so any change to it leads to a new form.
QWidget* Inspector::settingsForm(const Workflow& workflow, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    auto model = model_;
    const bool editable = model_->isEditable();
    v->addWidget(heading(AT("Workflow"), w));
    auto* summary = new CommitText(workflow.summary, AT("What this workflow does"), [model](const std::string& text) {
        QMetaObject::invokeMethod(qApp, [=] { model->edit([&](Workflow& x) { x.summary = text; }); }, Qt::QueuedConnection);
    }, w);
    summary->setObjectName("automation-workflow-summary");
    summary->setAccessibleName(qs(AT("Description")));
    summary->setReadOnly(!editable);
    settingsSyncs_.push_back([summary](const Workflow& now) { summary->setValue(now.summary); });
    v->addWidget(summary);
    auto* onError = new QComboBox(w);
    onError->setObjectName("automation-workflow-policy");
    onError->setAccessibleName(qs(AT("If a step fails")));
    DiduzUI::setAccessiblePickerName(*onError);
    onError->addItem(qs(AT("Stop: write nothing, change nothing")));
    onError->addItem(qs(AT("Continue with the next step")));
    onError->setCurrentIndex(workflow.onError == DA::ErrorPolicy::stop ? 0 : 1);
    onError->setEnabled(editable);
    fitToChoices(onError);
    // No signal blocker is needed here: the handler below listens to `activated`, which
    // setCurrentIndex does not emit.
    settingsSyncs_.push_back([onError](const Workflow& now) { onError->setCurrentIndex(now.onError == DA::ErrorPolicy::stop ? 0 : 1); });
    QObject::connect(onError, &QComboBox::activated, onError, [model](int index) {
        QMetaObject::invokeMethod(qApp, [=] {
            model->edit([&](Workflow& x) { x.onError = index == 0 ? DA::ErrorPolicy::stop : DA::ErrorPolicy::continue_; });
        }, Qt::QueuedConnection);
    });
    v->addWidget(heading(AT("If a step fails"), w));
    v->addWidget(onError);
    v->addWidget(hairline(false, w));

    auto* parametersRow = new QHBoxLayout;
    parametersRow->addWidget(heading(AT("Parameters"), w), 1);
    auto* add = new QToolButton(w);
    add->setObjectName("automation-add-parameter");
    add->setIcon(DiduzUI::chromeIcon("plus", color(T::textSecondary), 12));
    add->setAutoRaise(true);
    add->setToolTip(qs(AT("Add a parameter")));
    add->setAccessibleName(add->toolTip());
    add->setEnabled(editable);
    QObject::connect(add, &QToolButton::clicked, add, [model] {
        QMetaObject::invokeMethod(qApp, [=] {
            // The name is looked for inside the edit, against the workflow as it is at that
            // moment, so two quick clicks do not work from the same old list. If no free name is
            // found, nothing is added.
            model->edit([&](Workflow& x) {
                if (const auto name = WorkflowEditing::freshParameterName("value", x))
                    x.parameters.push_back(DA::WorkflowParameter::make(*name, AT("Value"), DA::WorkflowParameter::Kind::text, std::nullopt, true));
            });
        }, Qt::QueuedConnection);
    });
    parametersRow->addWidget(add);
    v->addLayout(parametersRow);
    if (workflow.parameters.empty()) {
        auto* hint = label(AT("Parameters are asked when the workflow starts. Use them in any setting as {{name}}."), 11.5, T::textTertiary, false, w);
        hint->setObjectName("automation-parameters-hint");
        hint->setWordWrap(true);
        v->addWidget(hint);
    }
    // Each card is bound to its position in the list, so the cards hold good only while the list
    // is unchanged.
    for (std::size_t i = 0; i < workflow.parameters.size(); ++i)
        v->addWidget(parameterCard(workflow.parameters[i], i, w));
    if (model_->selectedSource == AutomationModel::Source::template_) {
        auto* copy = new QPushButton(qs(AT("Duplicate to edit")), w);
        // build() looks for this name to keep the button usable while the rest of a template's
        // form is disabled. Change it in both places.
        copy->setObjectName("automation-duplicate-to-edit");
        QObject::connect(copy, &QPushButton::clicked, copy, [model] {
            QMetaObject::invokeMethod(qApp, [=] { model->duplicateSelected(); }, Qt::QueuedConnection);
        });
        v->addWidget(copy, 0, Qt::AlignLeft);
    }
    v->addStretch(1);
    return w;
}

// Replaces the labels under the step's title when the findings differ from those shown. Severity,
// text and order all count: the same message turned from a warning into an error is redrawn. Equal
// findings return early, so a refresh after an unrelated edit leaves the labels as they are. Needs
// notes_, so it may be called only while a step form is shown.
void Inspector::showFindings(const std::vector<DA::WorkflowDiagnostic>& findings, bool first) {
    std::vector<std::pair<int, std::string>> now;
    for (const auto& d : findings) now.emplace_back(static_cast<int>(d.severity), d.message);
    if (!first && now == findings_) return;
    findings_ = std::move(now);
    // Deleted at once rather than later, so the old labels have left the layout before the new
    // ones are added. Only direct children are listed, as a label takes its own children with it.
    for (auto* old : notes_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
    for (const auto& d : findings) {
        auto* note = label(d.message, 11.5, d.severity == DA::WorkflowDiagnostic::Severity::error ? T::danger : T::warning, false, notes_);
        note->setWordWrap(true);
        notes_->layout()->addWidget(note);
    }
    // A hidden container takes no room in the layout; an empty visible one would still cost the
    // spacing around it.
    notes_->setVisible(!findings_.empty());
}

void Inspector::rebuild() {
    // The field that had the focus gets it back in the new form, so Tab moves on from a commit.
    QString focused;
    // The name has to be read before build(), which destroys the old form and its focused widget.
    // A focus outside the inspector is left where it is, and a widget without a name, or whose
    // name the new form lacks, does not get it back.
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) focused = f->objectName();
    build();
    if (!focused.isEmpty())
        if (auto* again = findChild<QWidget*>(focused)) again->setFocus();
}

// Makes a new form and the record that fitsModel() and refresh() compare with the model. The
// closures are cleared first, because they point at widgets of the old form, which setWidget()
// deletes at the end.
void Inspector::build() {
    stepSyncs_.clear();
    settingsSyncs_.clear();
    notes_ = nullptr;
    findings_.clear();
    item_.reset();
    const Workflow* w = model_->workflow();
    hasWorkflow_ = w != nullptr;
    workflowID_ = w ? std::optional(w->id) : std::nullopt;
    source_ = model_->selectedSource;
    editable_ = model_->isEditable();
    path_ = model_->selectedPath;
    if (w) {
        parameters_ = w->parameters;
        summary_ = w->summary;
        onError_ = w->onError;
    }
    QWidget* content = nullptr;
    // A path that no longer leads to a step falls through to the workflow's settings. item_ then
    // stays empty although path_ is set, and fitsModel() expects just that.
    if (const auto* item = w && path_ ? WorkflowEditing::itemAt(*w, *path_) : nullptr) {
        // A copy and not a pointer, since the model's item may change or move, and refresh() needs
        // the earlier state to see the difference.
        item_ = *item;
        content = stepForm(*item, *path_, nullptr);
    } else if (w) {
        content = settingsForm(*w, nullptr);
    } else {
        content = label(AT("Nothing selected."), 12, T::textSecondary);
    }
    // A workflow that cannot be edited (a template) shows its form with no control that reacts, but for
    // the button that makes an editable copy; the column still scrolls.
    if (!editable_ && w) {
        // Disabling a widget disables all it contains, so with the copy button present the form
        // cannot be disabled as a whole. Its direct children are disabled one by one, leaving out
        // the button and whatever contains it. A template's step form has no such button and is
        // disabled in one go.
        QWidget* keep = content->findChild<QWidget*>("automation-duplicate-to-edit");
        if (!keep)
            content->setEnabled(false);
        else
            for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child != keep && !child->isAncestorOf(keep)) child->setEnabled(false);
    }
    content->setObjectName("automation-inspector-content");
    content->setStyleSheet(QStringLiteral("QWidget#automation-inspector-content { background: %1; }").arg(css(T::surface)));
    // The scroll area takes ownership of the new form and deletes the one before it.
    setWidget(content);
}

// Tells whether the form on show has the right shape for the model, not whether its values are
// current. Another workflow, source, path, editability or step kind asks for other controls, and
// so does a changed parameter list. A new description, policy or field value does not: it still
// fits, and refresh() passes it to the closures.
bool Inspector::fitsModel() const {
    const Workflow* w = model_->workflow();
    if (!w) return !hasWorkflow_;
    const auto* item = model_->selectedPath ? WorkflowEditing::itemAt(*w, *model_->selectedPath) : nullptr;
    return hasWorkflow_ && workflowID_ == w->id && source_ == model_->selectedSource && editable_ == model_->isEditable() &&
           path_ == model_->selectedPath && (item != nullptr) == item_.has_value() && (!item || item->step.kind() == item_->step.kind()) &&
           parameters_ == w->parameters;
}

void Inspector::refresh() {
    const Workflow* w = model_->workflow();
    if (!w && !hasWorkflow_) return;  // still nothing to show
    // Past this line the workflow exists, path_ equals the selected path, and item_ is set exactly
    // when a step is found there. The dereferences below rest on that.
    if (!fitsModel()) return rebuild();
    const auto* item = model_->selectedPath ? WorkflowEditing::itemAt(*w, *model_->selectedPath) : nullptr;
    if (item) {
        // The policy picker names the workflow's default, so a change of that default reaches the form too.
        if (!(*item == *item_) || w->onError != onError_) {
            // All closures run even if one field changed. The record is brought up to date
            // afterwards, so the next refresh without a change skips this part.
            for (const auto& sync : stepSyncs_) sync(*item);
            item_ = *item;
            onError_ = w->onError;
        }
        // Stands outside the comparison above because a step's findings can change while the step
        // does not, for example after an edit elsewhere in the workflow.
        showFindings(model_->diagnosticsAt(*path_), false);
    } else if (w->summary != summary_ || w->onError != onError_) {
        // Reached with no step selected, so settingsSyncs_ belongs to the form on show. Changed
        // parameters do not get here, as they have already led to a rebuild.
        for (const auto& sync : settingsSyncs_) sync(*w);
        summary_ = w->summary;
        onError_ = w->onError;
    }
}

}  // namespace FeatureAutomation
