/*
 * Shows one provider as a line that folds out into its key, its actions, its preferences and its
 * models. The constructor builds the lasting widgets once, and refresh then fills them from the
 * row's inputs and the shared settings model; clicks go the other way, into the model, and most of
 * them show only at the next refresh. The address block and the block of results and preferences
 * are rebuilt only when their inputs differ from what was last drawn, which the row remembers for
 * that purpose. Two flags belong to the row alone: whether a stored key is being replaced and
 * whether the model list is open.
 */
#include "AIModelsUI/Views/ProviderSettingsRow.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "AIModelsUI/Views/ProviderSettingsDiagnostics.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI {

using namespace Detail;
namespace P = DiduzUI::ZELK::Palette;

namespace {

// The header: one button over the whole line (tile, name, badges, chevron), drawing only its focus.
class HeaderButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;

  protected:
    // The labels inside paint themselves, so without focus there is nothing to draw. The ring is
    // inset by 1 because half of its 2-wide stroke falls outside the outline and would be cut off
    // at the widget's edge.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color(P::focusRing()), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
};

QString trimmedOfWhiteSpace(const QString& text) { return text.trimmed(); }

}  // namespace

// What the row last drew, so that a refresh rebuilds only the blocks whose inputs changed.
struct ProviderRow::Shown {
    // Compared by refreshDynamic for its preferences and identity; refresh must not overwrite it
    // before that comparison.
    Status row;
    std::optional<HalyxCore::EndpointProfile> endpoint;
    // Not compared with anything: refresh leaves the masked key here for refreshKeySection, which
    // also runs on its own after clicks and saves.
    std::optional<std::string> masked;
    std::optional<DiagnosticCard> diagnostic;
    std::optional<DiduzAI::ModelListing> listing;
    std::optional<std::string> discoveryError;
    // True until the first refresh has ended. Empty inputs equal the empty members here, so
    // without this flag the first pass would take the blocks for already drawn.
    bool first = true;
};

// The order matters: both build steps append to the column, header first, and refresh writes to
// widgets that only they create. The remembered state must also exist by then.
ProviderRow::ProviderRow(std::shared_ptr<ProviderSettingsModel> model, Status row,
                         std::optional<HalyxCore::EndpointProfile> endpoint, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), row_(std::move(row)), endpoint_(std::move(endpoint)),
      onEdit_(std::move(onEdit)), shown_(std::make_unique<Shown>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    buildDetail();
    refresh();
}

// Defined here, where Shown is a complete type, because the unique_ptr that owns it needs the full
// type to delete it.
ProviderRow::~ProviderRow() = default;

// Takes a new state of the same provider. The mark and the object names of the key field and the
// test button are set while building and are not renewed here, so a row cannot be handed over to
// another provider.
void ProviderRow::setInputs(Status row, std::optional<HalyxCore::EndpointProfile> endpoint) {
    row_ = std::move(row);
    endpoint_ = std::move(endpoint);
    refresh();
}

// The model holds at most one expanded id for the whole page; with none set the comparison is
// false and the row is closed.
bool ProviderRow::isExpanded() const { return model_->expanded() == row_.id(); }

