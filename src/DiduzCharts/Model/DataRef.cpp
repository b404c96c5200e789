/*
 * Measures, compares, hashes and stores a reference that is a sheet range, a list of numbers or a
 * list of texts. The methods test for a range, then for a literal, and take whatever is left as
 * labels, so a fourth case would need its own branch in each of them. count() builds on shape(),
 * which uses extent() for ranges.
 */
#include "DiduzCharts/Model/DataRef.hpp"

#include <limits>

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Detail/Fields.hpp"

namespace DiduzCharts {

using namespace Detail;
using namespace DiduzCore::RecordJSON;

namespace {

// The extent of a bound pair, never overflowing: a reversed pair counts the other way round.
std::int64_t extent(std::int64_t lo, std::int64_t hi) {
    // Bounds are inclusive, so 2 to 5 gives 4, and so does 5 to 2 after the swap.
    if (hi < lo) std::swap(lo, hi);
    std::int64_t d = 0;
    // The second test catches a difference that fits but would overflow once 1 is added.
    if (__builtin_sub_overflow(hi, lo, &d) || d == std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    return d + 1;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> DataRef::shape() const {
    if (const Range* r = asRange()) return {extent(r->range.r0, r->range.r1), extent(r->range.c0, r->range.c1)};
    if (const Literal* l = asLiteral()) return {static_cast<std::int64_t>(l->values.size()), 1};
    return {static_cast<std::int64_t>(asLabels()->texts.size()), 1};
}

std::int64_t DataRef::count() const {
    auto [rows, cols] = shape();
    std::int64_t n = 0;
    // Neither factor is negative, so an overflow can only be upwards. An empty inline list gives
    // 0.
    if (__builtin_mul_overflow(rows, cols, &n)) return std::numeric_limits<std::int64_t>::max();
    return n;
}

bool operator==(const DataRef& a, const DataRef& b) {
    // Once the cases match, the pointers taken from b below cannot be null.
    if (a.v_.index() != b.v_.index()) return false;
    if (const auto* r = a.asRange()) {
        const auto* s = b.asRange();
        // Compares bounds as stored, so a reversed range differs from its normalised form although
        // both have the same shape.
        return r->sheet == s->sheet && r->range.r0 == s->range.r0 && r->range.c0 == s->range.c0 &&
               r->range.r1 == s->range.r1 && r->range.c1 == s->range.c1;
    }
    if (const auto* l = a.asLiteral()) return sameValue(l->values, b.asLiteral()->values);
    return a.asLabels()->texts == b.asLabels()->texts;
}

// Covers the same members as operator==; keep the two in step.
std::size_t DataRef::hash() const {
    DiduzCore::RecordHasher h;
    h.add(static_cast<std::uint64_t>(v_.index()));
    if (const auto* r = asRange())
        h.add(r->sheet).add(r->range.r0).add(r->range.c0).add(r->range.r1).add(r->range.c1);
    else if (const auto* l = asLiteral())
        h.add(l->values);
    else
        h.add(asLabels()->texts);
    return h.value();
}

Json DataRef::toJSON() const {
    Json j = Json::object();
    if (const auto* r = asRange()) {
        Json p = Json::object();
        p["diduz"] = r->sheet;
        p["range"] = writeRange(r->range);
        j["range"] = std::move(p);
    } else if (const auto* l = asLiteral()) {
        j["literal"] = Json{{"_0", writeReals(l->values)}};
    } else {
        j["labels"] = Json{{"_0", asLabels()->texts}};
    }
    return j;
}

DataRef DataRef::fromJSON(const Json& j, std::string_view path) {
    auto [name, value] = singleCase(j, path, {"range", "literal", "labels"});
    const std::string p = child(path, name);
    const Json& v = *value;
    if (name == "range") {
        std::string sheet = stringMember(v, "diduz", p);
        return DataRef::range(std::move(sheet), readRange(member(v, "range", p), child(p, "range")));
    }
    // Numbers and texts share the same "_0" wrapper, so it is unpacked once for both.
    const Json& items = member(v, "_0", p);
    const std::string ip = child(p, "_0");
    if (name == "literal") return DataRef::literal(readReals(items, ip));
    requireArray(items, ip);
    std::vector<std::string> texts;
    texts.reserve(items.size());
    // Each text is read with its index in the path, so a failure points at the element.
    for (std::size_t i = 0; i < items.size(); ++i) texts.push_back(readString(items[i], child(ip, i)));
    return DataRef::labels(std::move(texts));
}

}  // namespace DiduzCharts
