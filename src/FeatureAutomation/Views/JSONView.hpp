#pragma once

// A read-only view of JSON text coloured by the studio's highlighter (keys, values, numbers, literals;
// text beyond the highlighter's cap is cut with a marker), and the clipboard the studio copies into: a
// copy that holds a secret is marked so clipboard managers do not keep it, and is cleared after a minute
// when the clipboard still holds it.
//
// Main thread only.

#include <string>
#include <vector>

#include <QPlainTextEdit>

namespace FeatureAutomation {

class JSONView final : public QPlainTextEdit {
  public:
    explicit JSONView(QWidget* parent = nullptr);
    void setJSON(const std::string& text);
    struct Run {
        int begin = 0, length = 0;  // UTF-16 offsets into the shown text
        int tone = 0;
    };
    const std::vector<Run>& runs() const { return runs_; }

  private:
    class Highlighter;
    Highlighter* highlighter_ = nullptr;
    std::vector<Run> runs_;
};

namespace StudioClipboard {
inline constexpr int secretLifetimeMs = 60'000;
void copy(const std::string& text, bool secret);
}  // namespace StudioClipboard

}  // namespace FeatureAutomation
