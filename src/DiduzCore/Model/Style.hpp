#pragma once

// Cell styles and the table that interns them so that equal styles share one id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCore {

// Enumerations; the raw value of each case is its name.
enum class BorderStyle : std::uint8_t {
    none,
    thin,
    medium,
    thick,
    dashed,
    dotted,
    double_,  // "double"
    hair,
    mediumDashed,
    dashDot,
    mediumDashDot,
    dashDotDot,
    mediumDashDotDot,
    slantDashDot,
};
enum class HAlign : std::uint8_t {
    general,
    left,
    center,
    right,
    fill,
    justify,
    centerContinuous,
    distributed
};
enum class VAlign : std::uint8_t { top, center, bottom, justify, distributed };
enum class UnderlineStyle : std::uint8_t {
    none,
    single,
    double_ /* "double" */,
    singleAccounting,
    doubleAccounting
};

inline constexpr std::array<BorderStyle, 14> allBorderStyles = {BorderStyle::none,
                                                                BorderStyle::thin,
                                                                BorderStyle::medium,
                                                                BorderStyle::thick,
                                                                BorderStyle::dashed,
                                                                BorderStyle::dotted,
                                                                BorderStyle::double_,
                                                                BorderStyle::hair,
                                                                BorderStyle::mediumDashed,
                                                                BorderStyle::dashDot,
                                                                BorderStyle::mediumDashDot,
                                                                BorderStyle::dashDotDot,
                                                                BorderStyle::mediumDashDotDot,
                                                                BorderStyle::slantDashDot};
inline constexpr std::array<HAlign, 8> allHAligns = {
    HAlign::general, HAlign::left,    HAlign::center,           HAlign::right,
    HAlign::fill,    HAlign::justify, HAlign::centerContinuous, HAlign::distributed};
inline constexpr std::array<VAlign, 5> allVAligns = {VAlign::top, VAlign::center, VAlign::bottom,
                                                     VAlign::justify, VAlign::distributed};
inline constexpr std::array<UnderlineStyle, 5> allUnderlineStyles = {
    UnderlineStyle::none, UnderlineStyle::single, UnderlineStyle::double_, UnderlineStyle::singleAccounting,
    UnderlineStyle::doubleAccounting};

std::string_view toString(BorderStyle v) noexcept;
std::string_view toString(HAlign v) noexcept;
std::string_view toString(VAlign v) noexcept;
std::string_view toString(UnderlineStyle v) noexcept;
// Exact, case-sensitive; nothing for any other text.
std::optional<BorderStyle> borderStyleFromString(std::string_view text) noexcept;
std::optional<HAlign> hAlignFromString(std::string_view text) noexcept;
std::optional<VAlign> vAlignFromString(std::string_view text) noexcept;
std::optional<UnderlineStyle> underlineStyleFromString(std::string_view text) noexcept;

// One border edge.
struct BorderEdge {
    BorderStyle style = BorderStyle::none;
    RGBA color = RGBA::black;

    friend bool operator==(const BorderEdge&, const BorderEdge&) = default;
    std::size_t hash() const;
};

// The four edges of a cell; an edge that is present counts even when its style is none.
struct Borders {
    std::optional<BorderEdge> left;
    std::optional<BorderEdge> right;
    std::optional<BorderEdge> top;
    std::optional<BorderEdge> bottom;

    bool isEmpty() const { return !left && !right && !top && !bottom; }
    friend bool operator==(const Borders&, const Borders&) = default;
    std::size_t hash() const;
};

// A style record. Fields in declaration order (the order of the JSON keys).
struct CellStyle {
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    bool bold = false;
    bool italic = false;
    UnderlineStyle underline = UnderlineStyle::none;
    bool strikethrough = false;
    std::optional<RGBA> textColor;
    std::optional<RGBA> fill;
    Borders borders;
    HAlign hAlign = HAlign::general;
    VAlign vAlign = VAlign::bottom;
    bool wrap = false;
    bool shrinkToFit = false;
    std::int64_t rotation = 0;
    std::int64_t indent = 0;
    std::string numberFormat = "General";
    bool locked = true;
    bool formulaHidden = false;

    // The style with every default; style id 0 of every table. Made once.
    static const CellStyle& defaultStyle();

    friend bool operator==(const CellStyle&, const CellStyle&) = default;
    std::size_t hash() const;
};

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::BorderEdge> {
    std::size_t operator()(const DiduzCore::BorderEdge& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::Borders> {
    std::size_t operator()(const DiduzCore::Borders& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::CellStyle> {
    std::size_t operator()(const DiduzCore::CellStyle& v) const { return v.hash(); }
};

namespace DiduzCore {

// Interns styles: equal styles share one id; ids are positions and never change (the table only grows).
class StyleTable {
  public:
    StyleTable();

    // The id of an equal style already in the table, or the id of the newly appended one.
    std::int32_t intern(const CellStyle& style);
    // The id of an equal style already in the table; none when intern() would append it. Only reads the
    // table, so threads may look up while none interns.
    std::optional<std::int32_t> find(const CellStyle& style) const;
    // The style with that id; any id outside 0 ... count - 1 gives the default style.
    const CellStyle& operator[](std::int32_t id) const;
    std::int32_t count() const { return static_cast<std::int32_t>(styles_.size()); }
    const std::vector<CellStyle>& styles() const { return styles_; }
    // Forgets the styles from id `count` on (the default style stays): for a transaction that was rolled
    // back, whose styles nothing refers to any more.
    void truncate(std::int32_t count);

  private:
    std::vector<CellStyle> styles_;
    std::unordered_map<CellStyle, std::int32_t> index_;
};

// JSON forms (keys are the field names; absent optionals left out; enumerations as their raw text).
void to_json(nlohmann::json& j, BorderStyle v);
void from_json(const nlohmann::json& j, BorderStyle& v);
void to_json(nlohmann::ordered_json& j, BorderStyle v);
void from_json(const nlohmann::ordered_json& j, BorderStyle& v);
void to_json(nlohmann::json& j, HAlign v);
void from_json(const nlohmann::json& j, HAlign& v);
void to_json(nlohmann::ordered_json& j, HAlign v);
void from_json(const nlohmann::ordered_json& j, HAlign& v);
void to_json(nlohmann::json& j, VAlign v);
void from_json(const nlohmann::json& j, VAlign& v);
void to_json(nlohmann::ordered_json& j, VAlign v);
void from_json(const nlohmann::ordered_json& j, VAlign& v);
void to_json(nlohmann::json& j, UnderlineStyle v);
void from_json(const nlohmann::json& j, UnderlineStyle& v);
void to_json(nlohmann::ordered_json& j, UnderlineStyle v);
void from_json(const nlohmann::ordered_json& j, UnderlineStyle& v);
void to_json(nlohmann::json& j, const BorderEdge& v);
void from_json(const nlohmann::json& j, BorderEdge& v);
void to_json(nlohmann::ordered_json& j, const BorderEdge& v);
void from_json(const nlohmann::ordered_json& j, BorderEdge& v);
void to_json(nlohmann::json& j, const Borders& v);
void from_json(const nlohmann::json& j, Borders& v);
void to_json(nlohmann::ordered_json& j, const Borders& v);
void from_json(const nlohmann::ordered_json& j, Borders& v);
void to_json(nlohmann::json& j, const CellStyle& v);
void from_json(const nlohmann::json& j, CellStyle& v);
void to_json(nlohmann::ordered_json& j, const CellStyle& v);
void from_json(const nlohmann::ordered_json& j, CellStyle& v);

}  // namespace DiduzCore
