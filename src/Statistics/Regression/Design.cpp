/*
 * Turns categorical values into 0/1 columns and gathers named columns into a design matrix, with
 * JSON and hash support for the encoding. Levels are settled first, then each value is looked up
 * by its canonical form and marks one column. The builder keeps names and columns as parallel
 * lists, so each add method appends to both. Interactions multiply columns added earlier, and
 * lengths are compared only when the matrix is assembled.
 */
#include "Statistics/Regression/Design.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Statistics/Core/Detail/HashDouble.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

namespace Categorical {

// With values b, a, b, prefix g, dropFirst set and no declared levels, the levels are a and b, the
// baseline is a, and the single column g[b] holds 1, 0, 1.
DummyEncoding dummies(const std::vector<std::string>& values, const std::string& prefix, bool dropFirst,
                      const std::optional<std::vector<std::string>>& declared) {
    std::vector<std::string> levels;
    std::vector<std::string> keys;  // NFC forms of the levels, in level order
    if (declared) {
        levels = *declared;
        for (const auto& l : levels) keys.push_back(Platform::toNFC(l));
        std::set<std::string> seen;
        // Compares canonical forms, so two spellings of the same text count as duplicates even
        // when their bytes differ.
        for (const auto& k : keys)
            if (!seen.insert(k).second) throw StatError::invalidInput("duplicate category levels");
    } else {
        // Distinct values by canonical form, ascending by scalar values (UTF-8 byte order); the first
        // spelling met stands for its level.
        std::map<std::string, std::string> distinct;
        // emplace leaves an existing entry alone, which is what keeps the first spelling.
        for (const auto& v : values) distinct.emplace(Platform::toNFC(v), v);
        for (auto& [k, v] : distinct) keys.push_back(k), levels.push_back(v);
    }
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < keys.size(); ++i) position.emplace(keys[i], i);

    // Every level gets a column here, the baseline too, so the indices in position hold whether or
    // not a level is dropped later.
    std::vector<std::vector<double>> columns(levels.size(), std::vector<double>(values.size(), 0.0));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto it = position.find(Platform::toNFC(values[i]));
        if (it == position.end())
            throw StatError::invalidInput("value '" + values[i] + "' is not among the declared levels");
        columns[it->second][i] = 1;
    }
    DummyEncoding out;
    // With no levels there is nothing to drop, and levels.front() below would be invalid.
    const bool drop = dropFirst && !levels.empty();
    for (std::size_t k = drop ? 1 : 0; k < levels.size(); ++k) {
        out.names.push_back(prefix + "[" + levels[k] + "]");
        out.columns.push_back(std::move(columns[k]));
    }
    if (drop) out.baseline = levels.front();
    // Moved last, since the names and the baseline are read from levels before this.
    out.levels = std::move(levels);
    return out;
}

}  // namespace Categorical

void DesignBuilder::addNumeric(const std::string& name, std::vector<double> values) {
    names_.push_back(name);
    columns_.push_back(std::move(values));
}

void DesignBuilder::addCategorical(const std::string& name, const std::vector<std::string>& values, bool dropFirst,
                                   const std::optional<std::vector<std::string>>& levels) {
    // Encodes before touching the builder, so a rejected value or level list leaves names and
    // columns unchanged.
    DummyEncoding e = Categorical::dummies(values, name, dropFirst, levels);
    for (std::size_t k = 0; k < e.names.size(); ++k) {
        names_.push_back(std::move(e.names[k]));
        columns_.push_back(std::move(e.columns[k]));
    }
    // Keyed by the variable name, not by a column name. Adding the same variable again with a
    // baseline replaces the earlier entry.
    if (e.baseline) baselines_[name] = *e.baseline;
}

