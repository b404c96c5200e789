/*
 * Builds one scrolling settings page and keeps it in step with a shared model. The fixed frame of
 * cards and groups is made once; after that, data flows one way, from the model's change notice
 * through refresh() into the widgets, while a user's edit goes to the model and returns as the
 * next notice. The provider and endpoint lists remember what they last showed, so they update rows
 * in place while the set is unchanged and rebuild only when it differs. Construction must build
 * the frame before it subscribes or refreshes, and destruction must end the subscriptions before
 * it closes the model.
 */
#include "AIModelsUI/Views/ProviderSettingsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "AIModelsUI/Views/ProviderSettingsEndpointEditor.hpp"
#include "AIModelsUI/Views/ProviderSettingsRow.hpp"
#include "AIModelsUI/Views/ProviderSettingsSections.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "DiduzAI/Credentials.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI {

using namespace Detail;
namespace P = DiduzUI::ZELK::Palette;
using HalyxCore::ProviderKind;

namespace {

// Gives w a vertical layout without the margins and spacing the Qt style would add. The widget
// must not have a layout yet, because Qt keeps the first one and ignores a second. The layout is
// returned so that a caller can still set margins of its own, as the approved hosts block does
// with 12 and 9.
QVBoxLayout* plainColumn(QWidget* w, int spacing = 0) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

// The panel of a settings group, emptied for a rebuild.
void clearRows(SettingsGroup* group) { clearLayout(group->rows()); }

}  // namespace

// The model must not be null, since build() already asks it for the name of the key store. The
// refresh at the end draws what the model holds now; the reload of the stores waits for the first
// show.
ProviderSettingsView::ProviderSettingsView(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("ai-settings"));
    // Has to run before anything can call refresh(), which uses the banner, the groups and the
    // four sections without a null check.
    build();
    // Subscriptions end with the page; the model's notice redraws, the application's notice re-reads the
    // stores and the offered models.
    watches_.push_back(model_->changed.subscribe([this] { refresh(); }));
    watches_.push_back(modelsDidChange().subscribe([this] { model_->changedElsewhere(); }));
    refresh();
}

// Delegates, so a page over the services and a page over a given model are set up by the same
// steps.
ProviderSettingsView::ProviderSettingsView(DiduzAIHost::AIServices& services, QWidget* parent)
    : ProviderSettingsView(ProviderSettingsModel::make(services), parent) {}

// The subscriptions go first because their callbacks capture this: a notice raised while the model
// closes would otherwise redraw a page that is being torn down. takeWidget() hands the canvas back
// to the caller, who must then delete it; doing so here destroys the sections while the members of
// this class still exist, rather than later in the base class.
ProviderSettingsView::~ProviderSettingsView() {
    watches_.clear();
    // No background result may arrive for a page that is gone.
    model_->close();
    // The sections hold the model too; they go with the page's widgets.
    delete takeWidget();
}

// Qt sends a show event each time the page becomes visible, for example on returning to its tab,
// but only the first one reloads. The flag is set before the call, so a show event that arrives
// during the reload cannot start a second one.
void ProviderSettingsView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (reloaded_) return;
    reloaded_ = true;
    model_->reload();
}

