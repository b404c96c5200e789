#include "GGUF.hpp"

#include "MLXRunnerProtocol/ModelConfigSummary.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace MLXRunner::GGUF {

namespace {

using namespace MLXRunnerProtocol::GGUFType;

constexpr std::uint64_t maxStringBytes = 64ull << 20;  // a chat template is a few kB; vocabularies hold many short strings
constexpr std::uint64_t maxKeys = 1'000'000;

std::uint64_t scalarSize(std::uint32_t t) { return MLXRunnerProtocol::ggufScalarBytes(t); }

class Reader {
  public:
    Reader(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}

    void need(std::uint64_t n) {
        if (n > size_ - pos_) throw GGUFError("The GGUF header is truncated.");
    }
    void raw(void* out, std::uint64_t n) {
        need(n);
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) throw GGUFError("The GGUF file could not be read.");
        pos_ += n;
    }
    void skip(std::uint64_t n) {
        need(n);
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        pos_ += n;
    }
    template <class T>
    T get() {
        T v{};
        raw(&v, sizeof v);
        return v;
    }
    std::string text() {
        const auto n = get<std::uint64_t>();
        if (n > maxStringBytes) throw GGUFError("A GGUF string is implausibly long.");
        std::string s(n, '\0');
        raw(s.data(), n);
        return s;
    }
    void skipText() {
        const auto n = get<std::uint64_t>();
        skip(n);
    }

  private:
    std::ifstream& in_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

struct Value {
    std::variant<std::monostate, std::int64_t, double, std::string> v;
    std::vector<std::string> strings;  // string arrays, kept only for the token list
};

std::optional<std::int64_t> asInt(const Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v.v)) return *i;
    return std::nullopt;
}
std::optional<std::string> asText(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v.v)) return *s;
    return std::nullopt;
}

Value scalar(Reader& r, std::uint32_t type) {
    Value out;
    switch (type) {
        case u8: out.v = std::int64_t{r.get<std::uint8_t>()}; break;
        case i8: out.v = std::int64_t{r.get<std::int8_t>()}; break;
        case u16: out.v = std::int64_t{r.get<std::uint16_t>()}; break;
        case i16: out.v = std::int64_t{r.get<std::int16_t>()}; break;
        case u32: out.v = std::int64_t{r.get<std::uint32_t>()}; break;
        case i32: out.v = std::int64_t{r.get<std::int32_t>()}; break;
        case boolean: out.v = std::int64_t{r.get<std::uint8_t>() != 0}; break;
        case u64: out.v = static_cast<std::int64_t>(r.get<std::uint64_t>()); break;
        case i64: out.v = r.get<std::int64_t>(); break;
        case f32: out.v = double{r.get<float>()}; break;
        case f64: out.v = r.get<double>(); break;
        case string: out.v = r.text(); break;
        default: throw GGUFError("The GGUF header holds a value of an unknown type.");
    }
    return out;
}

// Arrays are skipped, except the token list, whose texts name the special tokens.
Value readValue(Reader& r, std::uint32_t type, bool keepStrings) {
    if (type != array) return scalar(r, type);
    const auto elem = r.get<std::uint32_t>();
    const auto count = r.get<std::uint64_t>();
    Value out;
    if (elem == string) {
        if (keepStrings) out.strings.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
        for (std::uint64_t i = 0; i < count; ++i) {
            if (keepStrings) out.strings.push_back(r.text());
            else r.skipText();
        }
        return out;
    }
    const auto size = scalarSize(elem);
    if (size == 0) throw GGUFError("The GGUF header holds an array of an unsupported type.");
    if (count > UINT64_MAX / size) throw GGUFError("The GGUF header is truncated.");
    r.skip(count * size);
    return out;
}

}  // namespace

Metadata read(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw GGUFError("The model file could not be read.");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw GGUFError("The model file could not be read.");
    Reader r(in, size);
    char magic[4];
    if (size < 4) throw GGUFError("The file is not a GGUF model.");
    r.raw(magic, 4);
    if (std::memcmp(magic, "GGUF", 4) != 0) throw GGUFError("The file is not a GGUF model.");
    Metadata m;
    m.version = r.get<std::uint32_t>();
    if (m.version < 2 || m.version > 3) throw GGUFError("GGUF version " + std::to_string(m.version) + " is not supported.");
    m.tensorCount = r.get<std::uint64_t>();
    const auto keys = r.get<std::uint64_t>();
    if (keys > maxKeys) throw GGUFError("The GGUF header holds implausibly many keys.");
    std::map<std::string, Value> kept;
    std::vector<std::string> tokens;
    for (std::uint64_t i = 0; i < keys; ++i) {
        std::string key = r.text();
        const auto type = r.get<std::uint32_t>();
        const bool tokenList = key == "tokenizer.ggml.tokens";
        Value v = readValue(r, type, tokenList);
        if (tokenList) tokens = std::move(v.strings);
        else kept.insert_or_assign(std::move(key), std::move(v));
    }
    auto text = [&](const std::string& k) { auto it = kept.find(k); return it == kept.end() ? std::nullopt : asText(it->second); };
    auto integer = [&](const std::string& k) { auto it = kept.find(k); return it == kept.end() ? std::nullopt : asInt(it->second); };
    auto token = [&](const std::string& k) -> std::optional<std::string> {
        auto id = integer(k);
        if (!id || *id < 0 || static_cast<std::uint64_t>(*id) >= tokens.size()) return std::nullopt;
        return tokens[static_cast<std::size_t>(*id)];
    };
    m.architecture = text("general.architecture");
    m.name = text("general.name");
    m.fileType = integer("general.file_type");
    m.chatTemplate = text("tokenizer.chat_template");
    if (m.architecture) m.contextLength = integer(*m.architecture + ".context_length");
    m.bosToken = token("tokenizer.ggml.bos_token_id");
    m.eosToken = token("tokenizer.ggml.eos_token_id");
    return m;
}

