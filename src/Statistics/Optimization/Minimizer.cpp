/*
 * Minimises functions without derivatives: two methods narrow an interval for one variable, and a
 * simplex search handles several. The interval methods sort their ends first and reuse earlier
 * values, so a pass costs at most one evaluation. The simplex search keeps its vertices sorted
 * from best to worst; each step relies on that order and restores it. Its points are clipped to
 * the bounds before a shared helper evaluates and counts them. Restarts build a new simplex around
 * the best point so far, and the closing functions serve JSON and hashing.
 */
#include "Statistics/Optimization/Minimizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Detail/HashDouble.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::Minimizer {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Lets callers give the ends either way round: (5, 2) becomes (2, 5).
std::pair<double, double> ordered(double lower, double upper) {
    return upper < lower ? std::pair{upper, lower} : std::pair{lower, upper};
}

// n * perVariable without overflow (callers use a handful of variables; a huge n only saturates).
std::int64_t defaultLimit(std::size_t n, std::int64_t perVariable) {
    // perVariable must be positive, as it divides here; comparing n with the quotient avoids
    // forming a product that overflows.
    const auto cap = std::numeric_limits<std::int64_t>::max() / perVariable;
    return n > static_cast<std::size_t>(cap) ? std::numeric_limits<std::int64_t>::max()
                                             : static_cast<std::int64_t>(n) * perVariable;
}

}  // namespace

MinimizeResult goldenSection(const std::function<double(double)>& f, double lower, double upper, double xtol,
                             std::int64_t maxIterations) {
    constexpr double g = 0.6180339887498949;
    auto [a, b] = ordered(lower, upper);
    const double d = g * (b - a);
    // On [0, 1] the probes are c = 0.382 and e = 0.618. Since g² = 1 − g, the probe that survives
    // a cut already sits where the next pair needs one, which leaves one new call per pass.
    double c = b - d, e = a + d;
    double fc = f(c), fe = f(e);
    std::int64_t k = 0;
    while (std::fabs(b - a) > xtol && k < maxIterations) {
        // For a function with a single dip, a lower value at c puts the minimum left of e. The old
        // c then serves as the right probe, and the assignments run in this order so that each
        // value is saved before it is overwritten. A tie takes the other branch.
        if (fc < fe) {
            b = e, e = c, fe = fc;
            c = e - g * (e - a);
            fc = f(c);
        } else {
            a = c, c = e, fc = fe;
            e = c + g * (b - c);
            fe = f(e);
        }
        ++k;
    }
    // k + 2 adds the two opening probes to the one call per pass.
    return {{fc < fe ? c : e}, fe < fc ? fe : fc, k, k + 2, xtol >= std::fabs(b - a), "golden-section"};
}

MinimizeResult brent(const std::function<double(double)>& f, double lower, double upper, double xtol,
                     std::int64_t maxIterations) {
    constexpr double cg = 0.3819660112501051;
    constexpr double s = 1.4901161193847656e-8;
    auto [a, b] = ordered(lower, upper);
    const std::int64_t passes = std::max<std::int64_t>(maxIterations, 1);
    // x is the best point so far, w the second best and v the previous w; they start together at
    // the golden point.
    double x = a + cg * (b - a), w = x, v = x;
    double fx = f(x), fw = fx, fv = fx;
    // e holds the step before d. Starting it at 0 makes the first pass take a golden step, since
    // no parabola can be fitted yet.
    double d = 0, e = 0;
    std::int64_t count = 1;
    for (std::int64_t p = 1; p <= passes; ++p) {
        const double xm = 0.5 * (a + b);
        const double tol1 = s * std::fabs(x) + xtol / 3, tol2 = 2 * tol1;
        // |x − xm| + (b − a) / 2 is the distance from x to the farther end, so this holds once
        // both ends lie within tol2 of x.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) return {{x}, fx, p, count, true, "brent"};
        bool golden = true;
        if (std::fabs(e) > tol1) {
            // Fits a parabola through x, w and v. Its turning point lies pp / q away from x, with
            // the sign moved into pp so that q is not negative.
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double pp = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0) pp = -pp;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // Refuses a step that is not shorter than half the step before last, or that reaches
            // an end of the bracket. A zero q meets the first test and falls back to the golden
            // step.
            if (!(std::fabs(pp) >= std::fabs(0.5 * q * etemp) || pp <= q * (a - x) || pp >= q * (b - x))) {
                d = pp / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = xm >= x ? tol1 : -tol1;
                golden = false;
            }
        }
        if (golden) {
            // Steps into the larger part: with a = 0, b = 1 and x = 0.382, e is 0.618 and d is
            // 0.236, so the next point is 0.618.
            e = x >= xm ? a - x : b - x;
            d = cg * e;
        }
        // Moves by at least tol1, because closer points give values that rounding makes hard to
        // tell apart.
        const double u = std::fabs(d) >= tol1 ? x + d : (d >= 0 ? x + tol1 : x - tol1);
        const double fu = f(u);
        ++count;
        // The bracket is updated before x, as the side is chosen by comparing u with the old x. An
        // improvement turns the old x into an end; otherwise u becomes one.
        if (fu <= fx) {
            (u >= x ? a : b) = x;
            v = w, fv = fw;
            w = x, fw = fx;
            x = u, fx = fu;
        } else {
            (u < x ? a : b) = u;
            // The equality tests catch slots that still share a point, which take u even when its
            // value is worse.
            if (fu <= fw || w == x) {
                v = w, fv = fw;
                w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
    }
    return {{x}, fx, maxIterations, count, false, "brent"};
}

namespace {

using Objective = std::function<double(std::span<const double>)>;

struct Run {
    const Objective& f;
    const std::optional<Bounds>& bounds;
    std::int64_t count = 0;

    void clip(std::vector<double>& x) const {
        if (!bounds) return;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto [lo, hi] = (*bounds)[i];
            if (x[i] <= lo) x[i] = lo;
            if (hi < x[i]) x[i] = hi;
        }
    }
    // NaN would break the ordering that the sort needs; as infinity it ranks as a worst value and
    // the search moves away from it.
    double eval(const std::vector<double>& x) {
        ++count;
        const double v = f(x);
        return std::isnan(v) ? inf : v;
    }
};

struct Simplex {
    std::vector<std::vector<double>> x;
    std::vector<double> value;

    // Sorts indices so that points and values move together; the stable sort keeps equal vertices
    // in their earlier order.
    void order() {
        std::vector<std::size_t> idx(x.size());
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return value[a] < value[b]; });
        std::vector<std::vector<double>> nx;
        std::vector<double> nv;
        for (std::size_t i : idx) nx.push_back(std::move(x[i])), nv.push_back(value[i]);
        x = std::move(nx), value = std::move(nv);
    }
    // Measures from vertex 0, so the simplex must be sorted first. Both spreads have to be small,
    // since equal values on two sides of a minimum do not mean the points have met.
    bool tight(double xtol, double ftol) const {
        double fs = 0, xs = 0;
        for (std::size_t i = 1; i < x.size(); ++i) {
            const double df = std::fabs(value[i] - value[0]);
            if (df > fs) fs = df;
            for (std::size_t j = 0; j < x[0].size(); ++j) {
                const double dx = std::fabs(x[i][j] - x[0][j]);
                if (dx > xs) xs = dx;
            }
        }
        return fs <= ftol && xs <= xtol;
    }
};

