/*
 * Gives style records their text names, hashes, shared ids and JSON forms. One set of name tables
 * serves printing, parsing, hashing and JSON, so an enumerator has the same text in each.
 * StyleTable pairs a vector, which leads from id to style, with a hash map, which leads from style
 * to id; interning and truncating have to update both together. The JSON conversions are written
 * once as templates over the JSON type, and the overloads at the end instantiate them for
 * nlohmann's plain and ordered variants.
 */
#include "DiduzCore/Model/Style.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"

namespace DiduzCore {

// ---------------------------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------------------------
namespace {
// The position in each name table is the enumerator's numeric value: BorderStyle::double_ is 6,
// and entry 6 is "double". Reordering an enumeration or its table without the other changes the
// meaning of names in both directions.
constexpr std::string_view kBorderStyleNames[] = {
    "none", "thin",         "medium",  "thick",         "dashed",     "dotted",           "double",
    "hair", "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
constexpr std::string_view kHAlignNames[] = {"general", "left",    "center",           "right",
                                             "fill",    "justify", "centerContinuous", "distributed"};
constexpr std::string_view kVAlignNames[] = {"top", "center", "bottom", "justify", "distributed"};
constexpr std::string_view kUnderlineNames[] = {"none", "single", "double", "singleAccounting",
                                                "doubleAccounting"};

// Searches linearly and casts the index back to the enumerator, which relies on values running
// from 0 without gaps: "left" sits at index 1 of kHAlignNames and becomes HAlign::left. Callers
// must name E, since it cannot be deduced from the arguments; N can.
template <class E, std::size_t N>
std::optional<E> lookup(const std::string_view (&names)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}
}  // namespace

// The index is not checked, so v must be a declared enumerator; the same holds for the three
// overloads below.
std::string_view toString(BorderStyle v) noexcept {
    return kBorderStyleNames[static_cast<int>(v)];
}
std::string_view toString(HAlign v) noexcept {
    return kHAlignNames[static_cast<int>(v)];
}
std::string_view toString(VAlign v) noexcept {
    return kVAlignNames[static_cast<int>(v)];
}
std::string_view toString(UnderlineStyle v) noexcept {
    return kUnderlineNames[static_cast<int>(v)];
}
std::optional<BorderStyle> borderStyleFromString(std::string_view t) noexcept {
    return lookup<BorderStyle>(kBorderStyleNames, t);
}
std::optional<HAlign> hAlignFromString(std::string_view t) noexcept {
    return lookup<HAlign>(kHAlignNames, t);
}
std::optional<VAlign> vAlignFromString(std::string_view t) noexcept {
    return lookup<VAlign>(kVAlignNames, t);
}
std::optional<UnderlineStyle> underlineStyleFromString(std::string_view t) noexcept {
    return lookup<UnderlineStyle>(kUnderlineNames, t);
}

// ---------------------------------------------------------------------------------------------
// Hashing
// ---------------------------------------------------------------------------------------------
namespace {
// Reduces the text to one number before mixing it in, so where one string ends and the next begins
// influences the result.
std::size_t mixText(std::size_t h, std::string_view s) {
    return Platform::hashMix(h, static_cast<std::uint64_t>(Platform::hashBytes(s)));
}
std::size_t mixBool(std::size_t h, bool b) {
    return Platform::hashMix(h, static_cast<std::uint64_t>(b));
}
// Hashes the bit pattern. The two zeros differ in their sign bit although == treats them as equal,
// so without the normalization equal styles could hash differently and miss each other in the
// index.
std::size_t mixDouble(std::size_t h, double d) {
    if (d == 0.0) d = 0.0;  // -0 and +0 are equal
    std::uint64_t bits;
    // Copying the bytes reads the representation without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&bits, &d, sizeof bits);
    return Platform::hashMix(h, bits);
}
// Mixes a presence mark before any value, which keeps an absent value apart from a zero one: a
// missing font size feeds 0 alone, a font size of 0 feeds 1 and then the bits of 0.0.
template <class T, class F>
std::size_t mixOptional(std::size_t h, const std::optional<T>& v, F mix) {
    if (!v) return Platform::hashMix(h, std::uint64_t{0});
    return mix(Platform::hashMix(h, std::uint64_t{1}), *v);
}
std::size_t mixEdge(std::size_t h, const BorderEdge& e) {
    return Platform::hashMix(h, static_cast<std::uint64_t>(e.hash()));
}
std::size_t mixRGBA(std::size_t h, const RGBA& c) {
    return Platform::hashMix(h, std::uint64_t{c.rgba});
}
}  // namespace

std::size_t BorderEdge::hash() const {
    // Uses the style's name, not its number, so the hash does not depend on how the enumerators
    // are numbered.
    return Platform::hashMix(mixText(0, toString(style)), std::uint64_t{color.rgba});
}

// The fixed order makes the side count: a lone left edge feeds 1, edge, 0, 0, 0, while the same
// edge on the right feeds 0, 1, edge, 0, 0.
std::size_t Borders::hash() const {
    std::size_t h = mixOptional(0, left, mixEdge);
    h = mixOptional(h, right, mixEdge);
    h = mixOptional(h, top, mixEdge);
    return mixOptional(h, bottom, mixEdge);
}

// Covers all 18 fields that equality compares. Omitting a field would only cause more collisions,
// but mixing in anything equality ignores would break the lookup in StyleTable.
std::size_t CellStyle::hash() const {
    std::size_t h =
        mixOptional(0, fontName, [](std::size_t s, const std::string& v) { return mixText(s, v); });
    h = mixOptional(h, fontSize, mixDouble);
    h = mixBool(h, bold);
    h = mixBool(h, italic);
    h = mixText(h, toString(underline));
    h = mixBool(h, strikethrough);
    h = mixOptional(h, textColor, mixRGBA);
    h = mixOptional(h, fill, mixRGBA);
    h = Platform::hashMix(h, static_cast<std::uint64_t>(borders.hash()));
    h = mixText(h, toString(hAlign));
    h = mixText(h, toString(vAlign));
    h = mixBool(h, wrap);
    h = mixBool(h, shrinkToFit);
    h = Platform::hashMix(h, rotation);
    h = Platform::hashMix(h, indent);
    h = mixText(h, numberFormat);
    h = mixBool(h, locked);
    return mixBool(h, formulaHidden);
}

const CellStyle& CellStyle::defaultStyle() {
    // A function-local static is initialized once, on first use, even when several threads call at
    // the same time. The reference stays usable until program exit.
    static const CellStyle instance;
    return instance;
}

// ---------------------------------------------------------------------------------------------
// StyleTable
// ---------------------------------------------------------------------------------------------
StyleTable::StyleTable() {
    // Occupies id 0 in both containers before anything is interned, so interning an all-default
    // style returns 0.
    styles_.push_back(CellStyle::defaultStyle());
    index_.emplace(CellStyle::defaultStyle(), 0);
}

std::int32_t StyleTable::intern(const CellStyle& style) {
    if (auto it = index_.find(style); it != index_.end()) return it->second;
    // Ids and count() are 32-bit signed. Stopping here makes INT32_MAX - 1 the largest id and lets
    // the resulting count still fit.
    if (styles_.size() >= static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("The style table is full.");
    // The size before appending is the new position: a table holding only the default style hands
    // out 1. Appending can move the vector's storage, so references obtained earlier from
    // operator[] must not be kept across this call.
    const auto id = static_cast<std::int32_t>(styles_.size());
    styles_.push_back(style);
    index_.emplace(style, id);
    return id;
}

std::optional<std::int32_t> StyleTable::find(const CellStyle& style) const {
    if (auto it = index_.find(style); it != index_.end()) return it->second;
    return std::nullopt;
}

// A count below 1 is raised to 1, and a count at or above the current size changes nothing. With
// five styles, truncate(3) drops ids 3 and 4, and the next new style receives id 3 again, so no
// cell may still hold a dropped id.
void StyleTable::truncate(std::int32_t count) {
    const auto keep = static_cast<std::size_t>(std::max<std::int32_t>(count, 1));
    if (keep >= styles_.size()) return;
    // The index entries go first because their keys are looked up through the records that the
    // resize destroys.
    for (std::size_t id = keep; id < styles_.size(); ++id) index_.erase(styles_[id]);
    styles_.resize(keep);
}

// The reference for a valid id points into the vector and lasts only until the table grows or
// drops that style; the fallback refers to the static default.
const CellStyle& StyleTable::operator[](std::int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= styles_.size()) return CellStyle::defaultStyle();
    return styles_[static_cast<std::size_t>(id)];
}

// ---------------------------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------------------------
namespace {
namespace PJ = Platform::Json;

// Both keys are written even when the style is none, because a present edge is distinct from an
// absent one.
template <class J>
J edgeToJson(const BorderEdge& e) {
    J j = J::object();
    j["style"] = std::string(toString(e.style));
    J c;
    to_json(c, e.color);
    j["color"] = std::move(c);
    return j;
}

template <class J>
BorderEdge edgeFromJson(const J& j) {
    BorderEdge e;
    e.style = PJ::getEnum<BorderStyle>(PJ::member(j, "style"), borderStyleFromString, "BorderStyle");
    from_json(PJ::member(j, "color"), e.color);
    return e;
}

// An absent edge gets no key, so borders without edges become an empty object.
template <class J>
J bordersToJson(const Borders& b) {
    J j = J::object();
    if (b.left) j["left"] = edgeToJson<J>(*b.left);
    if (b.right) j["right"] = edgeToJson<J>(*b.right);
    if (b.top) j["top"] = edgeToJson<J>(*b.top);
    if (b.bottom) j["bottom"] = edgeToJson<J>(*b.bottom);
    return j;
}

template <class J>
Borders bordersFromJson(const J& j) {
    // The shape is checked up front, since every edge is optional and an object without any of
    // them is valid input.
    PJ::requireObject(j);
    Borders b;
    // A null pointer leaves the edge absent, mirroring bordersToJson.
    if (auto* v = PJ::optionalMember(j, "left")) b.left = edgeFromJson(*v);
    if (auto* v = PJ::optionalMember(j, "right")) b.right = edgeFromJson(*v);
    if (auto* v = PJ::optionalMember(j, "top")) b.top = edgeFromJson(*v);
    if (auto* v = PJ::optionalMember(j, "bottom")) b.bottom = edgeFromJson(*v);
    return b;
}

// Wraps the out-parameter form of to_json so that a color can be used directly in an assignment.
template <class J>
J rgbaJson(const RGBA& c) {
    J j;
    to_json(j, c);
    return j;
}

// Only the four optional fields can be left out; the others are written even at their default
// values. A field added to CellStyle needs a line here and in styleFromJson, or it is lost in a
// round trip.
template <class J>
J styleToJson(const CellStyle& s) {
    J j = J::object();
    if (s.fontName) j["fontName"] = *s.fontName;
    if (s.fontSize) j["fontSize"] = *s.fontSize;
    j["bold"] = s.bold;
    j["italic"] = s.italic;
    j["underline"] = std::string(toString(s.underline));
    j["strikethrough"] = s.strikethrough;
    if (s.textColor) j["textColor"] = rgbaJson<J>(*s.textColor);
    if (s.fill) j["fill"] = rgbaJson<J>(*s.fill);
    j["borders"] = bordersToJson<J>(s.borders);
    j["hAlign"] = std::string(toString(s.hAlign));
    j["vAlign"] = std::string(toString(s.vAlign));
    j["wrap"] = s.wrap;
    j["shrinkToFit"] = s.shrinkToFit;
    j["rotation"] = s.rotation;
    j["indent"] = s.indent;
    j["numberFormat"] = s.numberFormat;
    j["locked"] = s.locked;
    j["formulaHidden"] = s.formulaHidden;
    return j;
}

template <class J>
CellStyle styleFromJson(const J& j) {
    // Starts from the defaults, so optional fields without a key stay empty.
    CellStyle s;
    if (auto* v = PJ::optionalMember(j, "fontName")) s.fontName = PJ::getString(*v);
    if (auto* v = PJ::optionalMember(j, "fontSize")) s.fontSize = PJ::getDouble(*v);
    s.bold = PJ::getBool(PJ::member(j, "bold"));
    s.italic = PJ::getBool(PJ::member(j, "italic"));
    s.underline =
        PJ::getEnum<UnderlineStyle>(PJ::member(j, "underline"), underlineStyleFromString, "UnderlineStyle");
    s.strikethrough = PJ::getBool(PJ::member(j, "strikethrough"));
    if (auto* v = PJ::optionalMember(j, "textColor")) {
        // from_json needs an existing RGBA to fill, which an empty optional does not have, so the
        // color is decoded into a local and then assigned.
        RGBA c;
        from_json(*v, c);
        s.textColor = c;
    }
    if (auto* v = PJ::optionalMember(j, "fill")) {
        RGBA c;
        from_json(*v, c);
        s.fill = c;
    }
    // The writer emits "borders" even with no edge set, so it is read like the non-optional
    // fields; an empty object yields four absent edges.
    s.borders = bordersFromJson(PJ::member(j, "borders"));
    s.hAlign = PJ::getEnum<HAlign>(PJ::member(j, "hAlign"), hAlignFromString, "HAlign");
    s.vAlign = PJ::getEnum<VAlign>(PJ::member(j, "vAlign"), vAlignFromString, "VAlign");
    s.wrap = PJ::getBool(PJ::member(j, "wrap"));
    s.shrinkToFit = PJ::getBool(PJ::member(j, "shrinkToFit"));
    s.rotation = PJ::getInteger(PJ::member(j, "rotation"));
    s.indent = PJ::getInteger(PJ::member(j, "indent"));
    s.numberFormat = PJ::getString(PJ::member(j, "numberFormat"));
    s.locked = PJ::getBool(PJ::member(j, "locked"));
    s.formulaHidden = PJ::getBool(PJ::member(j, "formulaHidden"));
    return s;
}
}  // namespace

// Defines the four conversion functions of one enumeration, two per JSON type. toString is chosen
// by overload on Type, and #Type hands getEnum the enumeration's name as text, such as "HAlign".
#define ZELK_ENUM_JSON(Type, fromString)                       \
    void to_json(nlohmann::json& j, Type v) {                  \
        j = std::string(toString(v));                          \
    }                                                          \
    void from_json(const nlohmann::json& j, Type& v) {         \
        v = PJ::getEnum<Type>(j, fromString, #Type);           \
    }                                                          \
    void to_json(nlohmann::ordered_json& j, Type v) {          \
        j = std::string(toString(v));                          \
    }                                                          \
    void from_json(const nlohmann::ordered_json& j, Type& v) { \
        v = PJ::getEnum<Type>(j, fromString, #Type);           \
    }

ZELK_ENUM_JSON(BorderStyle, borderStyleFromString)
ZELK_ENUM_JSON(HAlign, hAlignFromString)
ZELK_ENUM_JSON(VAlign, vAlignFromString)
ZELK_ENUM_JSON(UnderlineStyle, underlineStyleFromString)
#undef ZELK_ENUM_JSON

void to_json(nlohmann::json& j, const BorderEdge& v) {
    // The writing templates need the JSON type spelled out because it appears only in their return
    // type; the reading ones deduce it from the argument.
    j = edgeToJson<nlohmann::json>(v);
}
void from_json(const nlohmann::json& j, BorderEdge& v) {
    v = edgeFromJson(j);
}
void to_json(nlohmann::ordered_json& j, const BorderEdge& v) {
    j = edgeToJson<nlohmann::ordered_json>(v);
}
void from_json(const nlohmann::ordered_json& j, BorderEdge& v) {
    v = edgeFromJson(j);
}
void to_json(nlohmann::json& j, const Borders& v) {
    j = bordersToJson<nlohmann::json>(v);
}
void from_json(const nlohmann::json& j, Borders& v) {
    v = bordersFromJson(j);
}
void to_json(nlohmann::ordered_json& j, const Borders& v) {
    j = bordersToJson<nlohmann::ordered_json>(v);
}
void from_json(const nlohmann::ordered_json& j, Borders& v) {
    v = bordersFromJson(j);
}
void to_json(nlohmann::json& j, const CellStyle& v) {
    j = styleToJson<nlohmann::json>(v);
}
void from_json(const nlohmann::json& j, CellStyle& v) {
    // The record is built completely before the assignment, so an exception during decoding leaves
    // v as it was.
    v = styleFromJson(j);
}
void to_json(nlohmann::ordered_json& j, const CellStyle& v) {
    // ordered_json keeps insertion order, so the order of assignments in styleToJson becomes the
    // key order; plain nlohmann::json sorts its keys instead.
    j = styleToJson<nlohmann::ordered_json>(v);
}
void from_json(const nlohmann::ordered_json& j, CellStyle& v) {
    v = styleFromJson(j);
}

}  // namespace DiduzCore
