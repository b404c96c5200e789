/*
 * Builds a merge tree over the rows of a matrix by repeatedly joining two close clusters, then
 * serves cuts, a table and JSON from it. linkage picks an algorithm by row count; linkageWith
 * validates the data, fills a Triangle of pairwise distances and hands it to scanOrder, or to
 * nearestNeighbourChain followed by numbered. Both paths overwrite that Triangle through
 * Slots::mergeInto, so the original distances are gone once merging starts. Observations are
 * clusters 0 to n - 1 and the merge at step s creates cluster n + s, a numbering that labels and
 * consistent rely on.
 */
#include "Statistics/Multivariate/HierarchicalClustering.hpp"
#include "Statistics/Multivariate/Detail/LinkageAlgorithms.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"

namespace Statistics::HierarchicalClustering {

// These strings are also the JSON spelling of the method, so changing one makes previously stored
// results undecodable.
std::string_view toString(Linkage l) {
    switch (l) {
    case Linkage::single: return "single";
    case Linkage::complete: return "complete";
    case Linkage::average: return "average";
    case Linkage::ward: return "ward";
    }
    return "single";
}

// Compares against toString over allLinkages, so the match is case-sensitive and a new linkage can
// be parsed only once it is listed there.
std::optional<Linkage> linkageFromString(std::string_view raw) {
    for (Linkage l : allLinkages)
        if (toString(l) == raw) return l;
    return std::nullopt;
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The strict upper triangle of a symmetric matrix with a zero diagonal.
class Triangle {
  public:
    explicit Triangle(std::int64_t n) : n_(n), d_(static_cast<std::size_t>(n * (n - 1) / 2), 0.0) {}
    // The order of a and b does not matter, but they must differ, since the diagonal has no entry.
    // Rows of the triangle lie end to end: with n = 4, (0,1) to (0,3) take indices 0 to 2, (1,2)
    // takes 4 - 1 + 0 = 3 and (2,3) takes 8 - 3 + 0 = 5.
    double& at(std::int64_t a, std::int64_t b) {
        if (a > b) std::swap(a, b);
        return d_[static_cast<std::size_t>(a * n_ - a * (a + 1) / 2 + (b - a - 1))];
    }

  private:
    std::int64_t n_;
    std::vector<double> d_;
};

Triangle distances(const Matrix& x, Linkage method) {
    const std::int64_t n = x.rows(), p = x.cols();
    Triangle d(n);
    for (std::int64_t i = 1; i < n; ++i)
        for (std::int64_t j = 0; j < i; ++j) {
            double s = 0;
            for (std::int64_t c = 0; c < p; ++c) {
                const double diff = x(i, c) - x(j, c);
                s += diff * diff;
            }
            // Ward keeps the squared distance because its formula in update combines squares;
            // reported takes the root when a merge is written out.
            d.at(j, i) = method == Linkage::ward ? s : std::sqrt(s);
        }
    return d;
}

// Gives the distance from a cluster l to the union of A and B using only distances known before
// the merge, so the rows are not needed again. dA and dB are the distances from l to A and B, d is
// the one between A and B, and nA, nB and nl are the sizes.
double update(Linkage method, double dA, double dB, double d, double nA, double nB, double nl) {
    switch (method) {
    case Linkage::single: return std::min(dA, dB);
    case Linkage::complete: return dA <= dB ? dB : dA;
    // Weighting by size makes this the mean over all pairs of observations: sizes 2 and 1 at
    // distances 4 and 7 give (8 + 7) / 3 = 5.
    case Linkage::average: return (dA * nA + dB * nB) / (nA + nB);
    // For the points 0, 1 and 5 on a line the squares are 1, 25 and 16; after joining the first
    // two, the third is at (25·2 + 16·2 - 1·1) / 3 = 27, reported as about 5.196.
    case Linkage::ward: return (dA * (nA + nl) + dB * (nB + nl) - d * nl) / (nl + (nA + nB));
    }
    return dA;
}

// The subtraction in the Ward update can round to a value just below zero, so anything not above
// zero is reported as 0 instead of reaching sqrt.
double reported(Linkage method, double d) { return method == Linkage::ward ? (d > 0 ? std::sqrt(d) : 0.0) : d; }

// The bookkeeping both algorithms share. A slot is an index into the Triangle that starts as one
// observation; a merge keeps the union in slot a and retires b. Callers pass a < b, so a cluster
// sits in the slot of its lowest observation.
struct Slots {
    std::vector<std::int64_t> active;  // ascending slot numbers
    std::vector<double> size;

    void mergeInto(Triangle& d, Linkage method, std::int64_t a, std::int64_t b, double dist) {
        for (std::int64_t l : active) {
            if (l == a || l == b) continue;
            // This overwrites the distance to a while reading it, and needs the sizes from before
            // the merge, so size[a] may grow only after the loop. Entries of b go stale, which is
            // harmless because b leaves active.
            d.at(a, l) = update(method, d.at(a, l), d.at(b, l), dist, size[a], size[b], size[l]);
        }
        size[a] += size[b];
        // Erasing in place keeps active ascending; scanOrder depends on that for its tie rule and
        // for a < b.
        active.erase(std::find(active.begin(), active.end(), b));
    }
};

// Cancellation is checked at every merge, progress is sent at every sixteenth (s = 0, 16, 32,
// ...).
void step(const Platform::TaskContext& context, std::int64_t s, std::int64_t total) {
    context.throwIfCancelled();
    if ((s & 15) == 0) context.report(static_cast<double>(s) / static_cast<double>(total), "Merging clusters");
}

// The direct method: each step scans every active pair; the first strictly smallest distance wins.
std::vector<HierarchicalResult::Merge> scanOrder(Triangle& d, Linkage method, std::int64_t n,
                                                 const Platform::TaskContext& context) {
    Slots slots{std::vector<std::int64_t>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n), 1.0)};
    std::iota(slots.active.begin(), slots.active.end(), 0);
    // Maps a slot to the number of the cluster it currently holds. The two differ after a merge:
    // with n = 4, joining slots 1 and 3 first leaves cluster 4 in slot 1.
    std::vector<std::int64_t> cluster(static_cast<std::size_t>(n));
    std::iota(cluster.begin(), cluster.end(), 0);
    std::vector<HierarchicalResult::Merge> merges;
    for (std::int64_t s = 0; s + 1 < n; ++s) {
        step(context, s, n - 1);
        double best = inf;
        std::int64_t a = slots.active[0], b = slots.active[1];  // a defined pair even when no distance is finite
        for (std::size_t i = 0; i + 1 < slots.active.size(); ++i)
            for (std::size_t j = i + 1; j < slots.active.size(); ++j) {
                const double v = d.at(slots.active[i], slots.active[j]);
                // The strict comparison keeps the earliest pair on a tie; using <= would pick the
                // last one and change the tree.
                if (v < best) best = v, a = slots.active[i], b = slots.active[j];
            }
        const double dist = d.at(a, b);
        const double size = slots.size[a] + slots.size[b];
        merges.push_back({std::min(cluster[a], cluster[b]), std::max(cluster[a], cluster[b]), reported(method, dist),
                          static_cast<std::int64_t>(size)});
        // dist is a copy taken before this call, and the merge record above reads both cluster
        // numbers before slot a is renumbered below.
        slots.mergeInto(d, method, a, b, dist);
        cluster[a] = n + s;
    }
    return merges;
}

