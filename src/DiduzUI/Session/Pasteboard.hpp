#pragma once

// The system pasteboard as the session sees it: plain text (with an HTML table of the same cells for
// programs that read tables, and read from other programs in the same form) and a change count that grows with every write, by this program or
// another. The application injects the desktop clipboard; tests use MemoryPasteboard.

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
    // Empties the pasteboard and writes copied cells: `text` with tabs and line feeds, and `html`, a
    // table of the same texts (one change). A pasteboard that keeps only text writes the text.
    virtual void writeCells(const std::string& text, const std::string& html) {
        (void)html;
        writeString(text);
    }
    virtual std::optional<std::string> readString() const = 0;
    // The HTML the pasteboard holds (another program's table of cells), or nothing.
    virtual std::optional<std::string> readHTML() const { return std::nullopt; }
};

class MemoryPasteboard final : public Pasteboard {
  public:
    std::int64_t changeCount() const override { return changes_; }
    void writeString(const std::string& text) override {
        text_ = text;
        html_.clear();
        ++changes_;
    }
    void writeCells(const std::string& text, const std::string& html) override {
        writeString(text);
        html_ = html;
    }
    std::optional<std::string> readString() const override { return text_; }
    std::optional<std::string> readHTML() const override {
        return html_.empty() ? std::nullopt : std::optional<std::string>(html_);
    }
    // The HTML of the last writeCells (empty after a plain write).
    const std::string& html() const { return html_; }
    // What another program leaves: its text (or none) and its HTML (one change).
    void offer(std::optional<std::string> text, std::string html) {
        text_ = std::move(text);
        html_ = std::move(html);
        ++changes_;
    }

  private:
    std::optional<std::string> text_;
    std::string html_;
    std::int64_t changes_ = 0;
};

}  // namespace DiduzUI
