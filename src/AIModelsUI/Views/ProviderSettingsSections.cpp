/*
 * Builds the router, generation, budget and privacy sections of the provider settings and keeps
 * their controls equal to the stored settings. Each constructor creates its rows and ends with
 * refresh(), which reads the model and sets the controls; user changes go the other way, through a
 * model setter or a host binding. Controls are set in ways meant not to count as user input, so a
 * refresh does not write settings back. Number fields are shared through HostNumberFields, and the
 * router section remembers what it last showed to avoid needless rebuilding.
 */
#include "AIModelsUI/Views/ProviderSettingsSections.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIModelsUI/HostSettingBindings.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "AIModelsUI/Views/ProviderSettingsRules.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI {

using namespace Detail;
namespace P = DiduzUI::ZELK::Palette;
using HostSettings = DiduzAIHost::AIHostSettings;

namespace {

// Installs a column with no margins or spacing on `w`, so that setting rows and the dividers
// between them touch without gaps.
QVBoxLayout* plainColumnOf(QWidget* w) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    return c;
}

// A pop-up over the choices, its own label hidden and used as its accessibility label; `pick` runs with
// the value the user picked.
template <class T>
QComboBox* picker(const std::string& name, std::vector<Choice<T>> choices, int maxWidth, QWidget* parent,
                  std::function<void(const T&)> pick) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(qs(name));
    box->setMaximumWidth(maxWidth);
    box->setFont(systemFont(12.5));
    for (const auto& c : choices) box->addItem(qs(c.text));
    // `choices` is moved into the handler only after the loop above has read it. The handler keeps
    // its own list, so an index in the box stays valid for as long as the box exists. `activated`
    // is not emitted by setCurrentIndex(), which lets select() change the box without running
    // `pick`.
    QObject::connect(box, &QComboBox::activated, box, [choices = std::move(choices), pick = std::move(pick)](int index) {
        if (index >= 0 && index < static_cast<int>(choices.size())) pick(choices[static_cast<std::size_t>(index)].value);
    });
    return box;
}

// Shows `value` in a box filled from the same `choices`. A value that is not in the list gives -1,
// an empty selection, so an unknown setting is not shown as some other choice. The box is left
// alone if it already stands at the right index.
template <class T>
void select(QComboBox* box, const std::vector<Choice<T>>& choices, const T& value) {
    int index = -1;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value) index = static_cast<int>(i);
    if (box->currentIndex() != index) box->setCurrentIndex(index);
}

// The box carries no text of its own, as the settings row beside it shows the label; the name is
// set for screen readers.
QCheckBox* toggle(const std::string& name, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setAccessibleName(qs(name));
    return box;
}

}  // namespace

// ---- RouterSection ----

RouterSection::RouterSection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* c = plainColumnOf(this);
    defaultModel_ = new QComboBox(this);
    defaultModel_->setObjectName(QStringLiteral("ai-settings-default-model"));
    defaultModel_->setAccessibleName(qs(T("Default model")));
    defaultModel_->setMaximumWidth(320);
    defaultModel_->setFont(systemFont(12.5));
    // The model value is read from the item's data, not looked up by index: the headings that
    // refresh() inserts shift the rows, so a row number is not a position in the picker's entries.
    connect(defaultModel_, &QComboBox::activated, this, [this](int index) {
        model_->setDefaultModel(str(defaultModel_->itemData(index).toString()));
    });
    c->addWidget(new SettingsRow(T("Default model"), T("Used when a request names no model, and by the Manual mode."),
                                 defaultModel_, this));
    c->addWidget(new RowDivider(this));
    // The value type is written out because a lambda cannot be used to deduce the argument type of
    // the std::function parameter.
    routerMode_ = picker<DiduzAI::RouterMode>(T("Router mode"), ProviderSettingsModel::routerModes(), 260, this,
                                              [this](const DiduzAI::RouterMode& m) { model_->setRouterMode(m); });
    routerMode_->setObjectName(QStringLiteral("ai-settings-router-mode"));
    // The detail text starts empty; refresh() fills it with the description of the current mode.
    routerModeRow_ = new SettingsRow(T("Router mode"), std::string(), routerMode_, this);
    c->addWidget(routerModeRow_);
    c->addWidget(new RowDivider(this));

    preview_ = new QWidget(this);
    preview_->setObjectName(QStringLiteral("ai-settings-router-preview"));
    auto* p = new QVBoxLayout(preview_);
    p->setContentsMargins(12, 12, 12, 12);
    p->setSpacing(6);
    p->addWidget(plainLabel(T("What the router would pick now"), systemFont(11, QFont::DemiBold), color(P::textSecondary()), true, preview_));
    p->addWidget(plainLabel(T("For an agent request on a workbook (needs tools, carries workbook data)."), systemFont(11),
                       color(P::textTertiary()), true, preview_));
    // The body is a widget of its own, so rebuildPreview() can empty it without touching the two
    // captions above.
    previewBody_ = new QWidget(preview_);
    auto* body = new QVBoxLayout(previewBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    p->addWidget(previewBody_);
    c->addWidget(preview_);
    refresh();
}

