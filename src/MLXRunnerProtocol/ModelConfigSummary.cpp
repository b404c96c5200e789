/*
 * Reads a model folder's configuration files as size-limited text, parses them and fills one
 * summary. The sources are tried in order of preference: a context length or chat template already
 * found is kept, and later files only fill a gap. The template flags are set last, from whichever
 * text was chosen. The file helpers report failure as an empty result, so an unusable file leaves
 * its fields to the next source. The GGUF lookups at the end are independent of all this.
 */
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Platform/Text/UTF8.hpp"

namespace MLXRunnerProtocol {

namespace {

using J = nlohmann::json;

// Files in a model folder larger than this are not configuration; they are left unread.
constexpr std::uintmax_t maxConfigBytes = 64ull << 20;

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The size is tested before anything is read; a file of exactly 64 MiB still passes.
    if (ec || size > maxConfigBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // An empty file sets the fail bit of s, not of in, so it comes back as empty text rather than
    // as nothing.
    if (in.bad()) return std::nullopt;
    return std::move(s).str();
}

std::optional<J> readObject(const std::filesystem::path& file) {
    auto text = readText(file);
    if (!text) return std::nullopt;
    J j = J::parse(*text, nullptr, /*allow_exceptions=*/false);
    // A discarded parse result is not an object either, so this one test also covers syntax
    // errors.
    if (!j.is_object()) return std::nullopt;
    return j;
}

// A JSON number with no fraction that fits 64 bits.
std::optional<std::int64_t> wholeNumber(const J* v) {
    if (!v || !v->is_number()) return std::nullopt;
    // The parser stores non-negative integers as unsigned, so only negative ones return here;
    // 32768 goes on through double.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    const double d = v->get<double>();
    // NaN fails the first test and infinity the second. The bound lies just under 2^63, which
    // keeps the cast defined.
    if (std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// The pointer leads into o and must not outlive that tree.
const J* member(const J& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

const std::string* stringMember(const J& o, const char* key) {
    const J* v = member(o, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

void readConfig(const J& config, ModelConfigSummary& s) {
    s.hasConfig = true;
    s.hasVision = config.contains("vision_config") || config.contains("vision_tower");
    if (const std::string* t = stringMember(config, "model_type")) s.modelType = *t;
    if (const J* q = member(config, "quantization"); q && q->is_object()) {
        const J* bits = member(*q, "bits");
        if (bits && bits->is_number()) {
            const double b = bits->get<double>();
            // The cast drops a fraction, so 4.5 gives 4, whereas wholeNumber would refuse it.
            if (std::isfinite(b) && std::fabs(b) < 9.2e18) s.quantizationBits = static_cast<std::int64_t>(b);
        }
    }
    s.contextLength = wholeNumber(member(config, "max_position_embeddings"));
    // The nested value counts only when the top-level one is absent or not a whole number.
    if (!s.contextLength)
        if (const J* text = member(config, "text_config"); text && text->is_object())
            s.contextLength = wholeNumber(member(*text, "max_position_embeddings"));
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

}  // namespace

ModelConfigSummary ModelConfigSummary::read(const std::filesystem::path& directory) {
    ModelConfigSummary s;
    if (auto config = readObject(directory / "config.json")) readConfig(*config, s);
    std::optional<std::string> chatTemplate;
    if (auto tokenizer = readObject(directory / "tokenizer_config.json")) {
        // Lengths above 9,999,999 are ignored: 131072 is taken, while 1e30 is already refused by
        // wholeNumber.
        if (!s.contextLength)
            if (auto n = wholeNumber(member(*tokenizer, "model_max_length")); n && *n <= 9'999'999)
                s.contextLength = n;
        // A chat_template that is not a string is passed over, and the search goes on to the
        // separate template files.
        if (const std::string* t = stringMember(*tokenizer, "chat_template")) chatTemplate = *t;
    }
    // Raw text needs its own UTF-8 check; text taken from JSON was checked by the parser.
    if (!chatTemplate)
        if (auto text = readText(directory / "chat_template.jinja"); text && Platform::UTF8::isValid(*text))
            chatTemplate = std::move(text);
    if (!chatTemplate)
        if (auto file = readObject(directory / "chat_template.json"))
            if (const std::string* t = stringMember(*file, "chat_template")) chatTemplate = *t;
    if (chatTemplate) {
        s.templateSupportsTools = contains(*chatTemplate, "tools") || contains(*chatTemplate, "tool_call");
        s.templateSupportsThinking = contains(*chatTemplate, "enable_thinking") || contains(*chatTemplate, "<think>");
        s.chatTemplate = std::move(chatTemplate);
    }
    return s;
}

std::uint64_t ggufScalarBytes(std::uint32_t t) {
    using namespace GGUFType;
    switch (t) {
        case u8: case i8: case boolean: return 1;
        case u16: case i16: return 2;
        case u32: case i32: case f32: return 4;
        case u64: case i64: case f64: return 8;
        default: return 0;
    }
}

// Variants of one width share a result, so 14 and 15 both give 4.
std::optional<int> ggufQuantizationBits(std::int64_t fileType) {
    switch (fileType) {
        case 2: case 3: case 14: case 15: case 25: return 4;  // Q4_0, Q4_1, Q4_K_S, Q4_K_M, IQ4_NL
        case 8: case 9: case 16: case 17: return 5;          // Q5_0, Q5_1, Q5_K_S, Q5_K_M
        case 7: return 8;                                    // Q8_0
        case 18: return 6;                                   // Q6_K
        case 10: return 2;                                   // Q2_K
        case 11: case 12: case 13: return 3;                 // Q3_K_S/M/L
        default: return std::nullopt;
    }
}

}  // namespace MLXRunnerProtocol
