#pragma once

// The sidebar model's hop to a worker and back: `work` runs on a worker thread of the model (it may
// block, and must only touch what it captured), then `then` runs with its result on the model's main
// queue while the model still lives. Included by the model's own source files only.

#include "FeatureAI/SidebarModel.hpp"

namespace FeatureAI {

template <class W, class Then>
void AISidebarModel::background(W work, Then then) {
    workers_.spawn([work = std::move(work), then = std::move(then), weak = weak_from_this(), outbox = outbox_]() mutable {
        auto result = work();
        outbox->post([weak, then = std::move(then), result = std::move(result)]() mutable {
            if (auto m = weak.lock()) then(*m, std::move(result));
        });
    });
}

}  // namespace FeatureAI
