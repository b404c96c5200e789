#pragma once

// The console's scrollback as a screen reader meets it. Its entries are drawn by ConsoleEntryDelegate, not
// made of widgets, and Qt's own list reads an entry as showing wherever the list covers it, even while the
// list itself is hidden (another tab of the studio shown). Here the list is a list of entries, each a list
// item named by its line and described by what it shows, showing only while the list shows and the entry
// lies in its sight, focused only while the list has the keyboard.
//
// Main thread only.

class QListView;

namespace FeatureAutomation {

// `view` shows a ConsoleEntryList through a ConsoleEntryDelegate.
void setAccessibleScrollback(QListView& view);

}  // namespace FeatureAutomation
