/*
 * Draws chart and figure objects through a per-object cache, redoing only the stages whose inputs
 * changed. A draw first brings the entry up to date (payload, then captured cell values), then
 * picks one of four routes: vector drawing, a copy of the finished bitmap, the older bitmap with a
 * background render, or a render on the spot. The layout, bitmap and generation stored in an entry
 * tie these together: new values clear the keys and raise the generation, which makes renders
 * already under way discard their result. Cell values are read under the engine's lock, and from
 * then on layout and rendering work from the captured copy.
 */
#include "FeatureCharts/Render/ChartRenderCache.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <cairo.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartStructure.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartAccessibility.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureCharts {

using Clock = std::chrono::steady_clock;

RenderKey::RenderKey(double w, double h, double s, bool d) : width(w), height(h), scale(std::round(s * 64) / 64), dark(d) {}

struct ChartRenderCache::Entry {
    std::vector<std::uint8_t> payload;
    std::optional<ChartValue> chart;
    std::optional<DiduzCharts::FigureSpec> figure;
    // The content revision at which the values were last confirmed. -1 marks an entry that has not
    // been confirmed yet.
    std::int64_t revision = -1;
    SnapshotPtr snapshot;
    std::optional<ChartSnapshot::ContentStamp> stamp;  // of the snapshot's data when last found current
    std::optional<RenderJob::Scene> scene;
    std::optional<RenderKey> sceneKey;
    std::optional<Surface> image;
    std::optional<RenderKey> imageKey;
    bool opaque = false;  // of the image
    double lastRender = 0;
    // Raised whenever the payload or the values change. A background render remembers the number
    // it started with and is dropped if it no longer matches.
    std::int64_t generation = 0;
    // The key of the render now under way, so that repaints in the meantime do not queue the same
    // work again.
    std::optional<RenderKey> pendingKey;
    std::int64_t lastUse = 0;
    // The size counted against the byte budget. The stride is widened before the multiplication so
    // that the product is computed in 64 bits.
    std::int64_t bytes() const {
        return image ? static_cast<std::int64_t>(cairo_image_surface_get_stride(image->get())) *
                           cairo_image_surface_get_height(image->get())
                     : 0;
    }
};

