#pragma once

// Renders the Jinja chat templates that GGUF models carry (tokenizer.chat_template). The subset covers
// what such templates use: output, if/elif/else, for (with loop.*, an `if` filter and else), set
// (namespace members included), generation blocks, comments, whitespace control with trim_blocks and
// lstrip_blocks on, Python-like expressions with slicing, the usual filters (trim, tojson, length,
// default, join, …), tests (defined, none, string, …) and string and dictionary methods, raise_exception
// and namespace(). Anything outside it is a TemplateError, as is a template that raises one itself.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "TemplateValue.hpp"

namespace MLXRunner {

class TemplateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ChatTemplate {
  public:
    // Parses once; throws TemplateError for a template outside the subset.
    explicit ChatTemplate(std::string_view source);
    ~ChatTemplate();
    ChatTemplate(ChatTemplate&&) noexcept;
    ChatTemplate& operator=(ChatTemplate&&) noexcept;

    // Renders with the given top-level variables (messages, tools, add_generation_prompt, bos_token,
    // enable_thinking, …). Throws TemplateError; output is capped at 64 MiB and loops at a million steps.
    std::string render(const std::map<std::string, TemplateValue>& variables) const;

    struct Program;

  private:
    std::unique_ptr<Program> program_;
};

}  // namespace MLXRunner