// Makes the parts that live as long as the page. The banner, the cloud and endpoint groups and the
// bodies of the two runtime rows are left empty here and are filled by the refresh methods.
void ProviderSettingsView::build() {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("ai-settings-canvas"));
    canvas->setAutoFillBackground(true);
    QPalette pal = canvas->palette();
    pal.setColor(QPalette::Window, color(P::canvas()));
    canvas->setPalette(pal);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(canvas);
    // Caps the line length on wide windows. The content has the only stretch factor, so it takes
    // the full width up to 900, and the two side spacers share what is left: a canvas 1200 wide
    // leaves 150 on each side, one 700 wide leaves none.
    content->setMaximumWidth(900);
    centre->addStretch(0);
    centre->addWidget(content, 1);
    centre->addStretch(0);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(16);

    // Introduction: where keys are kept and what leaves the computer.
    {
        auto* card = new AICard(color(P::accent()), 12, content);
        card->setObjectName(QStringLiteral("ai-settings-intro"));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        card->body()->addLayout(row);
        row->addWidget(symbolGlyph("lock.shield.fill", color(P::accentText()), 20, card), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        row->addLayout(texts, 1);
        // The same phrase goes into the title and the explanation, so both name the store the
        // model reports. The service name comes from the credentials constant, so the text follows
        // if that constant changes.
        const std::string store = keyStorePhrase(model_->keyStoreName());
        const std::string title = T("Keys stay in %@", {store});
        const std::string where = T("API keys are stored in %@ (service “%@”), never in a settings file, a workbook or a log. "
                                    "Only the last characters are ever shown.",
                                    {store, std::string(DiduzAI::DiduzAICredentials::service)});
        const std::string privacy = T("Nothing leaves this computer while Zelk AI is in Local Only mode. With a cloud model, "
                                      "each request that carries workbook data is shown to you first and is sent only after "
                                      "you approve it.");
        texts->addWidget(plainLabel(title, systemFont(13, QFont::DemiBold), color(P::textPrimary()), true, card));
        texts->addWidget(plainLabel(where, systemFont(11.5), color(P::textSecondary()), true, card));
        texts->addWidget(plainLabel(privacy, systemFont(11.5), color(P::textSecondary()), true, card));
        // Joins the three texts, so a screen reader can announce the card as one statement.
        card->setAccessibleName(qs(title + " " + where + " " + privacy));
        column_->addWidget(card);
    }

    // Starts hidden, so it takes neither height nor spacing in the column until there is a
    // message. Its layout is installed here because refreshBanner() reads it on the first call.
    banner_ = new QWidget(content);
    banner_->setObjectName(QStringLiteral("ai-settings-failure"));
    plainColumn(banner_);
    banner_->hide();
    column_->addWidget(banner_);

    cloud_ = new SettingsGroup(T("Cloud providers"),
                               T("A provider is used only when it is turned on and holds a key. Prices are the provider’s "
                                 "published prices: costs computed from them are estimates."),
                               content);
    column_->addWidget(cloud_);
    endpoints_ = new SettingsGroup(T("Custom OpenAI-compatible endpoints"),
                                   T("HTTPS is required. Plain HTTP is accepted for this computer (localhost) and, after your "
                                     "explicit approval, for a server on your local network. Plain HTTP to a public address "
                                     "is always refused."),
                                   content);
    column_->addWidget(endpoints_);

    auto* localGroup = new SettingsGroup(T("On this computer"), std::nullopt, content);
    local_ = localGroup;
    // Both runtime rows stay for the life of the page; refreshLocal() replaces only what is inside
    // their bodies.
    mlxRow_ = runtimeRow(ProviderKind::mlx, localGroup);
    localGroup->addRow(mlxRow_);
    localGroup->addDivider();
    appleRow_ = runtimeRow(ProviderKind::appleFoundation, localGroup);
    localGroup->addRow(appleRow_);
    column_->addWidget(localGroup);

    auto* routing = new SettingsGroup(T("Default model and routing"), std::nullopt, content);
    router_ = new RouterSection(model_, routing);
    routing->addRow(router_);
    column_->addWidget(routing);
    auto* generation = new SettingsGroup(T("Default generation settings"), std::nullopt, content);
    generation_ = new GenerationSection(model_, generation);
    generation->addRow(generation_);
    column_->addWidget(generation);
    auto* budgets = new SettingsGroup(T("Cost budgets"),
                                      T("Budgets apply to cloud models. On-device models cost nothing. A cost is either reported "
                                        "by the provider or estimated from its published price; estimates are labelled as "
                                        "estimates."),
                                      content);
    budgets_ = new BudgetSection(model_, budgets);
    budgets->addRow(budgets_);
    column_->addWidget(budgets);
    auto* privacy = new SettingsGroup(T("Privacy and agents"), std::nullopt, content);
    privacy_ = new PrivacySection(model_, privacy);
    privacy->addRow(privacy_);
    column_->addWidget(privacy);
    // Takes up the spare height when the window is taller than the content, which keeps the groups
    // together at the top instead of spreading them out.
    column_->addStretch(1);
    // Comes last because QScrollArea expects the widget to have its layout already. From here the
    // scroll area owns the canvas, until the destructor takes it back.
    setWidget(canvas);
}

