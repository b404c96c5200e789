#pragma once

// The one drawing of a section header (SectionHeader) in the window: the localised title upper-cased by
// the rules of the user's locale, in the overline style with its letter spacing and the tertiary text
// colour, and a heading on the accessibility bus named by the title as written (a screen reader spells
// an upper-cased word out letter by letter). Every pane captions its sections with it, so that heading
// navigation moves from section to section everywhere alike.
//
// Main thread only.

#include <string>

#include "DiduzUI/Views/HeadingLabel.hpp"

namespace DiduzUI {

class SectionHeaderLabel : public HeadingLabel {
    Q_OBJECT
  public:
    // `title` is already localised.
    explicit SectionHeaderLabel(const QString& title, QWidget* parent = nullptr, double scale = 1.0);
    SectionHeaderLabel(const std::string& title, QWidget* parent = nullptr, double scale = 1.0)
        : SectionHeaderLabel(QString::fromStdString(title), parent, scale) {}

    // Shows another title (a section whose subject changes), upper-cased and named as above.
    void setTitle(const QString& title);
    const QString& title() const { return title_; }

  private:
    QString title_;
};

}  // namespace DiduzUI
