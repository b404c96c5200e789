/*
 * Supplies the look of the interface from constant tables: colours, tones, state badges, text
 * styles and reference colours. Enumerated values are turned into table indexes, and the reverse
 * lookups search the same tables by name, so both directions agree as long as the row order
 * follows the enumerators. Badge labels additionally pass through the string lookup. The one piece
 * of changeable state is the installed accessibility source, which the motion functions consult on
 * each call.
 */
#include "DiduzUI/Design/Tokens.hpp"

#include <atomic>
#include <cmath>
#include <memory>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI::ZELK {

namespace {
// Mixes one value into a running hash. The seed is shifted as well as combined, so the same values
// in another order normally give another result; unsigned overflow simply wraps.
std::size_t combine(std::size_t seed, std::size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }
}  // namespace

std::size_t Token::hash() const {
    std::size_t h = 0;
    // The same four values that operator== compares, so equal tokens have equal hashes.
    for (std::uint32_t v : {light, dark, lightContrast, darkContrast}) h = combine(h, std::hash<std::uint32_t>{}(v));
    return h;
}

std::span<const Tokens::Named> Tokens::all() {
    // Static storage keeps the returned span valid for the whole run. A new token has to be added
    // here by hand to be listed.
    static constexpr Named table[] = {
        {"canvas", canvas},
        {"surface", surface},
        {"surfaceRaised", surfaceRaised},
        {"surfaceOverlay", surfaceOverlay},
        {"hairline", hairline},
        {"textPrimary", textPrimary},
        {"textSecondary", textSecondary},
        {"textTertiary", textTertiary},
        {"textDisabled", textDisabled},
        {"success", success},
        {"warning", warning},
        {"danger", danger},
        {"accent", accent},
        {"accentText", accentText},
        {"accentFill", accentFill},
        {"accentSecondary", accentSecondary},
        {"indigoText", indigoText},
        {"indigoFill", indigoFill},
        {"navy", navy},
        {"hover", hover},
        {"pressed", pressed},
        {"selection", selection},
        {"focusRing", focusRing},
        {"accentOnTint", accentOnTint},
        {"successOnTint", successOnTint},
        {"warningOnTint", warningOnTint},
        {"dangerOnTint", dangerOnTint},
    };
    return table;
}

// The argument names both the accessor and the token it reads. The function-local static is built
// on the first call, which the language makes thread-safe, and later calls return a reference to
// that same object.
#define ZELK_PALETTE_COLOR(name)                                  \
    const DynamicColor& Palette::name() {                         \
        static const DynamicColor c = Tokens::name.color();       \
        return c;                                                 \
    }
ZELK_PALETTE_COLOR(canvas)
ZELK_PALETTE_COLOR(surface)
ZELK_PALETTE_COLOR(surfaceRaised)
ZELK_PALETTE_COLOR(surfaceOverlay)
ZELK_PALETTE_COLOR(hairline)
ZELK_PALETTE_COLOR(textPrimary)
ZELK_PALETTE_COLOR(textSecondary)
ZELK_PALETTE_COLOR(textTertiary)
ZELK_PALETTE_COLOR(textDisabled)
ZELK_PALETTE_COLOR(success)
ZELK_PALETTE_COLOR(warning)
ZELK_PALETTE_COLOR(danger)
ZELK_PALETTE_COLOR(accent)
ZELK_PALETTE_COLOR(accentText)
ZELK_PALETTE_COLOR(accentFill)
ZELK_PALETTE_COLOR(accentSecondary)
ZELK_PALETTE_COLOR(indigoText)
ZELK_PALETTE_COLOR(indigoFill)
ZELK_PALETTE_COLOR(navy)
ZELK_PALETTE_COLOR(hover)
ZELK_PALETTE_COLOR(pressed)
ZELK_PALETTE_COLOR(selection)
ZELK_PALETTE_COLOR(focusRing)
#undef ZELK_PALETTE_COLOR

// ---- tones ----

