/*
 * Works cell by cell over a grid whose nodes may be absent. For lines, a cell gives loose segments
 * whose ends carry the key of the grid edge they lie on, and segments that share a key are then
 * chained into polylines. For fills, a cell inside one range is emitted whole, while any other
 * complete cell is split into four triangles that are clipped to each range they reach. Both entry
 * points check the shape first, since the helpers index without bounds checks.
 */
#include "DiduzCharts/Stats/MarchingSquares.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace DiduzCharts::MarchingSquares {

namespace {

bool wellShaped(const Grid& g) {
    if (g.size() < 2 || g[0].size() < 2) return false;
    return std::all_of(g.begin(), g.end(), [&](const auto& row) { return row.size() == g[0].size(); });
}

// One straight piece of contour inside a cell. ka and kb identify the grid edges holding a and b;
// the piece has no direction, so a chain may enter it at either end.
struct Seg {
    std::int64_t ka;
    Point a;
    std::int64_t kb;
    Point b;
};

struct Corners {
    double tl, tr, br, bl;
};

// j and k name the top-left node, so both must stop one short of the last row and column.
std::optional<Corners> corners(const Grid& g, std::size_t j, std::size_t k) {
    const auto &tl = g[j][k], &tr = g[j][k + 1], &br = g[j + 1][k + 1], &bl = g[j + 1][k];
    if (!tl || !tr || !br || !bl) return std::nullopt;
    return Corners{*tl, *tr, *br, *bl};
}

std::vector<Seg> segments(const Grid& g, double level) {
    const std::size_t rows = g.size(), cols = g[0].size();
    std::vector<Seg> out;
    for (std::size_t j = 0; j + 1 < rows; ++j)
        for (std::size_t k = 0; k + 1 < cols; ++k) {
            const auto c = corners(g, j, k);
            if (!c) continue;
            const auto node = static_cast<std::int64_t>(j * cols + k);
            const auto cx = static_cast<double>(k), cy = static_cast<double>(j);
            // Each grid edge has one key, shared by the cells on both sides: twice the node for
            // the edge to its right, plus one for the edge below it. With 4 columns, the cell at
            // row 1, column 2 has node 6 and keys T 12, L 13, R 15, B 20.
            const std::int64_t kT = 2 * node, kL = 2 * node + 1, kR = 2 * (node + 1) + 1,
                               kB = 2 * (node + static_cast<std::int64_t>(cols));
            // Linear interpolation: corners 2 and 6 with level 3 put T a quarter of the way
            // across. An uncrossed edge may divide by zero here, but the switch emits crossed
            // edges only.
            const Point T{cx + (level - c->tl) / (c->tr - c->tl), cy};
            const Point L{cx, cy + (level - c->tl) / (c->bl - c->tl)};
            const Point R{cx + 1, cy + (level - c->tr) / (c->br - c->tr)};
            const Point B{cx + (level - c->bl) / (c->br - c->bl), cy + 1};
            const bool tl = c->tl >= level, tr = c->tr >= level, br = c->br >= level, bl = c->bl >= level;
            const int code = (tl ? 8 : 0) | (tr ? 4 : 0) | (br ? 2 : 0) | (bl ? 1 : 0);
            auto emit = [&](std::int64_t ka, Point a, std::int64_t kb, Point b) { out.push_back({ka, a, kb, b}); };
            switch (code) {
                case 0:
                case 15:
                    break;
                case 7:  // TL alone
                case 8:
                    emit(kL, L, kT, T);
                    break;
                case 11:  // TR alone
                case 4:
                    emit(kT, T, kR, R);
                    break;
                case 13:  // BR alone
                case 2:
                    emit(kR, R, kB, B);
                    break;
                case 14:  // BL alone
                case 1:
                    emit(kL, L, kB, B);
                    break;
                case 9:  // left column
                case 6:
                    emit(kT, T, kB, B);
                    break;
                case 12:  // top row
                case 3:
                    emit(kL, L, kR, R);
                    break;
                default: {  // saddles: 10 and 5
                    // Two opposite corners are high, so all four edges are crossed and two
                    // pairings are possible. The corner mean decides: with TL and BR at 4 and the
                    // others at 0, level 3 cuts off TL and BR separately, while level 1 joins them
                    // and cuts off TR and BL.
                    const bool centre = (c->tl + c->tr + c->br + c->bl) * 0.25 >= level;
                    if (tl != centre) {
                        emit(kL, L, kT, T);
                        emit(kR, R, kB, B);
                    } else {
                        emit(kT, T, kR, R);
                        emit(kL, L, kB, B);
                    }
                }
            }
        }
    return out;
}

}  // namespace

