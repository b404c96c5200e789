// The layered layout of dependency graphs.

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "Audit/Formula/DependencyTracer.hpp"

namespace Audit {

namespace {

// Adjacency by node index. `succ` and `pred` hold the same forward edges seen from either end, and
// together with `backEdges` they account for each edge whose two ends are known.
struct Graph {
    std::vector<std::vector<std::size_t>> succ;
    std::vector<std::vector<std::size_t>> pred;
    std::vector<DependencyEdge> backEdges;
};

// Marks the edges that close a cycle: those leading onto the current path of a depth-first search
// started from each unvisited node in index order. Iterative, with an explicit stack.
std::vector<bool> backEdgeFlags(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
    std::vector<std::vector<std::size_t>> out(n);  // edge indices by their source
    for (std::size_t e = 0; e < edges.size(); ++e) out[edges[e].first].push_back(e);
    // `onPath` nodes are those now on the stack. An edge to a `finished` node closes no cycle, so
    // it stays a forward edge.
    enum : std::uint8_t { unvisited, onPath, finished };
    std::vector<std::uint8_t> state(n, unvisited);
    std::vector<bool> back(edges.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next outgoing edge
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] != unvisited) continue;
        state[start] = onPath;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            // These are references into the stack's top entry, and emplace_back below may move the
            // entries. `next` is therefore advanced before the push, and neither name is used
            // after it.
            auto& [u, next] = stack.back();
            if (next == out[u].size()) {
                state[u] = finished;
                stack.pop_back();
                continue;
            }
            const std::size_t e = out[u][next++];
            const std::size_t v = edges[e].second;
            // For A->B and B->A searched from A, B is reached first and its edge back to A is
            // marked. A self-edge is marked too, since its own node is on the path.
            if (state[v] == onPath) {
                back[e] = true;
            } else if (state[v] == unvisited) {
                state[v] = onPath;
                stack.emplace_back(v, 0);
            }
        }
    }
    return back;
}

// Reorders one layer by the mean position of each node's neighbours. All keys are computed before
// any position changes, so the result doesn't depend on the order of renumbering.
void sweep(std::vector<std::size_t>& layer, std::vector<double>& pos,
           const std::vector<std::vector<std::size_t>>& neighbours) {
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(layer.size());
    for (std::size_t node : layer) {
        const auto& ns = neighbours[node];
        // A node without neighbours keeps its present position as its key; one with neighbours at
        // 0 and 3 gets 1.5.
        double key = pos[node];
        if (!ns.empty()) {
            double sum = 0;
            for (std::size_t m : ns) sum += pos[m];
            key = sum / static_cast<double>(ns.size());
        }
        keyed.emplace_back(key, node);
    }
    // Positions within a layer are distinct, so ties on the mean resolve to the present order and
    // the result is deterministic although std::sort isn't stable.
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return pos[a.second] < pos[b.second];
    });
    // Renumber: each node's position becomes its new index in the layer.
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        layer[i] = keyed[i].second;
        pos[layer[i]] = static_cast<double>(i);
    }
}

}  // namespace

