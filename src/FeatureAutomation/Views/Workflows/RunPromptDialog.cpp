/*
 * Builds the sheet shown before a workflow run, in one of two forms: the parameter values to fill
 * in, or the accesses to approve. refresh() copies the model's prompt into `shown_`, removes the
 * old widgets and lets buildParameters() or buildTrust() lay out new ones from that copy and the
 * model's workflow. Edits go straight into `values_`, which outlives a rebuild, so a second
 * parameters prompt with problems shows what was typed. Continue and the two trust buttons queue a
 * call on the model that runs after the click has been handled; cancelling goes through reject().
 */
#include "FeatureAutomation/Views/Workflows/RunPromptDialog.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/Inspector.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using PK = DA::WorkflowParameter::Kind;

namespace {

// The texts take the stretch, so the subtitle wraps in the width left beside the 38-point tile.
// The tile is aligned to the top and stays level with the title when the subtitle needs several
// lines.
QWidget* header(std::string_view symbol, const DiduzUI::ZELK::Token& tint, const std::string& title, const std::string& subtitle, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(12);
    h->addWidget(iconTile(symbol, tint, 38, w), 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(3);
    v->addWidget(label(title, 15, T::textPrimary, true, w));
    auto* sub = label(subtitle, 12, T::textSecondary, false, w);
    sub->setWordWrap(true);
    v->addWidget(sub);
    h->addLayout(v, 1);
    return w;
}

// The form's scroll area as tall as the form's content at the sheet's width, up to `most` points; only a
// longer form scrolls.
QScrollArea* formScroller(QWidget* body, int most, QWidget* parent) {
    // The scroll area takes ownership of `body`, which the callers create without a parent. As the
    // widget is resizable, the form follows the width of the area and its wrapping labels break
    // there.
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    // Must match the fixed width set in the constructor: wrapped labels need more lines in a
    // narrower form, so a height measured at another width would leave a gap or scroll too early.
    constexpr int sheetWidth = 520;
    body->ensurePolished();  // the labels' fonts come with the sheet's style
    QLayout* layout = body->layout();
    const int need = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheetWidth)
                                                           : body->sizeHint().height();
    // With `most` at 380, a form needing 300 gets a minimum of 300 and shows whole. One needing
    // 600 gets 380 as both minimum and maximum, so its height is fixed and the rest scrolls.
    scroll->setMinimumHeight(std::min(need, most));
    scroll->setMaximumHeight(most);
    return scroll;
}

}  // namespace

// Looks through the fields of the flattened steps for references to `name` and notes on which side
// each stands. A name found only in an output-file field gives true; one that also occurs in a
// field of another kind gives false, and so does a name no field refers to. The loops run to the
// end because a later field can still turn the answer to false.
bool RunPromptDialog::isOutput(const Workflow& workflow, const std::string& name) {
    bool written = false, read = false;
    for (const auto& entry : workflow.flattened())
        for (const auto& field : DA::fields(entry.item->step.kind())) {
            // The value is turned into text whatever its kind, so that one search for references
            // serves every field.
            const std::string text = DA::fieldText(DA::valueOf(entry.item->step, field));
            for (const auto& ref : DA::WorkflowVariables::references(text)) {
                if (ref.name != name) continue;
                (field.kind == DA::StepField::Kind::outputFile ? written : read) = true;
            }
        }
    return written && !read;
}

// The width is fixed and only the height follows the content, which refresh() sets at its end. The
// model should already hold its prompt here: without one refresh() returns at once and the dialog
// has no content yet.
RunPromptDialog::RunPromptDialog(std::shared_ptr<AutomationModel> model, QWidget* parent) : QDialog(parent), model_(std::move(model)) {
    setObjectName("automation-run-prompt");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(css(T::surface)));
    refresh();
}

