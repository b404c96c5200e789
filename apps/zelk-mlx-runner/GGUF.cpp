/*
 * Reads the header of a GGUF model file into a Metadata record, and builds such files in memory.
 * read() goes through the file once, front to back: magic, version, counts, key-value pairs,
 * tensor directory. One Reader follows the position, so that no read or skip leaves the file. The
 * pairs are gathered in a map first, because the checks on vocabulary and shape compare several
 * keys; the result is filled in after those checks and the tensor checks have passed, and a
 * refusal is a GGUFError. Writer works the other way: it appends pairs and tensors in the order of
 * the calls, and bytes() lays them out as version 3.
 */
#include "GGUF.hpp"

#include "MLXRunnerProtocol/ModelConfigSummary.hpp"
#include "Platform/Llama/Llama.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace MLXRunner::GGUF {

namespace {

using namespace MLXRunnerProtocol::GGUFType;

constexpr std::uint64_t maxStringBytes =
    64ull << 20;  // a chat template is a few kB; vocabularies hold many short strings
// Tested before the loop over the keys starts, so a corrupt count is refused at once.
constexpr std::uint64_t maxKeys = 1'000'000;

// readValue takes a result of 0 to mean that elements of this type cannot be stepped over by a
// fixed size.
std::uint64_t scalarSize(std::uint32_t t) {
    return MLXRunnerProtocol::ggufScalarBytes(t);
}

// Reads forward through the stream and keeps its own position, which stays in step with the stream
// as long as nobody else moves it. Numbers are copied as stored, in the byte order of the host.
class Reader {
  public:
    // The stream must stand at its beginning and outlive the Reader, which holds only a reference
    // to it.
    Reader(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}

    // Compares with what is left instead of adding to the position, since the sum could wrap: at
    // position 90 of 100, a length of 2^64-1 would add up to 89 and pass, whereas 10 bytes left
    // refuse it.
    void need(std::uint64_t n) {
        if (n > size_ - pos_) throw GGUFError("The GGUF header is truncated.");
    }
    void raw(void* out, std::uint64_t n) {
        need(n);
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) throw GGUFError("The GGUF file could not be read.");
        pos_ += n;
    }
    // The check has to come first: seeking a file stream beyond its end does not fail by itself,
    // so a false length would go unnoticed until a later read.
    void skip(std::uint64_t n) {
        need(n);
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        pos_ += n;
    }
    // T must be a plain number type of exactly the width the file stores, because its bytes are
    // overwritten directly.
    template <class T>
    T get() {
        T v{};
        raw(&v, sizeof v);
        return v;
    }
    // A string is an 8-byte length followed by that many bytes, with no closing NUL. The length is
    // capped before the string is allocated, or a corrupt one could ask for any amount of memory.
    std::string text() {
        const auto n = get<std::uint64_t>();
        if (n > maxStringBytes) throw GGUFError("A GGUF string is implausibly long.");
        std::string s(n, '\0');
        raw(s.data(), n);
        return s;
    }
    // Needs no cap on the length, as nothing is allocated; need() inside skip() still holds it to
    // the file.
    void skipText() {
        const auto n = get<std::uint64_t>();
        skip(n);
    }

  private:
    std::ifstream& in_;
    std::uint64_t size_;
    // Never exceeds size_, since need() runs before each advance; the subtraction in need() relies
    // on that.
    std::uint64_t pos_ = 0;

  public:
    // checkTensors takes this, after the last directory entry, as the end of the header from which
    // the start of the data follows.
    std::uint64_t position() const { return pos_; }
};

// One metadata value, either a scalar in v or an array described by element and count. Whether an
// array's contents are present depends on what readValue was told to keep.
struct Value {
    // Integers and booleans are widened to int64_t and floats to double. An array leaves this
    // empty, so asInt and asText give nothing for it.
    std::variant<std::monostate, std::int64_t, double, std::string> v;
    std::uint32_t type = 0;              // the GGUF type of the value
    std::uint32_t element = 0;           // of an array: the type of its elements
    std::uint64_t count = 0;             // of an array: its length
    std::vector<std::string> strings;    // string arrays, kept only for the token list
    std::vector<std::int32_t> integers;  // 32-bit integer arrays, kept only for the token types
};

// Booleans come out as 0 or 1; a caller that must not take them for numbers has to look at type as
// well.
std::optional<std::int64_t> asInt(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v.v)) return *i;
    return std::nullopt;
}
std::optional<std::string> asText(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v.v)) return *s;
    return std::nullopt;
}