struct SlotMerge {
    std::int64_t a, b;
    double distance;  // as stored (squared for Ward)
};

// The nearest-neighbour chain: O(n²) for these four (reducible) linkages. Produces the merges in chain
// order; the caller orders them by distance and numbers the clusters.
std::vector<SlotMerge> nearestNeighbourChain(Triangle& d, Linkage method, std::int64_t n,
                                             const Platform::TaskContext& context) {
    Slots slots{std::vector<std::int64_t>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n), 1.0)};
    std::iota(slots.active.begin(), slots.active.end(), 0);
    // Each entry is a nearest neighbour of the one before it. The chain survives a merge because,
    // with a reducible linkage, joining the two at its end brings no other cluster closer than
    // they were, so the remaining links still hold.
    std::vector<std::int64_t> chain;
    std::vector<SlotMerge> out;
    for (std::int64_t s = 0; s + 1 < n; ++s) {
        step(context, s, n - 1);
        if (chain.empty()) chain.push_back(slots.active.front());
        while (true) {
            const std::int64_t x = chain.back();
            const std::int64_t previous = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
            std::int64_t y = previous;
            // Starting from the previous entry's distance makes it win ties. Without that, equal
            // distances could send the chain round in a circle and the loop would not end.
            double best = previous >= 0 ? d.at(x, previous) : inf;
            for (std::int64_t l : slots.active) {
                if (l == x || l == previous) continue;
                const double v = d.at(x, l);
                // The y < 0 test accepts the first candidate when there is no previous entry, even
                // if its distance is not finite, so y ends up naming a real slot.
                if (v < best || y < 0) best = v, y = l;
            }
            // The last two entries are each other's nearest neighbours, so they can be merged now
            // even if a closer pair exists elsewhere.
            if (y == previous) break;
            chain.push_back(y);
        }
        const std::int64_t x = chain.back();
        chain.pop_back();
        const std::int64_t y = chain.back();
        chain.pop_back();
        const std::int64_t a = std::min(x, y), b = std::max(x, y);
        const double dist = d.at(a, b);
        out.push_back({a, b, dist});
        slots.mergeInto(d, method, a, b, dist);
    }
    return out;
}

