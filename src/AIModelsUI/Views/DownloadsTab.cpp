/*
 * Shows the storage figures and one card for each download of the session, and keeps them current
 * without rebuilding widgets needlessly. On every rebuild() each download is reduced to a
 * CardShape, which holds whatever would call for different widgets. A card whose id and shape are
 * unchanged is kept and only gets new figures through updateValues(), while any other is built
 * anew by card(). The blocks are then put back into the layout only if their order or number has
 * changed. The buttons on the cards act on the shared model.
 */
#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/TabStates.hpp"
#include "AIModelsUI/Views/ManagerWidgets.hpp"
#include "AIModelsUI/Views/ModelCards.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/SettingsComponents.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
namespace P = DiduzUI::ZELK::Palette;
using Kind = DownloadStatus::State::Kind;

DownloadsTab::DownloadsTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-downloads");
    follow();
}

void DownloadsTab::rebuild() {
    std::vector<QWidget*> order;
    // The storage card: its figures change while a download runs; it is built again only when the
    // figures shown are others.
    const auto disk = diskSummary(*model_);
    std::vector<std::string> labels;
    for (const auto& f : disk) labels.push_back(f.label);
    // Only the labels are compared. A free space figure that moves from 12 to 11 changes a value
    // and is written into the existing chip, while a label that appears or goes causes a new card.
    if (storage_ && labels == storageLabels_) {
        const auto shownChips =
            storage_->findChild<QWidget*>("models-disk-summary")->findChildren<QWidget*>("metric-chip");
        // Chips and figures are paired by position, and the shorter of the two lists ends the
        // loop.
        for (std::size_t i = 0; i < disk.size() && i < static_cast<std::size_t>(shownChips.size()); ++i)
            setMetricValue(shownChips[static_cast<qsizetype>(i)], disk[i].value);
    } else {
        discard(storage_);
        storage_ = new WideCard(this);
        storage_->setObjectName("models-storage");
        // The figures go under the title where the card is too narrow for them beside it.
        auto* row = new QWidget(storage_);
        auto* flow = new DiduzUI::FlowLayout(10, 6, row);
        if (auto* glyph = glyphLabel("internaldrive", color(P::accentText()), 14, row))
            flow->addWidget(glyph);
        flow->addWidget(textLabel(T("Storage"), 13, QFont::DemiBold, P::textPrimary(), false, row));
        flow->addWidget(diskSummaryView(*model_, row));
        static_cast<WideCard*>(storage_.data())->body()->addWidget(row);
        storageLabels_ = labels;
    }
    order.push_back(storage_);

    const auto downloads = shownDownloads(*model_);
    if (downloads.empty()) {
        // The notice is kept from one rebuild to the next while there are no downloads, and made
        // only once.
        if (!empty_) {
            auto model = model_;
            empty_ = emptyState(
                {"arrow.down.circle", T("No download in this session"),
                 T("Downloads started from the catalogue appear here with their progress. A download can be "
                   "paused and resumed: bytes already received are kept."),
                 T("Open the Catalogue"), [model] { model->tab.set(ModelManagerTab::catalogue); }},
                260, this);
        }
        order.push_back(empty_);
    } else {
        discard(empty_);
        // Cleared so that the test above builds a new notice the next time the list runs empty.
        empty_ = nullptr;
    }
    std::vector<ShownCard> next;
    for (const auto& status : downloads) {
        CardShape now = shape(status);
        // A card is reused only if both id and shape match. When a running download is paused, its
        // shape differs, so it gets a new card and the old one stays in shown_ to be discarded.
        auto same = std::ranges::find_if(
            shown_, [&](const ShownCard& s) { return s.card && s.id == status.id && s.shape == now; });
        QWidget* w = nullptr;
        if (same != shown_.end()) {
            w = same->card.data();
            same->card = nullptr;  // taken: not discarded below
            updateValues(w, status);
        } else {
            w = card(status, now);
        }
        // The shape is moved away only here, after the search and card() have read it.
        next.push_back({status.id, std::move(now), w});
        order.push_back(w);
    }
    // What is left holds a card that no current download claimed: the download has gone or its
    // shape has changed.
    for (auto& s : shown_) discard(s.card);
    shown_ = std::move(next);

    // The blocks in their order; a layout that already holds them so is left alone.
    bool inOrder = dynamic()->count() == static_cast<int>(order.size());
    for (int i = 0; inOrder && i < dynamic()->count(); ++i)
        inOrder = dynamic()->itemAt(i)->widget() == order[static_cast<std::size_t>(i)];
    // Past this point the layout is emptied and refilled. Deleting a layout item does not delete
    // its widget, so the reused cards survive and are added again in the new order.
    if (inOrder) return;
    while (QLayoutItem* item = dynamic()->takeAt(0)) delete item;
    for (QWidget* w : order) dynamic()->addWidget(w);
}