namespace {

// Tied to the session's lifetime. Its destructor closes the result queue before it drops the
// session's entries from the shared cache.
struct SessionToken {
    std::uint64_t key;
    std::shared_ptr<PostTarget> results;
    ~SessionToken() {
        results->close();
        ChartRenderCache::shared().removeSession(key);
    }
};

// Made at the first use for a session and found again afterwards. The number comes from a counter,
// so unlike an address it is not reused by a later session.
SessionToken& token(DiduzUI::WorkbookSession& session) {
    static std::atomic<std::uint64_t> next{1};
    return *sessionAssociated<SessionToken>(session, "RenderSession", [&] {
        return new SessionToken{next++, std::make_shared<PostTarget>(session.mainQueue())};
    });
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Every pixel of the picture has full alpha.
bool isOpaque(cairo_surface_t* image) {
    // ARGB32 keeps alpha in the top 8 bits of a native-endian 32-bit pixel, which the shift below
    // relies on. Other formats answer false and simply take the ordinary compositing route.
    if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) return false;
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (!data) return false;
    for (int y = 0; y < h; ++y) {
        // The stride is in bytes, so the row is found on the byte pointer before the cast to
        // pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x)
            if ((row[x] >> 24) != 0xFF) return false;
    }
    return true;
}

void blit(cairo_t* cr, const Surface& image, double width, double height, cairo_filter_t filter, bool opaque = false) {
    cairo_save(cr);
    const double iw = cairo_image_surface_get_width(image.get()), ih = cairo_image_surface_get_height(image.get());
    // Maps the bitmap's own pixels onto width × height units. A 1600 pixel wide image drawn 800
    // units wide on a context scaled by 2 gives 0.5 * 2 = 1, the pixel for pixel case tested
    // below.
    cairo_scale(cr, width / iw, height / ih);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // An opaque picture placed pixel for pixel: copying it gives the pixels compositing it over would, at a
    // third of the cost.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (opaque && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER && m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 &&
        m.x0 == std::round(m.x0) && m.y0 == std::round(m.y0)) {
        // SOURCE replaces what lies beneath, so the fill is limited to the picture's rectangle; a
        // paint would also clear the rest of the clip area.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_rectangle(cr, 0, 0, iw, ih);
        cairo_fill(cr);
    } else {
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

}  // namespace

std::uint64_t sessionKey(DiduzUI::WorkbookSession& session) { return token(session).key; }

ChartRenderCache& ChartRenderCache::shared() {
    static ChartRenderCache* cache = new ChartRenderCache();  // never released: sessions outlive statics
    return *cache;
}

// The shared pointer holds only this cache's address. Background results keep a weak reference to
// it, which expires with the cache and tells them not to touch it.
ChartRenderCache::ChartRenderCache() : alive_(std::make_shared<ChartRenderCache*>(this)) {}
// Defined here because destroying the map's unique_ptr<Entry> needs the complete Entry type, which
// the header only declares.
ChartRenderCache::~ChartRenderCache() = default;

std::size_t ChartRenderCache::count() const { return entries_.size(); }

void ChartRenderCache::removeAll() {
    entries_.clear();
    imageBytes_ = 0;
}

void ChartRenderCache::removeSession(std::uint64_t key) {
    // Keys sort by session first, so one session's entries are adjacent and the walk stops at the
    // first foreign key.
    for (auto it = entries_.lower_bound({key, Platform::Uuid{}}); it != entries_.end() && it->first.first == key;) {
        imageBytes_ -= it->second->bytes();
        it = entries_.erase(it);
    }
}

// Finds or makes the object's entry and brings its values up to date; null when the payload
// decodes to neither a chart nor a figure. The pointer belongs to the map and holds only until the
// entry is erased.
ChartRenderCache::Entry* ChartRenderCache::entry(const DiduzCore::SheetObject& object, DiduzUI::WorkbookSession& session) {
    ++clock_;
    const Key key{sessionKey(session), object.id};
    auto it = entries_.find(key);
    // Comparing the payload bytes catches any change to the object without a notification from
    // whoever made it.
    if (it == entries_.end() || it->second->payload != object.payload) {
        auto fresh = std::make_unique<Entry>();
        fresh->payload = object.payload;
        if (object.kind == DiduzCharts::FigureSpec::objectKind) fresh->figure = ChartPayload::figure(object);
        else fresh->chart = ChartPayload::decode(object.payload);
        if (!fresh->chart && !fresh->figure) {
            if (it != entries_.end()) {
                imageBytes_ -= it->second->bytes();
                entries_.erase(it);
            }
            return nullptr;
        }
        if (it != entries_.end()) {
            // The bitmap moves from the old entry to the new one, so the byte total stays right
            // without an adjustment. imageKey stays empty, which marks the picture as stale.
            fresh->image = std::move(it->second->image);  // shown stale until the new picture is ready
            fresh->opaque = it->second->opaque;
            fresh->lastRender = it->second->lastRender;
            fresh->generation = it->second->generation + 1;
            it->second = std::move(fresh);
        } else {
            fresh->generation = 1;
            it = entries_.emplace(key, std::move(fresh)).first;
            if (entries_.size() > capacity) {
                // The newcomer is stamped before eviction; with its default of 0 it would sort as
                // the oldest entry and be thrown out at once.
                it->second->lastUse = clock_;
                evictEntries();
                it = entries_.find(key);
            }
        }
    }
    Entry& e = *it->second;
    e.lastUse = clock_;
    // The usual repaint ends here, without taking the engine's lock.
    if (e.snapshot && e.revision == session.contentRevision.get()) return &e;
    std::vector<DiduzCharts::ChartSpec> specs;
    if (e.chart) specs.push_back(e.chart->spec);
    if (e.figure)
        for (const auto& p : e.figure->panels) specs.push_back(p.chart);
    auto& lock = session.engine().lock();
    if (!lock.tryLock()) {
        // During a calculation the older values are drawn rather than blocking the repaint. The
        // revision is left as it was, so a later draw tries again. An entry without values has
        // nothing to show and waits for the lock.
        if (e.snapshot && session.isCalculating.get()) return &e;
        lock.lock();
    }
    // The engine's stamps name what the ranges hold only while no pass writes results.
    const bool settled = !session.isCalculating.get();
    auto stampNow = [&](const ChartSnapshot& snapshot) {
        return settled ? snapshot.contentStamp(session.workbook(), session.engine()) : std::nullopt;
    };
    // An edit elsewhere leaves the values as they were: told by the stamps without reading a cell, or
    // else checked in place, without a new copy.
    if (e.snapshot) {
        std::optional<ChartSnapshot::ContentStamp> now = stampNow(*e.snapshot);
        // The test of `now` comes first because two empty optionals compare equal, which would
        // pass off unknown stamps as unchanged. The cell comparison reads the workbook and so must
        // stay inside the lock.
        if ((now && now == e.stamp) || e.snapshot->stillHolds(session.workbook())) {
            lock.unlock();
            e.stamp = std::move(now);
            e.revision = session.contentRevision.get();
            return &e;
        }
    }
    ChartSnapshot captured = ChartSnapshot::capture(specs, session.workbook());
    std::optional<ChartSnapshot::ContentStamp> stamp = stampNow(captured);
    // The captured values are a separate copy, so the comparison and everything after it can run
    // without holding up the engine.
    lock.unlock();
    e.stamp = std::move(stamp);
    if (e.snapshot && *e.snapshot == captured) {
        e.revision = session.contentRevision.get();
        return &e;
    }
    // A new snapshot replaces the pointer instead of altering the old one, which a background job
    // may still be reading.
    e.snapshot = std::make_shared<const ChartSnapshot>(std::move(captured));
    e.scene.reset();
    e.sceneKey.reset();
    // Only the key goes; the image stays to be shown until its successor is ready.
    e.imageKey.reset();
    ++e.generation;
    e.revision = session.contentRevision.get();
    return &e;
}

// Bundles what a render needs into an object that can leave the main thread: the shared snapshot,
// a formatter following the workbook's date system, and a copy of the content. Charts are resolved
// for light or dark here; figures are taken as they are.
std::shared_ptr<const RenderJob> ChartRenderCache::job(const Entry& e, bool dark) const {
    if (!e.snapshot) return nullptr;
    auto job = std::make_shared<RenderJob>();
    job->snapshot = e.snapshot;
    job->formatter = ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), e.snapshot->date1904());
    if (e.chart) job->content = e.chart->resolved(dark);
    else if (e.figure) job->content = *e.figure;
    else return nullptr;
    return job;
}

