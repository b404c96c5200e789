#pragma once

// The find and replace bar of one window, as a model: its fields, the matches of the last search and
// the current one, and what Return, Previous, Next, Replace All and Close do. The search itself is the
// session's find; the bar only steps through its matches, selects them and reports. Nothing here is
// persisted: the state lives as long as the window and survives closing and reopening the bar.
//
// Also the window request that opens the bar: posted with a session, acted on only by the bar of that
// very session.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

namespace FindRequests {
// Asks the window showing `session` to open its find bar (the Find command, the palette's find item).
void post(WorkbookSession* session);
Subscription observe(std::function<void(WorkbookSession*)> observer);
}  // namespace FindRequests

class FindBar {
  public:
    // Listens to find requests for `session` from now on; the session must outlive the bar.
    explicit FindBar(WorkbookSession& session);

    Property<bool> shown{false};
    // The fields as the user typed them; editing them does not search.
    std::string findText, replaceText;
    WorkbookSession::FindOptions options;

    const std::vector<FindHit>& hits() const { return hits_; }
    std::size_t index() const { return index_; }

    // Return in the find field: searches again, then selects the first match after the active cell in
    // (sheet, row, column) order, wrapping to the first; with `advance` false keeps the current index
    // (clamped). No match: "No results" is announced (unless the find text is empty).
    void runFind(bool advance);
    // Previous (-1) or next (+1) match with wrap-around; searches when there are no matches.
    void step(int delta);
    // Replace All: the number replaced goes to the status message, then the search runs again.
    void replaceAll();
    bool canReplace() const { return !findText.empty(); }
    void open() { shown.set(true); }
    // Hides the bar and gives the keyboard back to the grid; the fields and matches stay.
    void close();

    struct Status {
        std::string text;                // "3 of 12", "No results" or empty
        std::string accessibilityLabel;  // "Result 3 of 12", "No results" or empty
        friend bool operator==(const Status&, const Status&) = default;
    };
    Status status() const;

  private:
    void showCurrent();

    WorkbookSession& session_;
    std::vector<FindHit> hits_;
    std::size_t index_ = 0;
    Subscription requests_;
};

}  // namespace DiduzUI