std::vector<std::vector<Point>> isolines(const Grid& grid, double level) {
    if (!wellShaped(grid)) return {};
    const std::vector<Seg> segs = segments(grid, level);
    std::unordered_map<std::int64_t, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        byKey[segs[i].ka].push_back(i);
        byKey[segs[i].kb].push_back(i);
    }
    std::vector<bool> used(segs.size(), false);
    // Walks from segment to segment through the key they share, appending the far end of each,
    // until no unused segment is left at the key.
    auto extend = [&](std::int64_t key, std::vector<Point>& chain) {
        while (true) {
            const auto& list = byKey[key];
            auto it = std::find_if(list.begin(), list.end(), [&](std::size_t s) { return !used[s]; });
            if (it == list.end()) return;
            used[*it] = true;
            const Seg& s = segs[*it];
            if (key == s.ka) {
                chain.push_back(s.b);
                key = s.kb;
            } else {
                chain.push_back(s.a);
                key = s.ka;
            }
        }
    };
    std::vector<std::vector<Point>> out;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (used[i]) continue;
        // Marking the seed before walking is what ends a closed loop: the forward walk returns to
        // the seed's ka, finds nothing unused and stops with the first point repeated.
        used[i] = true;
        std::vector<Point> forward{segs[i].a, segs[i].b}, backward;
        extend(segs[i].kb, forward);
        extend(segs[i].ka, backward);
        std::vector<Point> line(backward.rbegin(), backward.rend());
        line.insert(line.end(), forward.begin(), forward.end());
        out.push_back(std::move(line));
    }
    return out;
}

namespace {

struct Vertex {
    Point p;
    double v;
};

// Keeps the part of a polygon on one side of a bound (above: values >= bound).
std::vector<Vertex> clip(const std::vector<Vertex>& poly, double bound, bool above) {
    std::vector<Vertex> out;
    auto keep = [&](const Vertex& x) { return above ? x.v >= bound : x.v <= bound; };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vertex& p = poly[i];
        const Vertex& q = poly[(i + 1) % poly.size()];
        if (keep(p)) out.push_back(p);
        if (keep(p) != keep(q)) {
            // The ends lie on different sides, so the divisor is not zero; values 1 and 5 with
            // bound 2 give t = 0.25. The new vertex carries the bound as its value, so a second
            // clip can interpolate from it.
            const double t = (bound - p.v) / (q.v - p.v);
            out.push_back({{p.p.x + t * (q.p.x - p.p.x), p.p.y + t * (q.p.y - p.p.y)}, bound});
        }
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::vector<Point>>> bands(const Grid& grid, const std::vector<double>& edges) {
    if (!wellShaped(grid) || edges.size() < 2) return {};
    const std::size_t E = edges.size();
    std::vector<std::vector<std::vector<Point>>> out(E - 1);
    auto bandOf = [&](double v) {
        // The largest i <= E - 2 with edges[i] <= v.
        auto it = std::upper_bound(edges.begin(), edges.end() - 1, v);
        // The search leaves out the last edge, so a value equal to it falls in the top band: edges
        // 0, 1, 2 and value 2 give band 1. The edges must ascend.
        return it == edges.begin() ? std::size_t{0} : static_cast<std::size_t>(it - edges.begin()) - 1;
    };
    const std::size_t rows = grid.size(), cols = grid[0].size();
    for (std::size_t j = 0; j + 1 < rows; ++j)
        for (std::size_t k = 0; k + 1 < cols; ++k) {
            const auto c = corners(grid, j, k);
            if (!c) continue;
            const double lo = std::min({c->tl, c->tr, c->br, c->bl}), hi = std::max({c->tl, c->tr, c->br, c->bl});
            const auto x = static_cast<double>(k), y = static_cast<double>(j);
            const Vertex TL{{x, y}, c->tl}, TR{{x + 1, y}, c->tr}, BR{{x + 1, y + 1}, c->br}, BL{{x, y + 1}, c->bl};
            // bandOf clamps values outside the edges to the end bands, so the range is checked
            // before its answer is used.
            if (lo >= edges.front() && hi <= edges.back() && (E == 2 || bandOf(lo) == bandOf(hi))) {
                out[E == 2 ? 0 : bandOf(lo)].push_back({TL.p, TR.p, BR.p, BL.p});
                continue;
            }
            // Each triangle is treated as a flat slope, so a bound crosses it in one straight cut
            // and no saddle choice arises.
            const Vertex C{{x + 0.5, y + 0.5}, (c->tl + c->tr + c->br + c->bl) / 4};
            for (const auto& tri : {std::vector<Vertex>{TL, TR, C}, std::vector<Vertex>{TR, BR, C},
                                    std::vector<Vertex>{BR, BL, C}, std::vector<Vertex>{BL, TL, C}}) {
                const double tmin = std::min({tri[0].v, tri[1].v, tri[2].v});
                const double tmax = std::max({tri[0].v, tri[1].v, tri[2].v});
                for (std::size_t i = 0; i + 1 < E; ++i) {
                    if (edges[i] > tmax || edges[i + 1] < tmin) continue;
                    std::vector<Vertex> poly = tri;
                    if (edges[i] > tmin) poly = clip(poly, edges[i], true);
                    if (edges[i + 1] < tmax) poly = clip(poly, edges[i + 1], false);
                    if (poly.size() <= 2) continue;
                    std::vector<Point> points;
                    for (const Vertex& v : poly) points.push_back(v.p);
                    out[i].push_back(std::move(points));
                }
            }
        }
    return out;
}

}  // namespace DiduzCharts::MarchingSquares