const RenderJob::Scene* ChartRenderCache::scene(Entry& e, const RenderKey& key) {
    // Layout depends on size and theme but not on pixel density, so the scale is fixed at 1 and a
    // zoom change reuses the scene.
    const RenderKey sk(key.width, key.height, 1, key.dark);
    if (e.scene && e.sceneKey == sk) return &*e.scene;
    auto j = job(e, key.dark);
    if (!j) return nullptr;
    e.scene = j->scene({key.width, key.height});
    e.sceneKey = sk;
    return &*e.scene;
}

void ChartRenderCache::storeImage(Entry& e, Surface image, const RenderKey& key) {
    // The old bitmap's bytes are subtracted before it is replaced, since bytes() measures whatever
    // image the entry holds at that moment.
    imageBytes_ -= e.bytes();
    e.image = std::move(image);
    e.imageKey = key;
    e.opaque = isOpaque(e.image->get());
    imageBytes_ += e.bytes();
    evictBytes(&e);
}

void ChartRenderCache::evictEntries() {
    std::vector<std::pair<std::int64_t, Key>> order;
    for (const auto& [k, e] : entries_) order.emplace_back(e->lastUse, k);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Goes down to three quarters of the capacity so that eviction does not run at each new
    // object: with 96, the 97th entry drops 97 - 72 = 25. The caller must hold more entries than
    // that mark, as the subtraction is unsigned.
    const std::size_t drop = entries_.size() - (capacity * 3) / 4;
    for (std::size_t i = 0; i < drop && i < order.size(); ++i) {
        auto it = entries_.find(order[i].second);
        imageBytes_ -= it->second->bytes();
        entries_.erase(it);
    }
}