namespace {
// One tone's name and colour tokens. A Tone's numeric value is the row index, so a new tone must
// take the same position here as in the enumeration.
struct ToneRow {
    std::string_view name;
    Token text, onTint, glyph;
};
constexpr ToneRow toneRows[] = {
    {"neutral", Tokens::textSecondary, Tokens::textSecondary, Tokens::textTertiary},
    {"accent", Tokens::accentText, Tokens::accentOnTint, Tokens::accent},
    {"indigo", Tokens::indigoText, Tokens::indigoText, Tokens::accentSecondary},
    {"success", Tokens::success, Tokens::successOnTint, Tokens::success},
    {"warning", Tokens::warning, Tokens::warningOnTint, Tokens::warning},
    {"danger", Tokens::danger, Tokens::dangerOnTint, Tokens::danger},
};

// One state's badge. The name is the raw value that parsing matches, while the label is the
// English key for translation, so rewording a label also changes the key its translation is found
// under.
struct StateRow {
    std::string_view name, label, image;
    Tone tone;
};
constexpr StateRow originRows[] = {
    {"local", "On this computer", "laptopcomputer", Tone::accent},
    {"cloud", "Cloud", "cloud", Tone::indigo},
};
// Rows follow the AgentState enumerators; swapping two would silently exchange their names,
// labels, images and tones.
constexpr StateRow agentRows[] = {
    {"idle", "Idle", "circle", Tone::neutral},
    {"running", "Running", "circle.dotted", Tone::indigo},
    {"waiting", "Waiting for approval", "hand.raised", Tone::warning},
    {"succeeded", "Done", "checkmark.circle", Tone::success},
    {"failed", "Failed", "xmark.octagon", Tone::danger},
    {"cancelled", "Cancelled", "stop.circle", Tone::neutral},
};
constexpr StateRow activityRows[] = {
    {"off", "Off", "bolt.slash", Tone::neutral},
    {"idle", "Ready", "bolt", Tone::success},
    {"active", "Active", "bolt.fill", Tone::accent},
    {"warning", "Needs attention", "exclamationmark.triangle", Tone::warning},
    {"error", "Error", "xmark.octagon", Tone::danger},
};

// Finds the enumerator whose row has exactly this name, or nothing when no row matches. The row
// index becomes the value: "waiting" stands at index 2 of agentRows, which is AgentState::waiting.
// E is given by the caller, the row type and count are deduced.
template <typename E, std::size_t N, typename Row>
std::optional<E> byName(const Row (&rows)[N], std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].name == raw) return static_cast<E>(i);
    return std::nullopt;
}
}  // namespace

// The index is not checked, here or in the lookups below, so the argument must be a declared
// enumerator.
std::string_view toString(Tone t) { return toneRows[static_cast<int>(t)].name; }
std::optional<Tone> toneFromString(std::string_view raw) { return byName<Tone>(toneRows, raw); }
Token text(Tone t) { return toneRows[static_cast<int>(t)].text; }
Token onTint(Tone t) { return toneRows[static_cast<int>(t)].onTint; }
Token glyph(Tone t) { return toneRows[static_cast<int>(t)].glyph; }
// Based on the glyph token, so indigo is tinted from accentSecondary and not from indigoText.
DynamicColor tint(Tone t) { return glyph(t).color().withOpacity(toneTintOpacity); }

std::string_view toString(AIOrigin v) { return originRows[static_cast<int>(v)].name; }
std::string_view toString(AgentState v) { return agentRows[static_cast<int>(v)].name; }
std::string_view toString(ActivityState v) { return activityRows[static_cast<int>(v)].name; }
std::optional<AIOrigin> aiOriginFromString(std::string_view raw) { return byName<AIOrigin>(originRows, raw); }
std::optional<AgentState> agentStateFromString(std::string_view raw) { return byName<AgentState>(agentRows, raw); }
std::optional<ActivityState> activityStateFromString(std::string_view raw) {
    return byName<ActivityState>(activityRows, raw);
}
// Translated at the time of the call; a label kept by the caller does not follow a later change of
// language.
std::string label(AIOrigin v) { return L(originRows[static_cast<int>(v)].label); }
std::string label(AgentState v) { return L(agentRows[static_cast<int>(v)].label); }
std::string label(ActivityState v) { return L(activityRows[static_cast<int>(v)].label); }
std::string_view systemImage(AIOrigin v) { return originRows[static_cast<int>(v)].image; }
std::string_view systemImage(AgentState v) { return agentRows[static_cast<int>(v)].image; }
std::string_view systemImage(ActivityState v) { return activityRows[static_cast<int>(v)].image; }
Tone tone(AIOrigin v) { return originRows[static_cast<int>(v)].tone; }
Tone tone(AgentState v) { return agentRows[static_cast<int>(v)].tone; }
Tone tone(ActivityState v) { return activityRows[static_cast<int>(v)].tone; }

// ---- text styles ----

namespace {
struct StyleRow {
    std::string_view name;
    double size;
    FontWeight weight;
    bool mono;
};
// In the order of the TextStyle enumerators, reading across each line and then down.
constexpr StyleRow styleRows[] = {
    {"overline", 10.5, FontWeight::semibold, false}, {"caption", 11, FontWeight::regular, false},
    {"captionStrong", 11, FontWeight::semibold, false}, {"control", 12, FontWeight::regular, false},
    {"controlStrong", 12, FontWeight::semibold, false}, {"body", 13, FontWeight::regular, false},
    {"bodyStrong", 13, FontWeight::semibold, false}, {"headline", 15, FontWeight::semibold, false},
    {"title", 20, FontWeight::semibold, false}, {"display", 30, FontWeight::bold, false},
    {"mono", 12, FontWeight::regular, true}, {"monoSmall", 11, FontWeight::regular, true},
};
}  // namespace

