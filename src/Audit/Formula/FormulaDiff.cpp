#include "Audit/Formula/FormulaDiff.hpp"

#include <algorithm>
#include <unordered_map>

#include "DiduzCore/Model/AST.hpp"

namespace Audit {

namespace {

struct UnicodeHash {
    std::size_t operator()(const std::string& s) const { return DiduzCore::unicodeTextHash(s); }
};
struct UnicodeEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        return a == b || DiduzCore::unicodeTextEqual(a, b);
    }
};

// Tokens become small integers, equal for canonically equivalent texts, so that the table compares
// integers instead of normalising texts n × m times.
struct Interned {
    std::vector<std::uint32_t> old;
    std::vector<std::uint32_t> now;
};

Interned intern(const std::vector<std::string>& old, const std::vector<std::string>& now) {
    std::unordered_map<std::string, std::uint32_t, UnicodeHash, UnicodeEqual> ids;
    auto id = [&](const std::string& t) {
        return ids.try_emplace(t, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    Interned out;
    out.old.reserve(old.size());
    out.now.reserve(now.size());
    for (const auto& t : old) out.old.push_back(id(t));
    for (const auto& t : now) out.now.push_back(id(t));
    return out;
}

}  // namespace

std::string_view toString(FormulaDiff::Kind kind) {
    switch (kind) {
        case FormulaDiff::Kind::equal: return "equal";
        case FormulaDiff::Kind::removed: return "removed";
        case FormulaDiff::Kind::added: return "added";
    }
    return "equal";
}

std::optional<FormulaDiff::Kind> formulaDiffKindFromString(std::string_view text) {
    if (text == "equal") return FormulaDiff::Kind::equal;
    if (text == "removed") return FormulaDiff::Kind::removed;
    if (text == "added") return FormulaDiff::Kind::added;
    return std::nullopt;
}

FormulaDiff::FormulaDiff(const std::vector<std::string>& oldTokens, const std::vector<std::string>& newTokens) {
    const Interned ids = intern(oldTokens, newTokens);
    const auto& a = ids.old;
    const auto& b = ids.now;
    // A common prefix gives equal segments whatever the table says, since the walk below takes an equal
    // pair as soon as it meets one. A common suffix does not always: the walk may align one of its
    // tokens earlier (old X A against new A Y A keeps the first A). So the suffix is set aside only when
    // the table would otherwise be too large, and then the result is still a correct, if different,
    // common subsequence.
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    auto tableCells = [&](std::size_t trimmed) {
        return static_cast<long double>(a.size() - prefix - trimmed + 1) *
               static_cast<long double>(b.size() - prefix - trimmed + 1);
    };
    std::size_t suffix = 0;
    if (tableCells(0) > static_cast<long double>(maxTableCells))
        while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
               a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
            ++suffix;
    const std::size_t n = a.size() - prefix - suffix;
    const std::size_t m = b.size() - prefix - suffix;

    for (std::size_t k = 0; k < prefix; ++k) segments.push_back({Kind::equal, oldTokens[k]});
    auto rest = [&](std::size_t i, std::size_t j) {
        for (; i < n; ++i) segments.push_back({Kind::removed, oldTokens[prefix + i]});
        for (; j < m; ++j) segments.push_back({Kind::added, newTokens[prefix + j]});
    };
    if (n == 0 || m == 0 || tableCells(suffix) > static_cast<long double>(maxTableCells)) {
        rest(0, 0);
    } else {
        // L[i][j]: the longest common subsequence of old[i...] and new[j...], row-major with m + 1 columns.
        const std::size_t w = m + 1;
        std::vector<std::uint32_t> L((n + 1) * w, 0);
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                L[i * w + j] = a[prefix + i] == b[prefix + j] ? L[(i + 1) * w + j + 1] + 1
                                                              : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);
        std::size_t i = 0, j = 0;
        while (i < n && j < m) {
            if (a[prefix + i] == b[prefix + j]) {
                segments.push_back({Kind::equal, oldTokens[prefix + i]});
                ++i, ++j;
            } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
                segments.push_back({Kind::added, newTokens[prefix + j]});
                ++j;
            } else {
                segments.push_back({Kind::removed, oldTokens[prefix + i]});
                ++i;
            }
        }
        rest(i, j);
    }
    for (std::size_t k = 0; k < suffix; ++k)
        segments.push_back({Kind::equal, oldTokens[oldTokens.size() - suffix + k]});
}

std::vector<FormulaDiff::Change> FormulaDiff::changes() const {
    std::vector<Change> out;
    Change open;
    bool inChange = false;
    for (const auto& s : segments) {
        switch (s.kind) {
            case Kind::equal:
                if (inChange) out.push_back(std::move(open));
                open = {};
                inChange = false;
                break;
            case Kind::removed:
                open.old += s.token;
                inChange = true;
                break;
            case Kind::added:
                open.new_ += s.token;
                inChange = true;
                break;
        }
    }
    if (inChange) out.push_back(std::move(open));
    return out;
}

bool FormulaDiff::isIdentical() const {
    return std::all_of(segments.begin(), segments.end(), [](const Segment& s) { return s.kind == Kind::equal; });
}

std::string FormulaDiff::summary() const {
    if (isIdentical()) return "identical";
    std::string out;
    for (const auto& c : changes()) {
        if (!out.empty()) out += "; ";
        out += (c.old.empty() ? "(nothing)" : c.old) + " \u2192 " + (c.new_.empty() ? "(nothing)" : c.new_);
    }
    return out;
}

std::size_t FormulaDiff::hash() const {
    std::size_t h = segments.size();
    for (const auto& s : segments)
        h = (h * 31 + static_cast<std::size_t>(s.kind)) * 31 + DiduzCore::unicodeTextHash(s.token);
    return h;
}

void to_json(nlohmann::ordered_json& j, const FormulaDiff::Segment& s) {
    j = nlohmann::ordered_json{{"kind", toString(s.kind)}, {"token", s.token}};
}

void from_json(const nlohmann::ordered_json& j, FormulaDiff::Segment& s) {
    const auto kind = formulaDiffKindFromString(j.at("kind").get<std::string>());
    if (!kind) throw nlohmann::ordered_json::other_error::create(501, "unknown diff segment kind", &j);
    s.kind = *kind;
    s.token = j.at("token").get<std::string>();
}

void to_json(nlohmann::ordered_json& j, const FormulaDiff::Change& c) {
    j = nlohmann::ordered_json{{"old", c.old}, {"new", c.new_}};
}

void from_json(const nlohmann::ordered_json& j, FormulaDiff::Change& c) {
    c.old = j.at("old").get<std::string>();
    c.new_ = j.at("new").get<std::string>();
}

void to_json(nlohmann::ordered_json& j, const FormulaDiff& d) {
    j = nlohmann::ordered_json{{"segments", d.segments}};
}

void from_json(const nlohmann::ordered_json& j, FormulaDiff& d) {
    d.segments = j.at("segments").get<std::vector<FormulaDiff::Segment>>();
}

}  // namespace Audit
