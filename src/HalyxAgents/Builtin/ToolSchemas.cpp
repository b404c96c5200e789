#include "HalyxAgents/Builtin/ToolSchemas.hpp"

#include <stdexcept>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace HalyxAgents {

HalyxCore::JSONValue schemaFromText(std::string_view json) {
    auto v = HalyxCore::JSONValue::parse(json);
    if (!v) throw std::logic_error("a tool's parameter schema is not JSON");
    return *v;
}

const std::string* stringMemberIfText(const HalyxCore::JSONValue& arguments, std::string_view name) {
    const auto* m = arguments[name];
    return m ? m->stringValue() : nullptr;
}

std::string stringMember(const HalyxCore::JSONValue& arguments, std::string_view name) {
    const auto* s = stringMemberIfText(arguments, name);
    return s ? *s : std::string();
}

std::optional<std::int64_t> intMember(const HalyxCore::JSONValue& arguments, std::string_view name) {
    const auto* m = arguments[name];
    return m ? exactInt(*m) : std::nullopt;
}

std::string firstCharacters(std::string_view text, std::size_t n) { return cutCharacters(text, n).prefix; }

}  // namespace HalyxAgents
