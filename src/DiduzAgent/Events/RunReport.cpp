/*
 * Boils the changes of a run down to totals, sheet names, undo state and closing notes, words the
 * report as plain text and converts it to and from JSON. The static helpers work only on their
 * arguments and store nothing, so the code that builds a report has to put their results into its
 * fields. The text and the JSON then use those stored fields without recomputing them, which means
 * a report whose totals do not match its changes is shown and saved as it stands. Decoding expects
 * the keys that encoding writes, so both functions have to change together.
 */
#include "DiduzAgent/Events/RunReport.hpp"

#include "DiduzCore/Formula/Printer.hpp"

#include <algorithm>
#include <set>

namespace DiduzAgent {

namespace J = Platform::Json;
using namespace JsonForm;

// Adds up per change, not per distinct cell: two changes of 3 and 5 cells give 8 even when they
// overlap. An empty list gives 0.
std::int64_t AgentRunReport::totalCells(const std::vector<RunChange>& changes) {
    std::int64_t n = 0;
    for (const auto& c : changes) n += c.cellCount;
    return n;
}

std::vector<std::string> AgentRunReport::sheets(const std::vector<RunChange>& changes) {
    // The set also drops duplicates, so a sheet touched by several changes is named once.
    std::set<std::string> out;  // byte order of UTF-8 is code-point order
    for (const auto& c : changes) {
        for (const auto& [sheet, range] : c.ranges) out.insert(sheet);
        // A structural change may carry no sheet; it then adds no name here.
        for (const auto& s : c.changes.structural)
            if (s.sheet) out.insert(*s.sheet);
        for (const auto& o : c.objects) out.insert(o.sheet);
    }
    return {out.begin(), out.end()};
}

bool AgentRunReport::undoable(const std::vector<RunChange>& changes, std::int64_t revisionAtEnd) {
    // A run without changes has nothing to take back; returning here also keeps back() below off
    // an empty vector.
    if (changes.empty()) return false;
    // Revisions must join up. Changes 4 to 5 and 5 to 6 pass; 4 to 5 followed by 7 to 8 fails,
    // because the workbook moved between them outside this list.
    for (std::size_t i = 1; i < changes.size(); ++i)
        if (changes[i].revisionBefore != changes[i - 1].revisionAfter) return false;
    // The last change must also have produced the final revision; with changes ending at 6 and a
    // run ending at 7, the answer is false.
    return revisionAtEnd == changes.back().revisionAfter;
}

std::int64_t AgentRunReport::steps(const std::vector<RunChange>& changes) {
    std::int64_t n = 0;
    for (const auto& c : changes) n += c.undoSteps();
    return n;
}

std::vector<std::string> AgentRunReport::closingNotes(const std::vector<RunChange>& changes) {
    std::vector<std::string> out;
    // One note covers the whole run however many changes qualify, so the result holds at most two
    // notes, in this fixed order.
    if (std::any_of(changes.begin(), changes.end(), [](const RunChange& c) { return !c.unsourcedNumberCells.empty(); }))
        out.push_back("Some numbers written by the agent came neither from the request nor from the workbook; they are "
                      "listed with each change.");
    if (std::any_of(changes.begin(), changes.end(), [](const RunChange& c) { return c.changes.cellsTruncated; }))
        out.push_back("Some changes touch more cells than a change set lists; totals are exact, cell lists are not "
                      "complete.");
    return out;
}

std::string AgentRunReport::changeStatement() const {
    // Returns before the verification part, so a verdict is not shown for a run without changes.
    if (changes.empty()) return "The workbook was not changed (revision " + std::to_string(revisionAtEnd) + ").";
    const auto n = static_cast<std::int64_t>(changes.size());
    std::string out = std::to_string(n) + " change" + plural(n) + ", " + std::to_string(totalCellsChanged) + " cell" +
                      plural(totalCellsChanged) + ", revision " + std::to_string(revisionAtStart) + " \u2192 " +
                      std::to_string(revisionAtEnd) + ":";
    for (const auto& c : changes) {
        out += "\n\u2022 " + c.commandID + ": " + c.summary;
        // Ranges, formulas and unsourced numbers are mentioned only when present, so a bullet can
        // be as short as its command and summary.
        if (!c.ranges.empty()) {
            out += " [";
            bool first = true;
            for (const auto& [sheet, range] : c.ranges) {  // std::map: ascending byte order
                if (!first) out += ", ";
                first = false;
                out += DiduzCore::FormulaPrinter::qualified(sheet, range);
            }
            out += "]";
        }
        if (c.formulaCells > 0) out += ", " + std::to_string(c.formulaCells) + " formula" + plural(c.formulaCells);
        if (!c.unsourcedNumberCells.empty()) {
            const auto u = static_cast<std::int64_t>(c.unsourcedNumberCells.size());
            out += ", " + std::to_string(u) + " unsourced number" + plural(u);
        }
    }
    if (verification) {
        // Only errors that appeared during the run count as a problem. With 3 before and 3 after,
        // the run passes and the text still reports 3 error cells.
        const std::int64_t added = verification->errorsAfter - verification->errorsBefore;
        if (added > 0 || !verification->mismatches.empty()) {
            // Clamped because mismatches alone can lead here: 5 errors before, 3 after and one
            // mismatch reads 0 new error cells, not -2.
            out += "\nVerification found problems: " + std::to_string(std::max<std::int64_t>(added, 0)) +
                   " new error cell(s), " + std::to_string(verification->mismatches.size()) + " formula mismatch(es).";
        } else {
            out += "\nVerification passed (" + std::to_string(verification->formulasRechecked) + " formula" +
                   plural(verification->formulasRechecked) + " re-evaluated, " + std::to_string(verification->errorsAfter) +
                   " error cell" + plural(verification->errorsAfter) + ").";
        }
    }
    return out;
}

Json toJSON(const AgentRunReport& r) {
    Json history = Json::array();
    for (const auto& h : r.history) history.push_back(command(h.json()));
    Json out = Json::object();
    out["runID"] = uuid(r.runID);
    out["status"] = toJSON(r.status);
    out["goal"] = r.goal;
    out["workbook"] = r.workbook.rawValue;
    out["revisionAtStart"] = r.revisionAtStart;
    out["revisionAtEnd"] = r.revisionAtEnd;
    out["modelSummary"] = r.modelSummary;
    out["changes"] = toJSONList(r.changes);
    out["history"] = history;
    out["totalCellsChanged"] = r.totalCellsChanged;
    out["sheetsTouched"] = strings(r.sheetsTouched);
    // The key is left out when no verification ran; decoding turns the absent key back into an
    // empty optional.
    if (r.verification) out["verification"] = toJSON(*r.verification);
    out["budgets"] = toJSON(r.budgets);
    out["requests"] = toJSONList(r.requests);
    out["approvalsRequested"] = r.approvalsRequested;
    out["approvalsRejected"] = r.approvalsRejected;
    out["injectionFlags"] = r.injectionFlags;
    out["canUndo"] = r.canUndo;
    out["undoSteps"] = r.undoSteps;
    out["notes"] = strings(r.notes);
    return out;
}

AgentRunReport decodeRunReport(const Json& j) {
    AgentRunReport r;
    r.runID = decodeUuid(J::member(j, "runID"));
    r.status = decodeRunStatus(J::member(j, "status"));
    r.goal = text(j, "goal");
    r.workbook = DiduzCommands::WorkbookID{text(j, "workbook")};
    r.revisionAtStart = integer(j, "revisionAtStart");
    r.revisionAtEnd = integer(j, "revisionAtEnd");
    r.modelSummary = text(j, "modelSummary");
    r.changes = decodeList<RunChange>(J::member(j, "changes"), decodeRunChange);
    // Change records report bad input with their own exception type. It is turned into a J::fail
    // here, so callers see the same kind of failure as for the other members.
    r.history = decodeList<DiduzCommands::ChangeRecord>(J::member(j, "history"), [](const Json& h) {
        try {
            return DiduzCommands::ChangeRecord::fromJSON(decodeCommand(h));
        } catch (const DiduzCommands::JSONDecodingError& e) {
            J::fail(e.what());
        }
    });
    // Taken from the document rather than derived from the decoded changes, like sheetsTouched,
    // canUndo and undoSteps below.
    r.totalCellsChanged = integer(j, "totalCellsChanged");
    r.sheetsTouched = decodeStrings(J::member(j, "sheetsTouched"));
    if (const Json* v = J::optionalMember(j, "verification")) r.verification = decodeVerificationResult(*v);
    r.budgets = decodeBudgetSnapshot(J::member(j, "budgets"));
    r.requests = decodeList<ModelRequestRecord>(J::member(j, "requests"), decodeModelRequestRecord);
    r.approvalsRequested = integer(j, "approvalsRequested");
    r.approvalsRejected = integer(j, "approvalsRejected");
    r.injectionFlags = integer(j, "injectionFlags");
    r.canUndo = flag(j, "canUndo");
    r.undoSteps = integer(j, "undoSteps");
    r.notes = decodeStrings(J::member(j, "notes"));
    return r;
}

}  // namespace DiduzAgent
