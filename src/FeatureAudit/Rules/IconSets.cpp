/*
 * Maps an icon set's name to its glyphs and colours from one fixed table, with a row of circles
 * made up for names the table lacks. A request for an icon goes through a shared cache, which
 * builds a name's list on first use, and then picks an entry by clamped index. The table also
 * decides which names the editor offers and in what order.
 */
#include "FeatureAudit/Rules/IconSets.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "FeatureAudit/Rules/RuleDescriber.hpp"

namespace FeatureAudit::IconSets {

namespace {

using DiduzCore::RGBA;

constexpr RGBA red(0xD4313FFFu), amber(0xD99A00FFu), green(0x12925AFFu), grey(0x7A8098FFu), dark(0x30364AFFu),
    pink(0xF08A94FFu);

// One set, with symbols and colors in parallel from index 0 up. Both lists must have the same
// length, since build walks the symbols and reads the colour at the same index without a check.
struct Row {
    std::string_view name;
    bool offered;
    std::vector<std::string_view> symbols;
    std::vector<RGBA> colors;
};

// Row order matters, because names lists the offered rows in this order. The views point at string
// literals, so they stay valid for the whole run.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"3Arrows", true, {"arrow.down", "arrow.right", "arrow.up"}, {red, amber, green}},
        {"3ArrowsGray", true, {"arrow.down", "arrow.right", "arrow.up"}, {grey, grey, grey}},
        {"3TrafficLights1", true, {"circle.fill", "circle.fill", "circle.fill"}, {red, amber, green}},
        {"3TrafficLights2", false, {"circle.fill", "circle.fill", "circle.fill"}, {red, amber, green}},
        {"3TrafficLights", false, {"circle.fill", "circle.fill", "circle.fill"}, {red, amber, green}},
        {"3Signs", true, {"diamond.fill", "triangle.fill", "circle.fill"}, {red, amber, green}},
        {"3Symbols", true, {"xmark.circle.fill", "exclamationmark.circle.fill", "checkmark.circle.fill"}, {red, amber, green}},
        {"3Symbols2", true, {"xmark", "exclamationmark", "checkmark"}, {red, amber, green}},
        {"3Flags", true, {"flag.fill", "flag.fill", "flag.fill"}, {red, amber, green}},
        {"3Stars", true, {"star", "star.leadinghalf.filled", "star.fill"}, {amber, amber, amber}},
        {"3Triangles", true, {"arrowtriangle.down.fill", "minus", "arrowtriangle.up.fill"}, {red, amber, green}},
        {"4Arrows", true, {"arrow.down", "arrow.down.right", "arrow.up.right", "arrow.up"}, {red, amber, amber, green}},
        {"4ArrowsGray", true, {"arrow.down", "arrow.down.right", "arrow.up.right", "arrow.up"}, {grey, grey, grey, grey}},
        {"4TrafficLights", true, {"circle.fill", "circle.fill", "circle.fill", "circle.fill"}, {dark, red, amber, green}},
        {"4Rating",
         true,
         {"gauge.with.dots.needle.0percent", "gauge.with.dots.needle.33percent", "gauge.with.dots.needle.67percent",
          "gauge.with.dots.needle.100percent"},
         {grey, grey, dark, dark}},
        {"4RedToBlack", true, {"circle.fill", "circle.fill", "circle.fill", "circle.fill"}, {dark, grey, pink, red}},
        {"5Arrows", true, {"arrow.down", "arrow.down.right", "arrow.right", "arrow.up.right", "arrow.up"}, {red, amber, amber, amber, green}},
        {"5ArrowsGray", true, {"arrow.down", "arrow.down.right", "arrow.right", "arrow.up.right", "arrow.up"}, {grey, grey, grey, grey, grey}},
        {"5Rating",
         true,
         {"gauge.with.dots.needle.0percent", "gauge.with.dots.needle.33percent", "gauge.with.dots.needle.50percent",
          "gauge.with.dots.needle.67percent", "gauge.with.dots.needle.100percent"},
         {grey, grey, grey, dark, dark}},
        {"5Quarters", true, {"circle", "circle.bottomhalf.filled", "circle.lefthalf.filled", "circle.inset.filled", "circle.fill"}, {grey, dark, dark, dark, dark}},
        {"5Boxes", true, {"square", "square.bottomhalf.filled", "square.lefthalf.filled", "square.inset.filled", "square.fill"}, {grey, dark, dark, dark, dark}},
    };
    return rows;
}

std::vector<Icon> build(std::string_view name) {
    std::vector<Icon> out;
    // The match is exact, including case: "3arrows" is not in the table and falls through to the
    // circles.
    for (const Row& row : table())
        if (row.name == name) {
            for (std::size_t i = 0; i < row.symbols.size(); ++i) out.push_back({std::string(row.symbols[i]), row.colors[i]});
            return out;
        }
    // At least two icons guarantee that red and green both appear. An unlisted name such as
    // "5Custom" has count 5 and gives red, three amber and green.
    const std::int64_t n = std::clamp<std::int64_t>(count(name), 2, 10);
    for (std::int64_t i = 0; i < n; ++i) out.push_back({"circle.fill", i == 0 ? red : i == n - 1 ? green : amber});
    return out;
}

}  // namespace

const std::vector<std::string>& names() {
    // Initialised once, on the first call; the language makes this safe when several threads call
    // at the same time.
    static const std::vector<std::string> out = [] {
        std::vector<std::string> v;
        for (const Row& row : table())
            if (row.offered) v.emplace_back(row.name);
        return v;
    }();
    return out;
}

// Shares the describer's reading of the name, so both agree on a set's size.
std::int64_t count(std::string_view name) { return RuleDescriber::iconCount(name); }

const std::vector<Icon>& icons(std::string_view name) {
    // Names come from files, so the map only grows by names actually painted; each list is built once.
    static std::mutex mutex;
    // Entries are never erased or changed, so the references handed out stay valid after the lock
    // is released. The transparent comparison lets a string_view be looked up without building a
    // string.
    static std::map<std::string, std::unique_ptr<const std::vector<Icon>>, std::less<>> built;
    // Held while build runs, so build must not call icons: the mutex is not recursive and the
    // thread would lock itself out.
    std::lock_guard guard(mutex);
    auto it = built.find(name);
    if (it == built.end()) it = built.emplace(std::string(name), std::make_unique<const std::vector<Icon>>(build(name))).first;
    return *it->second;
}

const Icon& icon(std::string_view set, std::int64_t index) {
    const auto& list = icons(set);
    // Lists are never empty, so the upper bound is at least 0 and the clamp is well defined. In a
    // set of three, index -1 gives the first icon and 7 the last.
    return list[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(list.size()) - 1))];
}

}  // namespace FeatureAudit::IconSets
