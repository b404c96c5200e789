#include "WhatIf/ModelSandbox.hpp"

#include <cmath>
#include <limits>
#include <ranges>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace WhatIf {

using DiduzCore::CellInput;
using DiduzCore::Value;

DiduzCore::WorkbookPtr WorkbookCloner::clone(const DiduzCore::Workbook& workbook) {
    // Workbook::clone gives every formula cell a fresh record with the source's cached value and spill and
    // shares formula-free storage copy-on-write, which is exactly the copy an analysis needs.
    return workbook.clone();
}

LiveCopy copyLive(DiduzCore::CalcEngine& live) {
    // The writer lock excludes every edit and every pass, so the pending count and the cached results read
    // here belong together; a pass in progress is asked to yield and leaves its unfinished formulas pending.
    DiduzCore::PreemptingLockGuard guard(live.exclusive());
    LiveCopy copy;
    copy.pendingCount = live.pendingCount();
    copy.workbook = WorkbookCloner::clone(live.workbook());
    return copy;
}

std::vector<std::string> liveLabels(DiduzCore::CalcEngine& live, const std::vector<ModelCell>& cells) {
    DiduzCore::PreemptingLockGuard guard(live.exclusive());
    std::vector<std::string> out;
    out.reserve(cells.size());
    for (const ModelCell& c : cells) out.push_back(c.label(live.workbook()));
    return out;
}

void ModelSandbox::check(const ModelCell& cell) const {
    const DiduzCore::Workbook& wb = engine_->workbook();
    if (!cell.isValid(wb)) throw WhatIfError::invalidCell(cell.label(wb));
}

CellInput ModelSandbox::content(const ModelCell& cell) const {
    check(cell);
    const auto stored = engine_->workbook().sheets[static_cast<std::size_t>(cell.sheet)]->cell(cell.cell.row,
                                                                                                cell.cell.col);
    if (!stored) return CellInput::blank();
    if (stored->formula) return CellInput::formula(stored->formula->expr());
    if (stored->isSpill || stored->value.isBlank()) return CellInput::blank();
    return CellInput::value(stored->value);
}

Value ModelSandbox::value(const ModelCell& cell) {
    check(cell);
    // Reads after the same write share one pass: a table reading 50 outputs per value recalculates once.
    if (stale_) {
        if (token_) {
            const Platform::CancellationToken token = *token_;
            engine_->recalculate(nullptr, [token] { return token.isCancelled(); });
            if (token.isCancelled()) throw Platform::Cancelled();
        } else {
            engine_->recalculate();
        }
        stale_ = false;
    }
    return engine_->workbook().sheets[static_cast<std::size_t>(cell.sheet)]->value(cell.cell.row, cell.cell.col);
}

double ModelSandbox::number(const ModelCell& cell) {
    const Value v = value(cell);
    return v.isNumber() ? v.asNumber() : std::numeric_limits<double>::quiet_NaN();
}

void ModelSandbox::write(const ModelCell& cell, const CellInput& input) {
    engine_->set(cell.sheet, cell.cell.row, cell.cell.col, input);
    stale_ = true;
}

void ModelSandbox::set(const ModelCell& cell, const CellInput& input) {
    if (!originals_.contains(cell)) {
        originals_.emplace(cell, content(cell));
        order_.push_back(cell);
    }
    write(cell, input);
}

void ModelSandbox::set(const ModelCell& cell, const Value& value) {
    set(cell, value.isBlank() ? CellInput::blank() : CellInput::value(value));
}

void ModelSandbox::setNumber(const ModelCell& cell, double number) { set(cell, CellInput::value(Value::num(number))); }

void ModelSandbox::reset(const ModelCell& cell) {
    const auto it = originals_.find(cell);
    if (it != originals_.end()) write(cell, it->second);
}

void ModelSandbox::resetAll() {
    for (const ModelCell& cell : std::views::reverse(order_)) write(cell, originals_.at(cell));
}

}  // namespace WhatIf
