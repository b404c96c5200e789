/*
 * Compares values by comparison words, orders the conditional format rules that cover a cell, and
 * hashes the rule records and converts them to and from JSON. A rule's JSON is built from the
 * inside out: the format writes its ranges, then its kind and style, and the kind writes the scale
 * points and colours of its payload; reading follows the same nesting and extends the path at each
 * level so that errors can name the place. The case name table links the variant's index to the
 * JSON name, so the variant, the table and the branches of hashing, writing and reading have to
 * change together.
 */
#include "DiduzCore/Model/ConditionalFormat.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzCore {

using namespace RecordJSON;

namespace {

// Must stay in the order of the alternatives of ConditionalRuleKind::Payload, since caseName()
// looks names up by variant index: a ColorScale has index 2 and so gets "colorScale". The names
// are also the JSON keys that fromJSON compares with, so changing one here alone breaks reading.
constexpr std::array<std::string_view, 11> kCaseNames = {
    "cellIs", "formula",      "colorScale",   "dataBar", "iconSet", "duplicates",
    "top",    "aboveAverage", "containsText", "blanks",  "errors"};

// A colour is an object with the single member "rgba", the form that readColor expects back.
Json writeColor(const RGBA& c) {
    Json j = Json::object();
    j["rgba"] = c.rgba;
    return j;
}

RGBA readColor(const Json& j, std::string_view path) {
    RGBA c;
    c.rgba = readUInt32(member(j, "rgba", path), child(path, "rgba"));
    return c;
}

// The object check runs before the lookup, so a value of the wrong type is reported at `path`
// instead of passing for one without the colour.
std::optional<RGBA> optionalColor(const Json& o, std::string_view key, std::string_view path) {
    requireObject(o, path);
    if (const Json* v = optionalMember(o, key)) return readColor(*v, child(path, key));
    return std::nullopt;
}

// The sizes are compared first because this form of std::equal reads as many characters from `b`
// as `a` has. Only A to Z are folded; other bytes, including those of non-ASCII text, must match
// exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

Json writePoints(const std::vector<ScalePoint>& points) {
    Json a = Json::array();
    for (const auto& p : points) a.push_back(p.toJSON());
    return a;
}

std::vector<ScalePoint> readPoints(const Json& o, std::string_view key, std::string_view path) {
    return arrayMember<ScalePoint>(
        o, key, path, [](const Json& e, const std::string& p) { return ScalePoint::fromJSON(e, p); });
}

// The presence flag goes in before the colour, so that an absent colour and a present one with
// rgba 0 feed the hasher differently. Returns the hasher to allow chaining.
RecordHasher& addColor(RecordHasher& h, const std::optional<RGBA>& c) {
    h.add(c.has_value());
    if (c) h.add(c->rgba);
    return h;
}

}  // namespace

// The word is matched exactly, case included. For example, "lessThanOrEqual" with value 5 and
// operand 5 compares as 0 and gives true.
std::optional<bool> satisfiesComparison(std::string_view op, const Value& value,
                                        std::span<const Value> operands) {
    // Has to precede the first comparison, which reads operands[0] before the word is even looked
    // at.
    if (operands.empty()) return std::nullopt;
    int c = compareValues(value, operands[0]);
    if (op == "greaterThan") return c > 0;
    if (op == "lessThan") return c < 0;
    if (op == "greaterThanOrEqual") return c >= 0;
    if (op == "lessThanOrEqual") return c <= 0;
    if (op == "equal") return c == 0;
    if (op == "notEqual") return c != 0;
    if (op == "between" || op == "notBetween") {
        // The second operand is needed only by the two band words; surplus operands are ignored
        // for every word.
        if (operands.size() < 2) return std::nullopt;
        const Value* lo = &operands[0];
        const Value* hi = &operands[1];
        // Only the pointers are exchanged, the caller's operands stay as they are. Operands 10 and
        // 1 thus form the band 1 to 10: value 10 is inside for "between", and "notBetween" gives
        // false for it.
        if (compareValues(*lo, *hi) > 0) std::swap(lo, hi);
        bool inside = compareValues(value, *lo) >= 0 && compareValues(value, *hi) <= 0;
        return op == "between" ? inside : !inside;
    }
    return std::nullopt;
}