// Consumes exactly one value, so the reader then stands at whatever follows it. An unknown type
// has to be an error, because its length is unknown and the next key could not be found.
Value scalar(Reader& r, std::uint32_t type) {
    Value out;
    out.type = type;
    switch (type) {
        case u8:
            out.v = std::int64_t{r.get<std::uint8_t>()};
            break;
        case i8:
            out.v = std::int64_t{r.get<std::int8_t>()};
            break;
        case u16:
            out.v = std::int64_t{r.get<std::uint16_t>()};
            break;
        case i16:
            out.v = std::int64_t{r.get<std::int16_t>()};
            break;
        case u32:
            out.v = std::int64_t{r.get<std::uint32_t>()};
            break;
        case i32:
            out.v = std::int64_t{r.get<std::int32_t>()};
            break;
        case boolean:
            // Any nonzero byte counts as true and is stored as 1.
            out.v = std::int64_t{r.get<std::uint8_t>() != 0};
            break;
        case u64:
            // Values from 2^63 upwards turn negative, 2^64-1 becoming -1, so users of such a
            // number must test for negatives too.
            out.v = static_cast<std::int64_t>(r.get<std::uint64_t>());
            break;
        case i64:
            out.v = r.get<std::int64_t>();
            break;
        case f32:
            out.v = double{r.get<float>()};
            break;
        case f64:
            out.v = r.get<double>();
            break;
        case string:
            out.v = r.text();
            break;
        default:
            throw GGUFError("The GGUF header holds a value of an unknown type.");
    }
    return out;
}

// Arrays are skipped, except the token list, whose texts name the special tokens and must be distinct,
// and the token types, which say which tokens stand for bytes.
Value readValue(Reader& r, std::uint32_t type, bool keepStrings, bool keepIntegers) {
    // Whatever is kept, the whole value is consumed, since the next key begins right behind it.
    if (type != array) return scalar(r, type);
    Value out;
    out.type = array;
    // An array is its element type, an 8-byte count and then the elements, packed.
    out.element = r.get<std::uint32_t>();
    out.count = r.get<std::uint64_t>();
    const std::uint64_t count = out.count;
    if (out.element == string) {
        // The count comes unchecked from the file, so at most 2^20 entries are reserved ahead. A
        // longer list still grows as it is read, and a false count ends in the truncation error.
        if (keepStrings)
            out.strings.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
        // Strings differ in length, so even unwanted ones must be walked one by one to find the
        // end of the array.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (keepStrings)
                out.strings.push_back(r.text());
            else
                r.skipText();
        }
        return out;
    }
    const auto size = scalarSize(out.element);
    if (size == 0) throw GGUFError("The GGUF header holds an array of an unsupported type.");
    // Keeps the products below from wrapping: 2^61 elements of 8 bytes would come to 2^64, that is
    // 0, and the array would be skipped as if it were empty.
    if (count > UINT64_MAX / size) throw GGUFError("The GGUF header is truncated.");
    // Unsigned elements are kept by their bits in signed integers, so one above INT32_MAX reads as
    // negative.
    if (keepIntegers && size == 4 && (out.element == i32 || out.element == u32)) {
        // Asked before the resize, so that memory is taken only for bytes the file really has.
        r.need(count * 4);
        out.integers.resize(static_cast<std::size_t>(count));
        r.raw(out.integers.data(), count * 4);
        return out;
    }
    // The count stays set while integers stays empty; checkShape tells an array that was not kept
    // by this difference.
    r.skip(count * size);
    return out;
}

// A token's text as a message may quote it: short, printable and well-formed; else nothing.
std::optional<std::string> quotable(const std::string& text) {
    // The limit is in bytes, not characters.
    if (text.empty() || text.size() > 40) return std::nullopt;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Control characters and DEL would garble a message.
            if (byte < 0x20 || byte == 0x7F) return std::nullopt;
            ++i;
            continue;
        }
        const std::size_t at = i;
        const char32_t c = Platform::decodeUTF8(text, i);
        // U+FFFD is taken as the decoder's sign for malformed bytes, unless the text itself spells
        // that character out as EF BF BD, which is well-formed.
        if (c == 0xFFFD && text.compare(at, 3, "\xEF\xBF\xBD") != 0) return std::nullopt;
    }
    return text;
}

// Exactly two hex digits of either case: "<0x0A>" passes, "<0xA>" fails on its length.
bool isByteText(const std::string& t) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    return t.size() == 6 && t.compare(0, 3, "<0x") == 0 && hex(t[3]) && hex(t[4]) && t[5] == '>';
}

constexpr std::int32_t byteTokenType = 6;  // llama.cpp's LLAMA_TOKEN_TYPE_BYTE

