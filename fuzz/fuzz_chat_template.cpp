// Chat templates come inside model files, so they are outside input: parsing and rendering any text
// ends in output or a TemplateError, never a crash, a hang or a runaway allocation.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ChatTemplate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace MLXRunner;
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    TemplateList messages{TemplateValue(TemplateDict{{"role", "user"}, {"content", "hi"}}),
                          TemplateValue(TemplateDict{{"role", "assistant"}, {"content", "ok"},
                                                     {"tool_calls", TemplateList{TemplateValue(TemplateDict{{"name", "f"}})}}})};
    try {
        ChatTemplate t(source);
        (void)t.render({{"messages", TemplateValue(messages)}, {"add_generation_prompt", true}, {"bos_token", "<s>"}});
    } catch (const TemplateError&) {
    }
    return 0;
}