// Rebuilds the model list and the preview only if they differ from what was last shown. Without
// these comparisons, every refresh would replace the list's items and fold up a set-aside list the
// user had opened, since rebuildPreview() creates it closed.
void RouterSection::refresh() {
    const ModelPicker picker = model_->defaultModelPicker();
    if (shownPicker_ != picker) {
        shownPicker_ = picker;
        // The combo box is made the parent on purpose: setModel() deletes the previous model if
        // the box owns it, so replaced lists do not pile up.
        auto* items = new QStandardItemModel(defaultModel_);
        std::optional<ModelPickerEntry::Section> section;
        int selected = -1;
        for (const auto& e : picker.entries) {
            // Only local and cloud entries get a heading, placed where the section changes.
            // Example: one entry of another section, two local and one cloud give item 0, heading
            // 1, items 2 and 3, heading 4 and item 5.
            const bool grouped = e.section == ModelPickerEntry::Section::local || e.section == ModelPickerEntry::Section::cloud;
            if (grouped && section != e.section) {
                // A heading row that cannot be picked.
                auto* heading = new QStandardItem(qs(e.section == ModelPickerEntry::Section::local ? T("On this computer") : T("Cloud")));
                heading->setFlags(Qt::NoItemFlags);
                QFont f = systemFont(11, QFont::DemiBold);
                heading->setFont(f);
                items->appendRow(heading);
            }
            // Recorded for ungrouped entries too, so a local or cloud group that follows one
            // starts with a heading again.
            section = e.section;
            auto* item = new QStandardItem(qs(e.text));
            item->setData(qs(e.value), Qt::UserRole);
            items->appendRow(item);
            // Taken from the row count so that headings are included. In the example above, the
            // second local entry is entry 2 but row 3.
            if (e.value == picker.selection) selected = items->rowCount() - 1;
        }
        defaultModel_->setModel(items);
        // Must follow setModel(), which makes a selection of its own. If no entry equals the
        // stored selection, -1 leaves the box empty.
        defaultModel_->setCurrentIndex(selected);
    }
    const auto mode = model_->settings().routerMode;
    // The picker and the description below it use the same `mode` value, so the two cannot
    // disagree within one refresh.
    select(routerMode_, ProviderSettingsModel::routerModes(), mode);
    routerModeRow_->setDetail(ProviderSettingsModel::routerModeDescription(mode));
    const RouterPreview preview = model_->routerPreview();
    if (shownPreview_ != preview) {
        shownPreview_ = preview;
        rebuildPreview(preview);
    }
}