// What llama.cpp takes on trust from the tokenizer's metadata: the token list is a list of distinct
// texts (each up to its first NUL; an empty one stands for "[EMPTY_<id>]"), the scores and types are arrays
// of 4-byte numbers as long as the list, merges are texts, the character map is bytes, and a byte token of a
// SentencePiece or Unigram vocabulary reads "<0xNN>" (WordPiece vocabularies have none).
void checkVocabulary(const std::map<std::string, Value>& kept, const std::optional<Value>& tokenList) {
    // Gives null for an absent key, which most of the checks below let pass: they judge what is
    // there.
    auto find = [&](const char* key) -> const Value* {
        const auto it = kept.find(key);
        return it == kept.end() ? nullptr : &it->second;
    };
    // Tests the type first, because element means something only for an array.
    auto isArrayOf = [](const Value& v, std::initializer_list<std::uint32_t> types) {
        return v.type == array && std::find(types.begin(), types.end(), v.element) != types.end();
    };
    std::optional<std::string> model;
    if (const Value* m = find("tokenizer.ggml.model")) {
        model = asText(*m);
        if (!model) throw GGUFError("The tokenizer's model name (tokenizer.ggml.model) is not a text.");
    }
    if (const Value* merges = find("tokenizer.ggml.merges"); merges && !isArrayOf(*merges, {string}))
        throw GGUFError("The tokenizer's merges (tokenizer.ggml.merges) are not a list of texts.");
    if (const Value* map = find("tokenizer.ggml.precompiled_charsmap")) {
        if (!isArrayOf(*map, {u8, i8}))
            throw GGUFError(
                "The tokenizer's character map (tokenizer.ggml.precompiled_charsmap) is not a list of "
                "bytes.");
        // An empty map is accepted; one of 1 to 3 bytes is not.
        if (map->count > 0 && map->count < 4)
            throw GGUFError(
                "The tokenizer's character map (tokenizer.ggml.precompiled_charsmap) is truncated.");
    }
    const Value* scores = find("tokenizer.ggml.scores");
    const Value* types = find("tokenizer.ggml.token_type");
    // A model without any vocabulary is accepted, but scores or types would then have nothing to
    // belong to.
    if (!tokenList) {
        if (scores || types)
            throw GGUFError(
                "The model gives token scores or types but no token list (tokenizer.ggml.tokens).");
        return;
    }
    if (!isArrayOf(*tokenList, {string}))
        throw GGUFError("The model's token list (tokenizer.ggml.tokens) is not a list of texts.");
    // Filled because read() asks readValue to keep the strings of this key; without that the list
    // would look empty here.
    const auto& tokens = tokenList->strings;
    if (tokens.empty()) throw GGUFError("The model's token list (tokenizer.ggml.tokens) is empty.");
    // Token ids must fit a signed 32-bit integer.
    if (tokens.size() > static_cast<std::size_t>(INT32_MAX))
        throw GGUFError("The model's token list (tokenizer.ggml.tokens) is implausibly long.");
    const std::string n = std::to_string(tokens.size());
    if (scores) {
        if (!isArrayOf(*scores, {f32}))
            throw GGUFError("The token scores (tokenizer.ggml.scores) are not a list of 32-bit numbers.");
        if (scores->count != tokens.size())
            throw GGUFError("The model has " + n + " tokens but " + std::to_string(scores->count) +
                            " token scores.");
    }
    if (types) {
        if (!isArrayOf(*types, {i32, u32}))
            throw GGUFError("The token types (tokenizer.ggml.token_type) are not a list of 32-bit integers.");
        if (types->count != tokens.size())
            throw GGUFError("The model has " + n + " tokens but " + std::to_string(types->count) +
                            " token types.");
    }
    // The keys are views into tokens and placeholders, so neither may move its strings while this
    // map is in use.
    std::unordered_map<std::string_view, std::size_t> ids;
    ids.reserve(tokens.size());
    std::vector<std::string> placeholders;  // the texts llama.cpp gives empty tokens
    // Reserved once and never exceeded. If the vector grew, its strings would move, and short ones
    // such as "[EMPTY_5]" usually keep their characters inside the string object, so the views in
    // ids would dangle.
    placeholders.reserve(16);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // llama.cpp takes each text as a C string: it ends at the first NUL.
        std::string_view text = tokens[i];
        // Without a NUL, find gives npos and the whole text stays. Two texts that differ only
        // behind a NUL therefore count as the same token.
        text = text.substr(0, text.find('\0'));
        if (text.empty()) {
            // Refuses instead of letting the vector reallocate, which keeps the views in ids
            // valid.
            if (placeholders.size() == placeholders.capacity())
                throw GGUFError(
                    "The model's token list (tokenizer.ggml.tokens) holds more than 16 empty tokens.");
            // An empty token 5 is entered as "[EMPTY_5]", so it also collides with an ordinary
            // token that reads just that.
            text = placeholders.emplace_back("[EMPTY_" + std::to_string(i) + "]");
        }
        // An existing entry is left as it was, so on a duplicate at->second is the id of the
        // earlier token and the message can name both.
        const auto [at, inserted] = ids.emplace(text, i);
        if (!inserted) {
            const auto shown = quotable(std::string(text));
            throw GGUFError("The model's token list (tokenizer.ggml.tokens) holds " +
                            (shown ? "the token \u201C" + *shown + "\u201D" : std::string("one token")) +
                            " twice (ids " + std::to_string(at->second) + " and " + std::to_string(i) + ").");
        }
    }
    // Without a model name nothing tells how bytes are written, and for names other than the three
    // below byte tokens are not checked.
    if (types && model) {
        const bool bytesAsHex = *model == "llama" || *model == "t5";
        const bool noBytes = *model == "bert";
        // integers is as long as tokens here: read() keeps the elements of this key, and type and
        // count were checked above. That makes tokens[i] valid.
        for (std::size_t i = 0; i < types->integers.size(); ++i) {
            if (types->integers[i] != byteTokenType) continue;
            if (noBytes || (bytesAsHex && !isByteText(tokens[i])))
                throw GGUFError("Token " + std::to_string(i) + " is marked as a byte but does not name one.");
        }
    }
}