std::string_view toString(TextStyle s) { return styleRows[static_cast<int>(s)].name; }
std::optional<TextStyle> textStyleFromString(std::string_view raw) { return byName<TextStyle>(styleRows, raw); }
double size(TextStyle s) { return styleRows[static_cast<int>(s)].size; }
FontWeight weight(TextStyle s) { return styleRows[static_cast<int>(s)].weight; }
bool isMonospaced(TextStyle s) { return styleRows[static_cast<int>(s)].mono; }

FontSpec font(TextStyle s, double scale) {
    FontSpec f;
    // Doubling before rounding and halving after gives half-point steps: caption at scale 1.15 is
    // 12.65, doubled 25.3, rounded 25, so 12.5 points.
    f.size = std::round(size(s) * scale * 2.0) / 2.0;  // std::round: halves away from zero
    f.weight = weight(s);
    f.monospaced = isMonospaced(s);
    f.monospacedDigits = s == TextStyle::caption;
    return f;
}

double TextScale::clamped(double value) {
    // Written as a negation so that NaN, for which every comparison is false, also gives 1.0. A
    // value of 0.5 passes this test and is raised to 0.9; infinity is lowered to 1.4.
    if (!(value > 0)) return 1.0;
    return std::min(upperBound, std::max(lowerBound, value));
}

// ---- elevation, motion ----

DynamicColor Elevation::shadowColor() const {
    // The navy token supplies the colour and the elevation the opacity: raised casts its shadow at
    // 0.10 in light and 0.40 in dark appearances.
    return DynamicColor::twoWay(Color::hex(Tokens::navy.light, lightOpacity), Color::hex(Tokens::navy.dark, darkOpacity));
}

std::size_t Elevation::hash() const {
    std::size_t h = 0;
    for (double v : {radius, y, lightOpacity, darkOpacity}) h = combine(h, std::hash<double>{}(v));
    return h;
}

// Asks the accessibility source each time, so a changed setting applies from the next animation.
// An empty result can also mean that the caller passed no animation.
std::optional<Animation> Motion::respecting(std::optional<Animation> animation) {
    if (Accessibility::reduceMotion()) return std::nullopt;
    return animation;
}
bool Motion::isReduced() { return Accessibility::reduceMotion(); }

// ---- accessibility ----

namespace {
using Source = std::function<AccessibilitySettings()>;
// A local static exists from its first use, so a source can be installed even while other static
// objects are still being initialised.
std::atomic<std::shared_ptr<const Source>>& sourceSlot() {
    static std::atomic<std::shared_ptr<const Source>> s{nullptr};
    return s;
}
}  // namespace

void Accessibility::setSource(std::function<AccessibilitySettings()> source) {
    // An empty function clears the slot, which returns all flags to off.
    sourceSlot().store(source ? std::make_shared<const Source>(std::move(source)) : nullptr);
}
AccessibilitySettings Accessibility::current() {
    // The local pointer keeps the source alive during the call even if another thread replaces it
    // meanwhile. The source runs on the reader's thread, so it must cope with calls from several
    // threads.
    auto s = sourceSlot().load();
    return s ? (*s)() : AccessibilitySettings{};
}
// Each of these getters queries the source anew; code that needs several flags from the same
// moment should call current() once.
bool Accessibility::increaseContrast() { return current().increaseContrast; }
bool Accessibility::differentiateWithoutColor() { return current().differentiateWithoutColor; }
bool Accessibility::reduceMotion() { return current().reduceMotion; }
bool Accessibility::reduceTransparency() { return current().reduceTransparency; }

// ---- reference colours ----

std::span<const Color> referenceColors() {
    static constexpr Color colors[] = {Color::hex(0x2F6FED), Color::hex(0xD9480F), Color::hex(0x7B3FE4),
                                       Color::hex(0x0E9F6E), Color::hex(0xC2255C), Color::hex(0x0891B2),
                                       Color::hex(0xB7791F)};
    return colors;
}
// Colours repeat after the last one: reference 9 takes index 2, as 9 modulo 7 is 2. The divisor is
// the table's size, so adding a colour changes the colours of references from 7 upwards.
Color referenceColor(std::size_t n) { return referenceColors()[n % referenceColors().size()]; }

}  // namespace DiduzUI::ZELK