// Turns chain order into distance order and replaces slots by cluster numbers. A slot number is
// also an observation inside its cluster, so a union-find over observations can tell which cluster
// it belongs to at any point of the sorted sequence.
std::vector<HierarchicalResult::Merge> numbered(std::vector<SlotMerge> merges, Linkage method, std::int64_t n) {
    // The sort must be stable: the chain emits a cluster before the merge that uses it, and at
    // equal distances that order has to survive.
    std::stable_sort(merges.begin(), merges.end(),
                     [](const SlotMerge& p, const SlotMerge& q) { return p.distance < q.distance; });
    std::vector<std::int64_t> parent(static_cast<std::size_t>(n)), cluster(static_cast<std::size_t>(n)),
        size(static_cast<std::size_t>(n), 1);
    std::iota(parent.begin(), parent.end(), 0);
    std::iota(cluster.begin(), cluster.end(), 0);
    auto find = [&](std::int64_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    std::vector<HierarchicalResult::Merge> out;
    for (std::size_t s = 0; s < merges.size(); ++s) {
        const std::int64_t ra = find(merges[s].a), rb = find(merges[s].b);
        const std::int64_t ca = cluster[ra], cb = cluster[rb];
        // Taking the lower root matches the slot rule in mergeInto. The old cluster numbers were
        // read above, before cluster[root] is overwritten.
        const std::int64_t root = std::min(ra, rb), other = std::max(ra, rb);
        parent[other] = root;
        size[root] += size[other];
        cluster[root] = n + static_cast<std::int64_t>(s);
        out.push_back({std::min(ca, cb), std::max(ca, cb), reported(method, merges[s].distance), size[root]});
    }
    return out;
}

}  // namespace

HierarchicalResult linkage(const Matrix& data, Linkage method, const Platform::TaskContext& context) {
    return Detail::linkageWith(data, method,
                               data.rows() <= scanOrderLimit ? Detail::Algorithm::pairScan
                                                             : Detail::Algorithm::nearestNeighbourChain,
                               context);
}

// Runs the algorithm it is told to, whatever the row count, so both can be applied to the same
// data.
HierarchicalResult Detail::linkageWith(const Matrix& data, Linkage method, Algorithm algorithm,
                                       const Platform::TaskContext& context) {
    const std::int64_t n = data.rows();
    if (n < 2 || data.cols() < 1) throw StatError::insufficientData("clustering needs at least 2 observations");
    for (double v : data.data())
        if (!std::isfinite(v)) throw StatError::invalidInput("data contain non-finite values");
    // Checked before the triangle is allocated: at the limit it already holds 199,990,000 doubles,
    // about 1.6 GB.
    if (n > maxObservations) throw StatError::invalidInput("clustering is limited to 20000 observations");
    Triangle d = distances(data, method);
    HierarchicalResult r;
    r.method = method;
    r.n = n;
    r.merges = algorithm == Algorithm::pairScan ? scanOrder(d, method, n, context)
                                                : numbered(nearestNeighbourChain(d, method, n, context), method, n);
    context.report(1.0, "Merging clusters");
    return r;
}

}  // namespace Statistics::HierarchicalClustering