// llama.cpp's limits on a model's shape, which it checks by stopping the process: 1 to 512 layers, at
// most 1024 experts, experts used per token only when there are experts (at least one, at most all),
// expert groups only for experts (fewer groups than experts, dividing them evenly, and at least one but
// not every group used), and a rope scaling type it knows. Values of another type than llama.cpp reads
// are its own refusal and left to it.
constexpr std::int64_t maxLayers = 512;
// Used as an inclusive limit, like maxLayers.
constexpr std::int64_t maxExperts = 1024;

// The keys carry the architecture as a prefix, as in "llama.block_count". A key that is absent or
// of an unexpected type counts as unset, which for some checks means 0 and for others that they do
// not apply.
void checkShape(const std::map<std::string, Value>& kept, const std::string& architecture) {
    const std::string a = architecture + ".";
    // Brings a single number and a per-layer array into one form, a single number becoming a list
    // of one. An array whose elements were not kept gives nothing, because integers is then
    // shorter than count.
    auto integers = [&](const std::string& key) -> std::optional<std::vector<std::int64_t>> {
        const auto it = kept.find(key);
        if (it == kept.end()) return std::nullopt;
        const Value& v = it->second;
        if (auto i = asInt(v); i && v.type != boolean) return std::vector<std::int64_t>{*i};
        if (v.type == array && (v.element == u32 || v.element == i32) && v.integers.size() == v.count)
            return std::vector<std::int64_t>(v.integers.begin(), v.integers.end());
        return std::nullopt;
    };
    // For figures that hold for the whole model; arrays, booleans, floats and texts give nothing.
    auto scalar = [&](const std::string& key) -> std::optional<std::int64_t> {
        const auto it = kept.find(key);
        if (it == kept.end() || it->second.type == boolean || it->second.type == array) return std::nullopt;
        return asInt(it->second);
    };
    const auto number = [](std::int64_t v) { return std::to_string(v); };
    if (const auto layers = scalar(a + "block_count"); layers && (*layers < 1 || *layers > maxLayers))
        throw GGUFError("The model's layer count (" + a + "block_count) is " + number(*layers) +
                        "; llama.cpp loads models of 1 to 512 layers.");
    // An absent count means a model without experts, so the checks below see 0.
    const std::int64_t experts = scalar(a + "expert_count").value_or(0);
    if (experts < 0 || experts > maxExperts)
        throw GGUFError("The model's expert count (" + a + "expert_count) is " + number(experts) +
                        "; llama.cpp loads at most 1024 experts.");
    // A per-layer list is judged by its extremes. With 8 experts, {2, 2, 0} passes because some
    // layer uses experts, {0, 0} fails as none does, and {2, 9} fails as 9 exceeds 8. With no
    // experts, only zeros pass.
    if (const auto used = integers(a + "expert_used_count"); used && !used->empty()) {
        const std::int64_t most = *std::max_element(used->begin(), used->end());
        const std::int64_t least = *std::min_element(used->begin(), used->end());
        // The message names the figure that broke the rule: the negative one if there is one, else
        // the largest.
        if (least < 0 || most > experts)
            throw GGUFError("The model uses " + number(least < 0 ? least : most) + " experts per token (" +
                            a + "expert_used_count) but has " + number(experts) + ".");
        if (experts > 0 && most == 0)
            throw GGUFError("The model has " + number(experts) + " experts but uses none per token (" + a +
                            "expert_used_count).");
    } else if (experts > 0 && !kept.contains(a + "expert_used_count")) {
        // llama.cpp then takes no expert per token and stops on it.
        throw GGUFError("The model has " + number(experts) +
                        " experts but does not say how many it uses per token (" + a + "expert_used_count).");
    }
    const std::int64_t groups = scalar(a + "expert_group_count").value_or(0);
    // From here on groups is not 0, so the remainder below is defined.
    if (groups != 0) {
        if (experts == 0 || groups < 0)
            throw GGUFError("The model groups experts (" + a + "expert_group_count is " + number(groups) +
                            ") but has none.");
        if (groups >= experts)
            throw GGUFError("The model has " + number(groups) + " expert groups (" + a +
                            "expert_group_count) for " + number(experts) +
                            " experts; there must be fewer groups than experts.");
        // 64 experts in 8 groups pass; in 6 groups 4 experts would be left over, so that is
        // refused.
        if (experts % groups != 0)
            throw GGUFError("The model's " + number(groups) + " expert groups (" + a +
                            "expert_group_count) do not divide its " + number(experts) + " experts evenly.");
        // An absent figure becomes 0 and is refused like a stated 0, since groups without a used
        // count cannot work.
        const std::int64_t usedGroups = scalar(a + "expert_group_used_count").value_or(0);
        if (usedGroups < 1 || usedGroups >= groups)
            throw GGUFError("The model uses " + number(usedGroups) + " of its " + number(groups) +
                            " expert groups (" + a +
                            "expert_group_used_count); llama.cpp needs at least one and fewer than all.");
    }
    // Architectures whose graph needs experts, and those whose attention needs one head width for keys,
    // values and the rotary part (llama.cpp checks both only when it first runs the model).
    static const std::set<std::string> expertsOnly{"smallthinker", "llada-moe"};
    if (experts == 0 && expertsOnly.contains(architecture))
        throw GGUFError("The model's architecture “" + architecture + "” needs experts, but " + a +
                        "expert_count gives none.");
    static const std::set<std::string> evenHeads{"baichuan", "dream",   "ernie4_5", "exaone", "internlm2",
                                                 "llada",    "minicpm", "mistral3", "qwen2",  "smollm3",
                                                 "xverse",   "olmo2",   "phimoe"};
    // Each missing width falls back on a derived one. An embedding of 4096 with 32 heads gives 128
    // for keys and values, and the rotary part follows the key width. A key_length of 64 alone is
    // refused, because the values still come to 128.
    if (evenHeads.contains(architecture)) {
        const auto heads = integers(a + "attention.head_count");
        // Only the first entry is looked at. A per-layer array is not kept for this key, so it
        // yields no figure and the width check is passed over.
        const std::optional<std::int64_t> first =
            heads && !heads->empty() ? std::optional(heads->front()) : std::nullopt;
        // Must stand before the division by the head count below.
        if (first && *first < 1)
            throw GGUFError("The model's head count (" + a + "attention.head_count) is " + number(*first) +
                            "; its architecture needs at least one head.");
        const auto width = scalar(a + "embedding_length");
        if (first && width && *width >= 0) {
            const std::int64_t head = *width / *first;
            const std::int64_t key = scalar(a + "attention.key_length").value_or(head);
            const std::int64_t value = scalar(a + "attention.value_length").value_or(head);
            const std::int64_t rotary = scalar(a + "rope.dimension_count").value_or(key);
            if (key != value || rotary != value)
                throw GGUFError("The model's heads are " + number(key) + " wide for keys, " + number(value) +
                                " for values and " + number(rotary) + " for the rotary part (" + a +
                                "attention.key_length, value_length, rope.dimension_count); its architecture "
                                "needs one width.");
        }
    }
    // An absent type, or one that is not a text, passes.
    if (const auto it = kept.find(a + "rope.scaling.type"); it != kept.end()) {
        if (const auto type = asText(it->second)) {
            static const std::set<std::string> known{"none", "linear", "yarn", "longrope"};
            if (!known.contains(*type)) {
                const auto shown = quotable(*type);
                throw GGUFError("The rope scaling type (" + a + "rope.scaling.type)" +
                                (shown ? " \u201C" + *shown + "\u201D" : std::string()) +
                                " is not one llama.cpp knows (none, linear, yarn or longrope).");
            }
        }
    }
}

