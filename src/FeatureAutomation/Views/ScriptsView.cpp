/*
 * Builds the scripts section from a splitter with the script list on one side and, on the other,
 * either an empty page or the editor and detail panes. The widgets hold little state of their own.
 * Clicks and typed values go into the shared scripts model, and observers on its properties redraw
 * the list, switch the page and open or close the prompt sheet. The sheet stores field edits in
 * the model's prompt values and reads them back when Run is clicked. File choosers are reached
 * through two replaceable functions, so a replacement has to be in place before the button that
 * uses it is clicked.
 */
#include "FeatureAutomation/Views/ScriptsView.hpp"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Views/ScriptDetail.hpp"
#include "FeatureAutomation/Views/ScriptEditor.hpp"
#include "FeatureAutomation/Views/ConsoleStyle.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using AutomationConsole::ScriptParameter;
using StudioWidgets::css;
using namespace ConsoleStyle;

namespace {

// Item data slot holding the script's id as a string. Heading and hint rows leave it unset, which
// is how the click handler tells them from scripts.
constexpr int scriptRole = Qt::UserRole + 1;

}  // namespace

// Returns a reference to one function-local static, built on the first call. Assigning through it
// replaces the chooser for later callers everywhere, since they call open() at the time of the
// click and keep no copy.
ScriptPanels::Open& ScriptPanels::open() {
    static Open panel = [](QWidget* parent, bool folder, const std::string& message) -> std::optional<std::filesystem::path> {
        const QString chosen = folder ? QFileDialog::getExistingDirectory(parent, q(message))
                                      : QFileDialog::getOpenFileName(parent, q(message));
        // Qt reports a cancelled dialog as an empty string; callers get nullopt instead and leave
        // their state as it was.
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    return panel;
}

// Works like open(), with one replaceable static. The suggested name goes in as the dialog's
// starting path, so it appears as the proposed file name.
ScriptPanels::Save& ScriptPanels::save() {
    static Save panel = [](QWidget* parent, const std::string& suggested, const std::string& message) -> std::optional<std::filesystem::path> {
        const QString chosen = QFileDialog::getSaveFileName(parent, q(message), q(suggested));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    return panel;
}

// Builds the fields once from the draft as it is now; a later change to the draft doesn't reach an
// open sheet. The draft is held by reference during construction only, and the handlers capture
// copies. Without a draft the sheet has no fields.
ScriptPromptSheet::ScriptPromptSheet(std::shared_ptr<ScriptsModel> model, ScriptsHost host,
                                     AutomationConsole::ConsoleEnvironment environment, QWidget* parent)
    : QDialog(parent) {
    setObjectName("script-prompt-sheet");
    setFixedWidth(500);
    setStyleSheet(QString("QDialog#script-prompt-sheet{background:%1;}").arg(css(P::surface())));
    const auto& draft = model->draft.get();
    const bool builtIn = draft && model->isBuiltIn(draft->id);
    auto shown = [builtIn](const std::string& text) { return builtIn ? T(text) : q(text); };
    setWindowTitle(QString::fromStdString(AT("Run “%@”", {draft ? (builtIn ? AT(draft->name) : draft->name) : std::string()})));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(3);
    auto* title = new QLabel(windowTitle());
    title->setStyleSheet("font-size:15pt;font-weight:600;");
    header->addWidget(title);
    const bool transaction = draft && draft->mode == CommandScript::RunMode::transaction;
    header->addWidget(StudioWidgets::note(transaction ? T("The steps run as one transaction: all of them, or none.")
                                                      : T("The steps run one after the other and stop at the first error.")));
    column->addLayout(header);
    column->addWidget(StudioWidgets::hairline());
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setSpacing(12);
    // A plain text search over the whole source. One match anywhere turns the chooser of each file
    // parameter in this script into a save dialog; folder parameters are unaffected.
    const bool writes = draft && (draft->source.find("workbook.export") != std::string::npos ||
                                  draft->source.find("workbook.save") != std::string::npos);
    // The vector is a temporary that dies after the loop, so handlers below must copy what they
    // need from p rather than refer to it.
    for (const auto& p : draft ? draft->effectiveParameters() : std::vector<ScriptParameter>{}) {
        auto* label = new QLabel(shown(p.label));
        label->setStyleSheet("font-size:12pt;font-weight:500;");
        fields->addWidget(label);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* field = new QLineEdit;
        field->setObjectName(q("script-parameter-" + p.name));
        field->setAccessibleName(q(p.label));
        // The default is shown as a placeholder and isn't stored. A field nobody touches, with no
        // earlier value, adds no entry to the prompt values.
        field->setPlaceholderText(q(p.defaultValue));
        const auto& values = model->promptValues.get();
        // Filled before textChanged is connected, so showing a stored value doesn't write it back
        // to the model.
        if (const auto it = values.find(p.name); it != values.end()) field->setText(q(it->second));
        if (p.kind != ScriptParameter::Kind::text) field->setStyleSheet(QString("font-family:'%1';").arg(monoFamily()));
        // Copies the current map, replaces one entry and sets the whole map again. Reading it
        // afresh on each change keeps what the other fields wrote: with {a: "1"} stored, typing
        // "2" into field b gives {a: "1", b: "2"}.
        auto write = [model, name = p.name](const std::string& value) {
            auto v = model->promptValues.get();
            v[name] = value;
            model->promptValues.set(std::move(v));
        };
        // The value is the field's text however it got there: typed, chosen, pasted or set by an
        // assistive technology.
        connect(field, &QLineEdit::textChanged, this, [write](const QString& t) { write(t.toStdString()); });
        row->addWidget(field, 1);
        if (p.kind == ScriptParameter::Kind::file || p.kind == ScriptParameter::Kind::folder) {
            auto* choose = new QPushButton(T("Choose…"));
            // Buttons in a QDialog are auto-default unless told otherwise. With this off, Return
            // goes to Run even while this button has the focus.
            choose->setAutoDefault(false);
            connect(choose, &QPushButton::clicked, this, [this, p, writes, field] {
                // The folder test comes first, so a folder parameter gets the directory chooser
                // even when the script writes files. A file parameter gets the save dialog,
                // proposing "report", if the script writes, and otherwise the dialog for an
                // existing file.
                const auto chosen = p.kind == ScriptParameter::Kind::folder ? ScriptPanels::open()(this, true, p.label)
                                    : writes ? ScriptPanels::save()(this, "report", p.label)
                                             : ScriptPanels::open()(this, false, p.label);
                if (!chosen) return;
                // Setting the text fires textChanged, which stores the path in the model; no
                // separate write is needed.
                field->setText(q(chosen->string()));
            });
            row->addWidget(choose);
        }
        fields->addLayout(row);
    }
    column->addLayout(fields);
    column->addWidget(StudioWidgets::hairline());
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch();
    auto* cancel = new QPushButton(T("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* run = new QPushButton(T("Run"));
    run->setObjectName("script-prompt-run");
    run->setDefault(true);
    // accept() emits finished before it returns, so a sheet opened by ScriptsView has already
    // reset showPrompt when the run starts. Qt defers the delete-on-close, so the captures are
    // still valid for the second call. The values are read at the click and include the last edit.
    connect(run, &QPushButton::clicked, this, [this, model, host, environment] {
        accept();
        model->run(host, environment, model->promptValues.get());
    });
    buttons->addWidget(run);
    column->addLayout(buttons);
}

ScriptsView::ScriptsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                         QWidget* parent)
    : ScriptsView(std::move(studio), ScriptsHost::of(service), parent) {}

// The studio must not be null. model_ is taken from studio_, not from the moved-from parameter,
// and this relies on studio_ being declared before model_ in the class.
ScriptsView::ScriptsView(std::shared_ptr<StudioModel> studio, ScriptsHost host, QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), model_(studio_->scripts), host_(std::move(host)) {
    setObjectName("studio-scripts");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter;
    split_ = split;
    layout->addWidget(split);

    auto* listPane = new QWidget;
    listPane_ = listPane;
    listPane->setObjectName("scripts-list-pane");
    listPane->setAttribute(Qt::WA_StyledBackground);
    listPane->setStyleSheet(QString("QWidget#scripts-list-pane{background:%1;}").arg(css(P::surface())));
    listPane->setMinimumWidth(220);
    listPane->setMaximumWidth(340);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* header = new QWidget;
    header->setObjectName("scripts-list-header");
    header->setFixedHeight(32);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(4);
    auto* title = new QLabel(T("Scripts"));
    title->setStyleSheet("font-size:12pt;font-weight:600;");
    headerRow->addWidget(title);
    headerRow->addStretch();
    auto* add = new QToolButton;
    add->setObjectName("scripts-new");
    add->setText("+");
    add->setToolTip(T("New Script"));
    // The symbol buttons are heard by what they do, not by their symbol.
    add->setAccessibleName(T("New Script"));
    connect(add, &QToolButton::clicked, this, [this] { model_->newScript(host_); });
    headerRow->addWidget(add);
    auto* import = new QToolButton;
    import->setObjectName("scripts-import");
    import->setText(QString::fromUtf8("⤓"));
    import->setToolTip(T("Import a script…"));
    import->setAccessibleName(T("Import a script…"));
    connect(import, &QToolButton::clicked, this, [this] {
        if (auto from = ScriptPanels::open()(this, false, AT("Choose a script file (.zelkscript or .json)."))) model_->importScript(*from, host_);
    });
    headerRow->addWidget(import);
    listColumn->addWidget(header);
    listColumn->addWidget(StudioWidgets::hairline());
    list_ = new QListWidget;
    list_->setObjectName("scripts-list");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWordWrap(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setStyleSheet(QString("QListWidget{background:%1;}QListWidget::item{padding:4px 0px;}QListWidget::item:selected{background:%2;color:%3;border-left:2px solid %4;}")
                             .arg(css(P::surface()), css(P::accent(), 0.13), css(P::textPrimary()), css(P::accent())));
    // The id is copied out before select(), because a change of selectedID rebuilds the list and
    // deletes the item. Don't touch item after that call. itemClicked comes from the user's click
    // alone, so the setSelected in showList doesn't lead back here.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = Platform::Uuid::fromString(item->data(scriptRole).toString().toStdString());
        if (id) model_->select(id, host_);
    });
    listColumn->addWidget(list_, 1);
    split->addWidget(listPane);

    // Page order matters: showPanes picks index 0 for the empty state and index 1 for the panes.
    right_ = new QStackedWidget;
    right_->addWidget(StudioWidgets::emptyState("scroll", T("Scripts are saved command lines"),
                                                T("A script is a list of console lines with {{parameters}}. Run it as one transaction, or step "
                                                  "by step. Start from an example on the left, or create one.")));
    auto* panes = new QSplitter;
    panes_ = panes;
    panes->setChildrenCollapsible(false);
    editor_ = new ScriptEditor(studio_, host_);
    editor_->chooseExport = [this](const std::string& suggested) {
        return ScriptPanels::save()(this, suggested, AT("Export the script as a JSON file."));
    };
    panes->addWidget(editor_);
    detail_ = new ScriptDetail(model_, host_);
    detail_->setMinimumWidth(300);
    panes->addWidget(detail_);
    panes->setSizes({560, 400});
    right_->addWidget(panes);
    split->addWidget(right_);
    split->setSizes({260, 960});
    split->setStretchFactor(1, 1);
    // As narrow as the list and the editor with the detail under it: the panes are arranged by width
    // (resizeEvent), not by what side by side would ask for.
    setMinimumWidth(listPane->minimumWidth() + editor_->minimumSizeHint().width() + split->handleWidth() + 2);

    // A generic lambda, because the three observed properties hold different types and the new
    // value isn't needed: showList reads the model itself.
    auto relist = [this](const auto&) { showList(); };
    watches_.push_back(model_->saved.observe(relist));
    watches_.push_back(model_->builtIn.observe(relist));
    watches_.push_back(model_->selectedID.observe(relist));
    watches_.push_back(model_->draft.observe([this](const auto&) { showPanes(); }));
    watches_.push_back(model_->showPrompt.observe([this](const bool& show) { showPrompt(show); }));
    // Draws what the model already holds, such as a script selected before this view was made.
    showList();
    showPanes();
}

// Observers go first so that no model change calls into a half-destroyed view. The sheet is a
// child widget and would otherwise be deleted by the base class, after this class's members are
// gone.
ScriptsView::~ScriptsView() {
    watches_.clear();
    if (prompt_) delete prompt_.data();
}

// Adds up minimum widths, counting the handles of both splitters at split_'s width. If the editor
// needed 400 and a handle were 5 wide, this gives 220 + 400 + 300 + 10 + 2 = 932: at 931 the
// detail goes under the editor, at 932 beside it.
int ScriptsView::besideWidth() const {
    return listPane_->minimumWidth() + editor_->minimumSizeHint().width() + detail_->minimumWidth() + 2 * split_->handleWidth() + 2;
}

void ScriptsView::resizeEvent(QResizeEvent* event) {
    // Too narrow for the list, the editor and the detail side by side: the detail goes under the editor.
    const auto orientation = width() < besideWidth() ? Qt::Vertical : Qt::Horizontal;
    // Acts on a change of arrangement only, so sizes the user dragged survive ordinary resizing.
    // On a switch the sizes are set anew, since the old ones measured the other direction.
    if (panes_->orientation() != orientation) {
        panes_->setOrientation(orientation);
        panes_->setSizes(orientation == Qt::Vertical ? QList<int>{420, 260} : QList<int>{560, 400});
    }
    QWidget::resizeEvent(event);
}

// The loaded flag lives in the model, so a second view on the same model doesn't read the lists
// again. It is set before reload(), so a show event arriving during the reload doesn't start
// another.
void ScriptsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (model_->loaded) return;
    model_->loaded = true;
    model_->reload(host_);
}

// Rebuilds every row from the model, which invalidates any QListWidgetItem pointer held from
// before.
void ScriptsView::showList() {
    list_->clear();
    auto group = [this](const std::string& title, const std::vector<CommandScript>& scripts) {
        auto* heading = new QListWidgetItem(q(AT(title)).toUpper() + "   " + QString::number(scripts.size()));
        // Without flags the row can be neither selected nor enabled, so it acts as a caption.
        heading->setFlags(Qt::NoItemFlags);
        heading->setForeground(StudioWidgets::color(P::textTertiary()));
        auto font = heading->font();
        font.setPointSizeF(10);
        font.setBold(true);
        heading->setFont(font);
        list_->addItem(heading);
        for (const auto& s : scripts) {
            // The built-in test wins: an example with an empty summary doesn't get "No
            // description", while a user's script does.
            const QString summary = model_->isBuiltIn(s.id) ? T(s.summary) : s.summary.empty() ? T("No description") : q(s.summary);
            auto* item = new QListWidgetItem(q(model_->shown(s.name, s.id)) + "\n" + summary);
            item->setData(scriptRole, q(s.id.string()));
            list_->addItem(item);
            // clear() dropped the selection, so it is restored here from the model.
            if (model_->selectedID.get() == s.id) item->setSelected(true);
        }
    };
    group("My scripts", model_->saved.get());
    if (model_->saved.get().empty()) {
        auto* hint = new QListWidgetItem(T("None yet. Duplicate an example to make it yours."));
        hint->setFlags(Qt::NoItemFlags);
        hint->setForeground(StudioWidgets::color(P::textTertiary()));
        list_->addItem(hint);
    }
    group("Examples", model_->builtIn.get());
}

void ScriptsView::showPanes() { right_->setCurrentIndex(model_->draft.get() ? 1 : 0); }

// Follows the model's flag in both directions: true opens a sheet, false closes the one that is
// up. Closing it by any route comes back through finished, which keeps the flag in step.
void ScriptsView::showPrompt(bool show) {
    if (!show) {
        if (prompt_) prompt_->close();
        return;
    }
    // A repeated request while a sheet exists keeps that sheet and the values in it.
    if (prompt_) return;
    // The environment is taken now and stored in the sheet, so the run uses the one current at
    // opening, not at the click on Run.
    prompt_ = new ScriptPromptSheet(model_, host_, studio_->environment(), this);
    // Once the closed sheet is deleted, the QPointer becomes null and the next request builds a
    // new one from the draft of that moment.
    prompt_->setAttribute(Qt::WA_DeleteOnClose);
    prompt_->setWindowModality(Qt::WindowModal);
    connect(prompt_, &QDialog::finished, this, [this] { model_->showPrompt.set(false); });
    // open() returns at once, unlike exec(), so the observer that called this isn't held up while
    // the user fills in the fields.
    prompt_->open();
}

}  // namespace FeatureAutomation