// Frees bitmaps, oldest use first, until the budget is met. The entries keep their values and
// scene, so a later draw only has to rasterise again. `keep` is spared because it has just been
// stored.
void ChartRenderCache::evictBytes(const Entry* keep) {
    if (imageBytes_ <= byteBudget) return;
    std::vector<std::pair<std::int64_t, Entry*>> order;
    for (const auto& [k, e] : entries_)
        if (e->image && e.get() != keep) order.emplace_back(e->lastUse, e.get());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [use, e] : order) {
        if (imageBytes_ <= byteBudget) break;
        imageBytes_ -= e->bytes();
        e->image.reset();
        e->imageKey.reset();
    }
}

void ChartRenderCache::draw(const DiduzCore::SheetObject& object, DiduzUI::WorkbookSession& session, cairo_t* cr,
                            double width, double height, bool dark, double devicePixelRatio) {
    const auto start = Clock::now();
    ChartStructure::install(session.engine());
    // Written as negations so that NaN is refused too.
    if (!(width >= 1) || !(height >= 1)) return;
    Entry* e = entry(object, session);
    if (!e) return;
    // Figures have no dark variant here, so both modes share one key and one bitmap.
    if (e->figure) dark = false;
    double nw = e->figure ? e->figure->width : std::max(1.0, object.width);
    double nh = e->figure ? e->figure->height : std::max(1.0, object.height);
    // The finite check comes first because clamp would let NaN through.
    nw = std::clamp(std::isfinite(nw) ? nw : 1.0, 1.0, maxNaturalSide);
    nh = std::clamp(std::isfinite(nh) ? nh : 1.0, 1.0, maxNaturalSide);
    double tx = 0, ty = 0, tw = width, th = height;
    if (e->figure) {
        // A figure keeps its proportions and is centred, whereas a chart fills the whole area. A
        // 600 × 400 figure in 900 × 900 gets s = 1.5, is drawn 900 × 600 and starts 150 down.
        const double s = std::min(width / nw, height / nh);
        tw = nw * s, th = nh * s, tx = (width - tw) / 2, ty = (height - th) / 2;
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The length of the matrix's x column gives the scale even when the context is rotated.
    const double device = std::hypot(m.xx, m.yx) * devicePixelRatio;
    const double zoom = tw / nw;
    // The key holds the natural size and puts all magnification into the scale. A chart 400 wide
    // drawn 800 wide at a device factor of 2 has zoom 2 and scale 4, hence 1600 pixels across.
    const RenderKey key(nw, nh, std::max(0.01, device) * zoom, dark);
    cairo_surface_t* target = cairo_get_target(cr);
    const bool vectorTarget = cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE;
    // Four bytes per pixel: 1600 × 1200 comes to 7,680,000 bytes, of which 34 fit into the default
    // budget.
    const double pixels = std::ceil(nw * key.scale) * std::ceil(nh * key.scale) * 4;
    const bool tooBig = std::ceil(nw * key.scale) > RenderJob::maxSide || std::ceil(nh * key.scale) > RenderJob::maxSide ||
                        pixels > static_cast<double>(byteBudget);
    cairo_save(cr);
    cairo_translate(cr, tx, ty);
    if (forceVector || vectorTarget || tooBig) {
        if (const RenderJob::Scene* s = scene(*e, key)) {
            cairo_scale(cr, tw / nw, th / nh);
            RenderJob::draw(*s, cr);
            ++stats_.vectorDraws;
        }
        cairo_restore(cr);
        return;
    }
    if (e->image && e->imageKey == key) {
        blit(cr, *e->image, tw, th, CAIRO_FILTER_NEAREST, e->opaque);
        cairo_restore(cr);
        const double dt = seconds(start);
        ++stats_.hits;
        stats_.hitSeconds += dt;
        return;
    }
    // An entry whose last render was slow shows its older picture, stretched to the new size if
    // need be, and renders in the background. Without any picture, as on the first draw or after
    // eviction, it renders on the spot.
    if (e->lastRender > asyncThreshold && e->image) {
        blit(cr, *e->image, tw, th, CAIRO_FILTER_GOOD);
        cairo_restore(cr);
        if (e->pendingKey != key) {
            e->pendingKey = key;
            renderAsync({sessionKey(session), object.id}, *e, key, session);
        }
        return;
    }
    const RenderJob::Scene* s = scene(*e, key);
    std::optional<Surface> image = s ? RenderJob::image(*s, key.scale) : std::nullopt;
    if (!image) {
        cairo_restore(cr);
        return;
    }
    // Drawn before it is stored, because storing moves the image away.
    blit(cr, *image, tw, th, CAIRO_FILTER_NEAREST);
    cairo_restore(cr);
    storeImage(*e, std::move(*image), key);
    const double dt = seconds(start);
    // Decides the route of the next miss: at 0.045 s it exceeds the default threshold of 0.03 and
    // goes to the thread pool, and a later render of 0.02 s brings the entry back to drawing on
    // the spot.
    e->lastRender = dt;
    ++stats_.misses;
    stats_.missSeconds += dt;
}

void ChartRenderCache::renderAsync(const Key& key, Entry& e, const RenderKey& rk, DiduzUI::WorkbookSession& session) {
    // The job is built on the calling thread; the worker sees only this immutable bundle and does
    // not touch the entry.
    std::shared_ptr<const RenderJob> j = job(e, rk.dark);
    if (!j) return;
    const std::int64_t generation = e.generation;
    std::weak_ptr<ChartRenderCache*> cache = alive_;
    std::weak_ptr<DiduzUI::WorkbookSession> weakSession = session.weak_from_this();
    std::shared_ptr<PostTarget> queue = token(session).results;
    Platform::ThreadPool::shared().submit([j, rk, key, generation, cache, weakSession, queue] {
        const auto start = Clock::now();
        auto scene = std::make_shared<RenderJob::Scene>(j->scene({rk.width, rk.height}));
        auto image = RenderJob::image(*scene, rk.scale);
        const double duration = seconds(start);
        queue->post([=] {
            // Both are looked up here, on the main thread, never on the render thread.
            auto alive = cache.lock();
            if (!alive) return;
            ChartRenderCache& self = **alive;
            // The entry is looked up again by key, since it may have been evicted or replaced
            // while the render ran.
            auto it = self.entries_.find(key);
            if (it == self.entries_.end()) return;
            Entry& e = *it->second;
            // Cleared only if it is still this render's key; a further zoom may have asked for
            // another one meanwhile.
            if (e.pendingKey == rk) e.pendingKey.reset();
            if (e.generation != generation || !image) return;
            self.storeImage(e, *image, rk);
            e.scene = std::move(*scene);
            e.sceneKey = RenderKey(rk.width, rk.height, 1, rk.dark);
            e.lastRender = duration;
            ++self.stats_.misses;
            self.stats_.missSeconds += duration;
            // Asks for a repaint, in which the draw finds the new bitmap under its key.
            if (auto s = weakSession.lock()) s->invalidate(false);
        });
    });
}

bool ChartRenderCache::hasImage(DiduzUI::WorkbookSession& session, const Platform::Uuid& id, const RenderKey& key) const {
    auto it = entries_.find({sessionKey(session), id});
    // A stale picture does not count: the size, scale and theme must all match.
    return it != entries_.end() && it->second->image && it->second->imageKey == key;
}

std::optional<DiduzCharts::ChartLayout> ChartRenderCache::chartLayout(const DiduzCore::SheetObject& object,
                                                                      DiduzUI::WorkbookSession& session, bool dark) {
    Entry* e = entry(object, session);
    if (!e || !e->chart) return std::nullopt;
    const RenderKey key(std::max(1.0, object.width), std::max(1.0, object.height), 1, dark);
    const RenderJob::Scene* s = scene(*e, key);
    if (!s) return std::nullopt;
    // An entry with a chart is laid out from a chart spec, so the scene holds the chart
    // alternative; figures have already returned above.
    return std::get<DiduzCharts::ChartScene>(*s).layout;
}

std::string ChartRenderCache::accessibilityDescription(const DiduzCore::SheetObject& object,
                                                       DiduzUI::WorkbookSession& session) {
    Entry* e = entry(object, session);
    if (!e || !e->snapshot) return object.name;
    // Described from the same captured values the picture is drawn from, so text and drawing
    // agree.
    if (e->chart) return ChartAccessibility::describe(e->chart->spec, DiduzCharts::ChartData::resolve(e->chart->spec, *e->snapshot));
    if (e->figure) return ChartAccessibility::describe(*e->figure, *e->snapshot);
    return object.name;
}

}  // namespace FeatureCharts