// Tensor types as ggml knows them: elements per block and bytes per block; nothing for a type this
// library does not have (or no longer supports).
std::optional<std::pair<std::uint64_t, std::uint64_t>> tensorType(std::uint32_t type) {
    return Platform::Llama::tensorType(type);
}

constexpr std::uint64_t maxTensorDimensions = 4;
// ggml keeps a tensor's name in 64 bytes, the closing NUL included.
constexpr std::size_t maxTensorNameBytes = 63;

// The tensor directory after the metadata: every name distinct and short enough, at most four
// dimensions, a known type whose blocks divide the rows, and data laid one after the other (each at
// the alignment) inside the file.
void checkTensors(Reader& r, std::uint64_t count, std::uint64_t alignment, std::uint64_t fileSize) {
    // Holds the names seen so far, to find duplicates anywhere in the directory and not only next
    // to each other.
    std::set<std::string> names;
    std::uint64_t expected = 0, end = 0;  // where the next tensor's data must start; where the data ends
    bool dataCut = false;
    for (std::uint64_t t = 0; t < count; ++t) {
        std::string name = r.text();
        if (name.size() > maxTensorNameBytes) throw GGUFError("A tensor's name is longer than 63 bytes.");
        // Made before the name is moved into the set, as later messages still need it. A name that
        // cannot be quoted is shown by its position, such as "#12".
        const auto shown = quotable(name).value_or("#" + std::to_string(t));
        const auto dimensions = r.get<std::uint32_t>();
        if (dimensions == 0 || dimensions > maxTensorDimensions)
            throw GGUFError("The tensor \u201C" + shown + "\u201D has " + std::to_string(dimensions) +
                            " dimensions.");
        std::uint64_t elements = 1, first = 0;
        for (std::uint32_t d = 0; d < dimensions; ++d) {
            const auto size = r.get<std::uint64_t>();
            // The first dimension is the length of a row, the one that must fill whole blocks.
            if (d == 0) first = size;
            // Dividing the limit by the size finds an overflow before the multiplication could
            // wrap. A size of 0 is let through, sparing the division, and makes the tensor empty.
            if (size > static_cast<std::uint64_t>(INT64_MAX) ||
                (size != 0 && elements > static_cast<std::uint64_t>(INT64_MAX) / size))
                throw GGUFError("The tensor \u201C" + shown + "\u201D is implausibly large.");
            elements *= size;
        }
        const auto type = r.get<std::uint32_t>();
        const auto offset = r.get<std::uint64_t>();
        const auto kind = tensorType(type);
        if (!kind)
            throw GGUFError("The tensor \u201C" + shown + "\u201D has type " + std::to_string(type) +
                            ", which this helper cannot read.");
        const auto [block, blockBytes] = *kind;
        // With 32 elements per block, a row of 4096 is 128 blocks, while a row of 100 is refused.
        if (first % block != 0)
            throw GGUFError("The rows of the tensor \u201C" + shown +
                            "\u201D do not fill whole blocks of its type.");
        if (!names.insert(std::move(name)).second)
            throw GGUFError("The model holds the tensor \u201C" + shown + "\u201D twice.");
        // Offsets count from the start of the data, not of the file. The second test keeps
        // fileSize - offset below from wrapping. After a cut, expected is no longer kept up, so
        // the comparison is left out.
        if (!dataCut && (offset != expected || offset > fileSize))
            throw GGUFError("The data of the tensor \u201C" + shown +
                            "\u201D is not where the file's layout puts it.");
        // Whether the data fits is told once the whole directory is read: a file cut inside the
        // directory is a cut header, whatever its data would have needed.
        if (dataCut) continue;
        // Divides without remainder, because the first dimension is a multiple of the block.
        const std::uint64_t blocks = elements / block;
        // Compared by division, so that the product below cannot wrap.
        if (blockBytes != 0 && blocks > fileSize / blockBytes) {
            dataCut = true;
            continue;
        }
        const std::uint64_t bytes = blocks * blockBytes;
        if (bytes > fileSize - offset) {
            dataCut = true;
            continue;
        }
        end = offset + bytes;
        // Rounds up to the alignment: at 32, a tensor of 100 bytes at offset 0 ends at 100, and
        // the next must start at 128.
        expected = offset + (bytes + alignment - 1) / alignment * alignment;
    }
    if (dataCut) throw GGUFError("The tensor data is truncated.");
    // The padding after the last tensor's data may be missing.
    const std::uint64_t start = (r.position() + alignment - 1) / alignment * alignment;
    // The data begins at the first aligned position behind the directory. Testing start first
    // keeps the subtraction from wrapping. A file without tensors may end right after its header.
    if (count > 0 && (start > fileSize || end > fileSize - start))
        throw GGUFError("The tensor data is truncated.");
}

}  // namespace

