#pragma once

// The models offered to the AI sidebars of all windows, listed once for all of them. A change of the
// model settings (AIModelsUI::postModelsDidChange: a model chosen in a window, the provider settings changed) tells
// every window, and each asks for a fresh listing; requests made while a listing that began after the
// latest change is still running join it, so ten windows cost one listing, not ten.
//
// Threads: request() and the callbacks run on the main thread; the listing itself runs on a worker
// thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "Platform/Dispatch/Workers.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace FeatureAI {

class AIBackend;

class ModelList {
  public:
    using Done = std::function<void(const DiduzAIHost::ModelChoices&)>;

    // The list shared by every caller with that backend (main thread).
    static std::shared_ptr<ModelList> shared(const std::shared_ptr<AIBackend>& backend, Platform::MainQueue& queue);
    ModelList(std::shared_ptr<AIBackend> backend, Platform::MainQueue& queue);
    ~ModelList();

    // Calls `done` on the main thread with a listing begun after the latest settings change (a cloud
    // refresh is only joined by a listing that asks the cloud providers too).
    void request(bool refreshCloud, Done done);
    // How many listings were begun (benchmarks and tests).
    std::uint64_t listings() const { return listings_; }

  private:
    struct Flight {
        std::uint64_t generation = 0;
        bool refreshCloud = false;
        std::vector<Done> waiting;
    };
    void begin(std::shared_ptr<Flight> flight);

    std::shared_ptr<AIBackend> backend_;
    std::shared_ptr<Platform::Outbox> outbox_;
    std::vector<std::shared_ptr<Flight>> flights_;
    std::uint64_t listings_ = 0;
    std::shared_ptr<bool> alive_;
    Platform::Workers workers_;
};

}  // namespace FeatureAI
