/*
 * Turns the uncertain inputs of a simulation between their stored JSON text, their editable form
 * and the distributions that are sampled, and reads the matrix that correlates them. Bindings come
 * from the selected cells or from decoded text; convert changes a binding's kind while it is
 * edited, encode stores the list, and distribution validates one binding and builds its sampler
 * input. Parameters share the slots p1 to p3, whose meaning depends on the kind, so the switches
 * over Kind must agree with each other. Problems in user input surface as ToolError, except in
 * decoding, which returns no list.
 */
#include "WhatIfTools/MCBinding.hpp"

#include <charconv>
#include <cmath>
#include <numeric>
#include <set>

#include <nlohmann/json.hpp>

#include "AnalysisKit/Model/Form.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "AnalysisKit/Model/RangeReader.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WhatIfTools/Support.hpp"

namespace WhatIfTools {

using Statistics::InputDistribution;

namespace {

// Indexed by the enum's value, so the order must match Kind. These strings are also written into
// the stored JSON: changing one makes tryDecode refuse lists saved with the old spelling.
constexpr std::string_view raws[] = {"normal", "lognormal", "uniform", "triangular", "pert", "discrete"};
constexpr std::size_t maxFromSelection = 50;

std::string noCell(const std::string& cell) { return cell.empty() ? T("(no cell)") : cell; }

}  // namespace

std::string_view MCBinding::rawValue(Kind k) { return raws[static_cast<int>(k)]; }

// Exact, case-sensitive match; "Normal" gives no kind.
std::optional<MCBinding::Kind> MCBinding::kindFromRaw(std::string_view raw) {
    for (auto k : allKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::string MCBinding::title(Kind k) {
    // Same order as Kind, like raws, but these are display text and are not stored.
    static constexpr const char* titles[] = {"Normal", "Lognormal", "Uniform", "Triangular", "PERT", "Discrete"};
    return T(titles[static_cast<int>(k)]);
}

// The labels name p1, p2 and p3 in that order, and their number tells how many slots the kind
// uses. Discrete uses none, as it works from the two text fields.
std::vector<std::string> MCBinding::parameters(Kind k) {
    switch (k) {
        case Kind::normal:
        case Kind::lognormal: return {T("Mean"), T("Std. deviation")};
        case Kind::uniform: return {T("Minimum"), T("Maximum")};
        case Kind::triangular:
        case Kind::pert: return {T("Minimum"), T("Most likely"), T("Maximum")};
        case Kind::discrete: return {};
    }
    return {};
}

// Tests all three slots whatever the kind, since encode writes all three.
bool MCBinding::isFinite() const { return std::isfinite(p1) && std::isfinite(p2) && std::isfinite(p3); }

InputDistribution MCBinding::distribution(std::string_view locale) const {
    const std::string label = noCell(cell);
    InputDistribution d;
    switch (kind) {
        case Kind::normal: d = InputDistribution::Normal{p1, p2}; break;
        case Kind::lognormal:
            // Written as a negated conjunction so that NaN, which fails every comparison, is
            // refused as well.
            if (!(p1 > 0 && p2 > 0))
                throw ToolError(T("%@: a lognormal distribution needs a positive mean and standard deviation.", {label}));
            // The user enters the mean and deviation of the variable itself, not of its logarithm;
            // this call converts them.
            d = InputDistribution::lognormalFromMoments(p1, p2);
            break;
        case Kind::uniform: d = InputDistribution::Uniform{p1, p2}; break;
        case Kind::triangular: d = InputDistribution::Triangular{p1, p2, p3}; break;
        case Kind::pert: d = InputDistribution::Pert{p1, p2, p3, 4}; break;
        case Kind::discrete: {
            auto values = AnalysisKit::FormValues::numberList(valuesText, locale);
            if (!values) throw ToolError(T("%@: enter the values of the discrete distribution.", {label}));
            const auto n = values->size();
            auto probabilities = AnalysisKit::FormValues::numberList(probabilitiesText, locale);
            // Without a list of probabilities the values are equally likely: four values get 0.25
            // each.
            if (!probabilities) probabilities = std::vector<double>(n, 1.0 / static_cast<double>(n));
            if (probabilities->size() != n)
                throw ToolError(T("%@: give one probability per value (%d values, %d probabilities).", {label},
                                  {static_cast<std::int64_t>(n), static_cast<std::int64_t>(probabilities->size())}));
            d = InputDistribution::Discrete{std::move(*values), std::move(*probabilities)};
            break;
        }
    }
    // The shared check for every kind, run after the kind-specific ones, so no distribution leaves
    // this method unvalidated.
    if (const auto error = d.validationError()) throw ToolError(T("%@: invalid distribution \xE2\x80\x94 %@", {label, *error}));
    return d;
}

// Reduces the old kind to a centre c and a half-width s, then builds the new parameters from them.
// Normal 100 with deviation 10 gives c = 100 and s = 20, so uniform becomes 80 to 120; converting
// back gives s = 20 and deviation 10 again.
void MCBinding::convert(Kind target) {
    if (target == kind) return;
    double c = 0, s = 1;
    switch (kind) {
        case Kind::normal:
        case Kind::lognormal: c = p1, s = 2 * p2; break;
        case Kind::uniform: c = (p1 + p2) / 2, s = (p2 - p1) / 2; break;
        case Kind::triangular:
        case Kind::pert: c = p2, s = (p3 - p1) / 2; break;
        case Kind::discrete:
            // A fixed reading, whatever the locale: commas separate entries.
            if (auto v = AnalysisKit::FormValues::numberList(valuesText, "en_US"); v && !v->empty())
                c = std::accumulate(v->begin(), v->end(), 0.0) / static_cast<double>(v->size());
            // Only the mean is taken from a discrete list, not its spread: the values 2, 4 and 9
            // give c = 5, and conversion to uniform yields 4 to 6.
            s = 1;
            break;
    }
    // Catches zero, negative and NaN spreads, such as a uniform whose minimum equals its maximum.
    // With c = 100 the spread becomes 20; with c = 0 it becomes 1.
    if (!(s > 0)) s = std::max(1.0, 0.2 * std::fabs(c));
    // The work is done on a copy, so a throw below leaves this binding as it was.
    MCBinding next = *this;
    switch (target) {
        case Kind::normal:
        case Kind::lognormal: next.p1 = c, next.p2 = s / 2; break;
        case Kind::uniform: next.p1 = c - s, next.p2 = c + s; break;
        case Kind::triangular:
        case Kind::pert: next.p1 = c - s, next.p2 = c, next.p3 = c + s; break;
        case Kind::discrete:
            if (!std::isfinite(c - s) || !std::isfinite(c + s)) break;
            next.valuesText = DiduzCore::Value::generalString(c - s) + "; " + DiduzCore::Value::generalString(c) + "; " +
                              DiduzCore::Value::generalString(c + s);
            next.probabilitiesText = "0.25; 0.5; 0.25";
            break;
    }
    // A centre or spread that overflowed has no number to show or store.
    if (!next.isFinite() || !std::isfinite(c) || !std::isfinite(s)) throw ToolError(T("The parameters must be finite numbers."));
    next.kind = target;
    *this = std::move(next);
}

std::optional<std::vector<MCBinding>> MCBinding::tryDecode(std::string_view text) {
    // With exceptions switched off, malformed text yields a discarded value instead of a throw.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<MCBinding> out;
    for (const auto& e : j) {
        if (!e.is_object()) return std::nullopt;
        // Returns a pointer into j, which outlives the loop; a missing key and a value of the
        // wrong type both give null.
        auto str = [&](const char* k) -> const std::string* {
            const auto it = e.find(k);
            return it != e.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
        };
        auto num = [&](const char* k) -> std::optional<double> {
            const auto it = e.find(k);
            if (it == e.end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        const auto *cell = str("cell"), *id = str("id"), *kind = str("kind"), *name = str("name"), *probs = str("probabilitiesText"),
                   *vals = str("valuesText");
        const auto p1 = num("p1"), p2 = num("p2"), p3 = num("p3");
        // Every member is required, even those the kind does not use, so a field added here would
        // make older stored lists undecodable unless it is optional.
        if (!cell || !id || !kind || !name || !probs || !vals || !p1 || !p2 || !p3) return std::nullopt;
        const auto uuid = Platform::Uuid::fromString(*id);
        const auto k = kindFromRaw(*kind);
        if (!uuid || !k) return std::nullopt;
        MCBinding b;
        b.id = *uuid;
        b.cell = *cell;
        b.name = *name;
        b.kind = *k;
        b.p1 = *p1, b.p2 = *p2, b.p3 = *p3;
        b.valuesText = *vals;
        b.probabilitiesText = *probs;
        out.push_back(std::move(b));
    }
    return out;
}

std::string MCBinding::encode(const std::vector<MCBinding>& list) {
    auto j = nlohmann::json::array();
    for (const auto& b : list) {
        // The JSON library writes NaN and infinity as null, which tryDecode would refuse along
        // with the rest of the list.
        if (!b.isFinite())
            throw ToolError(T("%@: the parameters must be finite numbers.", {noCell(b.cell)}));
        // nlohmann::json keeps object members in ascending key order.
        j.push_back({{"cell", b.cell},
                     {"id", b.id.string()},
                     {"kind", std::string(rawValue(b.kind))},
                     {"name", b.name},
                     {"p1", b.p1},
                     {"p2", b.p2},
                     {"p3", b.p3},
                     {"probabilitiesText", b.probabilitiesText},
                     {"valuesText", b.valuesText}});
    }
    return j.dump();
}

std::vector<MCBinding> MCBinding::fromSelection(DiduzUI::WorkbookSession& session, const std::vector<MCBinding>& existing) {
    auto& engine = session.engine();
    const auto active = session.sheetIndex();
    struct Key {
        std::int64_t sheet, row, col;
        auto operator<=>(const Key&) const = default;
    };
    // Holds the resolved positions of bound cells, so differently typed references to one cell
    // count as the same. It also gains each new cell, which keeps overlapping selected ranges from
    // binding a cell twice.
    std::set<Key> taken;
    for (const auto& b : existing)
        if (const auto cells = AnalysisKit::RangeReader::cells(b.cell, engine, active, 10'000); cells && !cells->empty())
            taken.insert({cells->front().sheet, cells->front().cell.row, cells->front().cell.col});
    const auto selection = session.selection();
    std::vector<MCBinding> made;
    session.read([&] {
        const auto& wb = session.workbook();
        if (active < 0 || active >= static_cast<std::int64_t>(wb.sheets.size())) return;
        const auto& sheet = *wb.sheets[static_cast<std::size_t>(active)];
        for (const auto& range : selection.ranges) {
            // Limits the range to the sheet before the loops run; a range with nothing left is
            // skipped.
            const auto clipped = AnalysisKit::RangeReader::clip(range, sheet);
            if (!clipped) continue;
            for (auto r = clipped->r0; r <= clipped->r1 && made.size() < maxFromSelection; ++r)
                for (auto c = clipped->c0; c <= clipped->c1 && made.size() < maxFromSelection; ++c) {
                    const Key key{active, r, c};
                    if (taken.contains(key)) continue;
                    const auto stored = sheet.cell(r, c);
                    // Formulas are passed over because a simulation replaces the cell's value;
                    // blanks and text have no number to centre on.
                    if (!stored || stored->formula || !stored->value.isNumber()) continue;
                    taken.insert(key);
                    const CellAddress a{active, {r, c}};
                    const double v = stored->value.asNumber();
                    MCBinding b;
                    b.cell = WhatIfSupport::label(a, wb);
                    const auto name = WhatIfSupport::name(a, wb);
                    // Left empty when the sheet offers no name beyond the address, so the address
                    // is not stored twice.
                    b.name = name == b.cell ? std::string() : name;
                    b.p1 = v;
                    // A tenth of the magnitude keeps the deviation positive: -250 gives 25. Zero
                    // has no magnitude to scale, so it gets 1.
                    b.p2 = v == 0 ? 1 : 0.1 * std::fabs(v);
                    made.push_back(std::move(b));
                }
        }
    });
    return made;
}

namespace MCCorrelation {

namespace {

// Optional sign, digits with an optional decimal point, optional exponent; nothing else.
std::optional<double> decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and words such as
    // "nan" do not.
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
        if (exp == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus.
    if (s.front() == '+') s.remove_prefix(1);
    double x = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
    return x;
}

// Empty pieces are dropped, so repeated separators count as one and a trailing ";" adds no row.
// The loop runs one step past the end to emit the last piece.
std::vector<std::string> split(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

}  // namespace

std::vector<std::vector<double>> parse(std::string_view text, std::int64_t count, std::string_view locale) {
    // Where the comma is the decimal mark it cannot also separate numbers: "1 0,5; 0,5 1" then
    // reads as the rows 1, 0.5 and 0.5, 1.
    const bool decimalComma = AnalysisKit::Fmt::decimalSeparator(locale) == ",";
    const auto shape = T("The correlation matrix must have %d rows of %d numbers (rows separated by \xE2\x80\x9C;\xE2\x80\x9D).", {},
                         {count, count});
    std::vector<std::vector<double>> m;
    bool bad = false;
    for (const auto& row : split(text, ";\n")) {
        auto entries = split(row, decimalComma ? " \t" : " \t,");
        if (entries.empty()) continue;
        std::vector<double> numbers;
        for (auto& e : entries) {
            if (decimalComma)
                for (auto& ch : e)
                    if (ch == ',') ch = '.';
            const auto x = decimal(e);
            if (!x) bad = true;
            // NAN fills the place of an unreadable entry; the bad flag makes the call throw before
            // it is used.
            numbers.push_back(x.value_or(NAN));
        }
        m.push_back(std::move(numbers));
    }
    if (bad || static_cast<std::int64_t>(m.size()) != count) throw ToolError(shape);
    // Each row's length must be confirmed before the symmetry test, which indexes m[j][i] as well
    // as m[i][j].
    for (const auto& row : m)
        if (static_cast<std::int64_t>(row.size()) != count) throw ToolError(shape);
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const double x = m[i][j];
            // The 1e-9 allowance covers rounding in typed numbers for symmetry and the diagonal,
            // but the bound of 1 is strict: a diagonal of 1.0000000001 is refused.
            const bool ok = std::fabs(x) <= 1 && std::fabs(x - m[j][i]) < 1e-9 && (i != j || std::fabs(x - 1) < 1e-9);
            if (!ok) throw ToolError(T("The correlation matrix must be symmetric with 1 on the diagonal and entries between \xE2\x88\x92" "1 and 1."));
        }
    return m;
}

std::vector<std::vector<double>> common(double rho, std::int64_t count) {
    // A negative count is raised to 0 before the cast, which would otherwise wrap to a huge size;
    // the result is then an empty matrix.
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, count));
    std::vector<std::vector<double>> m(n, std::vector<double>(n, rho));
    for (std::size_t i = 0; i < n; ++i) m[i][i] = 1;
    return m;
}

}  // namespace MCCorrelation

}  // namespace WhatIfTools