// The order of the steps follows the file: the Reader must consume all pairs before checkTensors
// goes on from the same position. What the caller gets comes from checked values; the tensor data
// itself is never read.
Metadata read(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw GGUFError("The model file could not be read.");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw GGUFError("The model file could not be read.");
    Reader r(in, size);
    char magic[4];
    // Tested apart, so that a tiny file is reported as not being GGUF instead of as a truncated
    // header.
    if (size < 4) throw GGUFError("The file is not a GGUF model.");
    r.raw(magic, 4);
    if (std::memcmp(magic, "GGUF", 4) != 0) throw GGUFError("The file is not a GGUF model.");
    Metadata m;
    m.version = r.get<std::uint32_t>();
    // Version 1 stored lengths and counts in 32 bits, while Reader and the counts below take 64.
    if (m.version < 2 || m.version > 3)
        throw GGUFError("GGUF version " + std::to_string(m.version) + " is not supported.");
    m.tensorCount = r.get<std::uint64_t>();
    const auto keys = r.get<std::uint64_t>();
    if (keys > maxKeys) throw GGUFError("The GGUF header holds implausibly many keys.");
    // A directory entry takes more than one byte, so a file cannot hold more tensors than bytes.
    if (m.tensorCount > size) throw GGUFError("The GGUF header holds implausibly many tensors.");
    std::map<std::string, Value> kept;
    std::optional<Value> tokenList;
    for (std::uint64_t i = 0; i < keys; ++i) {
        std::string key = r.text();
        const auto type = r.get<std::uint32_t>();
        const bool isTokenList = key == "tokenizer.ggml.tokens";
        // Per-layer counts are kept to be checked against the model's shape.
        const bool keepIntegers = key == "tokenizer.ggml.token_type" || key.ends_with(".expert_used_count");
        Value v = readValue(r, type, isTokenList, keepIntegers);
        // The token list never enters kept, so a second one has to be found through tokenList.
        if (kept.contains(key) || (isTokenList && tokenList)) {
            const auto shown = quotable(key);
            throw GGUFError("The GGUF header holds " +
                            (shown ? "the key \u201C" + *shown + "\u201D" : std::string("a key")) +
                            " twice.");
        }
        if (isTokenList)
            tokenList = std::move(v);
        else
            kept.emplace(std::move(key), std::move(v));
    }
    // The alignment GGUF prescribes when the file names none.
    std::uint64_t alignment = 32;
    if (const auto it = kept.find("general.alignment"); it != kept.end()) {
        const auto a = asInt(it->second);
        // Clearing the lowest set bit leaves 0 only for a power of two: 32 & 31 is 0, but 48 & 47
        // is 32. Zero would pass that test and must be caught apart, as checkTensors divides by
        // the alignment.
        if (it->second.type != u32 || !a || *a == 0 || (*a & (*a - 1)) != 0)
            throw GGUFError(
                "The alignment (general.alignment) is not a power of two stored as a 32-bit integer.");
        alignment = static_cast<std::uint64_t>(*a);
    }
    checkVocabulary(kept, tokenList);
    // Without an architecture there is no prefix to look the shape up by, so it goes unchecked.
    if (const auto it = kept.find("general.architecture"); it != kept.end())
        if (const auto architecture = asText(it->second)) checkShape(kept, *architecture);
    checkTensors(r, m.tensorCount, alignment, size);
    // Gives the reference below something to bind to when the model has no token list; every id is
    // then out of range.
    const std::vector<std::string> noTokens;
    const auto& tokens = tokenList ? tokenList->strings : noTokens;
    auto text = [&](const std::string& k) {
        auto it = kept.find(k);
        return it == kept.end() ? std::nullopt : asText(it->second);
    };
    auto integer = [&](const std::string& k) {
        auto it = kept.find(k);
        return it == kept.end() ? std::nullopt : asInt(it->second);
    };
    // Turns an id into its token's text. An id that is absent, negative or beyond the list gives
    // nothing rather than an error.
    auto token = [&](const std::string& k) -> std::optional<std::string> {
        auto id = integer(k);
        if (!id || *id < 0 || static_cast<std::uint64_t>(*id) >= tokens.size()) return std::nullopt;
        return tokens[static_cast<std::size_t>(*id)];
    };
    m.architecture = text("general.architecture");
    m.name = text("general.name");
    m.fileType = integer("general.file_type");
    m.chatTemplate = text("tokenizer.chat_template");
    // A context of no tokens (or fewer) is how writers leave the figure unset: it is unknown.
    if (m.architecture)
        if (const auto context = integer(*m.architecture + ".context_length"); context && *context > 0)
            m.contextLength = context;
    m.bosToken = token("tokenizer.ggml.bos_token_id");
    m.eosToken = token("tokenizer.ggml.eos_token_id");
    return m;
}

