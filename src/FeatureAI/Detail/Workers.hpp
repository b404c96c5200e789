#pragma once

// The worker threads of one owner: spawn() starts one, finished ones are joined as new ones start, and
// joinAll() (the owner's destructor) joins the rest. Work that waits must watch a cancellation token the
// owner cancels first, so that joining never waits long. Main thread only (the threads themselves run
// their work and nothing else).

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace FeatureAI::Detail {

class Workers {
  public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { joinAll(); }

    void spawn(std::function<void()> work) {
        std::erase_if(threads_, [](Worker& w) {
            if (!w.done->load()) return false;
            w.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(Worker{std::thread([work = std::move(work), done] {
                                      work();
                                      done->store(true);
                                  }),
                                  done});
    }
    void joinAll() {
        for (auto& w : threads_)
            if (w.thread.joinable()) w.thread.join();
        threads_.clear();
    }
    std::size_t running() const {
        std::size_t n = 0;
        for (const auto& w : threads_) n += w.done->load() ? 0 : 1;
        return n;
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> threads_;
};

}  // namespace FeatureAI::Detail