// Rebuilds the form from the model's current prompt. Without a prompt it leaves the sheet as it
// is, so a refresh that arrives while the sheet is closing does not empty it on screen.
void RunPromptDialog::refresh() {
    if (!model_->prompt) return;
    const RunPrompt next = *model_->prompt;
    // `built_` tells a real earlier form from the initial value of `shown_`; without it the first
    // parameters prompt could pass for a repeat and skip loading the draft values.
    const bool sameKind = built_ && next.kind == shown_.kind;
    // Draft values are loaded only on entering the parameters form, at first or after the trust
    // form. A repeated parameters prompt, such as one that brings problems, keeps `values_` and
    // with it what the user has typed.
    if (next.kind == RunPrompt::Kind::parameters && !sameKind)
        if (const Workflow* w = model_->workflow()) values_ = model_->draftValues(*w);
    shown_ = next;
    built_ = true;
    // Every widget of the old form goes, the button row's too: none of its buttons stays reachable, and
    // its default action goes with it.
    const auto old = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // deleteLater() frees a widget only back in the event loop, so a button whose signal led here
    // survives its own handler. Until then the widget still exists, which is why it is hidden at
    // once and why `old` is needed below to tell it from the new ones.
    for (QWidget* child : old) {
        child->hide();
        child->deleteLater();
    }
    // A widget holds one layout at a time: with the old one still set, the new QVBoxLayout(this)
    // of the build methods would not be installed. On the first build there is none, and deleting
    // null does nothing.
    delete layout();
    if (shown_.kind == RunPrompt::Kind::parameters) buildParameters();
    else buildTrust();
    // Widgets added to a sheet already on screen stay hidden until shown, and a layout leaves hidden
    // widgets out of its height: shown first, the new form counts whole.
    if (isVisible())
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!old.contains(child) && !child->isWindow()) child->show();
    // More problems need another height: the sheet takes the height of what it holds.
    adjustSize();
}

// The Cancel buttons are connected here, and QDialog sends Escape and the closing of the window
// here too, so each of these ways out clears the model's prompt before the sheet goes.
void RunPromptDialog::reject() {
    model_->cancelPrompt();
    QDialog::reject();
}

