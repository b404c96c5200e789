#include "ToolCallParser.hpp"

#include "MLXRunnerProtocol/ReasoningParser.hpp"

namespace MLXRunner {

using MLXRunnerProtocol::LocalJSON;

ToolCallParser::ToolCallParser(std::string open, std::string close) : open_(std::move(open)), close_(std::move(close)) {}

std::optional<ParsedToolCall> ToolCallParser::parseCall(std::string_view json) {
    auto v = LocalJSON::parse(json);
    if (!v || !v->objectValue()) return std::nullopt;
    const LocalJSON* name = (*v)["name"];
    if (!name || !name->stringValue() || name->stringValue()->empty()) return std::nullopt;
    ParsedToolCall call;
    call.name = std::string(*name->stringValue());
    if (const LocalJSON* id = (*v)["id"]; id && id->stringValue()) call.id = std::string(*id->stringValue());
    const LocalJSON* args = (*v)["arguments"];
    if (!args) args = (*v)["parameters"];
    call.arguments = LocalJSON(LocalJSON::Object{});
    if (args && args->objectValue()) call.arguments = *args;
    else if (args && args->stringValue())
        if (auto inner = LocalJSON::parse(*args->stringValue()); inner && inner->objectValue()) call.arguments = *inner;
    return call;
}

std::vector<ToolCallParser::Piece> ToolCallParser::consume(std::string_view text) {
    buffer_ += text;
    std::vector<Piece> out;
    for (;;) {
        if (!inside_) {
            const auto at = buffer_.find(open_);
            if (at == std::string::npos) {
                const auto hold = MLXRunnerProtocol::partialMarkerSuffix(buffer_, open_);
                if (buffer_.size() > hold) out.push_back({buffer_.substr(0, buffer_.size() - hold), std::nullopt});
                buffer_.erase(0, buffer_.size() - hold);
                return out;
            }
            if (at > 0) out.push_back({buffer_.substr(0, at), std::nullopt});
            buffer_.erase(0, at + open_.size());
            inside_ = true;
        }
        const auto end = buffer_.find(close_);
        if (end == std::string::npos) return out;
        const std::string body = buffer_.substr(0, end);
        if (auto call = parseCall(body)) out.push_back({{}, std::move(call)});
        else out.push_back({open_ + body + close_, std::nullopt});
        buffer_.erase(0, end + close_.size());
        inside_ = false;
    }
}

std::string ToolCallParser::finish() {
    std::string rest = inside_ ? open_ + buffer_ : buffer_;
    buffer_.clear();
    inside_ = false;
    return rest;
}

}  // namespace MLXRunner
