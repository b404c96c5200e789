/*
 * Judges edits to a workbook at two moments. Right after a change, the result comes purely from
 * the before and after values in the change set. At the end, the accumulated changes only say
 * where to look: the state itself is read back through commands, newest edits first, and the error
 * count and recheck results decide whether an audit follows. Both paths fill the same result type,
 * and both hold the list of error cells to 20.
 */
#include "DiduzAgent/Run/Verifier.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzAgent/Text/AgentText.hpp"

namespace DiduzAgent::Verifier {

using DiduzCommands::JSONValue;

namespace {

// An error value is an object with an "error" string, so a null pointer here means "not an error".
const std::string* errorText(const JSONValue& v) { return v.isObject() ? v["error"].stringValue() : nullptr; }

JSONValue firstCell(const JSONValue& grid) { return grid[0][0]; }

}  // namespace

VerificationResult afterChange(const DiduzCommands::ChangeSet& changes, const std::string& callID) {
    VerificationResult r;
    r.scope = VerificationResult::Scope::afterChange;
    r.callID = callID;
    r.errorsBefore = changes.recalculation.errorsBefore;
    r.errorsAfter = changes.recalculation.errorsAfter;
    // Lists cells that went from no error to an error. A cell that held #REF! before and #DIV/0!
    // after is left out, because it was already broken.
    for (const auto& c : changes.cells)
        if (const auto* e = errorText(c.after.value); e && !errorText(c.before.value))
            r.errorCells.push_back(c.sheet + "!" + c.cell + " = " + *e);
    for (const auto& d : changes.recalculation.sample)
        if (const auto* e = errorText(d.after); e && !errorText(d.before))
            r.errorCells.push_back(d.sheet + "!" + d.cell + " = " + *e + " (dependent)");
    // Cutting after both loops gives directly changed cells precedence: with 18 of them and 5
    // dependents, the first 2 dependents stay.
    if (r.errorCells.size() > 20) r.errorCells.resize(20);
    return r;
}

bool same(const JSONValue& a, const JSONValue& b) {
    if (a.isNumber() && b.isNumber()) {
        const double x = *a.doubleValue(), y = *b.doubleValue();
        if (std::isnan(x) || std::isnan(y)) return false;
        // The floor of 1.0 makes the tolerance absolute for small numbers: 0 and 5e-10 count as
        // equal. At 1000000 the allowed difference grows to 0.001.
        return x == y || std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    return a == b;
}

VerificationResult final(const RunShared& shared, std::optional<std::int64_t> errorsAtStart, std::int64_t maxFormulas,
                         const DiduzCommands::CancellationTokenPtr& cancellation) {
    // Works on a copy, so the commands below run after the access to the shared state has ended.
    const auto changes = shared.with([](const RunShared::State& s) { return s.changes; });
    VerificationResult r;
    r.scope = VerificationResult::Scope::final;
    if (changes.empty()) {
        r.errorsBefore = r.errorsAfter = errorsAtStart.value_or(0);
        return r;
    }
    // Without a count from the start of the run, the first change's own starting count is the
    // baseline.
    r.errorsBefore = errorsAtStart.value_or(changes.front().errorsBefore);
    const std::int64_t fallback = changes.back().errorsAfter;
    const auto run = [&](const std::string& command, JSONValue::Object input) -> std::optional<JSONValue> {
        input["workbook"] = JSONValue(shared.workbook.rawValue);
        DiduzCommands::CommandRequest request =
            DiduzCommands::CommandRequest::of(command, JSONValue(std::move(input)), shared.actor,
                                              DiduzCommands::ExecutionMode::commit, std::nullopt);
        request.cancellation = cancellation;
        try {
            return shared.executor->run(std::move(request)).output;
        } catch (...) {  // every failed command becomes a note or an empty part of the result
            return std::nullopt;
        }
    };
    std::vector<std::string> notes;
    if (auto out = run("workbook.inspect", {}); out && (*out)["counts"]["errors"].intValue()) {
        r.errorsAfter = *(*out)["counts"]["errors"].intValue();
    } else {
        notes.push_back("The error count could not be read back.");
        r.errorsAfter = fallback;
    }
    struct Target {
        std::string sheet, cell;
    };
    std::vector<Target> targets;
    std::set<std::string> seen;
    // Going backwards spends the limit on the latest edits. Once it is reached, the break ends
    // each remaining inner loop at its first cell.
    for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
        for (const auto& cell : c->changes.cells) {
            if (static_cast<std::int64_t>(targets.size()) >= maxFormulas) break;
            if (!cell.contentChanged || !cell.after.input.starts_with("=")) continue;
            if (!seen.insert(cell.sheet + "!" + cell.cell).second) continue;
            targets.push_back({cell.sheet, cell.cell});
        }
    }
    for (const auto& t : targets) {
        const std::string label = t.sheet + "!" + t.cell;
        auto read = run("range.read", {{"diduz", JSONValue(t.sheet)}, {"range", JSONValue(t.cell)}, {"formulas", JSONValue(true)}});
        if (!read) continue;
        const JSONValue formula = firstCell((*read)["formulas"]);
        // A cell given a formula and later overwritten with a constant can still be a target
        // through the older change; it holds no formula now and is skipped.
        if (!formula.isString()) continue;
        const JSONValue stored = firstCell((*read)["values"]);
        auto evaluated = run("formula.evaluate", {{"diduz", JSONValue(t.sheet)}, {"cell", JSONValue(t.cell)}, {"formula", formula}});
        if (!evaluated) {
            notes.push_back(label + " could not be re-evaluated.");
            continue;
        }
        ++r.formulasRechecked;
        const auto* type = (*evaluated)["type"].stringValue();
        // The stored value is that of one cell, so an array result is compared by its top-left
        // element: [[3,4]] is compared as 3.
        const JSONValue recomputed = type && *type == "array" ? firstCell((*evaluated)["value"]) : (*evaluated)["value"];
        if (!same(stored, recomputed))
            r.mismatches.push_back({t.sheet, t.cell, *formula.stringValue(), stored, recomputed});
        // Unlike the check after a change, this lists an error whether or not it is new.
        if (const auto* e = errorText(stored); e && r.errorCells.size() < 20) r.errorCells.push_back(label + " = " + *e);
    }
    if ((r.errorsAfter > r.errorsBefore || !r.mismatches.empty()) &&
        shared.autonomy.scopes.contains(DiduzCommands::CommandScope::analysisRun)) {
        if (auto out = run("workbook.audit", {{"minimumSeverity", JSONValue("error")}, {"maxFindings", JSONValue(20)}})) {
            if (const auto* findings = (*out)["findings"].arrayValue()) {
                for (const auto& f : *findings) {
                    // A field that is missing or not a string becomes empty text, so a finding
                    // without all three reads "at :".
                    auto text = [&](const char* key) {
                        const auto* s = f[key].stringValue();
                        return s ? *s : std::string();
                    };
                    r.auditErrors.push_back(
                        SafeText::oneLine(text("title") + " at " + text("location") + ": " + text("evidence"), 200));
                }
            }
        }
    }
    r.notes = std::move(notes);
    return r;
}

}  // namespace DiduzAgent::Verifier
