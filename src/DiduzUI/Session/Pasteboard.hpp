#pragma once

// The system pasteboard as the session sees it: plain text and a change count that grows with every
// write, by this program or another. The application injects the desktop clipboard; tests use
// MemoryPasteboard.

#include <cstdint>
#include <optional>
#include <string>

namespace DiduzUI {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    virtual std::int64_t changeCount() const = 0;
    // Empties the pasteboard and writes `text` as its plain-text content (one change).
    virtual void writeString(const std::string& text) = 0;
    virtual std::optional<std::string> readString() const = 0;
};

class MemoryPasteboard final : public Pasteboard {
  public:
    std::int64_t changeCount() const override { return changes_; }
    void writeString(const std::string& text) override {
        text_ = text;
        ++changes_;
    }
    std::optional<std::string> readString() const override { return text_; }

  private:
    std::optional<std::string> text_;
    std::int64_t changes_ = 0;
};

}  // namespace DiduzUI
