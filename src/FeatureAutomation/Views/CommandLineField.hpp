#pragma once

// The console's one-line input: a monospaced line edit that reports Up, Down, Tab, Return and (while
// asked to) Escape instead of acting on them, and takes the keyboard focus each time the focus token it
// is given changes. It knows nothing of commands, history or completion.
//
// Main thread only.

#include <cstdint>
#include <functional>

#include <QLineEdit>

namespace FeatureAutomation {

class CommandLineField final : public QLineEdit {
  public:
    enum class Key { up, down, tab, escape, submit };

    explicit CommandLineField(QWidget* parent = nullptr);

    std::function<void(Key)> onKey;
    // Called after each edit the user makes, once text() holds the new line.
    std::function<void()> onChange;
    bool consumesEscape = false;

    // Shows a line set from outside with the caret at its end; an equal text leaves the selection alone.
    void setLine(const QString& line);
    // A token other than the last one acted upon asks once for the focus, on a later turn of the event
    // loop; a field in no window only records it.
    void setFocusToken(std::int64_t token);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::int64_t focusToken_ = 0;
};

}  // namespace FeatureAutomation