std::optional<int> quantizationBits(std::int64_t fileType) { return MLXRunnerProtocol::ggufQuantizationBits(fileType); }

namespace {

void put(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
template <class T>
void put(std::string& out, T v) { put(out, &v, sizeof v); }
void putText(std::string& out, const std::string& s) {
    put(out, static_cast<std::uint64_t>(s.size()));
    out += s;
}

}  // namespace

void Writer::add(const std::string& key, const std::string& value) {
    putText(kv_, key), put(kv_, std::uint32_t{string}), putText(kv_, value), ++kvCount_;
}
void Writer::add(const std::string& key, std::uint32_t value) {
    putText(kv_, key), put(kv_, std::uint32_t{u32}), put(kv_, value), ++kvCount_;
}
void Writer::add(const std::string& key, float value) {
    putText(kv_, key), put(kv_, std::uint32_t{f32}), put(kv_, value), ++kvCount_;
}
void Writer::add(const std::string& key, bool value) {
    putText(kv_, key), put(kv_, std::uint32_t{boolean}), put(kv_, std::uint8_t{value}), ++kvCount_;
}
void Writer::add(const std::string& key, const std::vector<std::string>& values) {
    putText(kv_, key), put(kv_, std::uint32_t{array}), put(kv_, std::uint32_t{string});
    put(kv_, static_cast<std::uint64_t>(values.size()));
    for (const auto& v : values) putText(kv_, v);
    ++kvCount_;
}
void Writer::add(const std::string& key, const std::vector<std::int32_t>& values) {
    putText(kv_, key), put(kv_, std::uint32_t{array}), put(kv_, std::uint32_t{i32});
    put(kv_, static_cast<std::uint64_t>(values.size())), put(kv_, values.data(), values.size() * 4), ++kvCount_;
}
void Writer::add(const std::string& key, const std::vector<float>& values) {
    putText(kv_, key), put(kv_, std::uint32_t{array}), put(kv_, std::uint32_t{f32});
    put(kv_, static_cast<std::uint64_t>(values.size())), put(kv_, values.data(), values.size() * 4), ++kvCount_;
}

void Writer::addTensor(const std::string& name, std::vector<std::uint64_t> dims, std::vector<float> data, bool half) {
    tensors_.push_back({name, std::move(dims), std::move(data), half});
}

namespace {

// IEEE binary16 of a float, rounded to nearest (ties to even); overflow gives infinity.
std::uint16_t toHalf(float value) {
    std::uint32_t f;
    std::memcpy(&f, &value, 4);
    const std::uint32_t sign = (f >> 16) & 0x8000u;
    const std::uint32_t exponent = (f >> 23) & 0xFFu;
    std::uint32_t mantissa = f & 0x7FFFFFu;
    if (exponent == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t h = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (h & 1))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) ++h;  // a carry into the exponent is still right
    return static_cast<std::uint16_t>(sign | h);
}

}  // namespace

std::string Writer::bytes() const {
    constexpr std::size_t alignment = 32;
    std::string out = "GGUF";
    put(out, std::uint32_t{3});
    put(out, static_cast<std::uint64_t>(tensors_.size()));
    put(out, kvCount_);
    out += kv_;
    std::uint64_t offset = 0;
    for (const auto& t : tensors_) {
        putText(out, t.name);
        put(out, static_cast<std::uint32_t>(t.dims.size()));
        for (auto d : t.dims) put(out, d);
        put(out, std::uint32_t{t.half ? 1u : 0u});  // F16 or F32
        put(out, offset);
        offset += (t.data.size() * (t.half ? 2 : 4) + alignment - 1) / alignment * alignment;
    }
    out.resize((out.size() + alignment - 1) / alignment * alignment, '\0');
    for (const auto& t : tensors_) {
        if (t.half) {
            std::vector<std::uint16_t> halves(t.data.size());
            std::transform(t.data.begin(), t.data.end(), halves.begin(), toHalf);
            put(out, halves.data(), halves.size() * 2);
        } else {
            put(out, t.data.data(), t.data.size() * 4);
        }
        out.resize((out.size() + alignment - 1) / alignment * alignment, '\0');
    }
    return out;
}

void Writer::write(const std::filesystem::path& file) const {
    std::ofstream o(file, std::ios::binary | std::ios::trunc);
    const std::string b = bytes();
    o.write(b.data(), static_cast<std::streamsize>(b.size()));
    if (!o) throw GGUFError("The GGUF file could not be written.");
}

}  // namespace MLXRunner::GGUF
