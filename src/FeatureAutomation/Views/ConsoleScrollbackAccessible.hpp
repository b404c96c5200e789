#pragma once

// The console's scrollback as a screen reader meets it. Its entries are drawn by ConsoleEntryDelegate, not
// made of widgets, so Qt's own list offers only their lines, with the showing state of an entry the list
// covers even while the list itself is hidden (another tab of the studio shown), and none of the buttons
// drawn in an entry. Here the list is a list of entries, each a list item named by its line and described
// by what it shows, showing only while the list shows and the entry lies in its sight, focused only while
// the list has the keyboard; its children are the buttons drawn in it ("Edit this line again", Apply,
// "Output as JSON", the fold of a long table), each pressed from the bus as by a click.
//
// Main thread only.

class QListView;

namespace FeatureAutomation {

// `view` shows a ConsoleEntryList through a ConsoleEntryDelegate.
void setAccessibleScrollback(QListView& view);

}  // namespace FeatureAutomation
