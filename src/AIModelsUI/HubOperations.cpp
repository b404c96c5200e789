// The model manager's hub work: search, inspection with its verdict, and the experimental card made from
// an inspection. Every map is keyed by the repository name the search result gave (the name the tab's
// cards ask with), never by the name an answer spells back. Requests stop when the pane closes.

#include "AIModelsUI/Detail/ModelWork.hpp"
#include "AIModelsUI/ModelManagerModel.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
using Detail::Outcome;

namespace {

// Text made only of blanks gives an empty string; blanks inside the text stay.
std::string trimmed(std::string_view text, std::string_view blanks) {
    const auto b = text.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(blanks) - b + 1));
}

template <class Map, class Value>
void put(DiduzUI::Property<Map>& property, const std::string& key, Value value) {
    // Changes a copy and stores it whole, because only set() on the property can tell its
    // observers; an edit in place would go unnoticed. drop() works the same way.
    auto map = property.get();
    map[key] = std::move(value);
    property.set(std::move(map));
}

template <class Map>
void drop(DiduzUI::Property<Map>& property, const std::string& key) {
    auto map = property.get();
    map.erase(key);
    property.set(std::move(map));
}

}  // namespace

void ModelManagerModel::searchHub() {
    const std::string text = trimmed(hubText.get(), " \t\r\n\v\f");
    // One search at a time: a call during a running search is ignored, not queued. The flag is
    // raised before the work starts and lowered in its completion on success and on failure alike,
    // otherwise no further search could begin.
    if (hubSearching.get() || closed_) return;
    hubSearching.set(true);
    hubError.set(std::nullopt);
    HubSearchQuery query;
    query.text = text;
    // An author of blanks only leaves the query's author unset instead of filtering by an empty
    // name.
    if (auto author = trimmed(hubAuthor.get(), " \t"); !author.empty()) query.author = std::move(author);
    query.sort = hubSort.get();
    query.limit = hubLimit.get();
    auto local = services->local;
    // The work captures copies of the service, the query and the token and never touches the
    // model. Properties change only in the completion, which is handed the model. close() cancels
    // the token, and the search polls it.
    work_->run(
        *this, [local, query, token = token_] { return local->hub().search(query, [token] { return token.isCancelled(); }); },
        [](ModelManagerModel& m, Outcome<std::vector<HubSearchResult>> got) {
            if (got.ok()) {
                m.hubResults.set(std::move(*got.value));
            } else {
                // A failed search also clears the earlier results, so the list never shows hits of
                // another query beside the error.
                m.hubResults.set({});
                m.hubError.set(message(got.error));
            }
            // Lowered after results and error are in place, so an observer that sees the search
            // end reads its outcome.
            m.hubSearching.set(false);
            m.hubSearched.set(true);
        });
}

void ModelManagerModel::inspect(const std::string& repo) {
    // The guard is per repository: different ones may be inspected side by side, the same one not
    // twice at once.
    if (closed_ || hubInspecting.get().contains(repo)) return;
    auto inspecting = hubInspecting.get();
    inspecting.insert(repo);
    hubInspecting.set(std::move(inspecting));
    drop(hubInspectErrors, repo);
    auto local = services->local;
    work_->run(
        *this,
        [local, repo, token = token_] {
            const auto hub = local->hub();
            auto inspection = hub.inspect(repo, std::nullopt, [token] { return token.isCancelled(); });
            auto verdict = hub.compatibility(inspection);
            // Inspection and verdict travel as one pair, so both maps are filled from the same
            // inspection. If either step fails, neither changes and only the error is stored.
            return std::make_pair(std::move(inspection), std::move(verdict));
        },
        [repo](ModelManagerModel& m, Outcome<std::pair<HubRepositoryInspection, HubCompatibility>> got) {
            if (got.ok()) {
                put(m.hubInspections, repo, std::move(got.value->first));
                put(m.hubCompatibility, repo, std::move(got.value->second));
            } else {
                put(m.hubInspectErrors, repo, message(got.error));
            }
            // Reads the set again instead of reusing the earlier copy, since other inspections may
            // have started or ended meanwhile.
            auto inspecting = m.hubInspecting.get();
            inspecting.erase(repo);
            m.hubInspecting.set(std::move(inspecting));
        });
}

void ModelManagerModel::addExperimental(const std::string& repo) {
    const auto it = hubInspections.get().find(repo);
    // Needs a finished inspection of this repository; without one the call does nothing. The work
    // below takes a copy of it, so a later inspection cannot change the card being made.
    if (it == hubInspections.get().end() || closed_) return;
    auto local = services->local;
    work_->run(
        *this,
        [local, inspection = it->second] {
            auto card = local->hub().card(inspection);
            local->addExperimental(card);
            return card.id;
        },
        [repo](ModelManagerModel& m, Outcome<std::string> got) {
            if (!got.ok()) {
                put(m.hubInspectErrors, repo, message(got.error));
                return;
            }
            // Stores the new card's id under the repository name, then reads the registry again so
            // that the card appears among the entries.
            put(m.hubAdded, repo, *got.value);
            m.refreshRegistry();
        });
}

}  // namespace AIModelsUI
