#pragma once

// Joins the byte pieces of generated tokens into UTF-8 text. A token piece can end inside a multi-byte
// character, and a model can produce bytes that form none; text handed on to the reasoning parser, the
// stop filter and the reply encoder must be well-formed, or a reply fails to encode and its text is lost.
// One assembler per generation.

#include <string>
#include <string_view>

namespace MLXRunnerProtocol {

class UTF8Assembler {
  public:
    // The well-formed text the piece completes. An incomplete character at the end is held for the next
    // piece; an ill-formed sequence becomes U+FFFD.
    std::string append(std::string_view piece);
    // After the last piece: U+FFFD for a character left incomplete, else empty.
    std::string finish();
    bool holding() const noexcept { return !held_.empty(); }

  private:
    std::string held_;  // at most three bytes: the start of one character
};

}  // namespace MLXRunnerProtocol