void ProviderRow::buildHeader() {
    auto* line = new QWidget(this);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(12, 8, 12, 8);
    h->setSpacing(12);
    header_ = new HeaderButton(line);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setFocusPolicy(Qt::StrongFocus);
    auto* inner = new QHBoxLayout(header_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    mark_ = new ProviderMark(row_.identity.kind, 28, row_.displayName, header_);
    inner->addWidget(mark_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    name_ = plainLabel(row_.displayName, systemFont(13, QFont::DemiBold), color(P::textPrimary()), false, header_);
    texts->addWidget(name_);
    badges_ = new QWidget(header_);
    // The layout installs itself on badges_, and refresh casts badges_->layout() back to this
    // type, so the two places must change together.
    new DiduzUI::FlowLayout(5, 4, badges_);
    texts->addWidget(badges_);
    inner->addLayout(texts, 1);
    inner->addSpacing(4);
    chevron_ = new QLabel(header_);
    chevron_->setTextFormat(Qt::PlainText);
    chevron_->setFixedSize(12, 12);
    inner->addWidget(chevron_);
    h->addWidget(header_, 1);
    // A sibling of the header button, not a child, so switching the provider on or off does not
    // also fold the row.
    enabled_ = new QCheckBox(line);
    h->addWidget(enabled_, 0, Qt::AlignVCenter);
    layout()->addWidget(line);

    // The click changes only the model; the chevron and the detail follow when refresh next runs.
    connect(header_, &QAbstractButton::clicked, this, [this] {
        // Opening this row closes any other; clicking an open row closes it.
        if (isExpanded()) model_->expanded.set(std::nullopt);
        else model_->expanded.set(row_.id());
    });
    onUserToggle(*enabled_, [this](bool on) {
        model_->setEnabled(on, row_.identity);
        // A save that failed (its reason is in the page's banner) changes nothing the page would redraw
        // when the same reason stood already: the switch shows what the settings hold.
        setCheckedQuietly(*enabled_, model_->settings().preferences(row_.identity).enabled);
    });
}

// Both key forms are built once and later only shown or hidden, so a refresh in the middle of
// typing leaves the typed text in place. What depends on results goes into dynamic_, whose content
// may be thrown away at a refresh.
void ProviderRow::buildDetail() {
    detail_ = new QWidget(this);
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(10);

    endpointBlock_ = new QWidget(detail_);
    auto* endpointColumn = new QVBoxLayout(endpointBlock_);
    endpointColumn->setContentsMargins(0, 0, 0, 0);
    endpointColumn->setSpacing(2);
    column->addWidget(endpointBlock_);

    // The key: the stored form or the entry form.
    auto* keySection = new QWidget(detail_);
    auto* keyColumn = new QVBoxLayout(keySection);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    stored_ = new QWidget(keySection);
    {
        auto* h = new QHBoxLayout(stored_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(symbolGlyph("key.fill", color(P::accentText()), 12, stored_));
        storedText_ = plainLabel("", systemFont(12, QFont::Normal, true), color(P::textPrimary()), false, stored_);
        storedText_->setAccessibleName(qs(T("Stored key, masked")));
        h->addWidget(storedText_);
        h->addStretch(1);
        auto* replace = smallButton(T("Replace Key…"), stored_);
        auto* remove = smallButton(T("Remove Key…"), stored_);
        h->addWidget(replace);
        h->addWidget(remove);
        // The flag comes first because refreshKeySection chooses the form by it; the field takes
        // the focus once its form is on show.
        connect(replace, &QPushButton::clicked, this, [this] {
            replacing_ = true;
            refreshKeySection();
            key_->setFocus();
        });
        connect(remove, &QPushButton::clicked, this, [this] { confirmRemoveKey(); });
    }
    keyColumn->addWidget(stored_);
    entry_ = new QWidget(keySection);
    {
        auto* h = new QHBoxLayout(entry_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        key_ = new QLineEdit(entry_);
        key_->setEchoMode(QLineEdit::Password);
        key_->setFont(systemFont(12));
        key_->setObjectName(qs("ai-settings-key-" + row_.id()));
        key_->setAccessibleName(qs(T("API key for %@", {row_.displayName})));
        h->addWidget(key_, 1);
        saveKey_ = smallButton(T("Save Key"), entry_);
        saveKey_->setDefault(true);
        h->addWidget(saveKey_);
        cancelReplace_ = smallButton(T("Cancel"), entry_);
        h->addWidget(cancelReplace_);
        connect(key_, &QLineEdit::returnPressed, this, [this] { saveKey(); });
        // White space alone does not count as a key: "  " leaves the button off, " abc " turns it
        // on, and the text itself is not trimmed here. Clearing the field also comes through here
        // and turns the button off again.
        connect(key_, &QLineEdit::textChanged, this,
                [this](const QString& t) { saveKey_->setEnabled(!trimmedOfWhiteSpace(t).isEmpty()); });
        connect(saveKey_, &QPushButton::clicked, this, [this] { saveKey(); });
        // The typed text is dropped before the form is hidden; otherwise it would still be there
        // at the next "Replace Key…".
        connect(cancelReplace_, &QPushButton::clicked, this, [this] {
            key_->clear();
            replacing_ = false;
            refreshKeySection();
        });
        // An empty new field has sent no textChanged yet, so the starting state is set by hand.
        saveKey_->setEnabled(false);
    }
    keyColumn->addWidget(entry_);
    column->addWidget(keySection);

    auto* actions = new QWidget(detail_);
    auto* flow = new DiduzUI::FlowLayout(8, 6, actions);
    test_ = smallButton(T("Test Connection"), actions);
    test_->setObjectName(qs("ai-settings-test-" + row_.id()));
    discover_ = smallButton(T("Discover Models"), actions);
    flow->addWidget(test_);
    flow->addWidget(discover_);
    // Only a row that was given an edit callback gets the two endpoint buttons.
    if (onEdit_) {
        edit_ = smallButton(T("Edit Endpoint…"), actions);
        removeEndpoint_ = smallButton(T("Remove Endpoint…"), actions);
        flow->addWidget(edit_);
        flow->addWidget(removeEndpoint_);
        connect(edit_, &QPushButton::clicked, this, [this] {
            if (onEdit_) onEdit_();
        });
        connect(removeEndpoint_, &QPushButton::clicked, this, [this] { confirmRemoveEndpoint(); });
    }
    column->addWidget(actions);
    connect(test_, &QPushButton::clicked, this, [this] { model_->test(row_.identity); });
    // The flag is set before the discovery starts, so the list opens when its result is drawn. If
    // a list is already there but closed, the next refreshDynamic checks its toggle and opens it.
    connect(discover_, &QPushButton::clicked, this, [this] {
        showModels_ = true;
        model_->discover(row_.identity);
    });

    dynamic_ = new QWidget(detail_);
    auto* dynamicColumn = new QVBoxLayout(dynamic_);
    dynamicColumn->setContentsMargins(0, 0, 0, 0);
    dynamicColumn->setSpacing(10);
    column->addWidget(dynamic_);
    layout()->addWidget(detail_);
}

// Hands the typed key to the model and follows the save on screen. After a failure the entry form
// stays, but its field is empty, so the key has to be typed again.
void ProviderRow::saveKey() {
    // The field is emptied before the model sees the key, whatever the outcome.
    const std::string typed = str(key_->text());
    key_->clear();
    // The answer may come after the row has been destroyed; the QPointer is then null and the
    // callback returns without touching it.
    QPointer<ProviderRow> self(this);
    model_->saveKey(typed, row_.identity, [self](bool stored) {
        if (!self) return;
        // This only ends the replacing. The stored form also needs row_.hasCredential, so after a
        // first key it appears once setInputs brings the new status.
        if (stored) self->replacing_ = false;
        self->refreshKeySection();
    });
    // Shows the "Saving…" state at once if the model now lists this provider among the keys being
    // saved.
    refreshKeySection();
}

// Safe to call at any time after construction and as often as needed: texts and button states are
// simply set again, while the costlier blocks check for a change first.
void ProviderRow::refresh() {
    const std::string id = row_.id();
    const auto masked = [&]() -> std::optional<std::string> {
        const auto& m = model_->masked();
        const auto it = m.find(id);
        return it == m.end() ? std::nullopt : std::optional<std::string>(it->second);
    }();

    // Header.
    setPlainText(*name_, row_.displayName);
    {
        auto* flow = static_cast<DiduzUI::FlowLayout*>(badges_->layout());
        clearLayout(flow);
        for (const auto& b : model_->badges(row_)) flow->addWidget(badge(b, badges_));
    }
    const bool expanded = isExpanded();
    {
        QPixmap glyph = settingsSymbol("chevron.right", color(P::textTertiary()), 10).pixmap(10, 10);
        // The drawing points right; Qt's y axis runs downward, so a turn by 90 degrees is
        // clockwise and makes it point down for an open row.
        if (!glyph.isNull() && expanded) glyph = glyph.transformed(QTransform().rotate(90));
        chevron_->setPixmap(glyph);
    }
    header_->setObjectName(qs("ai-settings-provider-" + id));
    header_->setAccessibleName(qs(row_.displayName));
    header_->setAccessibleDescription(qs(model_->statusText(row_)));
    setPlainToolTip(*header_, expanded ? T("Collapses the provider’s settings") : T("Shows the provider’s settings"));
    setCheckedQuietly(*enabled_, row_.isEnabled);
    enabled_->setAccessibleName(qs(T("Use %@", {row_.displayName})));

    // A closed row is still brought up to date below, so opening it only has to make the detail
    // visible.
    detail_->setVisible(expanded);

    // The endpoint's address.
    if (shown_->first || shown_->endpoint != endpoint_) {
        // Rebuilding only on a change keeps a text selection in the address alive across
        // refreshes. A provider without an endpoint passes here on the first refresh alone, which
        // is what hides its empty block.
        clearLayout(endpointBlock_->layout());
        endpointBlock_->setVisible(endpoint_.has_value());
        if (endpoint_) {
            auto* url = plainLabel(endpoint_->baseURL, systemFont(12, QFont::Normal, true), color(P::textSecondary()), true, endpointBlock_);
            makeSelectable(*url);
            url->setObjectName(QStringLiteral("endpoint-url"));
            endpointBlock_->layout()->addWidget(url);
            if (endpoint_->defaultModelID)
                endpointBlock_->layout()->addWidget(plainLabel(T("Default model: %@", {*endpoint_->defaultModelID}), systemFont(11),
                                                          color(P::textTertiary()), true, endpointBlock_));
        }
    }

    // Must come before refreshKeySection, which reads the masked key from shown_.
    shown_->masked = masked;
    refreshKeySection();

    // Buttons: one test and one discovery per provider at a time.
    const bool testing = model_->testing().contains(id), discovering = model_->discovering().contains(id);
    test_->setEnabled(!testing);
    test_->setText(qs(testing ? T("Testing…") : T("Test Connection")));
    discover_->setEnabled(!discovering);
    discover_->setText(qs(discovering ? T("Discovering…") : T("Discover Models")));

    // Runs before the three assignments below, since it compares the new row with shown_->row and
    // asks for shown_->first; after them it would find no difference and draw nothing.
    refreshDynamic();
    shown_->row = row_;
    shown_->endpoint = endpoint_;
    shown_->first = false;
}

// Chooses between the two forms: a stored key that is not being replaced shows masked, and
// everything else shows the entry field. A provider with no key therefore gets the field without
// Cancel, and one being replaced gets it with Cancel.
void ProviderRow::refreshKeySection() {
    const bool storedForm = row_.hasCredential && !replacing_;
    stored_->setVisible(storedForm);
    entry_->setVisible(!storedForm);
    const std::string masked = shown_->masked.value_or("");
    // A key whose masked form is not known shows four dots, while its accessible description stays
    // empty.
    storedText_->setText(qs(masked.empty() ? std::string("••••") : masked));
    storedText_->setAccessibleDescription(qs(masked));
    key_->setPlaceholderText(qs(row_.requiresCredential ? T("Paste the API key") : T("API key (optional)")));
    // While the key store writes, the field and the button wait; the rest of the page stays usable.
    const bool saving = model_->savingKeys().contains(row_.id());
    key_->setEnabled(!saving);
    saveKey_->setText(qs(saving ? T("Saving…") : T("Save in %@", {model_->keyStoreName()})));
    saveKey_->setAccessibleName(saveKey_->text());
    // This only ever turns the button off. saveKey has emptied the field by then, so after the
    // save the button waits for new text, which turns it on through textChanged.
    if (saving) saveKey_->setEnabled(false);
    cancelReplace_->setVisible(replacing_);
}

// Copies the provider's diagnostic, listing and discovery error from the model and rebuilds the
// whole block if one of them, the preferences or the identity has changed. Leaving it alone
// otherwise keeps an open picker or list from being replaced under the user's hand.
void ProviderRow::refreshDynamic() {
    const std::string id = row_.id();
    const auto card = model_->diagnosticCard(id);
    const auto listing = [&]() -> std::optional<DiduzAI::ModelListing> {
        const auto& l = model_->listings();
        const auto it = l.find(id);
        return it == l.end() ? std::nullopt : std::optional<DiduzAI::ModelListing>(it->second);
    }();
    const auto error = [&]() -> std::optional<std::string> {
        const auto& e = model_->discoveryErrors();
        const auto it = e.find(id);
        return it == e.end() ? std::nullopt : std::optional<std::string>(it->second);
    }();
    if (!shown_->first && shown_->diagnostic == card && shown_->listing == listing && shown_->discoveryError == error &&
        shown_->row.preferences == row_.preferences && shown_->row.identity == row_.identity) {
        // If the state differs, setChecked emits toggled, and that handler turns the arrow and
        // rebuilds the list; if it is the same, nothing happens.
        if (modelsToggle_) modelsToggle_->setChecked(showModels_);
        return;
    }
    shown_->diagnostic = card;
    shown_->listing = listing;
    shown_->discoveryError = error;
    // Both point into the block that is about to be cleared. They stay null when no listing
    // follows, which the check above and rebuildModelList rely on.
    modelsToggle_ = nullptr;
    modelList_ = nullptr;
    QLayout* column = dynamic_->layout();
    clearLayout(column);

    if (card) column->addWidget(new DiagnosticView(*card, dynamic_));
    if (error) column->addWidget(new InlineNote(*error, "exclamationmark.triangle.fill", BadgeTone::bad, dynamic_));

    // Preferences.
    auto* prefs = new QWidget(dynamic_);
    auto* prefsColumn = new QVBoxLayout(prefs);
    prefsColumn->setContentsMargins(0, 0, 0, 0);
    prefsColumn->setSpacing(6);
    // The box gets its state before the handler is attached, so building it stores nothing. The
    // handler keeps its own copy of set, because this helper is gone when the user clicks.
    auto checkbox = [&](const std::string& text, bool on, std::function<void(DiduzAI::ProviderPreferences&, bool)> set) {
        auto* box = new QCheckBox(qs(text), prefs);
        box->setFont(systemFont(11.5));
        box->setChecked(on);
        onUserToggle(*box, [this, set](bool value) {
            model_->setPreferences(row_.identity, [&](DiduzAI::ProviderPreferences& p) { set(p, value); });
        });
        prefsColumn->addWidget(box);
    };
    checkbox(T("Allow workbook data to be sent to this provider (after you approve each disclosure)"),
             row_.preferences.allowWorkbookData, [](DiduzAI::ProviderPreferences& p, bool v) { p.allowWorkbookData = v; });
    if (row_.identity.kind == HalyxCore::ProviderKind::openRouter)
        checkbox(T("Only route to upstream providers that do not retain or train on prompts"),
                 row_.preferences.denyDataCollection, [](DiduzAI::ProviderPreferences& p, bool v) { p.denyDataCollection = v; });
    if (listing && !listing->models.empty()) {
        auto* line = new QHBoxLayout;
        line->addWidget(plainLabel(T("Default model of this provider"), systemFont(11.5), color(P::textSecondary()), false, prefs));
        auto* picker = new QComboBox(prefs);
        picker->setAccessibleName(qs(T("Default model of this provider")));
        picker->setMaximumWidth(260);
        // The empty item data stands for "no default" and is turned back into nullopt when chosen.
        picker->addItem(qs(T("None")), QString());
        for (const auto& m : listing->models) picker->addItem(qs(m.info.displayName), qs(m.info.ref.modelID));
        // Item 0 is "None", so the second model of the list is item 2. A stored default that the
        // listing lacks gives -1, which leaves the picker blank instead of claiming "None".
        const int selected = row_.preferences.defaultModelID ? picker->findData(qs(*row_.preferences.defaultModelID)) : 0;
        picker->setCurrentIndex(selected);
        // activated comes only from the user's choice, not from setCurrentIndex. The value is read
        // before the model is called, because changed preferences make the next refresh replace
        // this picker.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const std::string value = str(picker->itemData(index).toString());
            model_->setPreferences(row_.identity, [&](DiduzAI::ProviderPreferences& p) {
                p.defaultModelID = value.empty() ? std::nullopt : std::optional<std::string>(value);
            });
        });
        line->addWidget(picker);
        line->addStretch(1);
        prefsColumn->addLayout(line);
    }
    column->addWidget(prefs);

    // The model list, behind a disclosure that opens with "Discover Models" or a click.
    if (listing) {
        modelsToggle_ = new QToolButton(dynamic_);
        modelsToggle_->setCheckable(true);
        modelsToggle_->setAutoRaise(true);
        modelsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        modelsToggle_->setArrowType(showModels_ ? Qt::DownArrow : Qt::RightArrow);
        modelsToggle_->setFont(systemFont(11.5, QFont::Medium));
        modelsToggle_->setText(qs(T("%d model(s), listed %@", {static_cast<long long>(listing->models.size()),
                                                                 relativeTime(listing->fetchedAt)})));
        // Set before the handler is connected, as modelList_ does not exist yet; the first filling
        // is the direct call at the end.
        modelsToggle_->setChecked(showModels_);
        column->addWidget(modelsToggle_);
        modelList_ = new QWidget(dynamic_);
        new QVBoxLayout(modelList_);
        modelList_->layout()->setContentsMargins(0, 4, 0, 0);
        modelList_->layout()->setSpacing(0);
        column->addWidget(modelList_);
        connect(modelsToggle_, &QToolButton::toggled, this, [this](bool open) {
            showModels_ = open;
            modelsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            rebuildModelList();
        });
        rebuildModelList();
    }
}

// Fills the list from the model's current listing. A closed list is emptied and left empty, so a
// long listing costs row widgets only while it is open.
void ProviderRow::rebuildModelList() {
    if (!modelList_) return;
    clearLayout(modelList_->layout());
    modelList_->setVisible(showModels_);
    const auto& l = model_->listings();
    const auto it = l.find(row_.id());
    if (!showModels_ || it == l.end()) return;
    const DiduzAI::ModelListing& listing = it->second;
    QLayout* column = modelList_->layout();
    // A failed refresh can come with models from an earlier one; the note goes above them so that
    // they are not taken for current.
    if (listing.refreshFailure) {
        auto* note = new InlineNote(T("The list could not be refreshed (%@); this is the cached one.", {listing.refreshFailure->message}),
                                    "exclamationmark.triangle.fill", BadgeTone::warn, modelList_);
        note->setContentsMargins(0, 4, 0, 4);
        column->addWidget(note);
    }
    // With a cap of 100, say, a listing of 130 gives 100 rows and a closing line for the other 30.
    // The minimum also keeps the subtraction below from wrapping around.
    const std::size_t shown = std::min(listing.models.size(), ProviderSettingsModel::listedModels);
    for (std::size_t i = 0; i < shown; ++i) {
        column->addWidget(new DiscoveredModelRow(ProviderSettingsModel::discoveredModel(listing.models[i]), modelList_));
        auto* rule = new QWidget(modelList_);
        rule->setFixedHeight(1);
        // A plain widget paints no background unless told to; with this it fills its single line
        // of height with the palette's Window colour.
        rule->setAutoFillBackground(true);
        QPalette pal = rule->palette();
        pal.setColor(QPalette::Window, color(P::hairline()));
        rule->setPalette(pal);
        column->addWidget(rule);
    }
    if (listing.models.size() > shown) {
        auto* more = plainLabel(T("%d more model(s) not shown.", {static_cast<long long>(listing.models.size() - shown)}), systemFont(11),
                           color(P::textTertiary()), true, modelList_);
        more->setContentsMargins(0, 4, 0, 0);
        column->addWidget(more);
    }
}

// Asks first and returns at once: open() does not block, so the removal happens in the handler.
// The box belongs to the window, not to the row, and deletes itself when closed.
void ProviderRow::confirmRemoveKey() {
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The text holds the provider's display name, which is to appear as written even if it looks
    // like markup.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setText(qs(T("Remove the key of %@ from %@?", {row_.displayName, keyStorePhrase(model_->keyStoreName())})));
    box->setInformativeText(qs(T("The provider can no longer be used until a key is entered again.")));
    auto* remove = box->addButton(qs(T("Remove Key")), QMessageBox::DestructiveRole);
    box->addButton(qs(T("Cancel")), QMessageBox::RejectRole);
    // The dialog outlives nothing it points at: the model is held weakly and the identity is a copy.
    std::weak_ptr<ProviderSettingsModel> weak = model_;
    const auto identity = row_.identity;
    // The box is the context object, so the answer still counts if the row has gone in the
    // meantime. Anything but the remove button, Cancel included, changes nothing.
    connect(box, &QMessageBox::buttonClicked, box, [weak, identity, remove](QAbstractButton* clicked) {
        if (clicked != remove) return;
        if (auto m = weak.lock()) m->removeKey(identity);
    });
    box->open();
}

// Works like confirmRemoveKey, but makes a single call to the model, removeEndpoint, with no
// separate removal of the key from here.
void ProviderRow::confirmRemoveEndpoint() {
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setText(qs(T("Remove the endpoint “%@”?", {row_.displayName})));
    box->setInformativeText(qs(T("Its key is removed from %@ too.", {keyStorePhrase(model_->keyStoreName())})));
    auto* remove = box->addButton(qs(T("Remove Endpoint")), QMessageBox::DestructiveRole);
    box->addButton(qs(T("Cancel")), QMessageBox::RejectRole);
    std::weak_ptr<ProviderSettingsModel> weak = model_;
    // A copy of an optional id: for a provider without one, the handler returns even after a
    // confirmation.
    const auto endpointID = row_.identity.endpointID;
    connect(box, &QMessageBox::buttonClicked, box, [weak, endpointID, remove](QAbstractButton* clicked) {
        if (clicked != remove || !endpointID) return;
        if (auto m = weak.lock()) m->removeEndpoint(*endpointID);
    });
    box->open();
}

}  // namespace AIModelsUI
