/*
 * Gives the manager's tab pages a common redraw and builds the Installed page on top of it, along
 * with the view shown where local models cannot run. A change of the model reaches `redraw`, which
 * notes the scroll position and the keyboard focus, runs the page's own `rebuild`, and then puts
 * both back, partly at once and partly on the next turn of the event loop. `InstalledTab::rebuild`
 * compares what should be shown with what its present blocks were built from, keeps the blocks
 * that match and discards the others. Card buttons call the model directly, except for
 * uninstalling, which first goes through a confirmation box.
 */
#include "AIModelsUI/Views/ModelManagerTabs.hpp"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "AIModelsUI/Views/ModelCards.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
namespace P = DiduzUI::ZELK::Palette;

// ---- TabPage ----

TabPage::TabPage(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    page_ = new ManagerPage(this);
    v->addWidget(page_);
    // The rebuilt blocks get a widget of their own, so that `focusPlace` and `clearDynamic` can
    // tell by ancestry whether the focus is in one of them or elsewhere on the page.
    auto* block = new QWidget(page_);
    dynamic_ = new QVBoxLayout(block);
    dynamic_->setContentsMargins(0, 0, 0, 0);
    dynamic_->setSpacing(16);
    page_->add(block);
    // Takes the height left over on a short page, so the blocks stay at the top instead of
    // spreading out.
    page_->column()->addStretch(1);
}

// The first `rebuild` is a virtual call, so this has to run from the derived constructor's body,
// once the members that `rebuild` uses exist. From TabPage's own constructor the call would reach
// the pure virtual function.
void TabPage::follow() {
    new RebuildHook(this, model_, [this] { redraw(); });
    rebuild();
    orderAsDrawn();
}

void TabPage::orderAsDrawn() {
    orderChildrenAsLaidOut(page_->column());
    orderChildrenAsLaidOut(dynamic_);
}

void TabPage::redraw() {
    auto* bar = page_->verticalScrollBar();
    const int value = bar->value();
    // Read before `rebuild`: discarding a focused block moves the focus to `page_`, which lies
    // outside the rebuilt block, and `focusPlace` would then return no names.
    const FocusPlace place = focusPlace();
    const QPointer<QWidget> focused = place.names.empty() ? nullptr : QApplication::focusWidget();
    rebuild();
    orderAsDrawn();
    // Shown now rather than on the next turn, so that the focus can go to them and the page is laid out
    // with them.
    for (int i = 0; i < dynamic_->count(); ++i)
        if (QWidget* w = dynamic_->itemAt(i)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    // A block that was kept keeps its focus as it was.
    const bool stays = focused && QApplication::focusWidget() == focused.data();
    // The order of the tests matters: `refocus` runs only if the focus was inside the rebuilt
    // block and did not survive there. When it returns false, even the outermost named widget is
    // absent, and the timer below tries once more.
    const bool placed = place.names.empty() || stays || refocus(place);
    QPointer<QScrollBar> kept(bar);
    QTimer::singleShot(0, this, [this, kept, value, place, placed] {
        // Cards built on the next turn (the catalogue's grid) are focused then.
        if (!placed) refocus(place);
        // Restored a turn later, when the new blocks have been laid out and the bar has its new
        // range; set earlier, the value could be clamped to a range that is still too short.
        if (kept && kept->value() != value) kept->setValue(value);
    });
}

namespace {

// `isVisibleTo` asks whether the widget would show if its window did, so a window that is not on
// screen yet does not rule its widgets out, while one hidden inside the page is refused.
bool takesFocus(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(w->window()); }

std::vector<QWidget*> focusable(const QWidget* root) {
    std::vector<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (takesFocus(w)) out.push_back(w);
    return out;
}

}  // namespace

// Walks from the focused widget outwards, collecting the names on the way and stopping before the
// block itself. With the focus on the Verify button of model x, the names begin with
// "models-verify-x" and go on to "models-card-x".
TabPage::FocusPlace TabPage::focusPlace() const {
    const QWidget* block = dynamic_->parentWidget();
    FocusPlace place;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !block->isAncestorOf(focused)) return place;
    place.focusedIsNamed = !focused->objectName().isEmpty();
    const QWidget* named = nullptr;
    for (const QWidget* w = focused; w && w != block; w = w->parentWidget()) {
        if (w->objectName().isEmpty()) continue;
        place.names.push_back(w->objectName());
        // The nearest named widget other than the focused one; the ordinal is counted inside it,
        // since a rebuilt card keeps its name while its buttons may change theirs.
        if (w != focused && !named) named = w;
    }
    if (named) {
        const auto around = focusable(named);
        // A focused widget that fails `takesFocus`, for example because it was just disabled, is
        // not in the list; the ordinal is then the list's size, and `refocus` clamps it to a valid
        // index.
        place.ordinal = static_cast<int>(std::find(around.begin(), around.end(), focused) - around.begin());
    }
    return place;
}