// A runtime of this computer: its tile, a title line with badges and the detail; filled by refreshLocal.
QWidget* ProviderSettingsView::runtimeRow(ProviderKind kind, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(qs(kind == ProviderKind::mlx ? "ai-settings-runtime-local" : "ai-settings-runtime-on-device"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);
    h->addWidget(new ProviderMark(kind, 28, std::nullopt, row), 0, Qt::AlignTop);
    auto* body = new QWidget(row);
    // refreshLocal() finds the body by this name, so the two strings must change together. The
    // body is a widget of its own so that it can be emptied without touching the provider mark
    // beside it.
    body->setObjectName(QStringLiteral("runtime-body"));
    plainColumn(body, 4);
    h->addWidget(body, 1);
    return row;
}

// Runs on every change of the model, also while the page is hidden, so each part has to cope with
// being called when nothing of its own has changed.
void ProviderSettingsView::refresh() {
    refreshBanner();
    refreshCloud();
    refreshEndpoints();
    refreshLocal();
    router_->refresh();
    generation_->refresh();
    budgets_->refresh();
    privacy_->refresh();
}

void ProviderSettingsView::refreshBanner() {
    const auto message = model_->message();
    // Skips the redraw when the text is the same and the card is present exactly when there is a
    // message. On the first call without a message both sides are empty, so it returns and the
    // banner stays hidden as built.
    if (message == shownMessage_ && !banner_->layout()->isEmpty() == message.has_value()) return;
    shownMessage_ = message;
    clearLayout(banner_->layout());
    banner_->setVisible(message.has_value());
    if (!message) return;
    auto* card = new AICard(color(P::danger()), 12, banner_);
    card->body()->addWidget(new InlineNote(*message, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    banner_->layout()->addWidget(card);
}

void ProviderSettingsView::refreshCloud() {
    const auto rows = model_->cloudRows();
    // Rows match only with the same ids in the same order: going from a, b to b, a has equal sizes
    // but fails at index 0 and rebuilds. The size test comes first, which keeps the index into
    // cloudRows_ in range.
    bool same = rows.size() == cloudRows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i) same = cloudRows_[i]->id() == rows[i].id();
    if (same) {
        // Feeding the existing widgets instead of replacing them lets a row keep its own state,
        // such as keyboard focus, across a notice.
        for (std::size_t i = 0; i < rows.size(); ++i) cloudRows_[i]->setInputs(rows[i], std::nullopt);
        return;
    }
    // The group and the pointer list are emptied together, so cloudRows_ holds just the rows now
    // on the page. Pointers taken from cloudRows() earlier must not be used after this.
    clearRows(cloud_);
    cloudRows_.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Dividers go between rows only: three providers get two dividers.
        if (i) cloud_->addDivider();
        auto* row = new ProviderRow(model_, rows[i], std::nullopt, {}, cloud_);
        cloudRows_.push_back(row);
        cloud_->addRow(row);
    }
}

void ProviderSettingsView::refreshEndpoints() {
    const auto rows = model_->endpointRows();
    const auto hosts = model_->approvedInsecureHosts();
    // The approved hosts are part of the test because their block sits in the same group: revoking
    // one host rebuilds the group even if no endpoint changed. hostsShownOnce_ forces the first
    // pass through, since with no endpoints and no hosts everything would compare equal and the
    // Add Endpoint button would never be made.
    bool same = rows.size() == endpointRows_.size() && hosts == shownHosts_ && hostsShownOnce_;
    for (std::size_t i = 0; same && i < rows.size(); ++i) same = endpointRows_[i]->id() == rows[i].id();
    if (same) {
        for (std::size_t i = 0; i < rows.size(); ++i) endpointRows_[i]->setInputs(rows[i], model_->endpoint(rows[i]));
        return;
    }
    hostsShownOnce_ = true;
    shownHosts_ = hosts;
    clearRows(endpoints_);
    endpointRows_.clear();
    // Reset before the rebuild, so approvedHosts() returns null when no host is approved rather
    // than the block that was just removed.
    hosts_ = nullptr;
    for (const auto& status : rows) {
        // The editor opens on the draft of the row's endpoint as stored when the user asks.
        const std::string id = status.id();
        auto* row = new ProviderRow(model_, status, model_->endpoint(status),
                                    [this, id] {
                                        // Searches by id at the time of the click, because the
                                        // status captured when the row was built may be out of
                                        // date. If the endpoint has gone by then, nothing opens.
                                        for (const auto& s : model_->endpointRows())
                                            if (s.id() == id) editEndpoint(model_->draft(s));
                                    },
                                    endpoints_);
        endpointRows_.push_back(row);
        endpoints_->addRow(row);
        // Every endpoint row is followed by a divider, unlike the cloud rows, because the Add
        // Endpoint row always comes last.
        endpoints_->addDivider();
    }
    if (!hosts.empty()) {
        hosts_ = new QWidget(endpoints_);
        hosts_->setObjectName(QStringLiteral("ai-settings-approved-hosts"));
        auto* c = plainColumn(hosts_, 6);
        c->setContentsMargins(12, 9, 12, 9);
        c->addWidget(plainLabel(T("Hosts approved for plain HTTP"), systemFont(11, QFont::DemiBold), color(P::textSecondary()), true, hosts_));
        for (const auto& host : hosts) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(symbolGlyph("lock.open.trianglebadge.exclamationmark", color(P::warning()), 12, hosts_));
            line->addWidget(plainLabel(host, systemFont(12, QFont::Normal, true), color(P::textPrimary()), false, hosts_));
            line->addStretch(1);
            auto* revoke = smallButton(T("Revoke"), hosts_);
            revoke->setAccessibleName(qs(T("Revoke plain HTTP for %@", {host})));
            // Captures the host by value, as the list it comes from is a local of this call. The
            // model's notice is what updates the block, not this handler.
            connect(revoke, &QPushButton::clicked, this, [this, host] { model_->revokeInsecureHost(host); });
            line->addWidget(revoke);
            c->addLayout(line);
        }
        endpoints_->addRow(hosts_);
        endpoints_->addDivider();
    }
    auto* addRow = new QWidget(endpoints_);
    auto* h = new QHBoxLayout(addRow);
    h->setContentsMargins(12, 9, 12, 9);
    // A new button is made on each rebuild, so addEndpointButton() has to be asked again after a
    // change.
    addEndpoint_ = smallButton(T("Add Endpoint…"), addRow, false, "plus");
    addEndpoint_->setObjectName(QStringLiteral("ai-settings-add-endpoint"));
    connect(addEndpoint_, &QPushButton::clicked, this, [this] { editEndpoint(EndpointDraft{}); });
    h->addWidget(addEndpoint_);
    h->addStretch(1);
    endpoints_->addRow(addRow);
}