// The order here matters: updateValues() finds the chips of a card by position. Retries appear
// from 1 on, so going from 0 to 1 adds a label and thereby a new card, while going from 1 to 2
// only changes a value.
std::vector<Fact> DownloadsTab::chips(const DownloadStatus& status) const {
    std::vector<Fact> out;
    if (status.currentFile) out.push_back({T("File"), *status.currentFile});
    if (status.source) out.push_back({T("From"), *status.source});
    if (status.retries >= 1) out.push_back({T("Retries"), AIFormat::integer(status.retries)});
    return out;
}

// Progress and chip values are left out on purpose of the comparison: if they were part of the
// shape, each step of a download would replace its card, along with any button being pressed.
DownloadsTab::CardShape DownloadsTab::shape(const DownloadStatus& status) const {
    CardShape s;
    const auto* entry = model_->entry(status.id);
    // A download can have no entry in the catalogue; its id then stands in for the name.
    s.name = entry ? entry->card.displayName : status.id;
    s.stateTitle = downloadStateTitle(status.state);
    s.kind = status.state.kind;
    s.buttons = downloadButtons(*model_, status);
    for (const auto& f : chips(status)) s.chips.push_back(f.label);
    if (status.state.kind == Kind::failed)
        s.note = status.state.message;
    else if (const auto it = model_->downloadErrors.get().find(status.id);
             it != model_->downloadErrors.get().end())
        s.note = it->second;
    // A notice for this id counts only once the download has completed; in other states it is left
    // out.
    if (status.state.kind == Kind::completed)
        if (const auto it = model_->notices.get().find(status.id); it != model_->notices.get().end())
            s.notice = it->second;
    return s;
}

void DownloadsTab::updateValues(QWidget* card, const DownloadStatus& status) {
    const int percent = downloadPercent(status).value_or(0);
    // The parts are looked up by type and object name, so renaming one where it is created would
    // silently stop its updates here. A part that is not found is skipped.
    if (auto* bar = card->findChild<PercentBar*>()) {
        // While the total is unknown or zero the bar stays at 0, and fraction() is not asked.
        bar->setFraction(status.bytesTotal < 1 ? 0 : status.fraction());
        const QString value = qs(T("%d percent", {static_cast<long long>(percent)}));
        // Written only when the whole percent has changed, so that assistive tools are not
        // notified for every few bytes.
        if (bar->accessibleDescription() != value) bar->setAccessibleDescription(value);
    }
    if (auto* bytes = card->findChild<QLabel*>("models-download-bytes"))
        bytes->setText(
            qs(T("%@ of %@", {AIFormat::disk(status.bytesDone), AIFormat::disk(status.bytesTotal)})));
    if (auto* pct = card->findChild<QLabel*>("models-download-percent"))
        pct->setText(qs(T("%d %%", {static_cast<long long>(percent)})));
    const auto values = chips(status);
    const auto shownChips = card->findChildren<QWidget*>("metric-chip");
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(shownChips.size()); ++i)
        setMetricValue(shownChips[static_cast<qsizetype>(i)], values[i].value);
}