// Empties the body and builds it anew from `preview`. While loading, a progress bar is the whole
// content. Otherwise come the chosen model or a note that none qualifies, then the reasons, which
// are shown in both cases, and last the models that were set aside, folded away.
void RouterSection::rebuildPreview(const RouterPreview& preview) {
    QLayout* body = previewBody_->layout();
    clearLayout(body);
    if (preview.loading) {
        auto* spinner = new QProgressBar(previewBody_);
        spinner->setObjectName(QStringLiteral("ai-settings-router-loading"));
        // An empty range turns the bar into Qt's busy indicator, which shows activity without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setFixedSize(60, 6);
        spinner->setTextVisible(false);
        spinner->setAccessibleName(qs(T("Loading")));
        body->addWidget(spinner);
        return;
    }
    if (preview.chosen) {
        auto* line = new QWidget(previewBody_);
        line->setObjectName(QStringLiteral("ai-settings-router-choice"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new ProviderMark(preview.chosen->provider, 22, std::nullopt, line));
        h->addWidget(plainLabel(preview.chosen->displayName, systemFont(13, QFont::DemiBold), color(P::textPrimary()), false, line));
        h->addWidget(new LocalityBadge(preview.chosen->isLocal, line));
        h->addStretch(1);
        body->addWidget(line);
    } else {
        body->addWidget(new InlineNote(T("No model qualifies."), "exclamationmark.triangle.fill", BadgeTone::warn, previewBody_));
    }
    for (const auto& reason : preview.reasons)
        body->addWidget(new InlineNote(reason, "arrow.turn.down.right", BadgeTone::neutral, previewBody_));
    // With nothing set aside there is no toggle either, so the user never opens an empty list.
    if (preview.setAside.empty()) return;
    auto* toggle = new QToolButton(previewBody_);
    toggle->setObjectName(QStringLiteral("ai-settings-router-set-aside"));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setFont(systemFont(11.5));
    toggle->setText(qs(preview.setAsideTitle));
    body->addWidget(toggle);
    auto* list = new QWidget(previewBody_);
    auto* l = new QVBoxLayout(list);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(4);
    for (const auto& entry : preview.setAside) {
        l->addWidget(plainLabel(entry.modelID, systemFont(11.5, QFont::Medium), color(P::textPrimary()), true, list));
        auto* why = plainLabel(entry.reasons, systemFont(11), color(P::textSecondary()), true, list);
        why->setContentsMargins(0, 0, 0, 0);
        l->addWidget(why);
    }
    // Starts hidden to match the unchecked toggle and its right-pointing arrow. The handler below
    // changes arrow and list together, which keeps them in step.
    list->hide();
    body->addWidget(list);
    connect(toggle, &QToolButton::toggled, list, [toggle, list](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        list->setVisible(open);
    });
}

// ---- number fields ----

SettingsRow* HostNumberFields::row(HostNumber which, QWidget* parent) {
    // Creates the field for one number and the settings row around it. Label, limits, width and
    // detail all come from the model's specification, so a change to a limit belongs there and not
    // in this view.
    const HostNumberField& spec = ProviderSettingsModel::numberField(which);
    auto* field = new OptionalNumberField(spec.label, spec.placeholder, model_->number(which), spec.minimum, spec.maximum,
                                          spec.width, parent);
    // Copied to a local so that the handler captures the model itself and not this helper object.
    ProviderSettingsModel* model = model_;
    // The store reads a write its own way (an emptied cells field is 5000, a token count is truncated)
    // and may refuse it; the field takes back what is stored, which it shows once the edit ends.
    field->setOnChange([model, which, field](std::optional<double> v) {
        model->setNumber(which, v);
        field->setValue(model->number(which));
    });
    // Registers the field for refresh() and field(). There is one entry per number: a second row
    // for the same number would take over the entry, and the first field would no longer be
    // refreshed.
    fields_[which] = field;
    return new SettingsRow(spec.label, spec.detail, field, parent);
}

void HostNumberFields::refresh() {
    for (const auto& [which, field] : fields_) field->setValue(model_->number(which));
}

// Gives nullptr for a number that row() has not been called for, so callers must check the result.
// The lookup adds no entry, which matters because refresh() calls through every stored pointer.
OptionalNumberField* HostNumberFields::field(HostNumber which) const {
    const auto it = fields_.find(which);
    return it == fields_.end() ? nullptr : it->second;
}

// ---- GenerationSection ----

GenerationSection::GenerationSection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), numbers_(*model_) {
    // `numbers_` was set up from the member `model_`, since the constructor's parameter had
    // already been moved from. This relies on `model_` being declared before `numbers_` in the
    // class, as members are initialised in declaration order.
    auto* c = plainColumnOf(this);
    c->addWidget(numbers_.row(HostNumber::temperature, this));
    c->addWidget(new RowDivider(this));
    c->addWidget(numbers_.row(HostNumber::maxOutputTokens, this));
    c->addWidget(new RowDivider(this));
    // A plain pointer for the handlers; the section's shared `model_` keeps the object alive
    // behind it.
    ProviderSettingsModel* m = model_.get();
    // The value is an optional, so an unset reasoning effort is a value like the others: it can be
    // picked, stored and matched by select() if the list offers it.
    reasoning_ = picker<std::optional<HalyxCore::ReasoningEffort>>(
        T("Reasoning"), ProviderSettingsModel::reasoningEfforts(), 200, this,
        [m](const std::optional<HalyxCore::ReasoningEffort>& v) { hostBinding(*m, &HostSettings::reasoning).set(v); });
    c->addWidget(new SettingsRow(T("Reasoning"), T("Sent only to models that support a reasoning mode; ignored elsewhere, with a note."),
                                 reasoning_, this));
    c->addWidget(new RowDivider(this));
    context_ = picker<HalyxCore::TruncationStrategy>(
        T("When a conversation no longer fits"), ProviderSettingsModel::contextStrategies(), 300, this,
        [m](const HalyxCore::TruncationStrategy& v) { hostBinding(*m, &HostSettings::contextStrategy).set(v); });
    c->addWidget(new SettingsRow(T("When a conversation no longer fits"), T("How the context window is kept within the model’s limit."),
                                 context_, this));
    refresh();
}

