/*
 * Maps provider kinds to their identifier and display texts, and converts a model reference to and
 * from both a bar-separated text and JSON. One constant table indexed by the enum value serves the
 * forward lookups, and a scan of its identifiers serves the reverse one. Both forms of a reference
 * go through these identifiers, so changing one makes text and documents already written with it
 * unreadable.
 */
#include "HalyxCore/Domain/ProviderKind.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxCore {

namespace {

struct KindRow {
    ProviderKind kind;
    std::string_view raw;
    std::string_view display;
};

// Rows must follow the declaration order of ProviderKind, because lookups index by enum value:
// google is 2 and so has to be the third row.
constexpr std::array<KindRow, 13> kindTable{{
    {ProviderKind::openAI, "openAI", "OpenAI"},
    {ProviderKind::anthropic, "anthropic", "Anthropic"},
    {ProviderKind::google, "google", "Google Gemini"},
    {ProviderKind::xAI, "xAI", "xAI"},
    {ProviderKind::mistral, "mistral", "Mistral"},
    {ProviderKind::deepSeek, "deepSeek", "DeepSeek"},
    {ProviderKind::moonshot, "moonshot", "Kimi (Moonshot AI)"},
    {ProviderKind::cerebras, "cerebras", "Cerebras"},
    {ProviderKind::deepInfra, "deepInfra", "DeepInfra"},
    {ProviderKind::openRouter, "openRouter", "OpenRouter"},
    {ProviderKind::custom, "custom", "Custom endpoint"},
    {ProviderKind::mlx, "mlx", "Local model"},
    {ProviderKind::appleFoundation, "appleFoundation", "On-device model"},
}};

// The order matters beyond listing: cloudKeyedProviderKinds returns a prefix of this array.
constexpr std::array<ProviderKind, 13> allKinds{
    ProviderKind::openAI,   ProviderKind::anthropic,  ProviderKind::google,    ProviderKind::xAI,
    ProviderKind::mistral,  ProviderKind::deepSeek,   ProviderKind::moonshot,  ProviderKind::cerebras,
    ProviderKind::deepInfra, ProviderKind::openRouter, ProviderKind::custom,   ProviderKind::mlx,
    ProviderKind::appleFoundation};

}  // namespace

std::string_view rawValue(ProviderKind kind) noexcept { return kindTable[static_cast<std::size_t>(kind)].raw; }

std::optional<ProviderKind> providerKindFromRaw(std::string_view text) noexcept {
    for (const auto& row : kindTable)
        if (row.raw == text) return row.kind;
    return std::nullopt;
}

std::string_view displayName(ProviderKind kind) noexcept {
    return kindTable[static_cast<std::size_t>(kind)].display;
}

bool isLocal(ProviderKind kind) noexcept { return kind == ProviderKind::mlx || kind == ProviderKind::appleFoundation; }

std::span<const ProviderKind> allProviderKinds() noexcept { return allKinds; }

// A keyed cloud kind added before custom needs this length raised to 11, or the last one drops out
// of the span.
std::span<const ProviderKind> cloudKeyedProviderKinds() noexcept {
    // The first ten kinds of the declaration order are exactly the keyed cloud services.
    return std::span<const ProviderKind>(allKinds.data(), 10);
}

// Both bars are written even without an endpoint, as in "openAI||m". The endpoint must not contain
// a bar itself, or fromID would split the text in the wrong place.
std::string ModelRef::id() const {
    std::string out(rawValue(provider));
    out += '|';
    if (endpointID) out += *endpointID;
    out += '|';
    out += modelID;
    return out;
}

// Only the first two bars separate, so the model may contain bars. For "custom|home|a|b" they are
// at 6 and 11, the endpoint is the 4 characters from 7, "home", and the model is "a|b".
std::optional<ModelRef> ModelRef::fromID(std::string_view text) {
    const auto first = text.find('|');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find('|', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto kind = providerKindFromRaw(text.substr(0, first));
    if (!kind) return std::nullopt;
    const auto endpoint = text.substr(first + 1, second - first - 1);
    const auto model = text.substr(second + 1);
    if (model.empty()) return std::nullopt;
    std::optional<std::string> endpointID;
    // An empty piece stays absent rather than becoming an empty string, so a reference without an
    // endpoint compares equal after a round trip.
    if (!endpoint.empty()) endpointID = std::string(endpoint);
    return ModelRef(*kind, std::string(model), std::move(endpointID));
}

nlohmann::json toJSON(ProviderKind kind) { return std::string(rawValue(kind)); }

ProviderKind decodeProviderKind(const nlohmann::json& j) {
    return Platform::Json::getEnum<ProviderKind>(j, providerKindFromRaw, "ProviderKind");
}

nlohmann::json toJSON(const ModelRef& ref) {
    nlohmann::json j = {{"provider", rawValue(ref.provider)}, {"modelID", ref.modelID}};
    if (ref.endpointID) j["endpointID"] = *ref.endpointID;
    return j;
}

// The endpoint is a member of its own here, so bars in it need no special care, unlike in the text
// form.
ModelRef decodeModelRef(const nlohmann::json& j) {
    namespace J = Platform::Json;
    ModelRef ref;
    ref.provider = decodeProviderKind(J::member(j, "provider"));
    ref.modelID = J::getString(J::member(j, "modelID"));
    if (const auto* e = J::optionalMember(j, "endpointID")) ref.endpointID = J::getString(*e);
    return ref;
}

}  // namespace HalyxCore
