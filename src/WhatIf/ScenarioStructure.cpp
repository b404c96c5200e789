#include "WhatIf/ScenarioStructure.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIf/Scenario.hpp"

namespace WhatIf::ScenarioStructure {

using DiduzCore::CellRef;
using DiduzCore::RefTransform;
using DiduzCore::Workbook;

namespace {

struct Place {
    std::int64_t sheetID = 0;
    CellRef cell;
    bool operator==(const Place&) const = default;
};

std::vector<Place> places(const std::vector<ScenarioCell>& cells) {
    std::vector<Place> out;
    out.reserve(cells.size());
    for (const auto& c : cells) out.push_back({c.sheetID, c.cell});
    return out;
}

// What one edit did to the stored set, enough to take it back and do it again over the set as it is then.
// A scenario is matched by its id and only while its cells stand where the edit left them (or, for redo,
// where it found them), so values typed into the scenario meanwhile are kept, and a scenario captured
// again or deleted meanwhile is left alone.
struct Delta {
    struct Moved {
        Platform::Uuid id;
        std::vector<ScenarioCell> before;
        std::vector<Place> after;        // the cells that stayed, where they went
        std::vector<std::size_t> kept;  // for each of them, its position in `before`
    };
    std::vector<Moved> scenarios;
    std::vector<ScenarioResultCell> resultsBefore, resultsAfter;
    bool resultsMoved = false;

    bool empty() const { return scenarios.empty() && !resultsMoved; }

    bool replay(ScenarioSet& set, bool redo) const {
        bool changed = false;
        for (const Moved& m : scenarios) {
            auto it = std::find_if(set.scenarios.begin(), set.scenarios.end(), [&](const Scenario& s) { return s.id == m.id; });
            if (it == set.scenarios.end()) continue;
            std::vector<ScenarioCell>& cells = it->cells;
            if (redo) {
                if (places(cells) != places(m.before)) continue;
                std::vector<ScenarioCell> next;
                next.reserve(m.after.size());
                for (std::size_t j = 0; j < m.after.size(); ++j) {
                    ScenarioCell c = cells[m.kept[j]];
                    c.sheetID = m.after[j].sheetID;
                    c.cell = m.after[j].cell;
                    next.push_back(std::move(c));
                }
                cells = std::move(next);
            } else {
                if (places(cells) != m.after) continue;
                std::vector<ScenarioCell> next = m.before;
                for (std::size_t j = 0; j < m.kept.size(); ++j) next[m.kept[j]].value = cells[j].value;
                cells = std::move(next);
            }
            changed = true;
        }
        if (resultsMoved) {
            const auto& from = redo ? resultsBefore : resultsAfter;
            if (set.resultCells == from) {
                set.resultCells = redo ? resultsAfter : resultsBefore;
                changed = true;
            }
        }
        return changed;
    }
};

// Where a cell of the sheet `sheetID` goes; nothing when the edit destroys it.
std::optional<CellRef> moved(const RefTransform& t, std::optional<std::int64_t> target, std::int64_t sheetID, CellRef cell) {
    if (!target || sheetID != *target) return cell;
    // A cell off the grid (a hand-made file) stays as it is, for applying to refuse.
    if (!cell.isValid()) return cell;
    if (t.overwrites(DiduzCore::RangeRef(cell))) return std::nullopt;
    return t.apply(cell);
}

std::optional<std::int64_t> targetID(const RefTransform& t, const Workbook& wb) {
    const auto name = t.targetSheet();
    if (!name) return std::nullopt;
    const auto index = wb.sheetIndex(std::string_view(*name));
    if (!index) return std::nullopt;
    return wb.sheets[static_cast<std::size_t>(*index)]->id();
}

Delta remapped(ScenarioSet& set, const RefTransform& t, const Workbook& wb) {
    Delta delta;
    const auto target = targetID(t, wb);
    if (!target) return delta;
    for (Scenario& s : set.scenarios) {
        Delta::Moved m{s.id, s.cells, {}, {}};
        std::vector<ScenarioCell> next;
        for (std::size_t i = 0; i < s.cells.size(); ++i) {
            const auto to = moved(t, target, s.cells[i].sheetID, s.cells[i].cell);
            if (!to) continue;
            ScenarioCell c = s.cells[i];
            c.cell = *to;
            m.after.push_back({c.sheetID, c.cell});
            m.kept.push_back(i);
            next.push_back(std::move(c));
        }
        if (next == s.cells) continue;
        s.cells = std::move(next);
        delta.scenarios.push_back(std::move(m));
    }
    std::vector<ScenarioResultCell> results;
    for (const auto& r : set.resultCells)
        if (const auto to = moved(t, target, r.sheetID, r.cell)) results.push_back({r.sheetID, *to});
    if (results != set.resultCells) {
        delta.resultsMoved = true;
        delta.resultsBefore = std::move(set.resultCells);
        delta.resultsAfter = results;
        set.resultCells = std::move(results);
    }
    return delta;
}

std::optional<ScenarioSet> stored(const Workbook& wb) {
    if (!wb.attachments.contains(std::string(ScenarioStore::attachmentKey))) return std::nullopt;
    try {
        return ScenarioStore::load(wb);
    } catch (const std::exception&) {
        // A set that does not decode is kept byte for byte; nothing can be moved in it.
        return std::nullopt;
    }
}

bool store(const ScenarioSet& set, Workbook& wb) {
    try {
        ScenarioStore::save(set, wb);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool remap(ScenarioSet& set, const RefTransform& transform, const Workbook& workbook) {
    return !remapped(set, transform, workbook).empty();
}

void install(DiduzCore::CalcEngine& engine) {
    const std::string key(observerKey);
    if (engine.structuralObservers.contains(key)) return;
    // The observer lives in the engine, so the engine outlives every call of it.
    engine.structuralObservers[key] = [&engine](const RefTransform& t, Workbook& wb) {
        auto set = stored(wb);
        if (!set) return;
        Delta delta = remapped(*set, t, wb);
        if (delta.empty() || !store(*set, wb)) return;
        engine.followStructuralStep([delta = std::move(delta)](Workbook& w, bool redo) {
            auto now = stored(w);
            if (now && delta.replay(*now, redo)) store(*now, w);
        });
    };
}

}  // namespace WhatIf::ScenarioStructure