QWidget* DownloadsTab::card(const DownloadStatus& status, const CardShape& shape) {
    struct Look {
        const char* symbol;  // empty: none
        BadgeTone tone;
    };
    // By state, in the order of its cases.
    static constexpr Look looks[] = {{"arrow.down", BadgeTone::accent}, {"arrow.down", BadgeTone::accent}, {"", BadgeTone::neutral},
                                     {"arrow.down", BadgeTone::accent}, {"arrow.down", BadgeTone::accent}, {"checkmark", BadgeTone::good},
                                     {"", BadgeTone::neutral},          {"exclamationmark", BadgeTone::bad}};
    const std::string id = status.id;
    const auto* entry = model_->entry(id);
    const std::string& name = shape.name;
    auto* card = new WideCard(this, 8);
    card->setObjectName(QStringLiteral("models-download-card-") + qs(id));
    card->setAccessibleName(qs(name));
    // The name and its state, then the buttons at the end of the line, or under them in a narrow card.
    auto* head = new QWidget(card);
    auto* title = new QWidget(head);
    // The numeric value of the state is the index, so the table must have a row for each state in
    // the same order: value 5 gives the checkmark with the good tone, value 7 the exclamation mark
    // with the bad one.
    const Look look = looks[static_cast<int>(status.state.kind)];
    auto* nameLabel = textLabel(name, 13.5, QFont::DemiBold, P::textPrimary(), true, title);
    auto* badge =
        new AIBadge(downloadStateTitle(status.state),
                    *look.symbol ? std::optional<std::string>(look.symbol) : std::nullopt, look.tone, title);
    new BesideOrBelowLayout(nameLabel, badge, 8, 4, BesideOrBelowLayout::Beside::follow, title);
    auto* buttons = new QWidget(head);
    auto* buttonFlow = new DiduzUI::FlowLayout(8, 6, buttons);
    auto model = model_;
    // A copy, because the button is clicked later, when the pointer into the model may no longer
    // be valid. Without an entry there is no card to download, and downloadAgain does nothing.
    const std::optional<LocalModelCard> again = entry ? std::optional<LocalModelCard>(entry->card) : std::nullopt;
    for (const auto& b : downloadButtons(*model_, status)) {
        auto* button = smallButton(b.title, buttons);
        button->setEnabled(b.enabled);
        const DownloadAction action = b.action;
        // Action and id together tell the buttons apart: action value 2 for id "abc" gives
        // "models-download-2-abc". The id is appended after arg(), so a percent sign in it is not
        // taken for a placeholder.
        button->setObjectName(QStringLiteral("models-download-%1-").arg(static_cast<int>(action)) + qs(id));
        connect(button, &QPushButton::clicked, this, [model, id, action, again] {
            switch (action) {
            case DownloadAction::pause: model->pauseDownload(id); break;
            case DownloadAction::resume:
            case DownloadAction::retry: model->resumeDownload(id); break;
            case DownloadAction::cancel: model->cancelDownload(id); break;
            case DownloadAction::verify: model->verify(id); break;
            case DownloadAction::repair: model->repair(id); break;
            case DownloadAction::downloadAgain:
                if (again) model->download(*again);
                break;
            }
        });
        buttonFlow->addWidget(button);
    }
    buttons->setVisible(buttonFlow->count() > 0);
    new BesideOrBelowLayout(title, buttons, 8, 6, BesideOrBelowLayout::Beside::spread, head);
    card->body()->addWidget(head);
    card->body()->addWidget(downloadProgressView(status, card));
    auto* details = new QWidget(card);
    auto* flow = new DiduzUI::FlowLayout(6, 4, details);
    // Added in the order chips() returns them, which is the order updateValues() counts on.
    for (const auto& f : chips(status)) flow->addWidget(metricChip(f.label, f.value, details));
    if (flow->count() > 0) card->body()->addWidget(details);
    else details->hide();
    // The note and the notice come from the shape, so a change in either has already led to a new
    // card, and updateValues() need not handle them.
    if (shape.note)
        card->body()->addWidget(
            new InlineNote(*shape.note, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    if (shape.notice) card->body()->addWidget(noticeView(*shape.notice, card));
    return card;
}

}  // namespace AIModelsUI
