// The chat-template subset, rendered against what Jinja gives for the same template and variables.

#include <gtest/gtest.h>

#include "ChatTemplate.hpp"
#include "TinyModel.hpp"

namespace {

using MLXRunner::ChatTemplate;
using MLXRunner::TemplateDict;
using MLXRunner::TemplateError;
using MLXRunner::TemplateList;
using MLXRunner::TemplateValue;

// Variables shared by the tests, returned by value so that a test can add its own. The spaces
// around "Be brief." are deliberate: they show whether a template trims the content.
std::map<std::string, TemplateValue> conversation() {
    TemplateList messages{TemplateValue(TemplateDict{{"role", "system"}, {"content", " Be brief. "}}),
                          TemplateValue(TemplateDict{{"role", "user"}, {"content", "Hi"}})};
    return {{"messages", TemplateValue(messages)}, {"add_generation_prompt", true}, {"bos_token", "<s>"}};
}

TEST(ChatTemplate, RendersTheSubset) {
    // Some expectations need a second look. In "x=132" the loop prints "x=1", then 7 // 2 gives 3
    // and -7 % 3 gives 2, since the remainder takes the divisor's sign as in Python. "Falsed" is a
    // False followed by the default "d". In the "kept" case, lines holding only a block tag vanish
    // with their indentation and line break.
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"{{ bos_token }}{% for m in messages %}[{{ m.role }}:{{ m['content'] | trim }}]{% endfor %}", "<s>[system:Be brief.][user:Hi]"},
        {"{%- for m in messages -%}\n  {{ loop.index0 }}{{ ',' if not loop.last }}\n{%- endfor %}", "0,1"},
        {"{% if messages[0].role == 'system' %}S{% elif x %}X{% else %}N{% endif %}", "S"},
        {"{% set ns = namespace(n=0) %}{% for m in messages %}{% set ns.n = ns.n + 1 %}{% endfor %}{{ ns.n }}", "2"},
        {"{% for m in messages[::-1] %}{{ m.role[:1] }}{% endfor %}|{{ messages | length }}", "us"  "|2"},
        {"{{ {'a': [1, 2.5, none, true], 'b': 'x\"y'} | tojson }}", "{\"a\": [1, 2.5, null, true], \"b\": \"x\\\"y\"}"},
        {"{{ enable_thinking is defined }}{{ missing | default('d') }}{{ 'a,b' .split(',') | join('+') }}", "Falsed" "a+b"},
        {"{% for k, v in {'x': 1}.items() %}{{ k }}={{ v }}{% endfor %}{{ 7 // 2 }}{{ -7 % 3 }}", "x=132"},
        {"{% if 'Hi' in messages[1].content and not (1 > 2) %}yes{% endif %}{{ 'ab' ~ 3 }}", "yesab3"},
        {"line\n    {% if true %}\n    kept\n    {% endif %}\nend", "line\n    kept\nend"},
        {"{# note #}{{ 'x' if false }}{% for i in range(3) if i != 1 %}{{ i }}{% else %}none{% endfor %}", "02"},
        // A namespace that holds itself is used (and freed when the render ends) without being printed.
        {"{% set ns = namespace(n=0) %}{% set ns.n = ns %}{{ ns.n.n is mapping }}{{ ns == ns.n }}", "TrueTrue"},
    };
    for (const auto& c : cases) {
        // Caught for each case, so that one template that throws is reported with its source and
        // the remaining cases still run.
        try {
            EXPECT_EQ(ChatTemplate(c.source).render(conversation()), c.expected) << c.source;
        } catch (const TemplateError& e) {
            ADD_FAILURE() << c.source << ": " << e.what();
        }
    }
}

TEST(ChatTemplate, RefusesWhatItCannotRender) {
    // In the arithmetic cases the filter binds before the plus, so by Jinja's rules 1 + 'a' | int
    // is 1 and the division by zero is what must fail. The two with 9223372036854775807 leave the
    // signed 64-bit range, one by addition and one by negating the lowest value. Comparing a with
    // b would never end, as each holds itself.
    const char* bad[] = {"{% macro f() %}{% endmacro %}", "{{ x", "{% if a %}open", "{{ raise_exception('no system') }}",
                         "{{ 1 + 'a' | int }}{{ 1 / 0 }}", "{% for i in range(2000000) %}{% endfor %}", "{{ x.nope() }}",
                         "{{ 9223372036854775807 + 1 }}", "{{ -(-9223372036854775807 - 1) }}",
                         // printing a namespace that holds itself; members of anything but a namespace
                         "{% set ns = namespace(n=0) %}{% set ns.n = [ns] %}{{ ns }}",
                         "{% set a = namespace(x=0) %}{% set b = namespace(x=0) %}{% set a.x = a %}{% set b.x = b %}{{ a == b }}",
                         "{% set m = messages[0] %}{% set m.role = 'x' %}"};
    // Parsing and rendering are both inside the expectation, so it does not tell which of them
    // refused.
    for (const char* source : bad)
        EXPECT_THROW(ChatTemplate(source).render(conversation()), TemplateError) << source;
}

TEST(ChatTemplate, TheTestModelsTemplateWithToolsAndThinking) {
    // With tools present, the system message must appear once, inside the tools block and
    // untrimmed, and not again from the loop.
    auto vars = conversation();
    TemplateList tools{TemplateValue(TemplateDict{{"type", "function"}, {"function", TemplateDict{{"name", "sum"}}}})};
    vars["tools"] = TemplateValue(tools);
    // Must be defined and false: left undefined, the template would omit the empty think block at
    // the end of the expected text.
    vars["enable_thinking"] = false;
    const std::string out = ChatTemplate(MLXRunner::TinyModel::defaultTemplate()).render(vars);
    EXPECT_EQ(out, "<|im_start|>system\n Be brief. \n\n# Tools\n<tools>\n{\"type\": \"function\", \"function\": {\"name\": \"sum\"}}\n"
                   "</tools>\nCall a tool with <tool_call>{\"name\": ..., \"arguments\": ...}</tool_call>.<|im_end|>\n"
                   "<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");
}

}  // namespace
