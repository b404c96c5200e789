/*
 * Builds the page that searches Hugging Face for models and shows each repository found as a card.
 * The constructor makes the search form once and writes the user's edits straight into the shared
 * model. rebuild() throws away the part below the form and makes it again from the model's search
 * state, with resultCard() for each result. The buttons on a card call back into the model and
 * change nothing in the view themselves, so a card shows a new state after the next rebuild().
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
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
using Sort = HubSearchQuery::Sort;

namespace {

std::string yesNo(bool v) { return T(v ? "Yes" : "No"); }

// The hub's download count in compact notation ("12.3K"), as token counts read.
std::string compact(std::int64_t n) { return AIFormat::tokens(n); }

// A fact the hub did not report is left out rather than shown as unknown, so the number of rows
// differs from one result to the next.
std::vector<ModelFacts::Fact> resultFacts(const HubSearchResult& r) {
    std::vector<ModelFacts::Fact> out;
    if (r.modelType) out.emplace_back(T("Architecture"), *r.modelType);
    if (auto p = ModelFacts::parameters(r.parameters)) out.emplace_back(T("Parameters"), *p);
    if (r.quantizationBits) out.emplace_back(T("Quantization"), T("%d-bit", {static_cast<long long>(*r.quantizationBits)}));
    if (r.estimatedBytes) out.emplace_back(T("Size (estimate)"), AIFormat::disk(*r.estimatedBytes));
    if (r.downloads) out.emplace_back(T("Downloads"), compact(*r.downloads));
    if (r.likes) out.emplace_back(T("Likes"), AIFormat::integer(*r.likes));
    // The first ten characters of an ISO timestamp are its date: 2024-05-01T08:00:00Z becomes
    // 2024-05-01. A shorter text is kept whole.
    if (r.lastModified) out.emplace_back(T("Modified"), r.lastModified->substr(0, 10));
    return out;
}

// Unlike resultFacts() this gives the same eight rows for every inspection, and says in words when
// the licence or the context length is missing.
std::vector<ModelFacts::Fact> inspectionFacts(const HubRepositoryInspection& i) {
    return {{T("Files to download"), AIFormat::integer(static_cast<std::int64_t>(i.plannedFiles.size()))},
            {T("Download"), AIFormat::disk(i.plannedBytes())},
            {T("Licence"), i.license.value_or(T("Not declared"))},
            {T("Context"), i.contextLength ? AIFormat::tokens(*i.contextLength) : T("Unknown")},
            {T("Chat template"), yesNo(i.hasChatTemplate)},
            {T("Template mentions tools"), yesNo(i.templateMentionsTools)},
            {T("Gated"), yesNo(i.isGated)},
            {T("Custom code"), T(i.requiresCustomCode ? "Required" : "None")}};
}

}  // namespace

HubTab::HubTab(std::shared_ptr<ModelManagerModel> model, QWidget* parent) : TabPage(std::move(model), parent) {
    setObjectName("models-hub");
    auto* form = new WideCard(this, 8);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    // glyphLabel() gives null when no picture exists for the symbol; the row then starts with the
    // text field.
    if (auto* glass = glyphLabel("magnifyingglass", color(P::textTertiary()), 13, form)) row->addWidget(glass);
    text_ = new QLineEdit(form);
    text_->setObjectName("models-hub-search");
    text_->setPlaceholderText(qs(T("Search GGUF models on Hugging Face")));
    text_->setAccessibleName(qs(T("Search GGUF models on Hugging Face")));
    text_->setText(qs(model_->hubText.get()));
    // textEdited reports typing but not setText(), so filling the field from the model above does
    // not write back into it.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->hubText.set(t.toStdString()); });
    connect(text_, &QLineEdit::returnPressed, this, [this] { model_->searchHub(); });
    row->addWidget(text_, 1);
    search_ = smallButton(T("Search"), form, true);
    search_->setObjectName("models-hub-search-button");
    search_->setDefault(true);
    connect(search_, &QPushButton::clicked, this, [this] { model_->searchHub(); });
    row->addWidget(search_);
    form->body()->addLayout(row);

    auto* filters = new QWidget(form);
    auto* flow = new DiduzUI::FlowLayout(10, 6, filters);
    auto* authorBox = new QWidget(filters);
    auto* ah = new QHBoxLayout(authorBox);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->setSpacing(5);
    ah->addWidget(textLabel(T("Author"), 11.5, QFont::Normal, P::textSecondary(), false, authorBox));
    author_ = new QLineEdit(authorBox);
    author_->setObjectName("models-hub-author");
    author_->setAccessibleName(qs(T("Author")));
    author_->setPlaceholderText(qs(T("Any")));
    // 150 points wide, less in a pane too narrow for it.
    author_->setMinimumWidth(60);
    author_->setMaximumWidth(150);
    author_->setText(qs(model_->hubAuthor.get()));
    connect(author_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->hubAuthor.set(t.toStdString()); });
    ah->addWidget(author_);
    flow->addWidget(authorBox);
    sort_ = new QComboBox(filters);
    sort_->setObjectName("models-hub-sort");
    sort_->setAccessibleName(qs(T("Sort by")));
    // Each entry carries its enum value as item data, so the order of the titles can change
    // without changing what a choice means.
    for (const auto& [title, value] : {std::pair{"Downloads", Sort::downloads}, std::pair{"Likes", Sort::likes},
                                        std::pair{"Last modified", Sort::lastModified}})
        sort_->addItem(qs(T(title)), static_cast<int>(value));
    // findData() gives -1 for a value that is not in the list, which leaves the box without a
    // selection.
    sort_->setCurrentIndex(sort_->findData(static_cast<int>(model_->hubSort.get())));
    // activated comes from a choice by the user and not from setCurrentIndex(), so restoring the
    // saved order does not set it again.
    connect(sort_, &QComboBox::activated, this, [this](int i) { model_->hubSort.set(static_cast<Sort>(sort_->itemData(i).toInt())); });
    flow->addWidget(sort_);
    limit_ = new QComboBox(filters);
    limit_->setObjectName("models-hub-limit");
    limit_->setAccessibleName(qs(T("Results")));
    // The text follows the locale's digits while the plain number travels as item data, so nothing
    // has to be parsed back from the label.
    for (const int n : {10, 30, 50}) limit_->addItem(QLocale().toString(n), n);
    limit_->setCurrentIndex(limit_->findData(model_->hubLimit.get()));
    connect(limit_, &QComboBox::activated, this, [this](int i) { model_->hubLimit.set(limit_->itemData(i).toInt()); });
    flow->addWidget(limit_);
    form->body()->addWidget(filters);
    // Just the host of the configured hub address goes into the sentence, so the note names the
    // server that this setup really searches.
    const QUrl hub(qs(model_->services->environment.modelHub));
    form->body()->addWidget(textLabel(T("The search goes to") + " " + hub.host().toStdString() + " " +
                                          T("without an account. A model found here was not run by the publisher of Zelk Vedur: it is "
                                            "added as Experimental, and nothing is downloaded until you ask."),
                                      11, QFont::Normal, P::textSecondary(), true, form));
    // The form goes in at index 0 so that it stands above whatever the page's column already
    // holds.
    page_->column()->insertWidget(0, form);
    // rebuild() uses search_, so the form is complete before the page starts to follow the model.
    follow();
}

// Draws, in this order, the busy row, then at most one of the error card and the two empty states,
// then the result cards. Everything it adds goes into dynamic(), which clearDynamic() empties
// first; the form is not touched, so typing keeps its focus and cursor.
void HubTab::rebuild() {
    clearDynamic();
    search_->setEnabled(!model_->hubSearching.get());
    if (model_->hubSearching.get()) dynamic()->addWidget(busyRow(T("Searching…"), this));
    // An error wins over both empty states. Those two also require that no search is running, so
    // neither can appear beside the busy row.
    if (const auto& error = model_->hubError.get()) {
        auto* card = new AICard(color(P::danger()), 12, this);
        card->setObjectName("models-hub-error");
        card->body()->addWidget(new InlineNote(*error, "wifi.exclamationmark", BadgeTone::bad, card));
        dynamic()->addWidget(card);
    } else if (model_->hubSearched.get() && model_->hubResults.get().empty() && !model_->hubSearching.get()) {
        dynamic()->addWidget(emptyState({"magnifyingglass", T("No repository found"),
                                         T("Try another word, or clear the author to search every publisher."), std::nullopt, {}},
                                        200, this));
    } else if (!model_->hubSearched.get() && !model_->hubSearching.get()) {
        dynamic()->addWidget(emptyState({"magnifyingglass", T("Search Hugging Face"),
                                         T("Type a model family, for example “qwen3” or “gemma”, and press Return."), std::nullopt, {}},
                                        200, this));
    }
    // The results are drawn whatever the branches above chose, so results the model still holds
    // stay visible during a new search or under an error.
    for (const auto& result : model_->hubResults.get()) dynamic()->addWidget(resultCard(result));
}

// Builds one card from the search result and from what the model knows about the repository so
// far. The card grows with that state: head and facts first, then the inspection, its verdict, and
// last the button for adding or the link to the catalogue.
QWidget* HubTab::resultCard(const HubSearchResult& result) {
    const HubResultState state = hubResult(*model_, result);
    auto* card = new WideCard(this, 8);
    card->setObjectName(QStringLiteral("models-hub-result-") + qs(result.repo));
    card->setAccessibleName(qs(result.repo));
    // The texts, then the inspection's button or spinner at the end of the line, or under the texts in
    // a card too narrow for both.
    auto* headRow = new QWidget(card);
    auto* column = new QWidget(headRow);
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* name = textLabel(result.name, 13.5, QFont::DemiBold, P::textPrimary(), true, column);
    makeSelectable(*name);
    texts->addWidget(name);
    texts->addWidget(textLabel(result.author, 11.5, QFont::Normal, P::textSecondary(), true, column));
    auto* badges = new QWidget(column);
    auto* flow = new DiduzUI::FlowLayout(5, 4, badges);
    flow->addWidget(new AIBadge(T("Experimental"), std::string("flask"), BadgeTone::indigo, badges));
    // Exactly one of these three badges appears. A failed preliminary check comes first, so a
    // repository that was inspected and is still unsupported by that check does not read as
    // Inspected.
    if (!result.preliminary.supported)
        flow->addWidget(new AIBadge(T("Unsupported"), std::string("xmark"), BadgeTone::bad, badges));
    else if (state.inspection)
        flow->addWidget(new AIBadge(T("Inspected"), std::string("checkmark"), BadgeTone::accent, badges));
    else
        flow->addWidget(new AIBadge(T("Looks loadable (not inspected)"), std::nullopt, BadgeTone::neutral, badges));
    if (result.isGated) flow->addWidget(new AIBadge(T("Gated"), std::string("lock.fill"), BadgeTone::warn, badges));
    texts->addWidget(badges);
    // The button handlers run long after this call, when the result reference may be gone, so they
    // hold their own copies of the model pointer and the repository name.
    auto model = model_;
    const std::string repo = result.repo;
    QWidget* action = nullptr;
    if (state.inspecting) {
        action = busyRow("", headRow);
    } else if (!state.inspection) {
        auto* inspect = smallButton(T("Inspect"), headRow);
        inspect->setObjectName("models-hub-inspect");
        inspect->setAccessibleName(qs(T("Inspect %@", {result.name})));
        connect(inspect, &QPushButton::clicked, this, [model, repo] { model->inspect(repo); });
        action = inspect;
    } else {
        // An inspected result needs no action, but the layout below takes two widgets, so an empty
        // hidden one fills the second place.
        action = new QWidget(headRow);
        action->hide();
    }
    (new BesideOrBelowLayout(column, action, 12, 8, BesideOrBelowLayout::Beside::stretchFirst, headRow))
        ->setTopAligned(true);
    card->body()->addWidget(headRow);
    card->body()->addWidget(factGrid(resultFacts(result), card));
    if (!result.preliminary.supported)
        card->body()->addWidget(new InlineNote(result.preliminary.reason, "xmark.octagon", BadgeTone::bad, card));
    if (state.error) card->body()->addWidget(new InlineNote(*state.error, "exclamationmark.triangle.fill", BadgeTone::bad, card));
    if (const auto* inspection = state.inspection) {
        card->body()->addWidget(hairline(card));
        // Eight characters are enough to recognise a revision; a shorter one is shown whole.
        card->body()->addWidget(textLabel(T("Inspection of revision %@", {inspection->revision.substr(0, 8)}),
                                          11, QFont::DemiBold, P::textSecondary(), true, card));
        card->body()->addWidget(factGrid(inspectionFacts(*inspection), card));
        if (!inspection->ignoredFiles.empty())
            card->body()->addWidget(textLabel(T("%d file(s) of the repository are not needed and would not be downloaded.",
                                                {static_cast<long long>(inspection->ignoredFiles.size())}),
                                              11, QFont::Normal, P::textTertiary(), true, card));
        // An inspection can be present without a verdict; the card then ends with the inspected
        // facts and offers nothing to add.
        if (const auto* verdict = state.compatibility) {
            if (!verdict->supported) {
                card->body()->addWidget(new InlineNote(verdict->reason, "xmark.octagon.fill", BadgeTone::bad, card));
            } else {
                card->body()->addWidget(new InlineNote(T("The runtime can load this architecture. Whether it runs well on this computer "
                                                         "is only known after a download and a benchmark."),
                                                       "checkmark.circle", BadgeTone::good, card));
                for (const auto& note : verdict->notes) card->body()->addWidget(new InlineNote(note, "info.circle", BadgeTone::neutral, card));
                // A model already added gets a badge and the way to its catalogue entry in place
                // of the button, so this card does not offer to add it twice.
                if (state.addedID) {
                    auto* addedRow = new QWidget(card);
                    auto* added = new DiduzUI::FlowLayout(8, 6, addedRow);
                    added->addWidget(new AIBadge(T("Added as experimental"), std::string("flask"),
                                                 BadgeTone::indigo, addedRow));
                    auto* show = smallButton(T("Show in Catalogue"), addedRow);
                    show->setObjectName("models-hub-show");
                    // Copied because state is a local of this call and the handler outlives it.
                    const std::string id = *state.addedID;
                    connect(show, &QPushButton::clicked, this, [model, id] { showInCatalogue(*model, id); });
                    added->addWidget(show);
                    card->body()->addWidget(addedRow);
                } else {
                    auto* add = smallButton(T("Add as Experimental"), card);
                    add->setObjectName("models-hub-add");
                    connect(add, &QPushButton::clicked, this, [model, repo] { model->addExperimental(repo); });
                    // Without an alignment the box layout would centre a button of fixed size in
                    // the card's width.
                    card->body()->addWidget(add, 0, Qt::AlignLeft);
                }
            }
        }
    }
    return card;
}

}  // namespace AIModelsUI