void ProviderSettingsView::refreshLocal() {
    // Empties the body of a runtime row and lays it out again. The status and the widgets in below
    // arrive without a parent, so each must be passed in here to get an owner.
    auto fill = [this](QWidget* row, const std::string& title, QWidget* status, const std::vector<QWidget*>& below) {
        auto* body = row->findChild<QWidget*>(QStringLiteral("runtime-body"));
        clearLayout(body->layout());
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(plainLabel(title, systemFont(13, QFont::DemiBold), color(P::textPrimary()), false, body));
        line->addWidget(new LocalityBadge(true, body));
        status->setParent(body);
        line->addWidget(status);
        line->addStretch(1);
        // The cast holds because runtimeRow() gave the body its layout through plainColumn();
        // QLayout itself has no addLayout().
        static_cast<QVBoxLayout*>(body->layout())->addLayout(line);
        for (QWidget* w : below) {
            w->setParent(body);
            body->layout()->addWidget(w);
        }
    };
    auto detail = [](const std::string& text) { return plainLabel(text, systemFont(11.5), color(P::textSecondary()), true); };

    // Open models through the model helper.
    {
        // The absence of a reason means available. A reason takes the place of the model count in
        // the detail text, so the count is mentioned only when the runtime can be used.
        const auto reason = model_->mlxUnavailableReason();
        const auto count = model_->installedLocalModels();
        QWidget* status = reason ? static_cast<QWidget*>(new AIBadge(T("Unavailable"), std::string("xmark"), BadgeTone::warn))
                                 : new AIBadge(T("Available"), std::string("checkmark"), BadgeTone::good);
        std::vector<QWidget*> below;
        below.push_back(detail(reason ? *reason
                                      : count ? T("Open models run on this computer. %d model(s) installed.", {static_cast<long long>(count)})
                                              : T("Open models run on this computer. No model is installed yet.")));
        // The button is offered only if a hook is installed when the row is drawn. The handler
        // tests the hook again, since it may have been removed between drawing and click.
        if (AIModelsFeature::openModelManager()) {
            auto* open = smallButton(T("Open Model Manager"));
            open->setObjectName(QStringLiteral("ai-settings-open-model-manager"));
            connect(open, &QPushButton::clicked, this, [] {
                if (auto& hook = AIModelsFeature::openModelManager()) hook();
            });
            below.push_back(open);
        }
        fill(mlxRow_, T("Local (llama.cpp)"), status, below);
    }
    // The on-device model.
    {
        // Has three states: no value while the answer is not known yet, a value with a reason when
        // the model is unavailable, and a value without one when it can be used.
        const auto availability = model_->appleAvailability();
        QWidget* status;
        std::vector<QWidget*> below;
        if (!availability) {
            auto* spinner = new QProgressBar;
            // An equal minimum and maximum of 0 turns the bar into Qt's busy indicator, which
            // shows no percentage.
            spinner->setRange(0, 0);
            spinner->setFixedSize(28, 5);
            spinner->setTextVisible(false);
            spinner->setObjectName(QStringLiteral("ai-settings-on-device-loading"));
            status = spinner;
        } else if (const auto reason = availability->reason()) {
            status = new AIBadge(T("Unavailable"), std::string("xmark"), BadgeTone::warn);
            std::string text = reason->explanation();
            if (const auto guidance = reason->guidance()) text += " " + *guidance;
            below.push_back(detail(text));
        } else {
            status = new AIBadge(T("Available"), std::string("checkmark"), BadgeTone::good);
            std::string summary = availability->modelDescription();
            if (const auto window = model_->appleContextWindow()) {
                const std::string context = T("context window of %@ tokens", {AIFormat::integer(*window)});
                // The separator is added only after a description, so an empty one leaves the
                // context text standing alone without a leading dot.
                summary = summary.empty() ? context : summary + " · " + context;
            }
            below.push_back(detail(summary));
            // What stands in for a system model here: the smallest ready local model in the model helper.
            below.push_back(
                detail(T("Text only. It has no tool calling through Zelk Vedur: it is the smallest installed "
                         "local model, run on this computer by the local model helper.")));
            // Adds a note for these two kinds only; with another kind, or no support value, the
            // row ends after the text above.
            if (const auto support = model_->appleAgentSupport()) {
                if (support->kind == DiduzAIHost::AgentSupport::Kind::chatOnly)
                    below.push_back(new InlineNote(support->reason, "bubble.left.and.text.bubble.right", BadgeTone::warn));
                else if (support->kind == DiduzAIHost::AgentSupport::Kind::jsonActions)
                    below.push_back(new InlineNote(T("The agent drives it with its JSON-action protocol."), "curlybraces",
                                                   BadgeTone::neutral));
            }
        }
        fill(appleRow_, T("On-device model"), status, below);
    }
}

// Keeps one editor at a time: an open one is dismissed as if cancelled before the next is made.
// open() returns at once instead of waiting for the dialog, so the pointer is stored first, and as
// a QPointer it turns null by itself when the dialog is destroyed.
void ProviderSettingsView::editEndpoint(const EndpointDraft& draft) {
    if (editor_) editor_->reject();
    auto* editor = new EndpointEditor(model_, draft, this);
    editor_ = editor;
    editor->open();
}

// The downcast is valid because editEndpoint() is the only place that sets editor_, always to an
// EndpointEditor. It gives null when no editor exists.
EndpointEditor* ProviderSettingsView::endpointEditor() const { return static_cast<EndpointEditor*>(editor_.data()); }

}  // namespace AIModelsUI