std::optional<int> quantizationBits(std::int64_t fileType) {
    return MLXRunnerProtocol::ggufQuantizationBits(fileType);
}

namespace {

// Copies the bytes in the host's order, just as Reader::raw takes them back.
void put(std::string& out, const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
}
// The width of T decides how many bytes go out, so callers must pass exactly the type the format
// wants; a size is cast to 64 bits first, for instance.
template <class T>
void put(std::string& out, T v) {
    put(out, &v, sizeof v);
}
// The counterpart of Reader::text: an 8-byte length, then the bytes.
void putText(std::string& out, const std::string& s) {
    put(out, static_cast<std::uint64_t>(s.size()));
    out += s;
}

}  // namespace

// Like its siblings, appends key, type and value to kv_ in the order readValue expects, and counts
// the pair. A key should be added once only, as read() refuses a header that holds it twice.
void Writer::add(const std::string& key, const std::string& value) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{string}), putText(kv_, value), ++kvCount_;
}
void Writer::add(const std::string& key, std::uint32_t value) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{u32}), put(kv_, value), ++kvCount_;
}
void Writer::add(const std::string& key, float value) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{f32}), put(kv_, value), ++kvCount_;
}
// A boolean takes one byte, 0 or 1.
void Writer::add(const std::string& key, bool value) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{boolean}), put(kv_, std::uint8_t{value}), ++kvCount_;
}
void Writer::addInt32(const std::string& key, std::int32_t value) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{i32}), put(kv_, value), ++kvCount_;
}
void Writer::addUInt64(const std::string& key, std::uint64_t value) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{u64}), put(kv_, value), ++kvCount_;
}
// Writes the array layout readValue takes apart: array type, element type, 8-byte count, then each
// string with its own length.
void Writer::add(const std::string& key, const std::vector<std::string>& values) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{array}), put(kv_, std::uint32_t{string});
    put(kv_, static_cast<std::uint64_t>(values.size()));
    for (const auto& v : values) putText(kv_, v);
    ++kvCount_;
}
// The elements follow the count as one packed block of 4 bytes each.
void Writer::add(const std::string& key, const std::vector<std::int32_t>& values) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{array}), put(kv_, std::uint32_t{i32});
    put(kv_, static_cast<std::uint64_t>(values.size())), put(kv_, values.data(), values.size() * 4),
        ++kvCount_;
}
void Writer::add(const std::string& key, const std::vector<float>& values) {
    keys_.insert(key);
    putText(kv_, key), put(kv_, std::uint32_t{array}), put(kv_, std::uint32_t{f32});
    put(kv_, static_cast<std::uint64_t>(values.size())), put(kv_, values.data(), values.size() * 4),
        ++kvCount_;
}

