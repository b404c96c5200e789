#include "MLXRunnerProtocol/WireCodec.hpp"

#include <nlohmann/json.hpp>

#include "MLXRunnerProtocol/Detail/WireJSON.hpp"
#include "Platform/Json.hpp"
#include "Platform/JsonNesting.hpp"
#include "Platform/Text/UTF8.hpp"

namespace MLXRunnerProtocol::WireCodec {

namespace {

std::string line(const nlohmann::json& j) {
    try {
        std::string out = j.dump();  // compact; '/' is not escaped, control characters are
        out.push_back('\n');
        return out;
    } catch (const nlohmann::json::exception&) {  // a string that is not UTF-8
        throw WireCodecError("A text of the message is not valid UTF-8.");
    }
}

nlohmann::json parseLine(std::string_view text) {
    // The parser is iterative, but the record readers and LocalJSON recurse: refuse deep input first.
    Platform::JsonNesting::Scanner depth(LocalJSON::maxDepth);
    if (!depth.feed(text))
        throw WireCodecError("The JSON nests more than " + std::to_string(LocalJSON::maxDepth) + " levels deep.");
    nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded())
        throw WireCodecError(Platform::UTF8::isValid(text) ? "The line is not valid JSON." : "The line is not valid UTF-8.");
    return j;
}

template <class F>
auto decodeWith(std::string_view text, F fromJSON) {
    nlohmann::json j = parseLine(text);
    try {
        return fromJSON(j);
    } catch (const Platform::JsonDecodeError& e) {
        throw WireCodecError(e.what());
    } catch (const nlohmann::json::exception& e) {
        throw WireCodecError(e.what());
    }
}

// Remembers the top-level "id" while the parser walks the line; nested values are only counted.
class IdProbe : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::optional<std::uint64_t> id;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }  // negative: not an id
    bool number_unsigned(number_unsigned_t u) override { return value(u); }
    bool number_float(number_float_t d, const string_t&) override {
        if (std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0) return value(static_cast<std::uint64_t>(d));
        return value();
    }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) topIsObject_ = true;
        idNext_ = false;
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        idNext_ = depth_ == 1 && k == "id";
        return true;
    }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override {
        idNext_ = false;
        ++depth_;
        return true;
    }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool topIsObject() const { return topIsObject_; }

  private:
    bool value(std::optional<std::uint64_t> v = std::nullopt) {
        if (idNext_) id = v;  // a later "id" key replaces an earlier one, as the decoder does
        idNext_ = false;
        return true;
    }
    int depth_ = 0;
    bool idNext_ = false;
    bool topIsObject_ = false;
};

}  // namespace

std::string encode(const RunnerRequest& request) { return line(Detail::toJSON(request)); }
std::string encode(const RunnerReply& reply) { return line(Detail::toJSON(reply)); }

std::string encodeForOutput(const RunnerReply& reply) {
    try {
        return encode(reply);
    } catch (const WireCodecError&) {
        if (!isTerminal(reply.type)) return {};
        return encode(RunnerReply::failure(reply.id, WireError::Code::internal,
                                           "The local model helper could not write its answer."));
    }
}

RunnerRequest decodeRequest(std::string_view text) { return decodeWith(text, Detail::requestFromJSON); }
RunnerReply decodeReply(std::string_view text) { return decodeWith(text, Detail::replyFromJSON); }

std::optional<std::uint64_t> idOnly(std::string_view text) noexcept {
    try {
        // Bytes that are not UTF-8 (a broken prompt, say) make the line undecodable but must not hide
        // its id: they are read as U+FFFD here.
        std::string repaired;
        if (!Platform::UTF8::isValid(text)) {
            repaired = Platform::UTF8::decodeLossy(text);
            text = repaired;
        }
        IdProbe probe;
        if (!nlohmann::json::sax_parse(text, &probe)) return std::nullopt;
        if (!probe.topIsObject()) return std::nullopt;
        return probe.id;
    } catch (...) {  // noexcept boundary: an allocation failure inside the parser reads as no id
        return std::nullopt;
    }
}

}  // namespace MLXRunnerProtocol::WireCodec