void DesignBuilder::addInteraction(const std::string& a, const std::string& b) {
    // Returns the first column whose name matches canonically, so a repeated name refers to the
    // one added earliest. A dummy column is found by its full name, such as g[b].
    auto find = [&](const std::string& name) -> const std::vector<double>* {
        const std::string key = Platform::toNFC(name);
        for (std::size_t j = 0; j < names_.size(); ++j)
            if (Platform::toNFC(names_[j]) == key) return &columns_[j];
        return nullptr;
    };
    const auto* x = find(a);
    const auto* y = find(b);
    if (!x || !y) throw StatError::invalidInput("unknown column in interaction " + a + ":" + b);
    // The product is finished before the push_back below, which may reallocate columns_ and leave
    // x and y dangling.
    std::vector<double> product(std::min(x->size(), y->size()));
    for (std::size_t k = 0; k < product.size(); ++k) product[k] = (*x)[k] * (*y)[k];
    names_.push_back(a + ":" + b);
    columns_.push_back(std::move(product));
}

Matrix DesignBuilder::matrix() const {
    // For an empty list any_of never calls the lambda, so front() is not evaluated there and the
    // emptiness test can follow.
    const bool ragged = std::any_of(columns_.begin(), columns_.end(),
                                    [&](const auto& c) { return c.size() != columns_.front().size(); });
    if (columns_.empty() || ragged) throw StatError::invalidInput("columns are empty or of unequal length");
    return Matrix::fromColumns(columns_);
}

void to_json(nlohmann::ordered_json& j, const DummyEncoding& e) {
    j = nlohmann::ordered_json{{"names", e.names}, {"columns", e.columns}, {"levels", e.levels}};
    // The key is left out when there is no baseline, and the decoder reads its absence as no
    // baseline.
    if (e.baseline) j["baseline"] = *e.baseline;
}

void from_json(const nlohmann::ordered_json& j, DummyEncoding& e) {
    using namespace Platform::Json;
    auto strings = [&](const char* key) {
        const auto& a = member(j, key);
        if (!a.is_array()) typeMismatch("Array", a);
        std::vector<std::string> out;
        for (const auto& s : a) out.push_back(getString(s));
        return out;
    };
    e.names = strings("names");
    e.levels = strings("levels");
    const auto& cols = member(j, "columns");
    if (!cols.is_array()) typeMismatch("Array", cols);
    e.columns.clear();
    for (const auto& c : cols) {
        if (!c.is_array()) typeMismatch("Array", c);
        std::vector<double> col;
        for (const auto& v : c) col.push_back(getDouble(v));
        e.columns.push_back(std::move(col));
    }
    // Columns are matched to names by position, so the counts must agree. The lengths of the
    // columns are not compared here.
    if (e.names.size() != e.columns.size()) fail("A dummy encoding holds one column per name.");
    const auto* b = optionalMember(j, "baseline");
    e.baseline = b ? std::optional<std::string>(getString(*b)) : std::nullopt;
}

}  // namespace Statistics

// Each list is preceded by its length, so moving an entry from the end of one list to the start of
// the next changes the sequence being mixed.
std::size_t std::hash<Statistics::DummyEncoding>::operator()(const Statistics::DummyEncoding& e) const noexcept {
    std::hash<std::string> hs;
    std::size_t h = Platform::hashMix(std::size_t{0}, static_cast<std::uint64_t>(e.names.size()));
    for (const auto& n : e.names) h = Platform::hashMix(h, static_cast<std::uint64_t>(hs(n)));
    h = Platform::hashMix(h, static_cast<std::uint64_t>(e.columns.size()));
    for (const auto& c : e.columns) h = Statistics::Detail::hashDoubles(h, c);
    h = Platform::hashMix(h, static_cast<std::uint64_t>(e.levels.size()));
    for (const auto& l : e.levels) h = Platform::hashMix(h, static_cast<std::uint64_t>(hs(l)));
    // Mixing in the presence flag separates a missing baseline from an empty one.
    h = Platform::hashMix(h, static_cast<std::uint64_t>(e.baseline.has_value()));
    return e.baseline ? Platform::hashMix(h, static_cast<std::uint64_t>(hs(*e.baseline))) : h;
}
