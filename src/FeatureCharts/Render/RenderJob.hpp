#pragma once

// One self-contained render of a chart or figure: the spec (theme already resolved for the appearance),
// the captured values and the label formatter. It holds nothing of the cache, the session or the
// workbook, so it can run on any thread; it crosses threads as shared_ptr<const RenderJob>. Text is
// measured by one pango measurer per thread (pango objects are never shared between threads).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "DiduzCharts/Figure/FigureRenderer.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Render/ChartScene.hpp"
#include "FeatureCharts/Core/ChartSnapshot.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace FeatureCharts {

using Surface = std::shared_ptr<cairo_surface_t>;

struct RenderJob {
    std::variant<DiduzCharts::ChartSpec, DiduzCharts::FigureSpec> content;
    SnapshotPtr snapshot;
    DiduzCharts::LabelFormatter formatter;

    // A chart scene, or a figure scene at the figure's own size.
    using Scene = std::variant<DiduzCharts::ChartScene, DiduzCharts::FigureScene>;
    // Laid out at `size` points (a figure at its own size). Over the snapshot's budget the scene is the
    // note "Too much data to chart".
    // With `thumbnail`, a chart is laid out as a small preview (DiduzCharts::SceneBuilder::thumbnail).
    Scene scene(DiduzCharts::Size size, bool thumbnail = false) const;
    static DiduzCharts::Size size(const Scene& scene);
    // Replays the scene in the context's user space, in points.
    static void draw(const Scene& scene, cairo_t* cr);
    // How shapes' edges are smoothed: `smooth` samples coverage finely (every picture of a chart), `quick`
    // on a 4 × 4 grid per pixel, for small previews drawn at twice the screen's density, where the two
    // cannot be told apart and a dense line costs a fifth. Text is drawn the same either way.
    enum class Edges { smooth, quick };
    // An ARGB32 surface of ceil(size × scale) pixels; nothing when a side is outside 1 ... 16384 or the
    // surface cannot be made.
    static std::optional<Surface> image(const Scene& scene, double scale, Edges edges = Edges::smooth);
    static constexpr double maxSide = 16384;
};

// Where a render on the thread pool hands its result back: the main queue of the model that started it,
// for as long as that model lives. The owner closes it when it goes, so a result that arrives later is
// dropped instead of being posted to a queue that may be gone.
class PostTarget {
  public:
    explicit PostTarget(Platform::MainQueue& queue) : queue_(&queue) {}
    void post(std::function<void()> task) {
        std::lock_guard guard(mutex_);
        if (queue_) queue_->post(std::move(task));
    }
    void close() {
        std::lock_guard guard(mutex_);
        queue_ = nullptr;
    }

  private:
    std::mutex mutex_;
    Platform::MainQueue* queue_;
};

// The text measurer of the calling thread.
const DiduzCharts::TextMeasurer& threadMeasurer();

}  // namespace FeatureCharts