// Works on indexes throughout and returns to ids only when the result is built. The same ids,
// edges and options give the same layout, because the hash map is used for lookups and never
// iterated.
DependencyLayout DependencyTracer::layout(const std::vector<std::string>& ids, const std::vector<DependencyEdge>& edges,
                                          const Options& options) {
    // 1. Index; later duplicates of an id are dropped.
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> index;
    // A name is appended only when its id was inserted, so the index stored for an id is its place
    // in `names`.
    for (const auto& id : ids)
        if (index.try_emplace(id, names.size()).second) names.push_back(id);
    const std::size_t n = names.size();
    std::vector<std::pair<std::size_t, std::size_t>> known;
    std::vector<const DependencyEdge*> knownEdges;
    for (const auto& e : edges) {
        auto f = index.find(e.from), t = index.find(e.to);
        // An edge with an end outside `ids` is dropped altogether and doesn't appear among the
        // back edges either.
        if (f == index.end() || t == index.end()) continue;
        known.emplace_back(f->second, t->second);
        // Runs parallel to `known`, so one edge number serves both. The pointers refer into the
        // caller's `edges`, which must outlive their use here.
        knownEdges.push_back(&e);
    }
    // 2 and 3. Cycle detection and the split into forward and back edges.
    const auto back = backEdgeFlags(n, known);
    Graph g{std::vector<std::vector<std::size_t>>(n), std::vector<std::vector<std::size_t>>(n), {}};
    for (std::size_t e = 0; e < known.size(); ++e) {
        const auto [u, v] = known[e];
        // What remains after this is acyclic, which the layering below relies on: nodes on a cycle
        // would never reach indegree 0.
        if (u == v || back[e]) {
            g.backEdges.push_back(*knownEdges[e]);
            continue;
        }
        g.succ[u].push_back(v);
        g.pred[v].push_back(u);
    }
    // 4. Layers by longest path from the sources.
    std::vector<std::int64_t> layerOf(n, 0);
    std::vector<std::size_t> indegree(n);
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < n; ++i) {
        indegree[i] = g.pred[i].size();
        if (indegree[i] == 0) queue.push_back(i);
    }
    // A node is queued once its last input has been handled, so its layer is final when it is read
    // here. With A->B, B->C and A->C, C is first put in layer 1 by A and then raised to 2 by B.
    // Indexing is used because push_back may invalidate iterators.
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::size_t h = queue[q];
        for (std::size_t t : g.succ[h]) {
            layerOf[t] = std::max(layerOf[t], layerOf[h] + 1);
            if (--indegree[t] == 0) queue.push_back(t);
        }
    }
    // 5. Initial order.
    const std::size_t layerCount = n == 0 ? 0 : static_cast<std::size_t>(*std::max_element(layerOf.begin(), layerOf.end())) + 1;
    std::vector<std::vector<std::size_t>> layers(layerCount);
    std::vector<double> pos(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        auto& layer = layers[static_cast<std::size_t>(layerOf[i])];
        // Nodes start out in the order of `ids` within their layer, which gives the first sweep
        // its positions and tie-breaks.
        pos[i] = static_cast<double>(layer.size());
        layer.push_back(i);
    }
    // 6. Ordering sweeps.
    if (layerCount >= 2)
        for (std::int64_t s = 0; s < options.orderingSweeps; ++s) {
            // One sweep orders each layer by its inputs from left to right, then by its users from
            // right to left. With three layers it visits 1, 2, then 1, 0. The condition tests `l`
            // before decrementing, so the unsigned counter handles layer 0 and then stops.
            for (std::size_t l = 1; l < layerCount; ++l) sweep(layers[l], pos, g.pred);
            for (std::size_t l = layerCount - 1; l-- > 0;) sweep(layers[l], pos, g.succ);
        }
    // 7 and 8. Coordinates and the result.
    std::size_t widest = 0;
    for (const auto& layer : layers) widest = std::max(widest, layer.size());
    DependencyLayout out;
    for (std::size_t l = 0; l < layerCount; ++l) {
        const auto& layer = layers[l];
        std::vector<std::string> column;
        // Centres the layer against the widest one: with three nodes in the widest, a single node
        // is shifted by one nodeSpacing. The subtraction can't wrap, as `widest` is the maximum.
        const double offset = static_cast<double>(widest - layer.size()) * 0.5 * options.nodeSpacing;
        for (std::size_t j = 0; j < layer.size(); ++j) {
            column.push_back(names[layer[j]]);
            out.positions[names[layer[j]]] = {static_cast<std::int64_t>(l), static_cast<std::int64_t>(j),
                                              static_cast<double>(l) * options.layerSpacing,
                                              static_cast<double>(j) * options.nodeSpacing + offset};
        }
        out.layers.push_back(std::move(column));
    }
    // Width and height measure between the outermost node positions, so a single layer has width
    // 0. The guards also keep the unsigned subtraction from wrapping when there are no nodes.
    out.width = layerCount == 0 ? 0 : static_cast<double>(layerCount - 1) * options.layerSpacing;
    out.height = widest <= 1 ? 0 : static_cast<double>(widest - 1) * options.nodeSpacing;
    out.backEdges = std::move(g.backEdges);
    return out;
}

}  // namespace Audit
