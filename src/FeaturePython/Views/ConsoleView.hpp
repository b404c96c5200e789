#pragma once

// The studio's console: a read-only text view that follows the model's console incrementally. New output
// is appended at the end of the document in one edit block per change (the document keeps no undo history
// of its own); the whole text is rebuilt only when the console was cleared or trimmed. The view remembers
// how much of the newest segment it shows, so a growing segment costs only its new piece.
//
// A line is drawn up to maxDrawnLineUnits UTF-16 units and then cut, with an ellipsis: laying out a line
// of a million characters would hold the main thread for many seconds, and again at each piece that
// lengthens it. The model keeps the whole text, which the console's Copy takes.

#include <QPlainTextEdit>
#include <memory>
#include <string_view>

#include "DiduzUI/Design/Property.hpp"

namespace FeaturePython {
class PythonStudioModel;
}

namespace FeaturePython::Views {

class ConsoleView : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr qsizetype maxDrawnLineUnits = 4096;
    // What ends a line drawn cut.
    static constexpr const char* cutMarker = "\u2026";

    ConsoleView(std::shared_ptr<PythonStudioModel> model, QWidget* parent = nullptr);
    // Appends what the model holds beyond what is shown (or rebuilds when asked).
    void follow(bool rebuild);

  private:
    void rebuild();
    // Adds `text` to `drawn` as the lines' room allows, counting the current line from where it stands.
    void draw(QString& drawn, std::string_view text);
    std::shared_ptr<PythonStudioModel> model_;
    std::int64_t lastID_ = 0;       // the newest segment shown
    std::size_t lastShown_ = 0;     // bytes of that segment shown
    qsizetype lineUnits_ = 0;       // units drawn of the last line
    bool lineCut_ = false;          // the last line was cut
    DiduzUI::Subscription subscription_;
};

}  // namespace FeaturePython::Views
