#pragma once

// The name of the document a session belongs to, as its window's title shows it: the document sets where
// to read it when it makes the session, and features that name the workbook to the user (a script's
// zelk.workbook_name) read it here. Kept as the session's attachment, so it goes with the session.
// Main thread only.

#include <functional>
#include <string>

namespace DiduzUI {

class WorkbookSession;

namespace DocumentName {
void set(WorkbookSession& session, std::function<std::string()> name);
// The empty text for a session that no document named.
std::string of(WorkbookSession& session);
}  // namespace DocumentName

}  // namespace DiduzUI
