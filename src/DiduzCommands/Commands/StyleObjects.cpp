// Style objects: the patch form of range.format's "style" input and the written form of a cell's style.

#include <cmath>
#include <vector>

#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"

namespace DiduzCommands::RangeCommands {

using namespace DiduzCore;
using P = CommandSchema::Property;

namespace {

// Lists the names of an enumeration through `toString`, the same function styleJSON writes with,
// so the schema accepts the names that reading a cell's style returns.
template <class E, std::size_t N>
std::vector<std::string> rawValues(const std::array<E, N>& cases) {
    std::vector<std::string> out;
    for (E e : cases) out.emplace_back(toString(e));
    return out;
}

// Takes 6 or 8 hexadecimal digits in either case, with an optional leading "#". Any other length
// or character gives nullopt, and the caller decides what error that is.
std::optional<RGBA> parseColorText(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    // Eight digits fill the 32 bits exactly, so the shifts in the loop lose nothing.
    std::uint32_t v = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    // Six digits carry no alpha and become opaque: "FF8000" gives 0xFF8000FF.
    if (text.size() == 6) return RGBA((v << 8) | 0xFFu);
    // The left shift drops the alpha from the top, and the right shift brings it back at the
    // bottom: "80FF8000" becomes 0xFF800080.
    return RGBA((v << 8) | (v >> 24));  // AARRGGBB stored as RRGGBBAA
}

// The outcome of one border key: not given, remove the edge, or an edge.
struct EdgeOutcome {
    // Keeps "leave this edge alone" apart from "remove it", which an empty `edge` could not do by
    // itself.
    bool given = false;
    std::optional<BorderEdge> edge;  // absent with `given`: remove
};

JSONValue edgeJSON(const BorderEdge& e) {
    return JSONValue::object({{"style", std::string(toString(e.style))}, {"color", e.color.hexString()}});
}

}  // namespace

// Null is allowed because it clears the colour. The length only narrows the input, 9 being "#"
// with eight digits; whether the characters are digits is settled by parseColorText.
const CommandSchema& colorSchema() {
    static const CommandSchema s = CommandSchema::string("Colour as RRGGBB or #RRGGBB.", 6, 9).orNull();
    return s;
}

// An empty object is a valid edge and means thin and black. stylePatch falls back to the same two
// values, so a change to these defaults has to be made there too.
const CommandSchema& edgeSchema() {
    static const CommandSchema s =
        CommandSchema::object({P::optional("style", CommandSchema::enumeration(rawValues(allBorderStyles)).withDefault("thin")),
                               P::optional("color", CommandSchema::string("RRGGBB or #RRGGBB.", 6, 9).withDefault("000000"))},
                              "A border edge; null removes it.")
            .orNull();
    return s;
}

// The members have no defaults, since an absent one means that the cell keeps what it has. Null is
// accepted only where there is something to clear: font name, font size, the two colours and the
// edges.
const CommandSchema& styleSchema() {
    static const CommandSchema s = [] {
        const CommandSchema bordersSchema = CommandSchema::object(
            {P::optional("left", edgeSchema()), P::optional("right", edgeSchema()), P::optional("top", edgeSchema()),
             P::optional("bottom", edgeSchema()),
             P::optional("all", edgeSchema().described("Applies to the four edges of every cell."))},
            "Only the edges given are changed.");
        return CommandSchema::object(
            {P::optional("numberFormat",
                         CommandSchema::string("Excel number-format code, e.g. 0.00, #,##0, 0%, yyyy-mm-dd, \"$\"#,##0.00.", 1)),
             P::optional("bold", CommandSchema::boolean()), P::optional("italic", CommandSchema::boolean()),
             P::optional("strikethrough", CommandSchema::boolean()),
             P::optional("underline", CommandSchema::enumeration(rawValues(allUnderlineStyles))),
             P::optional("fontName", CommandSchema::string("null = workbook default.").orNull()),
             P::optional("fontSize", CommandSchema::number("Points; null = default.", 1, 409).orNull()),
             P::optional("textColor", colorSchema()), P::optional("fill", colorSchema()),
             P::optional("hAlign", CommandSchema::enumeration(rawValues(allHAligns))),
             P::optional("vAlign", CommandSchema::enumeration(rawValues(allVAligns))),
             P::optional("wrap", CommandSchema::boolean()), P::optional("shrinkToFit", CommandSchema::boolean()),
             P::optional("rotation", CommandSchema::integer({}, -90, 90)),
             P::optional("indent", CommandSchema::integer({}, 0, 250)),
             P::optional("locked", CommandSchema::boolean("Whether the cell is locked when the sheet is protected.")),
             P::optional("formulaHidden", CommandSchema::boolean()), P::optional("borders", bordersSchema)},
            "Formatting; only the members given are changed.");
    }();
    return s;
}

// Anything but a string gives nullopt, so null and an absent member look the same here. Callers
// that must tell them apart ask `contains` themselves.
std::optional<RGBA> color(const JSONValue& value, std::string_view path) {
    const std::string* text = value.stringValue();
    if (!text) return std::nullopt;
    if (auto c = parseColorText(*text)) return c;
    throw DiduzCommandError::invalidInput(std::string(path) + ": \u201C" + *text + "\u201D is not a colour (use RRGGBB)",
                                          std::string(path));
}

// Works in two steps. Colours and edges are parsed now, so a bad one throws before any cell is
// touched; the returned function then only assigns, and can be run on many cells without parsing
// them again.
StylePatch stylePatch(const JSONValue& style, std::string_view path) {
    // Without a style object the patch does nothing, so the caller can apply it without a test.
    if (!style.isObject()) return [](CellStyle&) {};
    const std::string p(path);
    const std::optional<RGBA> textColor = color(style["textColor"], p + ".textColor");
    const std::optional<RGBA> fill = color(style["fill"], p + ".fill");
    const JSONValue& borders = style["borders"];
    // Reads one border key into its three outcomes. An absent key returns with `given` false, and
    // null returns with `given` true and no edge.
    auto edge = [&](const char* key) {
        EdgeOutcome out;
        if (!borders.isObject() || !borders.contains(key)) return out;
        out.given = true;
        const JSONValue& e = borders[key];
        if (e.isNull()) return out;
        const std::string* styleName = e["style"].stringValue();
        // A missing or unknown style name falls back to thin.
        const BorderStyle s = styleName ? borderStyleFromString(*styleName).value_or(BorderStyle::thin) : BorderStyle::thin;
        const RGBA c = color(e["color"], p + ".borders." + key + ".color").value_or(RGBA::black);
        // The style "none" leaves the edge empty while `given` is true, so it removes the edge
        // just as null does.
        if (s != BorderStyle::none) out.edge = BorderEdge{s, c};
        return out;
    };
    const EdgeOutcome all = edge("all");
    // A key of its own wins over "all", whatever it says: with "all" thin and "left" null, three
    // edges are drawn and the left one is removed. Nothing is mixed between the two, so a red
    // "all" with an empty "top" object gives a black top edge.
    auto specific = [&](const char* key) {
        EdgeOutcome e = edge(key);
        return e.given ? e : all;
    };
    const EdgeOutcome left = specific("left"), right = specific("right"), top = specific("top"), bottom = specific("bottom");
    // Captures copies, among them the whole style object, so the patch may outlive the input it
    // was made from. `borders` is a reference into that input and is deliberately left out of the
    // list.
    return [style, textColor, fill, left, right, top, bottom](CellStyle& s) {
        // For the members read by type, absent and null both yield nothing and the cell keeps its
        // value. An unknown name for underline or alignment is passed over in the same way.
        if (const std::string* f = style["numberFormat"].stringValue()) s.numberFormat = *f;
        if (auto b = style["bold"].boolValue()) s.bold = *b;
        if (auto b = style["italic"].boolValue()) s.italic = *b;
        if (auto b = style["strikethrough"].boolValue()) s.strikethrough = *b;
        if (const std::string* u = style["underline"].stringValue())
            if (auto v = underlineStyleFromString(*u)) s.underline = *v;
        // Here null has a meaning of its own, back to the default, so presence is tested first.
        // The same holds for the size and the two colours below.
        if (style.contains("fontName")) {
            const std::string* name = style["fontName"].stringValue();
            s.fontName = name ? std::optional<std::string>(*name) : std::nullopt;
        }
        if (style.contains("fontSize")) s.fontSize = style["fontSize"].doubleValue();
        // The colour was parsed outside; a null left it empty, and assigning that clears the
        // cell's colour.
        if (style.contains("textColor")) s.textColor = textColor;
        if (style.contains("fill")) s.fill = fill;
        if (const std::string* a = style["hAlign"].stringValue())
            if (auto v = hAlignFromString(*a)) s.hAlign = *v;
        if (const std::string* a = style["vAlign"].stringValue())
            if (auto v = vAlignFromString(*a)) s.vAlign = *v;
        if (auto b = style["wrap"].boolValue()) s.wrap = *b;
        if (auto b = style["shrinkToFit"].boolValue()) s.shrinkToFit = *b;
        if (auto i = style["rotation"].intValue()) s.rotation = *i;
        if (auto i = style["indent"].intValue()) s.indent = *i;
        if (auto b = style["locked"].boolValue()) s.locked = *b;
        if (auto b = style["formulaHidden"].boolValue()) s.formulaHidden = *b;
        auto apply = [](std::optional<BorderEdge>& target, const EdgeOutcome& e) {
            // An outcome that is given but has no edge assigns an empty optional, and this is what
            // removes the border.
            if (e.given) target = e.edge;
        };
        apply(s.borders.left, left);
        apply(s.borders.right, right);
        apply(s.borders.top, top);
        apply(s.borders.bottom, bottom);
    };
}

// Writes only what differs from the default style, under the key names that stylePatch reads. An
// absent member therefore means the default here but "keep" in a patch: this object applied to a
// bold cell does not turn bold off.
JSONValue styleJSON(const CellStyle& s) {
    JSONValue out = JSONValue::object();
    JSONValue::Object& o = *out.mutableObject();
    if (s.numberFormat != "General") o.emplace("numberFormat", s.numberFormat);
    if (s.bold) o.emplace("bold", true);
    if (s.italic) o.emplace("italic", true);
    if (s.strikethrough) o.emplace("strikethrough", true);
    if (s.underline != UnderlineStyle::none) o.emplace("underline", std::string(toString(s.underline)));
    if (s.fontName) o.emplace("fontName", *s.fontName);
    // JSON has no infinity or NaN, so a size that is not finite is written as null.
    if (s.fontSize) o.emplace("fontSize", std::isfinite(*s.fontSize) ? JSONValue(*s.fontSize) : JSONValue());
    if (s.textColor) o.emplace("textColor", s.textColor->hexString());
    if (s.fill) o.emplace("fill", s.fill->hexString());
    if (s.hAlign != HAlign::general) o.emplace("hAlign", std::string(toString(s.hAlign)));
    if (s.vAlign != VAlign::bottom) o.emplace("vAlign", std::string(toString(s.vAlign)));
    if (s.wrap) o.emplace("wrap", true);
    if (s.shrinkToFit) o.emplace("shrinkToFit", true);
    if (s.rotation != 0) o.emplace("rotation", s.rotation);
    if (s.indent != 0) o.emplace("indent", s.indent);
    // Reversed from the other flags, because cells are locked by default and only an unlocked one
    // is worth reporting.
    if (!s.locked) o.emplace("locked", false);
    if (s.formulaHidden) o.emplace("formulaHidden", true);
    // Edges are written one by one, even when all four are equal; "all" exists only as input.
    if (!s.borders.isEmpty()) {
        JSONValue borders = JSONValue::object();
        JSONValue::Object& b = *borders.mutableObject();
        if (s.borders.left) b.emplace("left", edgeJSON(*s.borders.left));
        if (s.borders.right) b.emplace("right", edgeJSON(*s.borders.right));
        if (s.borders.top) b.emplace("top", edgeJSON(*s.borders.top));
        if (s.borders.bottom) b.emplace("bottom", edgeJSON(*s.borders.bottom));
        o.emplace("borders", std::move(borders));
    }
    return out;
}

}  // namespace DiduzCommands::RangeCommands