// Sets the controls from the stored settings and writes nothing, so it may run after any change,
// including one that began in this section.
void GenerationSection::refresh() {
    numbers_.refresh();
    const HostSettings& host = model_->host();
    select(reasoning_, ProviderSettingsModel::reasoningEfforts(), host.reasoning);
    select(context_, ProviderSettingsModel::contextStrategies(), host.contextStrategy);
}

// ---- BudgetSection ----

BudgetSection::BudgetSection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), numbers_(*model_) {
    auto* c = plainColumnOf(this);
    c->addWidget(numbers_.row(HostNumber::costPerRequest, this));
    c->addWidget(new RowDivider(this));
    c->addWidget(numbers_.row(HostNumber::costPerDay, this));
    c->addWidget(new RowDivider(this));
    // Created empty; the amount is filled in by refresh() at the end of the constructor.
    spent_ = plainLabel("", systemFont(13, QFont::Medium), color(P::textPrimary()), false, this);
    spent_->setObjectName(QStringLiteral("ai-settings-spent-today"));
    c->addWidget(new SettingsRow(T("Known spending today"),
                                 T("Reported by providers plus estimates. Requests whose cost is unknown are not included."), spent_, this));
    refresh();
}

void BudgetSection::refresh() {
    numbers_.refresh();
    // Fetched once, so the visible text and the description given to screen readers carry the same
    // amount.
    const std::string spent = model_->spentTodayText();
    setPlainText(*spent_, spent);
    spent_->setAccessibleName(qs(T("Known spending today")));
    spent_->setAccessibleDescription(qs(spent));
}

// ---- PrivacySection ----

