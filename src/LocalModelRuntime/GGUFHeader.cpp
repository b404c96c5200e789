// The first bytes of a GGUF file, read for the facts a hub inspection needs. Every length is checked
// against the bytes at hand; the reader stops where they end and keeps what it found.

#include <cstring>
#include <map>

#include "LocalModelRuntime/HubDiscovery.hpp"
#include "MLXRunnerProtocol/ModelConfigSummary.hpp"

namespace LocalModelRuntime {

namespace {

using namespace MLXRunnerProtocol::GGUFType;

// A result of 0 means the type has no fixed size; skipValue rejects the file then.
std::uint64_t scalarSize(std::uint32_t t) { return MLXRunnerProtocol::ggufScalarBytes(t); }

struct End {};  // the bytes ran out
struct Bad {};  // not a GGUF file

// Reads forward through borrowed bytes. Each read checks the remaining length before it moves, so
// at_ never passes the end and a failed check throws End.
class Cursor {
  public:
    explicit Cursor(std::string_view b) : b_(b) {}
    template <class T>
    T get() {
        T v{};
        need(sizeof v);
        // Copied rather than cast, because values in the file need not be aligned for T.
        std::memcpy(&v, b_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    // Reads a 64-bit length, then that many bytes. The result is a view into the input, so callers
    // copy what they keep.
    std::string_view text() {
        const auto n = get<std::uint64_t>();
        need(n);
        const auto s = b_.substr(at_, n);
        at_ += n;
        return s;
    }
    void skip(std::uint64_t n) {
        need(n);
        at_ += n;
    }

  private:
    void need(std::uint64_t n) const {
        // Compares with what is left instead of adding n to at_: a huge n from the file could wrap
        // the sum and pass the test.
        if (n > b_.size() - at_) throw End{};
    }
    std::string_view b_;
    std::size_t at_ = 0;
};

// Reads one integer of the given type, widened to 64 bits signed. A u64 above INT64_MAX gives
// nothing, but its 8 bytes are consumed, so the next key is still read from the right place.
std::optional<std::int64_t> integer(Cursor& c, std::uint32_t type) {
    switch (type) {
        case u8: return c.get<std::uint8_t>();
        case i8: return c.get<std::int8_t>();
        case u16: return c.get<std::uint16_t>();
        case i16: return c.get<std::int16_t>();
        case u32: return c.get<std::uint32_t>();
        case i32: return c.get<std::int32_t>();
        case u64: {
            const auto v = c.get<std::uint64_t>();
            return v > static_cast<std::uint64_t>(INT64_MAX) ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(v));
        }
        case i64: return c.get<std::int64_t>();
        default: return std::nullopt;
    }
}

// Moves past a value that is not kept. Its exact length matters, since the next key starts right
// behind it.
void skipValue(Cursor& c, std::uint32_t type) {
    if (type == string) {
        c.text();
    } else if (type == array) {
        const auto element = c.get<std::uint32_t>();
        const auto count = c.get<std::uint64_t>();
        if (element == string) {
            // A false count cannot loop for long: each string takes at least its 8 length bytes,
            // so End comes when the input is used up.
            for (std::uint64_t i = 0; i < count; ++i) c.text();
        } else {
            const auto size = scalarSize(element);
            if (size == 0) throw Bad{};
            // Guards the product below: 2^61 elements of 8 bytes would wrap to 0 and skip nothing.
            if (count > UINT64_MAX / size) throw End{};
            c.skip(count * size);
        }
    } else {
        const auto size = scalarSize(type);
        if (size == 0) throw Bad{};
        c.skip(size);
    }
}

}  // namespace

std::optional<GGUFHeaderFacts> readGGUFHeader(std::string_view bytes) {
    // 24 bytes are the magic (4), the version (4) and two counts (8 each), so the reads before the
    // try block cannot throw End.
    if (bytes.size() < 24 || bytes.substr(0, 4) != "GGUF") return std::nullopt;
    Cursor c(bytes.substr(4));
    const auto version = c.get<std::uint32_t>();
    if (version < 2 || version > 3) return std::nullopt;
    c.get<std::uint64_t>();  // tensors
    const auto keys = c.get<std::uint64_t>();
    GGUFHeaderFacts facts;
    std::map<std::string, std::int64_t, std::less<>> integers;
    try {
        for (std::uint64_t i = 0; i < keys; ++i) {
            const std::string key(c.text());
            const auto type = c.get<std::uint32_t>();
            if (type == string && (key == "general.architecture" || key == "tokenizer.chat_template")) {
                (key == "general.architecture" ? facts.architecture : facts.chatTemplate) = std::string(c.text());
            } else if (type <= i64 && type != f32 && type != boolean && type != string && type != array) {
                // A key that occurs twice keeps its later value.
                if (const auto v = integer(c, type)) integers[key] = *v;
            } else {
                skipValue(c, type);
            }
        }
        // Reached only when every key was read; after End the facts found so far are returned
        // without it.
        facts.complete = true;
    } catch (const End&) {
    } catch (const Bad&) {
        return std::nullopt;
    }
    auto find = [&](const std::string& key) -> std::optional<std::int64_t> {
        const auto it = integers.find(key);
        return it == integers.end() ? std::nullopt : std::optional(it->second);
    };
    facts.fileType = find("general.file_type");
    // Looked up after the loop because the key's name depends on the architecture, which may come
    // later in the file: "abc" leads to "abc.context_length".
    if (facts.architecture) facts.contextLength = find(*facts.architecture + ".context_length");
    return facts;
}

}  // namespace LocalModelRuntime