namespace Statistics {

namespace {

// Empty when the merges form a valid history over n observations, else why not.
bool consistent(std::int64_t n, const std::vector<HierarchicalResult::Merge>& merges, bool complete) {
    // The result is true for a usable history. A tree over n observations has at most n - 1
    // merges, and the max keeps the bound at 0 for n = 0. With complete set, the count must be
    // exact and the sizes must add up; labels leaves it unset and so accepts a shortened history.
    if (n < 0 || static_cast<std::int64_t>(merges.size()) > std::max<std::int64_t>(n - 1, 0)) return false;
    if (complete && static_cast<std::int64_t>(merges.size()) != std::max<std::int64_t>(n - 1, 0)) return false;
    std::vector<std::int64_t> sizes(static_cast<std::size_t>(n) + merges.size(), 1);
    std::vector<bool> used(sizes.size(), false);
    for (std::size_t s = 0; s < merges.size(); ++s) {
        const auto& m = merges[s];
        const std::int64_t limit = n + static_cast<std::int64_t>(s);
        // Step s may name only clusters that already exist, those below n + s. This also keeps the
        // indexing of used and sizes in bounds.
        if (m.first < 0 || m.second < 0 || m.first >= limit || m.second >= limit || m.first == m.second) return false;
        if (used[m.first] || used[m.second]) return false;
        used[m.first] = used[m.second] = true;
        sizes[static_cast<std::size_t>(limit)] = sizes[m.first] + sizes[m.second];
        if (complete && m.size != sizes[static_cast<std::size_t>(limit)]) return false;
    }
    return true;
}

}  // namespace

// Cuts the tree by replaying only its first merges. With n = 0 the range check rejects every
// argument, so the array size 2n - 1 below is positive.
std::vector<std::int64_t> HierarchicalResult::labels(std::int64_t clusters) const {
    if (clusters < 1 || clusters > n)
        throw StatError::invalidInput("clusters must be between 1 and " + std::to_string(n));
    if (!consistent(n, merges, false)) throw StatError::invalidInput("the merge history is inconsistent");
    std::vector<std::int64_t> parent(static_cast<std::size_t>(2 * n - 1));
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::int64_t v) {
        while (parent[v] != v) v = parent[v];
        return v;
    };
    // Each merge removes one cluster, so n = 5 cut into 2 replays 3 merges. A history shorter than
    // that yields more groups than were asked for.
    const auto applied = std::min<std::int64_t>(n - clusters, static_cast<std::int64_t>(merges.size()));
    for (std::int64_t s = 0; s < applied; ++s) {
        parent[root(merges[s].first)] = n + s;
        parent[root(merges[s].second)] = n + s;
    }
    std::vector<std::int64_t> out(static_cast<std::size_t>(n));
    std::vector<std::int64_t> label(parent.size(), -1);
    std::int64_t next = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t r = root(i);
        // Labels follow row order, not cluster numbers: merges (0,2) and (1,3) over 4 rows give 0,
        // 1, 0, 1.
        if (label[r] < 0) label[r] = next++;
        out[static_cast<std::size_t>(i)] = label[r];
    }
    return out;
}

Table HierarchicalResult::table() const {
    Table t;
    t.push_back({Report::text("Step"), Report::text("Cluster A"), Report::text("Cluster B"),
                 Report::text("Distance (" + std::string(HierarchicalClustering::toString(method)) + ")"),
                 Report::text("Size")});
    // Steps are printed from 1, while cluster numbers stay zero-based as stored.
    for (std::size_t s = 0; s < merges.size(); ++s)
        t.push_back({Report::integer(static_cast<std::int64_t>(s + 1)), Report::integer(merges[s].first),
                     Report::integer(merges[s].second), Report::num(merges[s].distance), Report::integer(merges[s].size)});
    return t;
}

void to_json(nlohmann::ordered_json& j, const HierarchicalResult& r) {
    nlohmann::ordered_json merges = nlohmann::ordered_json::array();
    for (const auto& m : r.merges)
        merges.push_back({{"first", m.first},
                          {"second", m.second},
                          {"distance", JsonNumber::encodeNumber(m.distance)},
                          {"size", m.size}});
    j = nlohmann::ordered_json{{"method", HierarchicalClustering::toString(r.method)}, {"n", r.n}, {"merges", merges}};
}

void from_json(const nlohmann::ordered_json& j, HierarchicalResult& r) {
    using namespace Platform::Json;
    const std::string raw = getString(member(j, "method"));
    const auto method = HierarchicalClustering::linkageFromString(raw);
    if (!method) fail("Cannot initialize Linkage from invalid String value " + raw);
    r.method = *method;
    // The bound on n also limits the arrays that consistent allocates for decoded input.
    r.n = getInteger(member(j, "n"), 0, HierarchicalClustering::maxObservations);
    const auto& ms = member(j, "merges");
    if (!ms.is_array()) typeMismatch("Array", ms);
    r.merges.clear();
    for (const auto& m : ms)
        r.merges.push_back({getInteger(member(m, "first")), getInteger(member(m, "second")),
                            JsonNumber::decodeNumber(member(m, "distance")), getInteger(member(m, "size"))});
    // This runs after r has been filled, so r holds the rejected history when it fails.
    if (!consistent(r.n, r.merges, true)) fail("The merge history does not describe a tree over the observations.");
}

}  // namespace Statistics
