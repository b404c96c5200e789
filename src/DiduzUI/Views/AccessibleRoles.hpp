#pragma once

// How plain widgets reach the accessibility bus where Qt's own choice misleads a screen reader: a
// symbol drawn beside its text is noise, and a card that reads as one sentence should not also offer
// each of its parts.

#include <QAccessible>

class QComboBox;
class QLabel;
class QWidget;

namespace DiduzUI {

// Installs the rules once (the application does at start; the setters below do too). From then on a
// label that shows only a picture and has no accessible name is left out of the screen reader's way.
void installAccessibleRoles();

// The widget is decorative: it stays on the bus only as an invisible element.
void hideFromAccessibility(QWidget& widget);

// The widget is one element of `role` with its own name and description; its children are not offered.
void setAccessibleLeaf(QWidget& widget, QAccessible::Role role);

// The label is read as its accessible name with the text it shows as its value ("Current value", "10"):
// the value and the description (where the desktop's bus carries a text's value to a screen reader)
// follow the label's text.
void setAccessibleValueLabel(QLabel& label);

// The picker is named by its accessible name (the label of what it chooses) rather than by its current
// choice, which Qt's own picker takes for its name on this desktop; the choice is its value and its
// description.
void setAccessiblePickerName(QComboBox& picker);

}  // namespace DiduzUI
