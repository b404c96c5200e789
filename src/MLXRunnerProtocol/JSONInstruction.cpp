/*
 * Words the request for a bare JSON answer and reads the reply back, testing the first character
 * after trimming so that a scalar such as 42, which LocalJSON::parse would accept, is refused.
 */
#include "MLXRunnerProtocol/JSONInstruction.hpp"

#include "Platform/Text/Whitespace.hpp"

namespace MLXRunnerProtocol::JSONInstruction {

std::string text(const std::optional<LocalJSON>& schema) {
    std::string out =
        "Answer with exactly one valid JSON value and nothing else: no prose, no explanation, no Markdown code fence.";
    if (schema) out += " The JSON must conform to this JSON Schema: " + schema->serialized();
    return out;
}

std::optional<LocalJSON> parse(std::string_view answer) {
    const std::string_view t = Platform::trimWhitespace(answer);
    if (t.empty() || (t.front() != '{' && t.front() != '[')) return std::nullopt;
    return LocalJSON::parse(t);
}

}  // namespace MLXRunnerProtocol::JSONInstruction