// ScalePoint

bool ScalePoint::usesValue() const {
    // Case is ignored, so "Percent" counts as well as "percent", while "min" or "automax" gives
    // false. The stored kind itself is not normalised.
    for (std::string_view k : {"num", "formula", "percent", "percentile"})
        if (equalsIgnoringASCIICase(kind, k)) return true;
    return false;
}

std::size_t ScalePoint::hash() const {
    RecordHasher h;
    h.add(kind).add(value);
    return addColor(h, color).value();
}

nlohmann::ordered_json ScalePoint::toJSON() const {
    Json j = Json::object();
    j["kind"] = kind;
    // Absent optional members are left out instead of written as null, and fromJSON turns a
    // missing member back into an absent one.
    if (value) j["value"] = *value;
    if (color) j["color"] = writeColor(*color);
    return j;
}

ScalePoint ScalePoint::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    ScalePoint p;
    p.kind = stringMember(j, "kind", path);
    p.value = optionalString(j, "value", path);
    p.color = optionalColor(j, "color", path);
    return p;
}

// DiffStyle

std::size_t DiffStyle::hash() const {
    // Covers all six overrides, matching the defaulted equality; both colours go through addColor
    // so that their absence counts too.
    RecordHasher h;
    h.add(bold).add(italic).add(strikethrough);
    addColor(h, textColor);
    addColor(h, fill);
    return h.add(numberFormat).value();
}

nlohmann::ordered_json DiffStyle::toJSON() const {
    Json j = Json::object();
    // The test is for presence, not for the flag's value: bold set to false is an override that
    // turns bold off and is written as false, while an absent bold is omitted.
    if (bold) j["bold"] = *bold;
    if (italic) j["italic"] = *italic;
    if (strikethrough) j["strikethrough"] = *strikethrough;
    if (textColor) j["textColor"] = writeColor(*textColor);
    if (fill) j["fill"] = writeColor(*fill);
    if (numberFormat) j["numberFormat"] = *numberFormat;
    return j;
}

DiffStyle DiffStyle::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    // Every member is optional, so an empty object reads as a style without overrides. The check
    // up front keeps a value that is not an object from being taken for one.
    requireObject(j, path);
    DiffStyle s;
    s.bold = optionalBool(j, "bold", path);
    s.italic = optionalBool(j, "italic", path);
    s.strikethrough = optionalBool(j, "strikethrough", path);
    s.textColor = optionalColor(j, "textColor", path);
    s.fill = optionalColor(j, "fill", path);
    s.numberFormat = optionalString(j, "numberFormat", path);
    return s;
}

// ConditionalRuleKind

std::string_view ConditionalRuleKind::caseName() const {
    // Relies on the table and the variant having the same order and length.
    return kCaseNames[payload.index()];
}

std::span<const std::string_view> ConditionalRuleKind::caseNames() {
    return kCaseNames;
}

std::size_t ConditionalRuleKind::hash() const {
    RecordHasher h;
    // The index is hashed first to tell apart cases whose payloads look alike, such as
    // Blanks{true} and Errors{true}.
    h.add(static_cast<std::uint64_t>(payload.index()));
    std::visit(
        [&h](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CellIs>) {
                h.add(p.op).add(p.formulas);
            } else if constexpr (std::is_same_v<P, Formula>) {
                h.add(p.formula);
            } else if constexpr (std::is_same_v<P, ColorScale>) {
                h.add(p.points);
            } else if constexpr (std::is_same_v<P, DataBar>) {
                h.add(p.min).add(p.max).add(p.color.rgba);
            } else if constexpr (std::is_same_v<P, IconSet>) {
                h.add(p.name).add(p.thresholds).add(p.reversed);
            } else if constexpr (std::is_same_v<P, Duplicates>) {
                h.add(p.unique);
            } else if constexpr (std::is_same_v<P, Top>) {
                h.add(p.rank).add(p.percent).add(p.bottom);
            } else if constexpr (std::is_same_v<P, AboveAverage>) {
                h.add(p.above).add(p.equal);
            } else if constexpr (std::is_same_v<P, ContainsText>) {
                h.add(p.text);
            } else if constexpr (std::is_same_v<P, Blanks>) {
                h.add(p.blanks);
            } else {
                // Errors is reached by elimination, so a new alternative needs its own branch
                // before this one, here and in toJSON.
                h.add(p.errors);
            }
        },
        payload);
    return h.value();
}

