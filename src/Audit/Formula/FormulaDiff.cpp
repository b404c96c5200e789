/*
 * Compares two token lists and keeps the result as one flat list of segments, from which
 * everything else is derived. The constructor strips the common ends, runs a
 * longest-common-subsequence table over the middle and walks it to emit segments in reading order.
 * `changes` folds runs of unequal segments into old and new text, and `summary` prints those. The
 * JSON functions carry the segments alone.
 */
#include "Audit/Formula/FormulaDiff.hpp"

#include <algorithm>

#include "DiduzCore/Model/RecordJSON.hpp"

namespace Audit {

namespace RJ = DiduzCore::RecordJSON;
using Json = nlohmann::ordered_json;

FormulaDiff::FormulaDiff(const std::vector<std::string>& old, const std::vector<std::string>& added) {
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < added.size() && old[prefix] == added[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The bounds leave out the prefix, so no token is matched twice. For old "A A" and new "A",
    // the prefix takes 1 and the suffix must stay 0, leaving one removed token.
    while (suffix < old.size() - prefix && suffix < added.size() - prefix &&
           old[old.size() - 1 - suffix] == added[added.size() - 1 - suffix])
        ++suffix;
    for (std::size_t i = 0; i < prefix; ++i) segments.push_back({Kind::equal, old[i]});

    const std::size_t n = old.size() - prefix - suffix, m = added.size() - prefix - suffix;
    auto o = [&](std::size_t i) -> const std::string& { return old[prefix + i]; };
    auto a = [&](std::size_t j) -> const std::string& { return added[prefix + j]; };
    // Multiplied as doubles, so that huge token counts cannot overflow before the check.
    const double cells = static_cast<double>(n + 1) * static_cast<double>(m + 1);
    if (cells > static_cast<double>(maxTableCells)) {
        for (std::size_t i = 0; i < n; ++i) segments.push_back({Kind::removed, o(i)});
        for (std::size_t j = 0; j < m; ++j) segments.push_back({Kind::added, a(j)});
    } else {
        // L[i][j]: the longest common subsequence of o(i...) and a(j...), row-major in one block.
        std::vector<std::int32_t> table((n + 1) * (m + 1), 0);
        auto L = [&](std::size_t i, std::size_t j) -> std::int32_t& { return table[i * (m + 1) + j]; };
        // Filled from the end, as each cell needs its neighbours below and to the right. The extra
        // row and column stay 0 and stand for an exhausted list.
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                L(i, j) = o(i) == a(j) ? L(i + 1, j + 1) + 1 : std::max(L(i + 1, j), L(i, j + 1));
        std::size_t i = 0, j = 0;
        // Old "A B" against new "B A" has 1 in both neighbours at the start, so the tie removes A,
        // then B is equal, then A is added.
        while (i < n && j < m) {
            if (o(i) == a(j)) {
                segments.push_back({Kind::equal, o(i)});
                ++i, ++j;
            } else if (L(i + 1, j) < L(i, j + 1)) {
                segments.push_back({Kind::added, a(j++)});
            } else {
                segments.push_back({Kind::removed, o(i++)});
            }
        }
        // The walk stops when one side runs out, so at most one of these loops emits anything.
        for (; i < n; ++i) segments.push_back({Kind::removed, o(i)});
        for (; j < m; ++j) segments.push_back({Kind::added, a(j)});
    }
    for (std::size_t k = old.size() - suffix; k < old.size(); ++k) segments.push_back({Kind::equal, old[k]});
}

// Removed and added tokens of a stretch are collected separately, even when they alternate, and
// joined without a separator. An equal token closes the stretch.
std::vector<FormulaDiff::Change> FormulaDiff::changes() const {
    std::vector<Change> out;
    Change open;
    bool changed = false;
    for (const Segment& s : segments) {
        if (s.kind == Kind::equal) {
            if (changed) out.push_back(std::move(open));
            // Also puts `open` back into a known empty state after the move.
            open = {};
            changed = false;
        } else {
            (s.kind == Kind::removed ? open.old : open.added) += s.token;
            changed = true;
        }
    }
    // A stretch that reaches the end has no equal token after it to close it.
    if (changed) out.push_back(std::move(open));
    return out;
}

// An empty segment list, as from two empty formulas, counts as identical.
bool FormulaDiff::isIdentical() const {
    return std::all_of(segments.begin(), segments.end(), [](const Segment& s) { return s.kind == Kind::equal; });
}

std::string FormulaDiff::summary() const {
    if (isIdentical()) return "identical";
    std::string out;
    for (const Change& c : changes()) {
        if (!out.empty()) out += "; ";
        out += (c.old.empty() ? "(nothing)" : c.old) + " \u2192 " + (c.added.empty() ? "(nothing)" : c.added);
    }
    return out;
}

std::string_view toString(FormulaDiff::Kind k) {
    switch (k) {
        case FormulaDiff::Kind::equal: return "equal";
        case FormulaDiff::Kind::removed: return "removed";
        case FormulaDiff::Kind::added: return "added";
    }
    return "equal";
}

// The kind words must match those that formulaDiffFromJSON compares against, which has its own
// copy of them.
Json toJSON(const FormulaDiff& d) {
    Json segments = Json::array();
    for (const auto& s : d.segments) segments.push_back(Json{{"kind", std::string(toString(s.kind))}, {"token", s.token}});
    return Json{{"segments", std::move(segments)}};
}

// `path` tells where `j` sits in a larger document, for use in error messages.
FormulaDiff formulaDiffFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    FormulaDiff d;
    d.segments = RJ::arrayMember<FormulaDiff::Segment>(j, "segments", path, [](const Json& e, std::string_view p) {
        RJ::requireObject(e, p);
        const std::string kind = RJ::stringMember(e, "kind", p);
        FormulaDiff::Segment s;
        if (kind == "equal") {
            s.kind = FormulaDiff::Kind::equal;
        } else if (kind == "removed") {
            s.kind = FormulaDiff::Kind::removed;
        } else if (kind == "added") {
            s.kind = FormulaDiff::Kind::added;
        } else {
            RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, RJ::child(p, "kind"), "\"" + kind + "\" is not a diff kind");
        }
        s.token = RJ::stringMember(e, "token", p);
        return s;
    });
    return d;
}

}  // namespace Audit
