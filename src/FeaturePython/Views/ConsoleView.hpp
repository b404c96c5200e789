#pragma once

// The studio's console: a read-only text view that follows the model's console incrementally. New output
// is appended at the end of the document in one edit block per change (the document keeps no undo history
// of its own); the whole text is rebuilt only when the console was cleared or trimmed. The view remembers
// how much of the newest segment it shows, so a growing segment costs only its new piece.

#include <QPlainTextEdit>
#include <memory>

#include "DiduzUI/Design/Property.hpp"

namespace FeaturePython {
class PythonStudioModel;
}

namespace FeaturePython::Views {

class ConsoleView : public QPlainTextEdit {
    Q_OBJECT
  public:
    ConsoleView(std::shared_ptr<PythonStudioModel> model, QWidget* parent = nullptr);
    // Appends what the model holds beyond what is shown (or rebuilds when asked).
    void follow(bool rebuild);

  private:
    void rebuild();
    std::shared_ptr<PythonStudioModel> model_;
    std::int64_t lastID_ = 0;       // the newest segment shown
    std::size_t lastShown_ = 0;     // bytes of that segment shown
    DiduzUI::Subscription subscription_;
};

}  // namespace FeaturePython::Views