nlohmann::ordered_json ConditionalRuleKind::toJSON() const {
    // The payload's members are collected in `body` first and then wrapped under the case name. A
    // default Top gives {"top": {"rank": 10, "percent": false, "bottom": false}}.
    Json body = Json::object();
    std::visit(
        [&body](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, CellIs>) {
                body["op"] = p.op;
                body["formulas"] = p.formulas;
            } else if constexpr (std::is_same_v<P, Formula>) {
                // Single unlabelled payloads go under "_0"; fromJSON reads the same key for
                // formula, containsText, blanks and errors.
                body["_0"] = p.formula;
            } else if constexpr (std::is_same_v<P, ColorScale>) {
                body["points"] = writePoints(p.points);
            } else if constexpr (std::is_same_v<P, DataBar>) {
                body["min"] = p.min.toJSON();
                body["max"] = p.max.toJSON();
                body["color"] = writeColor(p.color);
            } else if constexpr (std::is_same_v<P, IconSet>) {
                body["name"] = p.name;
                body["thresholds"] = writePoints(p.thresholds);
                body["reversed"] = p.reversed;
            } else if constexpr (std::is_same_v<P, Duplicates>) {
                body["unique"] = p.unique;
            } else if constexpr (std::is_same_v<P, Top>) {
                body["rank"] = p.rank;
                body["percent"] = p.percent;
                body["bottom"] = p.bottom;
            } else if constexpr (std::is_same_v<P, AboveAverage>) {
                body["above"] = p.above;
                body["equal"] = p.equal;
            } else if constexpr (std::is_same_v<P, ContainsText>) {
                body["_0"] = p.text;
            } else if constexpr (std::is_same_v<P, Blanks>) {
                body["_0"] = p.blanks;
            } else {
                body["_0"] = p.errors;
            }
        },
        payload);
    Json j = Json::object();
    j[std::string(caseName())] = std::move(body);
    return j;
}

// Finds the one case named by the object, then reads that case's payload from the member's value.
// The payload members are required, so the defaults in the payload structs do not fill in for
// missing ones.
ConditionalRuleKind ConditionalRuleKind::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    std::vector<std::string_view> names(kCaseNames.begin(), kCaseNames.end());
    auto [name, value] = singleCase(j, path, names);
    const Json& b = *value;
    // From here on the path includes the case name, so errors in the payload are reported below
    // it.
    std::string p = child(path, name);
    requireObject(b, p);
    if (name == "cellIs") {
        CellIs c;
        c.op = stringMember(b, "op", p);
        c.formulas = arrayMember<std::string>(
            b, "formulas", p, [](const Json& e, const std::string& ep) { return readString(e, ep); });
        // The payload struct becomes a ConditionalRuleKind through the converting constructor
        // template, here and in the returns below.
        return c;
    }
    if (name == "formula") return Formula{stringMember(b, "_0", p)};
    if (name == "colorScale") return ColorScale{readPoints(b, "points", p)};
    if (name == "dataBar") {
        DataBar d;
        d.min = ScalePoint::fromJSON(member(b, "min", p), child(p, "min"));
        d.max = ScalePoint::fromJSON(member(b, "max", p), child(p, "max"));
        d.color = readColor(member(b, "color", p), child(p, "color"));
        return d;
    }
    if (name == "iconSet") {
        IconSet s;
        s.name = stringMember(b, "name", p);
        s.thresholds = readPoints(b, "thresholds", p);
        s.reversed = boolMember(b, "reversed", p);
        return s;
    }
    if (name == "duplicates") return Duplicates{boolMember(b, "unique", p)};
    if (name == "top") {
        Top t;
        t.rank = intMember(b, "rank", p);
        t.percent = boolMember(b, "percent", p);
        t.bottom = boolMember(b, "bottom", p);
        return t;
    }
    if (name == "aboveAverage") {
        AboveAverage a;
        a.above = boolMember(b, "above", p);
        a.equal = boolMember(b, "equal", p);
        return a;
    }
    if (name == "containsText") return ContainsText{stringMember(b, "_0", p)};
    if (name == "blanks") return Blanks{boolMember(b, "_0", p)};
    // Relies on singleCase accepting only names from the list: the other ten are tested above,
    // which leaves "errors". A name added to the table without a branch would end up here.
    return Errors{boolMember(b, "_0", p)};
}

