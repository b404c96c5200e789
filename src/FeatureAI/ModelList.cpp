/*
 * Runs model listings on worker threads and hands each result to the requests waiting for it.
 * request() joins a suitable running flight or has begin() start one. The worker posts its result
 * to the outbox, and that posted step drops the flight and calls its waiters.
 */
#include "FeatureAI/ModelList.hpp"

#include <algorithm>
#include <map>

#include "AIModelsUI/Localization.hpp"
#include "FeatureAI/Backend.hpp"

namespace FeatureAI {

std::shared_ptr<ModelList> ModelList::shared(const std::shared_ptr<AIBackend>& backend, Platform::MainQueue& queue) {
    // Weak references let a list die with its last user; while it lives it owns its backend, so
    // the key's address cannot pass to another backend.
    static std::map<const AIBackend*, std::weak_ptr<ModelList>> lists;
    std::erase_if(lists, [](const auto& e) { return e.second.expired(); });
    auto& slot = lists[backend.get()];
    if (auto list = slot.lock()) return list;
    auto list = std::make_shared<ModelList>(backend, queue);
    slot = list;
    return list;
}

ModelList::ModelList(std::shared_ptr<AIBackend> backend, Platform::MainQueue& queue)
    : backend_(std::move(backend)), outbox_(std::make_shared<Platform::Outbox>(queue)), alive_(std::make_shared<bool>(true)) {}

ModelList::~ModelList() {
    *alive_ = false;
    outbox_->close();
}

void ModelList::request(bool refreshCloud, Done done) {
    const auto generation = AIModelsUI::modelsGeneration();
    for (const auto& f : flights_) {
        // A flight begun at generation 4 serves a request made at 4, not one made at 5.
        if (f->generation >= generation && (f->refreshCloud || !refreshCloud)) {
            f->waiting.push_back(std::move(done));
            return;
        }
    }
    auto flight = std::make_shared<Flight>(Flight{generation, refreshCloud, {std::move(done)}});
    flights_.push_back(flight);
    begin(std::move(flight));
}

void ModelList::begin(std::shared_ptr<Flight> flight) {
    ++listings_;
    workers_.spawn([this, flight, backend = backend_, outbox = outbox_, alive = std::weak_ptr<bool>(alive_)] {
        DiduzAIHost::ModelChoices choices;
        try {
            choices = backend->modelChoices(flight->refreshCloud);
        } catch (const std::exception&) {  // the worker's boundary: a listing that fails offers nothing
        }
        outbox->post([this, flight, alive, choices = std::move(choices)] {
            const auto live = alive.lock();
            if (!live || !*live) return;
            // Dropped before the callbacks run, so a callback that calls request() cannot join
            // this finished flight.
            std::erase(flights_, flight);
            for (const auto& done : flight->waiting) done(choices);
        });
    });
}

}  // namespace FeatureAI