// Searches from the outermost name inwards, then settles for the closest place still there. True
// means that no second attempt is needed, even if nothing was found that could take the focus;
// false leaves the attempt on the next turn to `redraw`.
bool TabPage::refocus(const FocusPlace& place) {
    const auto& names = place.names;
    if (names.empty()) return false;
    // The outermost name is searched among the new blocks only: the old ones wait for their deletion.
    std::size_t depth = names.size() - 1;
    QWidget* found = nullptr;
    for (int i = 0; i < dynamic_->count() && !found; ++i) {
        QWidget* w = dynamic_->itemAt(i)->widget();
        if (w) found = w->objectName() == names[depth] ? w : w->findChild<QWidget*>(names[depth]);
    }
    if (!found) return false;
    // Goes inwards one name at a time and stops at the first that is missing. `found` is then the
    // deepest surviving widget and `depth` its index in the names, where 0 stands for the
    // innermost name.
    while (depth > 0) {
        QWidget* inner = found->findChild<QWidget*>(names[depth - 1]);
        if (!inner) break;
        found = inner;
        --depth;
    }
    if (depth == 0 && place.focusedIsNamed && takesFocus(found)) {
        found->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // `found` is the focused widget itself (that no longer takes the focus) or one of its ancestors.
    if (depth == 0 && place.focusedIsNamed) {
        // The focused widget is still there but cannot take the focus, so the search moves to its
        // nearest named ancestor. Setting `depth` to 1 marks that ancestor as the one the ordinal
        // was counted in.
        found = found->parentWidget();
        while (found && found->objectName().isEmpty()) found = found->parentWidget();
        if (!found) return true;
        depth = 1;
    }
    const auto candidates = focusable(found);
    if (!candidates.empty()) {
        // The ordinal has a meaning only in the nearest named ancestor: index 1 when the focused
        // widget had a name itself, index 0 when it had none. In an ancestor further out, the
        // first candidate is taken instead.
        const bool nearest = depth == (place.focusedIsNamed ? 1u : 0u);
        // Clamped because the rebuilt card may have fewer widgets that take the focus: with
        // ordinal 4 and three candidates left, index 2 is used.
        const int at = nearest ? std::min(place.ordinal, static_cast<int>(candidates.size()) - 1) : 0;
        candidates[static_cast<std::size_t>(at)]->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // Nothing in it takes the focus now (a card busy inspecting): the next widget of the page that does,
    // as the focus moves on from a widget that went.
    bool after = false;
    for (int i = 0; i < dynamic_->count(); ++i) {
        QWidget* w = dynamic_->itemAt(i)->widget();
        if (!w) continue;
        // `findChildren` leaves out the widget it is called on, so the block is put in first;
        // otherwise a block that is itself `found` would never set `after`.
        std::vector<QWidget*> order{w};
        for (QWidget* child : w->findChildren<QWidget*>()) order.push_back(child);
        for (QWidget* candidate : order) {
            // `after` stays set across blocks, so the search runs on into the following cards.
            // Descendants of `found` are passed over, as they were already seen to take no focus.
            if (candidate == found) after = true;
            else if (after && !found->isAncestorOf(candidate) && takesFocus(candidate)) {
                candidate->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    return true;
}

void TabPage::clearDynamic() {
    // Hiding a focused button passes the focus on through the scroll area, which scrolls to the widget
    // that takes it: the page holds the focus while its blocks are replaced.
    if (QWidget* f = QApplication::focusWidget(); f && dynamic_->parentWidget()->isAncestorOf(f)) page_->setFocus(Qt::OtherFocusReason);
    clearLayout(dynamic_);
}

// Accepts null, so callers can pass a pointer that is already empty. The block is hidden at once
// because it remains a child of the page until the event loop deletes it, and would otherwise be
// drawn together with its replacement. The block itself is compared as well, since `isAncestorOf`
// is false for a widget and itself.
void TabPage::discard(QWidget* block) {
    if (!block) return;
    if (QWidget* f = QApplication::focusWidget(); f && (f == block || block->isAncestorOf(f))) page_->setFocus(Qt::OtherFocusReason);
    block->hide();
    block->deleteLater();
}

QWidget* mlxUnavailableView(const std::string& reason, const LocalHardware& hardware, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("models-mlx-unavailable");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(12);
    v->addStretch(1);
    if (auto* glyph = glyphLabel("desktopcomputer.trianglebadge.exclamationmark", color(P::warning()), 34, box))
        v->addWidget(glyph, 0, Qt::AlignHCenter);
    // Each text in a column of at most 520 points between two stretches: a wrapping label placed by an
    // alignment flag gets only its one-line width and height, and its later lines were cut off.
    const auto centred = [&](QLabel* l) {
        l->setAlignment(Qt::AlignCenter);
        l->setMaximumWidth(520);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        // The stretches have factor 0 and the label factor 1, so the label grows to its maximum
        // first and the stretches share the rest. In a box 800 wide, the margins leave 736: the
        // label gets 520 and each side 108. Below 520 the label takes the whole width.
        row->addStretch(0);
        row->addWidget(l, 1);
        row->addStretch(0);
        v->addLayout(row);
        return l;
    };
    centred(textLabel(T("Local models are not available on this computer"), 15, QFont::DemiBold, P::textPrimary(), true, box));
    makeSelectable(*centred(plainLabel(reason, tokenFont(DiduzUI::ZELK::Typeface::body), color(P::textSecondary()), true, box)));
    centred(textLabel(T("Cloud providers and the on-device model are not affected: set them up in Settings ▸ AI Providers. "
                        "Usage & Costs stays available here."),
                      11.5, QFont::Normal, P::textTertiary(), true, box));
    centred(plainLabel(hardware.machineLabel(), tokenFont(DiduzUI::ZELK::Typeface::caption), color(P::textTertiary()), true, box));
    v->addStretch(1);
    box->setAccessibleName(qs(T("Local models are not available on this computer")));
    box->setAccessibleDescription(qs(reason));
    return box;
}

// ---- InstalledTab ----

InstalledTab::InstalledTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-installed");
    follow();
}

// Works in three steps: the runtime card, then either the empty state or one card for each
// installed model, then the layout. `order` gathers the blocks as they should appear, and the
// layout is touched only if it differs from that.
void InstalledTab::rebuild() {
    std::vector<QWidget*> order;
    const RuntimeFacts facts = runtimeFacts();
    // Compares everything but the figures' values. "Available now" going from 8 GB to 7 GB still
    // counts as the same card, while a "Helper" figure that appears changes the number of labels
    // and has the card built again.
    const auto sameButValues = [](const RuntimeFacts& a, const RuntimeFacts& b) {
        if (a.badge != b.badge || a.loaded != b.loaded || a.helper != b.helper || a.contextNote != b.contextNote ||
            a.automaticAction != b.automaticAction || a.figures.size() != b.figures.size())
            return false;
        for (std::size_t i = 0; i < a.figures.size(); ++i)
            if (a.figures[i].first != b.figures[i].first) return false;
        return true;
    };
    if (runtime_ && sameButValues(facts, runtimeShown_)) {
        // Chips and figures are paired by position: `runtimeCard` adds the chips in the order of
        // the figures, and the labels were just found equal, so index i means the same figure in
        // both. Adding another widget named "metric-chip" to the card would shift the pairing.
        const auto chips = runtime_->findChildren<QWidget*>("metric-chip");
        for (std::size_t i = 0; i < facts.figures.size() && i < static_cast<std::size_t>(chips.size()); ++i) {
            if (facts.figures[i].second == runtimeShown_.figures[i].second) continue;
            setMetricValue(chips[static_cast<qsizetype>(i)], facts.figures[i].second);
        }
    } else {
        // On the first run `runtime_` is null, which `discard` ignores.
        discard(runtime_);
        runtime_ = runtimeCard(facts);
    }
    runtimeShown_ = facts;
    order.push_back(runtime_);

    const auto installed = model_->installed();
    std::vector<Shown> next;
    if (installed.empty()) {
        if (!empty_) {
            auto model = model_;
            empty_ =
                emptyState({"shippingbox", T("No model is installed"),
                            T("Pick a model in the catalogue. Models are downloaded once, verified against "
                              "their published "
                              "SHA-256, and then run entirely on this computer."),
                            T("Open the Catalogue"), [model] { model->tab.set(ModelManagerTab::catalogue); }},
                           280, this);
        }
        order.push_back(empty_);
    } else {
        discard(empty_);
        // Cleared by hand, because the QPointer becomes null only when the deferred deletion
        // happens. A rebuild before that would take the hidden block for a usable one and lay it
        // out again.
        empty_ = nullptr;
    }
    for (const auto& entry : installed) {
        InstalledCardState state = installedCard(*model_, entry);
        // A card is reused only if both its registry entry and its state are unchanged. Testing
        // `s.card` skips the cards already taken in this pass and those deleted elsewhere, so one
        // widget cannot be put into the order twice.
        auto same = std::ranges::find_if(shown_, [&](const Shown& s) { return s.card && s.entry == entry && s.state == state; });
        QWidget* w = same != shown_.end() ? same->card.data() : card(entry);
        if (same != shown_.end()) same->card = nullptr;  // taken: not discarded below
        next.push_back({entry, std::move(state), w});
        order.push_back(w);
    }
    // What is left here belongs to models no longer installed or to cards that were built anew;
    // the reused ones were set to null above and pass through `discard` without effect.
    for (auto& s : shown_) discard(s.card);
    shown_ = std::move(next);

    // The blocks in their order; a layout that already holds them so is left alone.
    bool inOrder = dynamic()->count() == static_cast<int>(order.size());
    for (int i = 0; inOrder && i < dynamic()->count(); ++i) inOrder = dynamic()->itemAt(i)->widget() == order[static_cast<std::size_t>(i)];
    if (inOrder) return;
    while (QLayoutItem* item = dynamic()->takeAt(0)) delete item;
    // Deleting a layout item does not delete its widget, so the kept cards outlive the emptied
    // layout and are added again here beside the new ones. Discarded blocks are not in `order` and
    // stay out.
    for (QWidget* w : order) dynamic()->addWidget(w);
}

// Reads the model's current readings into plain texts that `rebuild` can compare. A reading that
// is absent gives no figure rather than a zero, so the set of labels itself tells which readings
// exist.
InstalledTab::RuntimeFacts InstalledTab::runtimeFacts() const {
    RuntimeFacts f;
    const auto& snapshot = model_->snapshot.get();
    f.loaded = snapshot && snapshot->loadedModel;
    f.badge = f.loaded ? T("Loaded: %@", {snapshot->loadedModel->modelID}) : T("No model loaded");
    f.helper = T("Helper: %@", {runnerText(snapshot)});
    const auto figure = [&](const char* label, const std::string& value) { f.figures.emplace_back(T(label), value); };
    if (const auto& s = model_->situation.get()) {
        figure("Memory pressure", ModelFacts::pressure(s->pressure));
        if (s->availableBytes) figure("Available now", AIFormat::bytes(*s->availableBytes));
        figure("Zelk Vedur", AIFormat::bytes(s->appFootprintBytes));
        // This footprint is a plain number, not an optional, so zero is what leaves the figure
        // out.
        if (s->helperFootprintBytes > 0) figure("Helper", AIFormat::bytes(s->helperFootprintBytes));
        figure("Installed memory", AIFormat::bytes(s->physicalBytes));
    }
    if (const auto& h = model_->health.get()) {
        if (h->memory.peakFootprintBytes) figure("Helper peak", AIFormat::bytes(*h->memory.peakFootprintBytes));
        if (h->memory.mlxActiveBytes) figure("Model memory", AIFormat::bytes(*h->memory.mlxActiveBytes));
        if (h->memory.mlxCacheBytes) figure("Model cache", AIFormat::bytes(*h->memory.mlxCacheBytes));
    }
    if (snapshot && snapshot->loadDecision) figure("Context granted", AIFormat::tokens(snapshot->loadDecision->contextTokens));
    if (snapshot) f.contextNote = snapshot->lastContextNote, f.automaticAction = snapshot->lastAutomaticAction;
    return f;
}

QWidget* InstalledTab::runtimeCard(const RuntimeFacts& facts) {
    auto* card = new WideCard(this, 10);
    card->setObjectName("models-runtime");
    card->setAccessibleName(qs(T("Local runtime")));
    // The badge goes under the title where the card is too narrow for both.
    auto* headRow = new QWidget(card);
    auto* head = new DiduzUI::FlowLayout(8, 4, headRow);
    if (auto* glyph = glyphLabel("memorychip", color(P::accentText()), 14, headRow)) head->addWidget(glyph);
    head->addWidget(textLabel(T("Local runtime"), 13, QFont::DemiBold, P::textPrimary(), false, headRow));
    if (facts.loaded)
        head->addWidget(new AIBadge(facts.badge, std::string("bolt.fill"), BadgeTone::good, headRow));
    else
        head->addWidget(new AIBadge(facts.badge, std::nullopt, BadgeTone::neutral, headRow));
    card->body()->addWidget(headRow);
    card->body()->addWidget(textLabel(facts.helper, 11.5, QFont::Normal, P::textSecondary(), true, card));

    auto* figures = new QWidget(card);
    auto* flow = new DiduzUI::FlowLayout(6, 5, figures);
    for (const auto& [label, value] : facts.figures) flow->addWidget(metricChip(label, value, figures));
    // A row without chips is left out of the column so that it adds no spacing. It must also be
    // hidden: it is still a child of the card, and would otherwise be shown in the card's corner,
    // outside the layout.
    if (flow->count() > 0) card->body()->addWidget(figures);
    else figures->hide();
    if (facts.contextNote) card->body()->addWidget(new InlineNote(*facts.contextNote, "text.badge.minus", BadgeTone::warn, card));
    if (facts.automaticAction)
        card->body()->addWidget(new InlineNote(*facts.automaticAction, "exclamationmark.triangle.fill", BadgeTone::warn, card));
    return card;
}

QWidget* InstalledTab::card(const ModelRegistryEntry& entry) {
    const InstalledCardState state = installedCard(*model_, entry);
    const std::string id = entry.card.id;
    auto* card = new WideCard(this, 10);
    card->setObjectName(QStringLiteral("models-card-") + qs(id));
    card->setAccessibleName(qs(entry.card.displayName));
    card->body()->addWidget(modelCardHeader(entry, state.loaded, state.isDefault, card));
    std::vector<ModelFacts::Fact> facts;
    // Dereferenced without a test, so the entry must have an installed copy; `rebuild` passes only
    // entries taken from `model_->installed()`.
    const auto& copy = *entry.installed;
    // What the files take now: a file removed since the install no longer counts.
    facts.emplace_back(T("On disk"), AIFormat::disk(copy.bytesOnDisk));
    // The first eight characters are enough to tell revisions apart at a glance; a shorter
    // revision is shown whole.
    facts.emplace_back(T("Revision"), copy.revision.substr(0, 8));
    const std::string download = T("Download");
    // The download size gives way to the "On disk" figure above. The row is recognised by its
    // translated label, so this text has to stay the same as the one `ModelFacts::facts` uses.
    for (auto& f : ModelFacts::facts(entry))
        if (f.first != download) facts.push_back(std::move(f));
    card->body()->addWidget(factGrid(facts, card));
    card->body()->addWidget(localCapabilityRow(entry.card.capabilities, card));
    card->body()->addWidget(textLabel(entry.compatibility.headline, 11.5, QFont::Normal, P::textSecondary(), true, card));

    // The strip keeps its 6 points whether or not a load is shown in it.
    auto* strip = new QWidget(card);
    strip->setFixedHeight(6);
    auto* sv = new QVBoxLayout(strip);
    sv->setContentsMargins(0, 0, 0, 0);
    if (state.progress) {
        sv->addWidget(progressBar(*state.progress, color(P::accent()), T("Loading %@", {entry.card.displayName}),
                                  T("%d percent", {static_cast<long long>(AIFormat::percent(*state.progress))}), strip));
    }
    card->body()->addWidget(strip);

    auto* buttons = new QWidget(card);
    auto* flow = new DiduzUI::FlowLayout(8, 6, buttons);
    // The click handlers hold their own copies of the model pointer and the id, because `entry` is
    // a reference that need not be valid any more when a button is clicked.
    auto model = model_;
    QPushButton* load = smallButton(state.loadTitle, buttons, !state.loaded);
    // The names carry the model's id so that `refocus` can find the same button on a rebuilt card.
    // Load and Unload have different names: when a load finishes with the focus on this button,
    // its old name is gone and the focus returns by its position in the card.
    if (!state.loaded) load->setObjectName(QStringLiteral("models-load-") + qs(id));
    else load->setObjectName(QStringLiteral("models-unload-") + qs(id));
    load->setEnabled(state.loadEnabled);
    // Fixed when the card is built, so a click does what the button's title says, even if the
    // runtime has changed and the page has not been redrawn yet.
    const bool loaded = state.loaded;
    connect(load, &QPushButton::clicked, this, [model, id, loaded] {
        if (loaded) model->unload();
        else model->load(id, false);
    });
    flow->addWidget(load);
    QPushButton* use = smallButton(state.useTitle, buttons);
    use->setObjectName(QStringLiteral("models-use-") + qs(id));
    use->setEnabled(state.useEnabled);
    connect(use, &QPushButton::clicked, this, [model, id] { model->useInAssistant(id); });
    flow->addWidget(use);
    QPushButton* verify = smallButton(T("Verify"), buttons);
    verify->setObjectName(QStringLiteral("models-verify-") + qs(id));
    verify->setEnabled(state.verifyEnabled);
    connect(verify, &QPushButton::clicked, this, [model, id] { model->verify(id); });
    flow->addWidget(verify);
    QPushButton* repair = smallButton(T("Repair"), buttons);
    repair->setObjectName(QStringLiteral("models-repair-") + qs(id));
    repair->setEnabled(state.repairEnabled);
    connect(repair, &QPushButton::clicked, this, [model, id] { model->repair(id); });
    flow->addWidget(repair);
    QPushButton* uninstall = smallButton(T("Uninstall…"), buttons);
    uninstall->setObjectName(QStringLiteral("models-uninstall-") + qs(id));
    uninstall->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(color(P::danger()).name()));
    uninstall->setEnabled(state.uninstallEnabled);
    // Goes through the page rather than straight to the model: nothing is removed until the
    // confirmation is accepted.
    connect(uninstall, &QPushButton::clicked, this, [this, id] { askUninstall(id); });
    flow->addWidget(uninstall);
    if (state.activityLabel) flow->addWidget(busyRow(*state.activityLabel, buttons));
    card->body()->addWidget(buttons);

    // At most one of these messages is shown, in this order: a refused load, then a notice, then
    // missing files. A card with missing files therefore shows that hint only once the other two
    // are gone.
    if (state.refusal) {
        auto* refusal = new AICard(color(P::warning()), 12, card, 6);
        refusal->setObjectName("models-refusal");
        refusal->body()->addWidget(new InlineNote(state.refusal->message, "memorychip", BadgeTone::warn, refusal));
        if (state.refusal->canForce) {
            refusal->body()->addWidget(textLabel(T("You can load it anyway. The computer may slow down, and the model is stopped "
                                                   "if memory becomes critical."),
                                                 11, QFont::Normal, P::textSecondary(), true, refusal));
            auto* force = smallButton(T("Load Anyway"), refusal);
            force->setObjectName("models-load-anyway");
            // The second argument is what sets this apart from the ordinary Load button, which
            // passes false. The button exists only when the refusal allows forcing.
            connect(force, &QPushButton::clicked, this, [model, id] { model->load(id, true); });
            refusal->body()->addWidget(force, 0, Qt::AlignLeft);
        }
        card->body()->addWidget(refusal);
    } else if (state.notice) {
        card->body()->addWidget(noticeView(*state.notice, card));
    } else if (copy.missingFiles > 0) {
        card->body()->addWidget(new InlineNote(T("The installed files do not match the catalogue. Use Repair to download the "
                                                 "affected files again."),
                                               "exclamationmark.triangle.fill", BadgeTone::bad, card));
    }
    return card;
}

// Opens the question and returns at once; the answer arrives through the box's `finished` signal.
// The id is kept in `confirmUninstall_` meanwhile, as the card that asked may be rebuilt while the
// box is open.
void InstalledTab::askUninstall(const std::string& id) {
    // One question at a time: a second request is dropped, so it cannot replace the pending id
    // under a box that names another model.
    if (confirmation_) return;
    confirmUninstall_ = id;
    // The entry may be missing from the registry or have an empty display name; the question then
    // names the model by its id.
    const auto* entry = model_->entry(id);
    const Confirmation texts =
        uninstallConfirmation(entry && !entry->card.displayName.empty() ? entry->card.displayName : id);
    // The question is the box's own text: a window-modal box often shows no title bar, and its title
    // would then be lost.
    auto* box = new QMessageBox(QMessageBox::Warning, qs(texts.title), qs(texts.title), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    // The model it is about, on a line of its own before what uninstalling does.
    box->setInformativeText(qs("\u201C" + texts.subject + "\u201D\n" + texts.message));
    box->setObjectName("models-uninstall-confirmation");
    QPushButton* confirm = box->addButton(qs(texts.confirm), QMessageBox::DestructiveRole);
    confirm->setObjectName("models-uninstall-confirm");
    // Return keeps the files: deleting gigabytes is chosen with the mouse or Tab, never by a key pressed
    // to dismiss the box.
    box->setDefaultButton(box->addButton(qs(texts.cancel), QMessageBox::RejectRole));
    // Deleting the closed box also empties the QPointer `confirmation_`, which is what lets
    // `askUninstall` open the next one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    confirmation_ = box;
    // The page owns the box; a page that goes takes the confirmation (and its pending id) with it.
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        // The pending id is copied and cleared before the model is called, so whatever `uninstall`
        // sets off already sees no open question. Every way of closing the box clears it, but only
        // the confirm button uninstalls.
        const auto pending = confirmUninstall_;
        confirmUninstall_.reset();
        if (box->clickedButton() == confirm && pending) model_->uninstall(*pending);
    });
    box->open();
}

}  // namespace AIModelsUI
