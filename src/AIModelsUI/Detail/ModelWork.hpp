#pragma once

// The model manager's hop to a worker and back: `work` runs on a worker thread (it may block, and uses
// only what it captured: never the model), then `then` runs with its outcome on the model's main queue,
// only while the model lives and is not closed. The outcome carries the work's value or the exception
// it threw. Results travel through an Outbox that close() shuts, so a worker that finishes after the
// pane went drops its result. Included by the model's own source files only.

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "AIModelsUI/ModelManagerModel.hpp"
#include "Platform/Dispatch/Workers.hpp"

namespace AIModelsUI::Detail {

// What a worker reads of the local runtime for refreshRuntime: the service's snapshot and memory
// situation, and the helper's health unless the helper is busy (then the last report stays).
struct RuntimeReading {
    LocalModelRuntime::LocalAIService::Snapshot snapshot;
    LocalModelRuntime::MemorySituation situation;
    enum class Health { keep, clear, set } healthAction = Health::keep;
    std::optional<MLXRunnerProtocol::WireHealth> health;
    // `benchmarking`: a benchmark runs from the model (no health request is sent meanwhile).
    static RuntimeReading read(LocalModelRuntime::LocalAIService& local, bool benchmarking);
};

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return value.has_value(); }
};

class ModelWork {
  public:
    explicit ModelWork(Platform::MainQueue& queue) : outbox_(std::make_shared<Platform::Outbox>(queue)) {}

    template <class W, class Then>
    void run(ModelManagerModel& model, W work, Then then) {
        using T = std::invoke_result_t<W>;
        ++inFlight_;
        std::weak_ptr<ModelManagerModel> weak = model.weak_from_this();
        workers_.spawn([work = std::move(work), then = std::move(then), weak, outbox = outbox_]() mutable {
            Outcome<T> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            outbox->post([weak, then = std::move(then), outcome = std::move(outcome)]() mutable {
                auto m = weak.lock();
                if (!m) return;
                --m->work_->inFlight_;
                if (!m->isClosed()) then(*m, std::move(outcome));
            });
        });
    }

    // Runs `task` on the main queue while the model lives and is not closed (from any thread).
    static void post(const std::shared_ptr<Platform::Outbox>& outbox, std::weak_ptr<ModelManagerModel> weak,
                     std::function<void(ModelManagerModel&)> task) {
        outbox->post([weak = std::move(weak), task = std::move(task)] {
            if (auto m = weak.lock(); m && !m->isClosed()) task(*m);
        });
    }

    const std::shared_ptr<Platform::Outbox>& outbox() const { return outbox_; }
    int inFlight() const { return inFlight_; }
    void close() { outbox_->close(); }

  private:
    std::shared_ptr<Platform::Outbox> outbox_;
    Platform::Workers workers_;
    int inFlight_ = 0;  // main thread
};

}  // namespace AIModelsUI::Detail