// Along the segment from the centroid c away from (t < 0) or toward (t > 0) the worst vertex w: c + t (w - c).
std::vector<double> along(const std::vector<double>& c, const std::vector<double>& w, double t) {
    std::vector<double> out(c.size());
    for (std::size_t j = 0; j < c.size(); ++j) out[j] = c[j] + t * (w[j] - c[j]);
    return out;
}

Simplex initialSimplex(Run& run, const std::vector<double>& x0, double step) {
    const std::size_t n = x0.size();
    Simplex s;
    s.x.push_back(x0);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> v = x0;
        // A zero coordinate cannot be scaled and gets a fixed offset instead. With step 0.05, a
        // coordinate of 2 moves to 2.1.
        v[i] = x0[i] == 0 ? 0.00025 : (1 + step) * x0[i];
        run.clip(v);
        // A bound can push the vertex back onto x0, which would add no direction to the simplex.
        // With an upper bound of 2 and x0 = 2, the other side gives 1.9.
        if (v[i] == x0[i]) {
            v[i] = x0[i] == 0 ? -0.00025 : (1 - step) * x0[i];
            run.clip(v);
        }
        s.x.push_back(std::move(v));
    }
    for (const auto& v : s.x) s.value.push_back(run.eval(v));
    return s;
}

// Needs a sorted simplex, because the centroid leaves out the last vertex as the worst. With
// centroid 1 and worst vertex 3, the factors −1, −2, −0.5 and 0.5 put the trials at −1, −3, 0 and
// 2 before clipping.
void step(Run& run, Simplex& s) {
    const std::size_t n = s.x.size() - 1;
    std::vector<double> c(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) c[j] += s.x[i][j] / static_cast<double>(n);
    const std::vector<double>& w = s.x[n];
    auto trial = [&](double t) {
        std::vector<double> p = along(c, w, t);
        run.clip(p);
        const double fp = run.eval(p);
        return std::pair{std::move(p), fp};
    };
    auto replace = [&](std::pair<std::vector<double>, double> p) {
        s.x[n] = std::move(p.first);
        s.value[n] = p.second;
    };
    auto r = trial(-1);
    bool shrink = false;
    if (r.second < s.value[0]) {
        auto e = trial(-2);
        replace(e.second < r.second ? std::move(e) : std::move(r));
    } else if (r.second < s.value[n - 1]) {
        replace(std::move(r));
    } else if (r.second < s.value[n]) {
        auto oc = trial(-0.5);
        if (oc.second <= r.second) replace(std::move(oc));
        else shrink = true;
    } else {
        auto ic = trial(0.5);
        if (ic.second < s.value[n]) replace(std::move(ic));
        else shrink = true;
    }
    if (shrink) {
        // Pulls each vertex halfway to the best one, which stays in place. With the reflection and
        // contraction already tried, such a step costs n + 2 evaluations.
        for (std::size_t i = 1; i <= n; ++i) {
            s.x[i] = along(s.x[0], s.x[i], 0.5);
            run.clip(s.x[i]);
            s.value[i] = run.eval(s.x[i]);
        }
    }
    s.order();
}

