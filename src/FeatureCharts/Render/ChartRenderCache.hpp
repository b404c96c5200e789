#pragma once

// The one renderer and cache of the chart and figure objects drawn in the grid. Per object it keeps the
// decoded payload, the captured values, the laid-out scene and a bitmap at the screen's pixel density,
// so that repainting a grid full of charts costs one blit per chart. An entry whose last render was slow
// re-renders on the thread pool while its older picture stays on screen.
//
// Entries are keyed by (session, object id): a copy of a workbook open beside the original has the same
// object ids, and each window keeps its own pictures. A session's entries go when the session closes.
// Bitmaps are held within a byte budget, evicted least recently used first; a picture that would not
// fit the budget or 16384 pixels a side is drawn as vectors, as printing and PDF always are.
//
// Main thread only; background renders touch only their own shared_ptr<const RenderJob> and hand their
// result back through the session's main queue, where the cache and the session are looked up weakly.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "DiduzCharts/Render/ChartLayout.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Render/RenderJob.hpp"

namespace FeatureCharts {

struct RenderKey {
    double width = 0, height = 0, scale = 1;  // scale in steps of 1/64
    bool dark = false;
    RenderKey() = default;
    RenderKey(double width, double height, double scale, bool dark);
    friend bool operator==(const RenderKey&, const RenderKey&) = default;
};

class ChartRenderCache {
  public:
    struct Stats {
        std::int64_t hits = 0, misses = 0, vectorDraws = 0;
        double hitSeconds = 0, missSeconds = 0;
        double meanHitSeconds() const { return hits > 0 ? hitSeconds / static_cast<double>(hits) : 0; }
        double meanMissSeconds() const { return misses > 0 ? missSeconds / static_cast<double>(misses) : 0; }
    };
    // Where the object is drawn: `vector` for print and PDF targets (not an image surface).
    enum class Target { screen, vector };

    static ChartRenderCache& shared();
    ChartRenderCache();
    ~ChartRenderCache();

    // Draws the object into (0, 0, width, height) of the context's user space. The device factor is the
    // length of the matrix's x column times `devicePixelRatio`.
    void draw(const DiduzCore::SheetObject& object, DiduzUI::WorkbookSession& session, cairo_t* cr, double width,
              double height, bool dark, double devicePixelRatio = 1);
    std::string accessibilityDescription(const DiduzCore::SheetObject& object, DiduzUI::WorkbookSession& session);
    std::optional<DiduzCharts::ChartLayout> chartLayout(const DiduzCore::SheetObject& object,
                                                        DiduzUI::WorkbookSession& session, bool dark);
    bool hasImage(DiduzUI::WorkbookSession& session, const Platform::Uuid& id, const RenderKey& key) const;

    const Stats& stats() const { return stats_; }
    void resetStats() { stats_ = {}; }
    void removeAll();
    // Drops the entries of one session (called when it goes).
    void removeSession(std::uint64_t sessionKey);
    std::size_t count() const;
    std::int64_t imageBytes() const { return imageBytes_; }

    // Settings (tests and benchmarks change them).
    double asyncThreshold = 0.03;
    bool forceVector = false;
    std::int64_t byteBudget = 256ll << 20;
    std::size_t capacity = 96;
    // The largest natural side drawn; larger objects (from a crafted file) are clamped to it.
    static constexpr double maxNaturalSide = 8192;

    struct Entry;

  private:
    using Key = std::pair<std::uint64_t, Platform::Uuid>;
    Entry* entry(const DiduzCore::SheetObject& object, DiduzUI::WorkbookSession& session);
    std::shared_ptr<const RenderJob> job(const Entry& e, bool dark) const;
    const RenderJob::Scene* scene(Entry& e, const RenderKey& key);
    void storeImage(Entry& e, Surface image, const RenderKey& key);
    void evictEntries();
    void evictBytes(const Entry* keep);
    void renderAsync(const Key& key, Entry& e, const RenderKey& rk, DiduzUI::WorkbookSession& session);

    std::map<Key, std::unique_ptr<Entry>> entries_;
    std::int64_t clock_ = 0;
    std::int64_t imageBytes_ = 0;
    Stats stats_;
    std::shared_ptr<ChartRenderCache*> alive_;
};

// The key of a session in the cache; its entries are dropped when the session goes.
std::uint64_t sessionKey(DiduzUI::WorkbookSession& session);

}  // namespace FeatureCharts