// The values stay 32-bit floats until bytes() converts them. Their number must equal the product
// of dims: bytes() derives the offsets from the data, while read() works them out from the
// dimensions.
void Writer::addTensor(const std::string& name, std::vector<std::uint64_t> dims, std::vector<float> data,
                       bool half) {
    tensors_.push_back({name, std::move(dims), std::move(data), half});
}

namespace {

// IEEE binary16 of a float, rounded to nearest (ties to even); overflow gives infinity.
std::uint16_t toHalf(float value) {
    std::uint32_t f;
    // Copying the bytes gives the bit pattern without breaking the aliasing rules.
    std::memcpy(&f, &value, 4);
    const std::uint32_t sign = (f >> 16) & 0x8000u;
    const std::uint32_t exponent = (f >> 23) & 0xFFu;
    std::uint32_t mantissa = f & 0x7FFFFFu;
    // Infinity keeps an empty mantissa; every NaN becomes a quiet one with its sign.
    if (exponent == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    // Moves the exponent from float's bias of 127 to half's 15: for 1.0 it goes from 127 to 15,
    // which gives 0x3C00.
    const int e = static_cast<int>(exponent) - 127 + 15;
    // 2^16 and above lie beyond the half range.
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    // Too small for a normal half, so the result is a subnormal, a multiple of 2^-24 without a
    // hidden leading bit.
    if (e <= 0) {
        // Below 2^-25, less than half the smallest subnormal, so it rounds to a zero that keeps
        // its sign.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        // The hidden leading one must become a real bit before shifting. For 2^-24, e is -9 and
        // the shift 23, which leaves 1.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t h = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        // Rounding 0x3FF up gives 0x400, which is rightly the smallest normal half.
        if (rest > halfway || (rest == halfway && (h & 1))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    // Drops the lower 13 of the 23 mantissa bits; they decide the rounding below. 65520 gives
    // 0x7BFF with an exact tie, and since that is odd it goes up to 0x7C00, infinity.
    std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) ++h;  // a carry into the exponent is still right
    return static_cast<std::uint16_t>(sign | h);
}

}  // namespace

std::string Writer::bytes() const {
    // The same value read() assumes when there is no general.alignment key, so a key that is added
    // must agree with it.
    constexpr std::size_t alignment = 32;
    std::string out = "GGUF";
    put(out, std::uint32_t{3});
    put(out, static_cast<std::uint64_t>(tensors_.size()));
    put(out, kvCount_);
    out += kv_;
    // Runs through the tensors as the second loop does, with the same order and rounding, so each
    // offset written here is where the data will land.
    std::uint64_t offset = 0;
    for (const auto& t : tensors_) {
        putText(out, t.name);
        put(out, static_cast<std::uint32_t>(t.dims.size()));
        for (auto d : t.dims) put(out, d);
        put(out, std::uint32_t{t.half ? 1u : 0u});  // F16 or F32
        put(out, offset);
        // Ten floats take 40 bytes and move the next offset on by 64; as halves they take 20 and
        // move it by 32.
        offset += (t.data.size() * (t.half ? 2 : 4) + alignment - 1) / alignment * alignment;
    }
    // Offsets count from this padded end of the header.
    out.resize((out.size() + alignment - 1) / alignment * alignment, '\0');
    for (const auto& t : tensors_) {
        if (t.half) {
            std::vector<std::uint16_t> halves(t.data.size());
            std::transform(t.data.begin(), t.data.end(), halves.begin(), toHalf);
            put(out, halves.data(), halves.size() * 2);
        } else {
            put(out, t.data.data(), t.data.size() * 4);
        }
        // Padding the whole string also aligns the data relative to its start, since that start is
        // itself a multiple of 32. The last tensor is padded too, though read() does not insist on
        // it.
        out.resize((out.size() + alignment - 1) / alignment * alignment, '\0');
    }
    return out;
}

// Replaces an existing file. The whole content is built in memory first, so large tensors are held
// there a second time.
void Writer::write(const std::filesystem::path& file) const {
    std::ofstream o(file, std::ios::binary | std::ios::trunc);
    const std::string b = bytes();
    o.write(b.data(), static_cast<std::streamsize>(b.size()));
    // One test covers a failed open as well, since the stream then stays in its failed state and
    // the write does nothing.
    if (!o) throw GGUFError("The GGUF file could not be written.");
}

}  // namespace MLXRunner::GGUF
