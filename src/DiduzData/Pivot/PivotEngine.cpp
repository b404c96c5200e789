#include "DiduzData/Pivot/PivotEngine.hpp"

#include <set>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SheetExchange.hpp"

namespace DiduzData::Pivot {

void PivotEngine::loadSource(const PivotSpec& spec, DiduzCore::CalcEngine* calc, DataEngine& data) {
    const auto* r = std::get_if<RangeSource>(&spec.source);
    if (!r) return;
    const auto index = calc ? calc->read([&] { return calc->workbook().sheetIndex(r->sheetID); }) : std::nullopt;
    if (!index) throw DataError::invalidArgument("The source worksheet of \u201C" + spec.name + "\u201D no longer exists.");
    const std::set<std::int64_t> dates(r->dateColumns.begin(), r->dateColumns.end());
    SheetExchange::importRange(data, *calc, *index, r->range, spec.sourceRelationName(), r->hasHeader, dates, true);
}

void PivotEngine::releaseSource(const PivotSpec& spec, DataEngine& data) noexcept {
    if (!std::holds_alternative<RangeSource>(spec.source)) return;
    try {
        auto lock = data.lockMain();
        data.dropDataset(spec.sourceRelationName());
    } catch (...) {  // a relation never loaded, or gone already, is released
    }
}

PivotResult PivotEngine::compute(const PivotSpec& spec, DiduzCore::CalcEngine* calc, DataEngine& data) {
    loadSource(spec, calc, data);
    const std::string relation = spec.sourceRelationName();
    const auto found = data.reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
        return DataEngine::relation(c, relation);
    });
    if (!found) throw DataError::datasetNotFound(relation);
    if (spec.rows.size() > maxAxisFields || spec.columns.size() > maxAxisFields)
        throw DataError::invalidArgument("A pivot table supports up to 16 row fields and 16 column fields.");
    PivotSQL sql(spec, found->columns, relation);
    const std::string statement = sql.aggregationSQL();
    PivotLayoutBuilder builder(spec, sql);
    data.stream(statement, {}, 65'536, [&](DataTable&& chunk) {
        builder.add(chunk);
        return true;
    });
    return builder.build();
}

DataTable PivotEngine::records(const PivotDrillQuery& query, DataEngine& data, std::optional<std::size_t> limit) {
    return data.query(query.sql, query.parameters, limit);
}

}  // namespace DiduzData::Pivot