// Lays out title, scrolling form and button row. Each control starts from `values_` and writes its
// changes back there under the parameter's name, so the Continue button has nothing to collect
// from the widgets.
void RunPromptDialog::buildParameters() {
    const Workflow* w = model_->workflow();
    // A template's name and labels are keys of the string table and go through AT(); those of the
    // user's own workflow are shown as they were written.
    const bool isTemplate = model_->selectedSource == AutomationModel::Source::template_;
    const std::string name = w ? (isTemplate ? AT(w->name) : w->name) : "";
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The window is named by the sheet's title, which a screen reader says when it opens.
    setWindowTitle(qs(AT("Run “%@”", {name})));
    v->addWidget(header("slider.horizontal.3", T::accent, AT("Run “%@”", {name}),
                        model_->runsOnOpenWorkbook ? AT("The steps will run on the open workbook. The result is applied as a single change you can undo.")
                                                   : AT("The workflow runs on its own and only writes the files listed in its steps."),
                        this));
    v->addWidget(hairline(false, this));
    auto* body = new QWidget;
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(16, 16, 16, 16);
    bv->setSpacing(12);
    auto model = model_;
    // The conditional yields a copy of the list that lives as long as the loop, and an empty one
    // without a workflow. Inside the loop `w` is therefore never null, which the `*w` in the
    // capture below relies on.
    for (const auto& p : w ? w->parameters : std::vector<DA::WorkflowParameter>{}) {
        auto* row = new QWidget(body);
        row->setObjectName(qs("automation-parameter-" + p.name));
        auto* rv = new QVBoxLayout(row);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->setSpacing(4);
        auto* title = new QHBoxLayout;
        title->addWidget(label(isTemplate ? AT(p.label) : p.label, 12, T::textPrimary, true, row));
        if (!p.required) title->addWidget(label(AT("optional"), 10.5, T::textTertiary, false, row));
        title->addStretch(1);
        rv->addLayout(title);
        // Looked up with contains() first, because operator[] alone would add an empty entry for a
        // parameter that has no value yet.
        const std::string current = values_.contains(p.name) ? values_[p.name] : "";
        QWidget* control = nullptr;
        if (p.kind == PK::boolean) {
            auto* box = new QCheckBox(row);
            // Case does not matter: "true", "True" and "TRUE" tick the box, while any other text,
            // also an empty one, leaves it clear. A change by the user is stored in lower case.
            box->setChecked(QString::fromStdString(current).toLower() == "true");
            connect(box, &QCheckBox::toggled, this, [this, n = p.name](bool on) { values_[n] = on ? "true" : "false"; });
            control = box;
        } else if (p.kind == PK::choice) {
            auto* combo = new QComboBox(row);
            for (const auto& c : p.choices) combo->addItem(qs(c));
            combo->setCurrentText(qs(current));
            connect(combo, &QComboBox::currentTextChanged, this, [this, n = p.name](const QString& t) { values_[n] = str(t); });
            control = combo;
        } else {
            // Text, number, file and folder share a plain line. A number only gets a narrower
            // field; what is typed is stored as text and not checked here.
            auto* line = new QLineEdit(qs(current), row);
            if (p.kind == PK::number) line->setMaximumWidth(140);
            if (p.kind == PK::file) line->setPlaceholderText(qs(AT("File")));
            if (p.kind == PK::folder) line->setPlaceholderText(qs(AT("Folder")));
            // Every change counts, also one a screen reader writes without key presses.
            connect(line, &QLineEdit::textChanged, this, [this, n = p.name](const QString& t) { values_[n] = str(t); });
            control = line;
            if (p.kind == PK::file || p.kind == PK::folder) {
                auto* h = new QHBoxLayout;
                h->setSpacing(6);
                h->addWidget(line, 1);
                auto* choose = new QPushButton(qs(AT("Choose…")), row);
                // The parameter and the workflow are captured by value, since the click comes long
                // after this loop and the pointer `w` belongs to the model. `line` can be captured
                // as a pointer because it shares its parent row with the button.
                connect(choose, &QPushButton::clicked, this, [this, p, line, wf = *w] {
                    // A file that the steps only write gets the save panel and a grant for
                    // writing. A file that some step also reads, and a folder, get an open panel
                    // and a grant for reading.
                    const bool save = p.kind == PK::file && isOutput(wf, p.name);
                    const auto chosen = Inspector::filePanel()(save, p.kind == PK::folder, p.label, str(line->text()));
                    // A cancelled panel returns no value: the field, the stored value and the
                    // grants stay as they were.
                    if (!chosen) return;
                    line->setText(qs(*chosen));
                    // Changing the line has already stored its text through textChanged; this puts
                    // in the path exactly as the panel returned it, which is also the string
                    // granted below.
                    values_[p.name] = *chosen;
                    model_->grant(*chosen, save ? DA::FileAccess::write : DA::FileAccess::read);
                });
                h->addWidget(choose);
                line->setAccessibleName(qs(p.label));
                rv->addLayout(h);
                bv->addWidget(row);
                // The line already stands in `h` beside its button and the row is in the form, so
                // the common ending below must not add either of them a second time.
                continue;
            }
        }
        // The visible label is a separate widget with no tie to the control, so a screen reader
        // would not say which parameter this is without the name.
        control->setAccessibleName(qs(p.label));
        if (auto* picker = qobject_cast<QComboBox*>(control)) DiduzUI::setAccessiblePickerName(*picker);
        rv->addWidget(control);
        bv->addWidget(row);
    }
    if (!shown_.problems.empty()) {
        auto* box = new QFrame(body);
        box->setObjectName("automation-parameter-problems");
        // The selector names this one frame. A bare QFrame rule would also reach the labels
        // inside, as QLabel is a QFrame, and paint the tint once more behind each.
        box->setStyleSheet(QStringLiteral("QFrame#automation-parameter-problems { background: %1; border-radius: 8px; }").arg(css(T::danger, 0.08)));
        auto* pv = new QVBoxLayout(box);
        pv->setContentsMargins(8, 8, 8, 8);
        for (const auto& problem : shown_.problems) {
            auto* l = label("\u26A0  " + problem, 11.5, T::textPrimary, false, box);
            l->setWordWrap(true);
            pv->addWidget(l);
        }
        bv->addWidget(box);
    }
    bv->addStretch(1);
    v->addWidget(formScroller(body, 380, this));
    v->addWidget(hairline(false, this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(AT("Cancel")), this);
    connect(cancel, &QPushButton::clicked, this, &RunPromptDialog::reject);
    auto* go = new QPushButton(qs(AT("Continue")), this);
    go->setObjectName("automation-parameters-continue");
    go->setDefault(true);
    connect(go, &QPushButton::clicked, this, [this] {
        // The queued call takes copies of the values and of the model pointer and does not touch
        // the dialog, so it still works when the sheet has been rebuilt or destroyed by the time
        // it runs.
        const auto values = values_;
        auto model = model_;
        QMetaObject::invokeMethod(qApp, [model, values] { model->submitParameters(values); }, Qt::QueuedConnection);
    });
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    v->addLayout(buttons);
}

// Lays out what the run will touch, from the accesses and program lines of `shown_` and the
// locations granted in the model. Nothing can be edited here; the sheet only asks for a decision.
void RunPromptDialog::buildTrust() {
    const Workflow* w = model_->workflow();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    setWindowTitle(qs(AT("Run “%@”?", {w ? w->name : ""})));
    v->addWidget(header("shield.lefthalf.filled", T::warning, AT("Run “%@”?", {w ? w->name : ""}), model_->trustSubtitle(), this));
    v->addWidget(hairline(false, this));
    auto* body = new QWidget;
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(16, 16, 16, 16);
    bv->setSpacing(12);
    // Adds one titled list with the accesses of a single kind. It is called once for reading and
    // once for writing, and `count` tells whether the filter let anything through, so that an
    // empty list says "No file." under its heading.
    const auto accessList = [&](const std::string& title, DA::FileAccess access, std::string_view symbol, const DiduzUI::ZELK::Token& tint) {
        auto* box = new QWidget(body);
        auto* lv = new QVBoxLayout(box);
        lv->setContentsMargins(0, 0, 0, 0);
        lv->setSpacing(4);
        lv->addWidget(heading(title, box));
        int count = 0;
        for (const auto& entry : shown_.accesses) {
            if (entry.access.access != access) continue;
            ++count;
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* icon = new QLabel(box);
            icon->setPixmap(symbolPixmap(symbol, tint, 11));
            icon->setFixedWidth(14);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* path = label(homeShortened(entry.access.path), 11.5, T::textPrimary, false, box);
            path->setStyleSheet(path->styleSheet() + " QLabel { font-family: monospace; }");
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            path->setWordWrap(true);
            row->addWidget(path, 1);
            if (entry.access.isDynamic) row->addWidget(chip(AT("decided while running"), T::textSecondary, false, box));
            lv->addLayout(row);
            // A path settled during the run cannot be shown in its final form, so for a write the
            // granted folder is named instead. Without a granted folder the line turns to the
            // warning tint.
            if (entry.access.isDynamic && access == DA::FileAccess::write) {
                auto* where = label(entry.grantedFolder ? AT("It may write files directly in %@.", {homeShortened(*entry.grantedFolder)})
                                                        : AT("No folder is granted for this path: give it a folder with “Choose…” in the step, or the run stops when it gets there."),
                                    11, entry.grantedFolder ? T::textSecondary : T::warning, false, box);
                where->setWordWrap(true);
                lv->addWidget(where);
            }
        }
        if (count == 0) lv->addWidget(label(AT("No file."), 12, T::textTertiary, false, box));
        bv->addWidget(box);
    };
    accessList(AT("It reads"), DA::FileAccess::read, "arrow.down.doc", T::accent);
    accessList(AT("It writes"), DA::FileAccess::write, "arrow.up.doc.fill", T::warning);
    // `granted` holds the locations for writing and `read` those for reading. The heading appears
    // when either has an entry.
    const auto granted = model_->granted(DA::FileAccess::write), read = model_->granted(DA::FileAccess::read);
    if (!granted.empty() || !read.empty()) {
        bv->addWidget(heading(AT("Locations you chose"), body));
        for (const auto& p : read) bv->addWidget(label(AT("Reading: %@", {homeShortened(p.string())}), 11.5, T::textPrimary, false, body));
        for (const auto& p : granted) bv->addWidget(label(AT("Writing: %@", {homeShortened(p.string())}), 11.5, T::textPrimary, false, body));
    }
    for (const auto& line : shown_.programLines) {
        auto* l = label("\u26A0  " + line, 12, T::danger, false, body);
        l->setWordWrap(true);
        bv->addWidget(l);
    }
    if (model_->runsOnOpenWorkbook) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new QLabel(body);
        icon->setObjectName("automation-trust-workbook-symbol");
        icon->setPixmap(symbolPixmap("tablecells", T::accentSecondary, 12));
        icon->setFixedWidth(14);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        // The text wraps, so the symbol beside it never makes the form wider than the sheet.
        auto* text = label(AT("It changes the open workbook, as one action you can undo."), 12, T::textPrimary, false, body);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        bv->addLayout(row);
    }
    std::string titles;
    std::size_t count = 0;
    if (w)
        for (const auto& entry : w->flattened()) {
            // The arrow goes before each title but the first, as count++ yields 0 only there:
            // three steps read "A → B → C". The same counter then picks the singular or plural
            // wording, with 0 taking the plural.
            titles += (count++ ? " \u2192 " : "") + AT(DA::title(entry.item->step.kind()));
        }
    auto* steps = label(count == 1 ? AT("1 step: %@", {titles}) : AT("%d steps: %@", {static_cast<long long>(count), titles}), 11.5, T::textTertiary, false, body);
    steps->setWordWrap(true);
    bv->addWidget(steps);
    bv->addStretch(1);
    v->addWidget(formScroller(body, 360, this));
    v->addWidget(hairline(false, this));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    auto* cancel = new QPushButton(qs(AT("Cancel")), this);
    // QDialog makes its push buttons auto-default, and Enter would then press one of them. With
    // this turned off for all three, the trust form has no default button and approval takes a
    // deliberate click or key press on a button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &RunPromptDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto model = model_;
    auto* always = new QPushButton(qs(AT("Always trust this workflow")), this);
    always->setObjectName("automation-trust-always");
    always->setAutoDefault(false);
    always->setToolTip(qs(AT("Approves this exact workflow. If it changes, you will be asked again.")));
    // Captures the model and not the dialog, and queues the call, so that the button has finished
    // its click before the model acts on the answer. `true` stands for lasting approval, the
    // `false` below for this run alone.
    connect(always, &QPushButton::clicked, this, [model] {
        QMetaObject::invokeMethod(qApp, [model] { model->confirmTrust(true); }, Qt::QueuedConnection);
    });
    auto* once = new QPushButton(qs(AT("Run once")), this);
    once->setObjectName("automation-trust-run-once");
    once->setAutoDefault(false);
    connect(once, &QPushButton::clicked, this, [model] {
        QMetaObject::invokeMethod(qApp, [model] { model->confirmTrust(false); }, Qt::QueuedConnection);
    });
    buttons->addWidget(always);
    buttons->addWidget(once);
    v->addLayout(buttons);
}

}  // namespace FeatureAutomation
