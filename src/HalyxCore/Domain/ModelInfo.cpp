/*
 * Converts model metadata to JSON and back, and supplies the identifier, label and symbol texts
 * for capabilities. Capability texts come from one constant table indexed by the enum value, and
 * the reverse lookup scans the same table. The ModelInfo encoder and decoder delegate to the
 * reference, source, pricing and date functions, so a change to one nested form must be made in
 * both directions. Decoders read required members through J::member and the rest through
 * J::optionalMember, while encoders leave absent optionals out instead of writing null.
 */
#include "HalyxCore/Domain/ModelInfo.hpp"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxCore {

namespace J = Platform::Json;

namespace {

// The views point at string literals, so the texts handed out by rawValue, label and symbol stay
// valid for the whole run.
struct CapabilityRow {
    Capability c;
    std::string_view raw, label, symbol;
};

// Rows must stand in the declaration order of Capability, because row() uses the enum value as the
// index: Capability::tools is 2 and has to be the third row. A swapped row would still compile but
// return another capability's texts.
constexpr std::array<CapabilityRow, 8> capabilityTable{{
    {Capability::text, "text", "Text", "text.alignleft"},
    {Capability::vision, "vision", "Vision", "eye"},
    {Capability::tools, "tools", "Tools", "wrench.and.screwdriver"},
    {Capability::reasoning, "reasoning", "Reasoning", "brain"},
    {Capability::structuredOutput, "structuredOutput", "Structured", "curlybraces"},
    {Capability::promptCaching, "promptCaching", "Caching", "bolt.horizontal"},
    {Capability::audioInput, "audioInput", "Audio", "waveform"},
    {Capability::documents, "documents", "Files", "doc"},
}};

// Kept apart from the table because allCapabilities hands out a span, which needs the bare enum
// values side by side in memory. A new capability has to be added here as well as in the table.
constexpr std::array<Capability, 8> allCaps{Capability::text,          Capability::vision,
                                            Capability::tools,         Capability::reasoning,
                                            Capability::structuredOutput, Capability::promptCaching,
                                            Capability::audioInput,    Capability::documents};

// The index is not range-checked, so c must be one of the declared enumerators.
const CapabilityRow& row(Capability c) { return capabilityTable[static_cast<std::size_t>(c)]; }

std::optional<double> optionalDouble(const nlohmann::json& j, std::string_view key) {
    if (const auto* m = J::optionalMember(j, key)) return J::getDouble(*m);
    return std::nullopt;
}

std::optional<std::string> optionalString(const nlohmann::json& j, std::string_view key) {
    if (const auto* m = J::optionalMember(j, key)) return J::getString(*m);
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(Capability c) noexcept { return row(c).raw; }
std::string_view label(Capability c) noexcept { return row(c).label; }
std::string_view symbol(Capability c) noexcept { return row(c).symbol; }
std::span<const Capability> allCapabilities() noexcept { return allCaps; }

// The comparison is exact and case-sensitive: "vision" is found, while the display label "Vision"
// gives nothing.
std::optional<Capability> capabilityFromRaw(std::string_view text) noexcept {
    for (const auto& r : capabilityTable)
        if (r.raw == text) return r.c;
    return std::nullopt;
}

// The visitor has one overload for each alternative of the variant, so an alternative added
// without a text here stops the build. A Documentation source with asOf "2025-01-31" yields "Docs,
// 2025-01-31".
std::string MetadataSource::label() const {
    struct Visitor {
        std::string operator()(const ProviderAPI&) const { return "Provider API"; }
        std::string operator()(const Documentation& d) const { return "Docs, " + d.asOf; }
        std::string operator()(Runtime) const { return "Measured on device"; }
        std::string operator()(User) const { return "Set by you"; }
        std::string operator()(Unknown) const { return "Unverified"; }
    };
    return std::visit(Visitor{}, value);
}

// The count keeps its fraction, so 1500 ms after the epoch becomes 1.5. A double near 1.7e9 moves
// in steps of about 2.4e-7, so finer clock ticks may not survive a round trip.
nlohmann::json dateToJSON(Date d) {
    return std::chrono::duration<double>(d.time_since_epoch()).count();
}

Date decodeDate(const nlohmann::json& j) {
    // The limit of 9.0e9 seconds is about 285 years either side of 1970, just inside the roughly
    // 9.22e9 seconds that a signed 64-bit nanosecond count can hold. The finiteness test is needed
    // as well, because a NaN compares false with the limit and would slip past it.
    const double seconds = J::getDouble(j);
    // Beyond a few hundred thousand years the clock's nanoseconds overflow: refuse instead of wrapping.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9)
        J::fail("The date " + j.dump() + " is out of range.");
    // The cast truncates toward zero, so a fraction smaller than one clock tick is dropped.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

nlohmann::json toJSON(Capability c) { return std::string(rawValue(c)); }

// Writes an object whose single key names the case and whose value holds its data, for example
// {"runtime":{}}. Cases without data still write an empty object, since decodeMetadataSource
// demands an object as the payload.
nlohmann::json toJSON(const MetadataSource& s) {
    struct Visitor {
        nlohmann::json operator()(const MetadataSource::ProviderAPI& p) const {
            return {{"providerAPI", {{"fetchedAt", dateToJSON(p.fetchedAt)}}}};
        }
        nlohmann::json operator()(const MetadataSource::Documentation& d) const {
            return {{"documentation", {{"asOf", d.asOf}, {"url", d.url}}}};
        }
        nlohmann::json operator()(MetadataSource::Runtime) const { return {{"runtime", nlohmann::json::object()}}; }
        nlohmann::json operator()(MetadataSource::User) const { return {{"user", nlohmann::json::object()}}; }
        nlohmann::json operator()(MetadataSource::Unknown) const { return {{"unknown", nlohmann::json::object()}}; }
    };
    return std::visit(Visitor{}, s.value);
}

MetadataSource decodeMetadataSource(const nlohmann::json& j) {
    J::requireObject(j);
    static constexpr std::array<std::string_view, 5> names{"providerAPI", "documentation", "runtime", "user",
                                                           "unknown"};
    // The loop counts how many known case names are present and remembers the last one. Keys
    // outside the list are ignored, so {"user":{},"note":1} counts one, while {} counts zero and
    // {"runtime":{},"user":{}} counts two.
    const nlohmann::json* payload = nullptr;
    std::string_view found;
    int count = 0;
    for (auto name : names) {
        auto it = j.find(name);
        if (it == j.end()) continue;
        ++count;
        found = name;
        payload = &*it;
    }
    // This has to come before payload is dereferenced, because with a count of zero the pointer is
    // still null.
    if (count != 1) J::fail("Invalid number of keys found, expected one.");
    J::requireObject(*payload);
    MetadataSource s;
    if (found == "providerAPI") {
        s.value = MetadataSource::ProviderAPI{decodeDate(J::member(*payload, "fetchedAt"))};
    } else if (found == "documentation") {
        s.value = MetadataSource::Documentation{J::getString(J::member(*payload, "asOf")),
                                                J::getString(J::member(*payload, "url"))};
    } else if (found == "runtime") {
        s.value = MetadataSource::Runtime{};
    } else if (found == "user") {
        s.value = MetadataSource::User{};
    } else {
        // Only "unknown" can arrive here, as found is taken from the names list and the other four
        // are handled above.
        s.value = MetadataSource::Unknown{};
    }
    return s;
}

nlohmann::json toJSON(const Pricing& p) {
    nlohmann::json j = {{"inputPerMTok", p.inputPerMTok}, {"outputPerMTok", p.outputPerMTok}, {"asOf", p.asOf}};
    if (p.cachedInputPerMTok) j["cachedInputPerMTok"] = *p.cachedInputPerMTok;
    if (p.cacheWritePerMTok) j["cacheWritePerMTok"] = *p.cacheWritePerMTok;
    if (p.sourceURL) j["sourceURL"] = *p.sourceURL;
    return j;
}

Pricing decodePricing(const nlohmann::json& j) {
    Pricing p;
    p.inputPerMTok = J::getDouble(J::member(j, "inputPerMTok"));
    p.outputPerMTok = J::getDouble(J::member(j, "outputPerMTok"));
    p.asOf = J::getString(J::member(j, "asOf"));
    p.cachedInputPerMTok = optionalDouble(j, "cachedInputPerMTok");
    p.cacheWritePerMTok = optionalDouble(j, "cacheWritePerMTok");
    p.sourceURL = optionalString(j, "sourceURL");
    return p;
}

nlohmann::json toJSON(const ModelInfo& m) {
    nlohmann::json caps = nlohmann::json::array();
    // The set iterates in enum order, so the array comes out in declaration order however the
    // capabilities were inserted.
    for (auto c : m.capabilities) caps.push_back(rawValue(c));
    nlohmann::json j = {{"ref", toJSON(m.ref)},
                        {"displayName", m.displayName},
                        {"capabilities", caps},
                        {"source", toJSON(m.source)}};
    if (m.summary) j["summary"] = *m.summary;
    if (m.contextLength) j["contextLength"] = *m.contextLength;
    if (m.maxOutputTokens) j["maxOutputTokens"] = *m.maxOutputTokens;
    if (m.pricing) j["pricing"] = toJSON(*m.pricing);
    // A set that is present but empty is written as an empty array, which keeps it distinct from
    // an absent one when read back.
    if (m.supportedParameters) j["supportedParameters"] = *m.supportedParameters;
    if (m.vendor) j["vendor"] = *m.vendor;
    if (m.createdAt) j["createdAt"] = dateToJSON(*m.createdAt);
    return j;
}

ModelInfo decodeModelInfo(const nlohmann::json& j) {
    ModelInfo m;
    m.ref = decodeModelRef(J::member(j, "ref"));
    m.displayName = J::getString(J::member(j, "displayName"));
    const auto& caps = J::member(j, "capabilities");
    if (!caps.is_array()) J::typeMismatch("Array", caps);
    // Inserting into a set collapses repeated names, so ["text","text"] gives one capability.
    for (const auto& c : caps) m.capabilities.insert(J::getEnum<Capability>(c, capabilityFromRaw, "Capability"));
    m.source = decodeMetadataSource(J::member(j, "source"));
    m.summary = optionalString(j, "summary");
    if (const auto* v = J::optionalMember(j, "contextLength")) m.contextLength = J::getInteger(*v);
    if (const auto* v = J::optionalMember(j, "maxOutputTokens")) m.maxOutputTokens = J::getInteger(*v);
    if (const auto* v = J::optionalMember(j, "pricing")) m.pricing = decodePricing(*v);
    if (const auto* v = J::optionalMember(j, "supportedParameters")) {
        if (!v->is_array()) J::typeMismatch("Array", *v);
        // The parameters become sorted and free of duplicates here, so a document's original order
        // is not kept.
        std::set<std::string> params;
        for (const auto& p : *v) params.insert(J::getString(p));
        m.supportedParameters = std::move(params);
    }
    m.vendor = optionalString(j, "vendor");
    if (const auto* v = J::optionalMember(j, "createdAt")) m.createdAt = decodeDate(*v);
    return m;
}

}  // namespace HalyxCore