// ConditionalFormat

bool ConditionalFormat::covers(std::int64_t row, std::int64_t col) const {
    // A format without ranges covers no cell.
    for (const auto& r : ranges)
        if (r.contains(row, col)) return true;
    return false;
}

std::vector<std::size_t> ConditionalFormat::precedence(const std::vector<ConditionalFormat>& list,
                                                       std::int64_t row, std::int64_t col) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].covers(row, col)) out.push_back(i);
    // `out` holds ascending list indexes at this point, and the stable sort keeps that order among
    // equal priorities. Covering rules 0, 1 and 2 with priorities 5, 1 and 5 come out as 1, 0, 2.
    std::stable_sort(out.begin(), out.end(),
                     [&list](std::size_t a, std::size_t b) { return list[a].priority < list[b].priority; });
    return out;
}

std::size_t ConditionalFormat::hash() const {
    return RecordHasher().add(ranges).add(kind).add(style).add(priority).add(stopIfTrue).value();
}

nlohmann::ordered_json ConditionalFormat::toJSON() const {
    Json j = Json::object();
    Json rs = Json::array();
    // Ranges keep their order, which matters because equality and the hash are taken over the list
    // as it stands.
    for (const auto& r : ranges) rs.push_back(writeRange(r));
    j["ranges"] = std::move(rs);
    j["kind"] = kind.toJSON();
    j["style"] = style.toJSON();
    j["priority"] = priority;
    j["stopIfTrue"] = stopIfTrue;
    return j;
}

ConditionalFormat ConditionalFormat::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    ConditionalFormat f;
    f.ranges = arrayMember<RangeRef>(j, "ranges", path,
                                     [](const Json& e, const std::string& p) { return readRange(e, p); });
    // Kind and style are looked up as required members and parsed under their own paths; even a
    // style without overrides must be there as an empty object.
    f.kind = ConditionalRuleKind::fromJSON(member(j, "kind", path), child(path, "kind"));
    f.style = DiffStyle::fromJSON(member(j, "style", path), child(path, "style"));
    f.priority = intMember(j, "priority", path);
    f.stopIfTrue = boolMember(j, "stopIfTrue", path);
    return f;
}

// These free functions are what nlohmann::json finds by argument-dependent lookup, so the records
// convert directly, also inside containers.
void to_json(nlohmann::ordered_json& j, const ScalePoint& v) {
    j = v.toJSON();
}
// The readers start from an empty path. Each assigns only after parsing has succeeded, so a
// throwing parse leaves `v` unchanged.
void from_json(const nlohmann::ordered_json& j, ScalePoint& v) {
    v = ScalePoint::fromJSON(j);
}
void to_json(nlohmann::ordered_json& j, const DiffStyle& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, DiffStyle& v) {
    v = DiffStyle::fromJSON(j);
}
void to_json(nlohmann::ordered_json& j, const ConditionalRuleKind& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, ConditionalRuleKind& v) {
    v = ConditionalRuleKind::fromJSON(j);
}
void to_json(nlohmann::ordered_json& j, const ConditionalFormat& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, ConditionalFormat& v) {
    v = ConditionalFormat::fromJSON(j);
}

}  // namespace DiduzCore
