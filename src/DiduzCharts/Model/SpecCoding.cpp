/*
 * Writes JSON trees as stored text with sorted keys, and turns stored text back into complete
 * trees. Reading goes through parse, then merge over the JSON of a default value, and then the
 * record's own fromJSON. The functions merge and applyTemplate call each other, so templates also
 * reach elements nested inside other elements. The depth check in parse comes first because it
 * bounds the recursion of everything after it.
 */
#include "DiduzCharts/Model/SpecCoding.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DiduzCharts/Detail/ChartJSON.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCharts::SpecCoding {

using DiduzCore::DecodingError;

namespace {

// Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes rather than
// failing the whole save.
constexpr auto replaceInvalid = Json::error_handler_t::replace;

// Writes `j` with sorted keys. Stored trees are at most maxDepth deep, and record trees are
// shallow, so the recursion is bounded.
void write(const Json& j, std::string& out) {
    switch (j.type()) {
        case Json::value_t::object: {
            // The tree keeps members in insertion order, so iterators to them are sorted instead;
            // no subtree is copied.
            std::vector<Json::const_iterator> members;
            members.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) members.push_back(it);
            std::sort(members.begin(), members.end(), [](auto a, auto b) { return a.key() < b.key(); });
            out += '{';
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i) out += ',';
                // Wrapping the key in a JSON value makes dump add the quotes and escapes.
                out += Json(members[i].key()).dump(-1, ' ', false, replaceInvalid);
                out += ':';
                write(members[i].value(), out);
            }
            out += '}';
            return;
        }
        case Json::value_t::array:
            out += '[';
            for (std::size_t i = 0; i < j.size(); ++i) {
                if (i) out += ',';
                write(j[i], out);
            }
            out += ']';
            return;
        case Json::value_t::number_float:
            // The library's own dump would write a non-finite number as null and lose which one it
            // was.
            if (!std::isfinite(j.get<double>())) {
                out += Detail::writeReal(j.get<double>()).dump();
                return;
            }
            out += j.dump();
            return;
        default:
            out += j.dump(-1, ' ', false, replaceInvalid);
            return;
    }
}

[[noreturn]] void invalid(const std::string& why) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON. " + why);
}

// Refuses nesting beyond maxDepth by scanning the text: brackets inside strings do not count.
void checkDepth(std::string_view text) {
    // The 256th open bracket still passes and the 257th throws. The message spells out the limit,
    // so it has to change together with maxDepth.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) invalid("It is nested more than 256 levels deep.");
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket must not take the unsigned depth below zero; the parser
            // reports such text later.
            --depth;
        }
    }
}

const Json* templateFor(const std::string& key) {
    const Json& t = templates();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &*it;
}

// A key without a template, and a scalar or null under any key, come back unchanged. An object is
// completed as one record, an array element by element.
Json applyTemplate(const std::string& key, const Json& value) {
    const Json* tmpl = templateFor(key);
    if (!tmpl) return value;
    if (value.is_object()) return merge(*tmpl, value);
    if (!value.is_array()) return value;
    Json out = Json::array();
    for (const Json& e : value) {
        if (!e.is_object()) {
            out.push_back(e);
            continue;
        }
        Json m = merge(*tmpl, e);
        // The test looks at the stored element, because the merged one already carries the
        // template's id. Without a new id, two series stored without one would end up sharing it.
        if (!e.contains("id")) m["id"] = Platform::Uuid::random().string();
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

std::string encode(const Json& tree) {
    std::string out;
    write(tree, out);
    return out;
}

Json parse(std::string_view bytes) {
    checkDepth(bytes);
    Json j;
    try {
        j = Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& e) {
        // Empty text ends up here as well.
        invalid(e.what());
    }
    if (!j.is_object() && !j.is_array()) invalid("The top level is neither an object nor an array.");
    return j;
}

Json merge(const Json& defaults, const Json& stored) {
    if (!defaults.is_object() || !stored.is_object()) return stored;
    Json out = defaults;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // An object default takes precedence over the template of the same key. With defaults
        // {a:1, b:2}, stored {b:3, c:4} gives {a:1, b:3, c:4}; a stored null also replaces its
        // default.
        auto d = defaults.find(it.key());
        if (d != defaults.end() && d->is_object() && it->is_object())
            out[it.key()] = merge(*d, *it);
        else
            out[it.key()] = applyTemplate(it.key(), *it);
    }
    return out;
}

const Json& templates() {
    // Built on the first call. Nothing in this initialiser may call merge, which would enter
    // templates() again before the table exists.
    static const Json t = [] {
        Json m = Json::object();
        SeriesSpec series;
        series.id = Platform::Uuid::random();
        m["series"] = series.toJSON();
        m["annotations"] = Annotation(AnnotationKind::text).toJSON();
        FigurePanel panel;
        panel.id = Platform::Uuid::random();
        m["panels"] = panel.toJSON();
        m["y2Axis"] = AxisSpec().toJSON();
        m["trendline"] = TrendlineSpec().toJSON();
        m["errorBars"] = ErrorBarSpec().toJSON();
        return m;
    }();
    return t;
}

}  // namespace DiduzCharts::SpecCoding