MinimizeResult nelderMeadOnce(const Objective& f, const std::vector<double>& start, const std::optional<Bounds>& bounds,
                              const NelderMeadOptions& o) {
    if (start.empty()) throw StatError::invalidInput("Nelder–Mead needs at least one variable");
    if (bounds && bounds->size() != start.size()) throw StatError::invalidInput("one bound per variable is required");
    Run run{f, bounds};
    std::vector<double> x0 = start;
    run.clip(x0);
    Simplex s = initialSimplex(run, x0, o.initialStep);
    // Unset limits grow with the number of variables: three allow 600 iterations and 1200
    // evaluations.
    const std::int64_t maxIt = o.maxIterations.value_or(defaultLimit(start.size(), 200));
    const std::int64_t maxEv = o.maxEvaluations.value_or(defaultLimit(start.size(), 400));
    s.order();
    std::int64_t k = 0;
    bool converged = false;
    // Limits are tested between steps only, so the step under way can carry the count past
    // maxEvaluations.
    while (k < maxIt && run.count < maxEv) {
        if (s.tight(o.xtol, o.ftol)) {
            converged = true;
            break;
        }
        ++k;
        step(run, s);
    }
    return {s.x[0], s.value[0], k, run.count, converged, "nelder-mead"};
}

}  // namespace

// A restart gives a collapsed simplex fresh edges around the best point. Counts add up over the
// runs, while converged describes the last run alone.
MinimizeResult nelderMead(const Objective& f, std::vector<double> start, const std::optional<Bounds>& bounds,
                          const NelderMeadOptions& options) {
    MinimizeResult best = nelderMeadOnce(f, start, bounds, options);
    for (std::int64_t r = 0; r < options.restarts; ++r) {
        const MinimizeResult next = nelderMeadOnce(f, best.x, bounds, options);
        if (next.value <= best.value) best.x = next.x;
        best.iterations += next.iterations;
        best.functionEvaluations += next.functionEvaluations;
        // Taken before best.value is lowered, or the gain would be lost. A gain of at most ftol,
        // or a NaN from two infinite values, ends the restarts.
        const double improvement = best.value - next.value;
        best.value = std::min(best.value, next.value);
        best.converged = next.converged;
        if (!(improvement > options.ftol)) break;
    }
    return best;
}

}  // namespace Statistics::Minimizer

namespace Statistics {

void to_json(nlohmann::ordered_json& j, const MinimizeResult& r) {
    j = nlohmann::ordered_json{{"x", r.x},
                               {"value", r.value},
                               {"iterations", r.iterations},
                               {"functionEvaluations", r.functionEvaluations},
                               {"converged", r.converged},
                               {"method", r.method}};
}

void from_json(const nlohmann::ordered_json& j, MinimizeResult& r) {
    using namespace Platform::Json;
    const auto& xs = member(j, "x");
    if (!xs.is_array()) typeMismatch("Array", xs);
    // Values are appended below, so a reused result must drop its old point first.
    r.x.clear();
    for (const auto& v : xs) r.x.push_back(getDouble(v));
    r.value = getDouble(member(j, "value"));
    r.iterations = getInteger(member(j, "iterations"));
    r.functionEvaluations = getInteger(member(j, "functionEvaluations"));
    r.converged = getBool(member(j, "converged"));
    r.method = getString(member(j, "method"));
}

}  // namespace Statistics

std::size_t std::hash<Statistics::MinimizeResult>::operator()(const Statistics::MinimizeResult& r) const noexcept {
    // Each mix takes the running hash, so changing the order of the fields changes the result.
    std::size_t h = Statistics::Detail::hashDoubles(0, r.x);
    h = Statistics::Detail::hashDouble(h, r.value);
    h = Platform::hashMix(h, r.iterations);
    h = Platform::hashMix(h, r.functionEvaluations);
    h = Platform::hashMix(h, static_cast<std::uint64_t>(r.converged));
    return Platform::hashMix(h, static_cast<std::uint64_t>(std::hash<std::string>{}(r.method)));
}

std::size_t std::hash<Statistics::Minimizer::NelderMeadOptions>::operator()(
    const Statistics::Minimizer::NelderMeadOptions& o) const noexcept {
    using Statistics::Detail::hashDouble;
    std::size_t h = hashDouble(hashDouble(0, o.xtol), o.ftol);
    for (const auto& limit : {o.maxIterations, o.maxEvaluations}) {
        // Mixing in presence first tells an unset limit from a limit of 0.
        h = Platform::hashMix(h, static_cast<std::uint64_t>(limit.has_value()));
        if (limit) h = Platform::hashMix(h, *limit);
    }
    h = hashDouble(h, o.initialStep);
    return Platform::hashMix(h, o.restarts);
}