PrivacySection::PrivacySection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), numbers_(*model_) {
    auto* c = plainColumnOf(this);
    ProviderSettingsModel* m = model_.get();
    // Changes go through the model's own setter instead of a direct binding to the host field,
    // unlike the API autonomy picker below. Keep that route, so that whatever the model does on a
    // privacy change is not bypassed.
    privacy_ = picker<DiduzAgent::AgentPrivacyMode>(T("Privacy mode"), ProviderSettingsModel::privacyModes(), 240, this,
                                                    [m](const DiduzAgent::AgentPrivacyMode& v) { m->setPrivacyMode(v); });
    privacy_->setObjectName(QStringLiteral("ai-settings-privacy-mode"));
    // The explanation depends on the chosen mode, so it is left empty here and set in refresh().
    privacyRow_ = new SettingsRow(T("Privacy mode"), std::string(), privacy_, this);
    c->addWidget(privacyRow_);
    c->addWidget(new RowDivider(this));

    apiAutonomy_ = picker<DiduzAIHost::APIAgentAutonomy>(
        T("Agents started through the local API"), ProviderSettingsModel::apiAutonomyLevels(), 220, this,
        [m](const DiduzAIHost::APIAgentAutonomy& v) { hostBinding(*m, &HostSettings::apiAgentAutonomy).set(v); });
    apiAutonomy_->setObjectName(QStringLiteral("ai-settings-api-autonomy"));
    c->addWidget(new SettingsRow(T("Agents started through the local API"),
                                 T("The most an API client may ask for. Above read-only, every change still waits for your approval "
                                   "in the app window; the API cannot approve anything."),
                                 apiAutonomy_, this));
    c->addWidget(new RowDivider(this));

    keep_ = toggle(T("Keep the conversation of each workbook"), this);
    // The handler holds the pointer to the checkbox by value, since it needs the box again after
    // the write. Example: if the user turns the switch on and the store stays off, the read-back
    // turns it off again, so the switch does not claim a setting that was not saved.
    onUserToggle(*keep_, [m, box = keep_](bool on) {
        m->setPersistConversations(on);
        setCheckedQuietly(*box, m->host().persistConversations);  // what is stored, also after a refused save
    });
    c->addWidget(new SettingsRow(T("Keep the conversation of each workbook"),
                                 T("Stored on this computer in the application’s data folder, outside the workbook file. Never "
                                   "contains keys."),
                                 keep_, this));
    // A separate row under the switch, so that refresh() can show or hide the button and its badge
    // together.
    deleteRow_ = new QWidget(this);
    {
        auto* h = new QHBoxLayout(deleteRow_);
        h->setContentsMargins(12, 0, 12, 9);
        h->setSpacing(8);
        delete_ = smallButton(T("Delete Stored Conversations"), deleteRow_);
        // Works on a copy of the button's palette, so that just the text colour changes and the
        // other colours stay as smallButton() set them.
        QPalette pal = delete_->palette();
        pal.setColor(QPalette::ButtonText, color(P::danger()));
        delete_->setPalette(pal);
        connect(delete_, &QPushButton::clicked, this, [m] { m->deleteConversations(); });
        h->addWidget(delete_);
        deleted_ = new AIBadge(T("Deleted"), std::string("checkmark"), BadgeTone::good, deleteRow_);
        h->addWidget(deleted_);
        h->addStretch(1);
    }
    c->addWidget(deleteRow_);
    c->addWidget(new RowDivider(this));

    python_ = toggle(T("Let the agent propose Python code"), this);
    python_->setObjectName(QStringLiteral("ai-settings-agent-python"));
    onUserToggle(*python_, [m, box = python_](bool on) {
        hostBinding(*m, &HostSettings::agentPython).set(on);
        // Reads the setting back after the write, as the switch for keeping conversations does, so
        // the box shows the stored value and not merely the click. The two Advanced switches below
        // follow the same pattern, each with its own field; a new switch needs the same field in
        // both lines.
        setCheckedQuietly(*box, m->host().agentPython);
    });
    c->addWidget(new SettingsRow(T("Let the agent propose Python code"),
                                 T("Only when Python commands are available. Running code is never automatic: you see the code, its "
                                   "static analysis and the mode, and you approve each run."),
                                 python_, this));
    c->addWidget(new RowDivider(this));

    // The limits of the Advanced level, three rows without dividers.
    c->addWidget(numbers_.row(HostNumber::cellsPerCall, this));
    structural_ = toggle(T("Advanced autonomy: structural changes"), this);
    onUserToggle(*structural_, [m, box = structural_](bool on) {
        hostBinding(*m, &HostSettings::advancedAllowStructuralChanges).set(on);
        setCheckedQuietly(*box, m->host().advancedAllowStructuralChanges);
    });
    c->addWidget(new SettingsRow(T("Advanced autonomy: structural changes"),
                                 T("Inserting or deleting rows, columns and sheets, names, tables, merges."), structural_, this));
    objects_ = toggle(T("Advanced autonomy: charts and objects"), this);
    onUserToggle(*objects_, [m, box = objects_](bool on) {
        hostBinding(*m, &HostSettings::advancedAllowObjects).set(on);
        setCheckedQuietly(*box, m->host().advancedAllowObjects);
    });
    c->addWidget(new SettingsRow(T("Advanced autonomy: charts and objects"), std::nullopt, objects_, this));
    c->addWidget(new RowDivider(this));

    // The rules block gets the same shared model, so its edits and those of this section work on
    // one set of settings. It must exist before refresh() below, which calls it.
    rules_ = new CustomRulesBlock(model_, this);
    c->addWidget(rules_);
    refresh();
}

// Brings each control into line with the stored settings, then passes the call on to the number
// fields and the rules block, which keep their own widgets.
void PrivacySection::refresh() {
    const HostSettings& host = model_->host();
    select(privacy_, ProviderSettingsModel::privacyModes(), host.privacyMode);
    privacyRow_->setDetail(ProviderSettingsModel::privacyDetail(host.privacyMode));
    select(apiAutonomy_, ProviderSettingsModel::apiAutonomyLevels(), host.apiAgentAutonomy);
    setCheckedQuietly(*keep_, host.persistConversations);
    // The delete button is offered while keeping conversations is off and disappears when it is
    // turned on again.
    deleteRow_->setVisible(!host.persistConversations);
    // The badge sits inside the delete row, so it can be seen only if that row is visible as well:
    // a finished deletion shows no badge once keeping is switched back on.
    deleted_->setVisible(model_->conversationsDeleted());
    setCheckedQuietly(*python_, host.agentPython);
    setCheckedQuietly(*structural_, host.advancedAllowStructuralChanges);
    setCheckedQuietly(*objects_, host.advancedAllowObjects);
    numbers_.refresh();
    rules_->refresh();
}

}  // namespace AIModelsUI
