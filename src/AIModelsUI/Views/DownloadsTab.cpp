#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
using Kind = DownloadStatus::State::Kind;

DownloadsTab::DownloadsTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-downloads");
    follow();
}

void DownloadsTab::rebuild() {
    clearDynamic();
    auto* storage = new WideCard(this);
    storage->setObjectName("models-storage");
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    if (auto* glyph = glyphLabel("internaldrive", color(P::accentText()), 14, storage)) row->addWidget(glyph);
    row->addWidget(textLabel(T("Storage"), 13, QFont::DemiBold, P::textPrimary(), false, storage));
    row->addWidget(diskSummaryView(*model_, storage));
    row->addStretch(1);
    storage->body()->addLayout(row);
    dynamic()->addWidget(storage);
    const auto downloads = shownDownloads(*model_);
    if (downloads.empty()) {
        auto model = model_;
        dynamic()->addWidget(emptyState({"arrow.down.circle", T("No download in this session"),
                                         T("Downloads started from the catalogue appear here with their progress. A download can be "
                                           "paused and resumed: bytes already received are kept."),
                                         T("Open the Catalogue"), [model] { model->tab.set(ModelManagerTab::catalogue); }},
                                        260, this));
        return;
    }
    for (const auto& status : downloads) dynamic()->addWidget(card(status));
}

QWidget* DownloadsTab::card(const DownloadStatus& status) {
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
    const std::string name = entry ? entry->card.displayName : id;
    auto* card = new WideCard(this, 8);
    card->setObjectName(QStringLiteral("models-download-card-") + qs(id));
    card->setAccessibleName(qs(name));
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(textLabel(name, 13.5, QFont::DemiBold, P::textPrimary(), false, card));
    const Look look = looks[static_cast<int>(status.state.kind)];
    head->addWidget(new AIBadge(downloadStateTitle(status.state), *look.symbol ? std::optional<std::string>(look.symbol) : std::nullopt,
                                look.tone, card));
    head->addStretch(1);
    auto model = model_;
    const std::optional<LocalModelCard> again = entry ? std::optional<LocalModelCard>(entry->card) : std::nullopt;
    for (const auto& b : downloadButtons(*model_, status)) {
        auto* button = smallButton(b.title, card);
        button->setEnabled(b.enabled);
        const DownloadAction action = b.action;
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
        head->addWidget(button);
    }
    card->body()->addLayout(head);
    card->body()->addWidget(downloadProgressView(status, card));
    auto* details = new QWidget(card);
    auto* flow = new DiduzUI::FlowLayout(6, 4, details);
    if (status.currentFile) flow->addWidget(metricChip(T("File"), *status.currentFile, details));
    if (status.source) flow->addWidget(metricChip(T("From"), *status.source, details));
    if (status.retries >= 1) flow->addWidget(metricChip(T("Retries"), AIFormat::integer(status.retries), details));
    if (flow->count() > 0) card->body()->addWidget(details);
    else details->hide();
    if (status.state.kind == Kind::failed) {
        card->body()->addWidget(new InlineNote(status.state.message, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    } else if (const auto it = model_->downloadErrors.get().find(id); it != model_->downloadErrors.get().end()) {
        card->body()->addWidget(new InlineNote(it->second, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    }
    if (status.state.kind == Kind::completed)
        if (const auto it = model_->notices.get().find(id); it != model_->notices.get().end()) card->body()->addWidget(noticeView(it->second, card));
    return card;
}

}  // namespace AIModelsUI
