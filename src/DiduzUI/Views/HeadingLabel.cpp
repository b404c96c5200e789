/*
 * Builds a text label and marks it as an accessible heading during construction.
 */
#include "DiduzUI/Views/HeadingLabel.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"

namespace DiduzUI {

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setAccessibleHeading(*this); }

}  // namespace DiduzUI
