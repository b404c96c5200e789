/*
 * Builds a pipeline's query one step at a time and checks each step against the engine as it goes.
 * Compiler::compile starts with the source relation, then gives each step a StepContext holding
 * the previous relation's name, columns and row ordering; the SELECT that comes back is described
 * by the engine, and the resulting columns feed the next step. The first failure stops the loop
 * and marks the remaining steps as blocked. The other Compiler functions run this pass or take its
 * Build, and the StepContext helpers here supply the step generators with name lookup, select
 * lists and a row order.
 */
#include "DiduzData/Transform/TransformCompiler.hpp"

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzData::Transform {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a == b || Platform::caseFold(a) == Platform::caseFold(b);
}

// An exception_ptr can be inspected only by throwing it again, so it must not be null; the callers
// pass the one they have just caught. DataError is tried first so that its own message is used.
std::string messageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const DataError& d) {
        return d.message();
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {  // any other failure still gets a diagnostic
        return "The step failed.";
    }
}

const char* const blockedText = "An earlier step is invalid.";

}  // namespace

std::string Build::sql() const {
    std::string out = "WITH ";
    for (std::size_t i = 0; i < ctes.size(); ++i) out += (i ? ",\n" : "") + ("s" + std::to_string(i)) + " AS (" + ctes[i] + ")";
    // The test for an empty list keeps size() - 1 from wrapping around, as the size is unsigned.
    out += "\nSELECT * FROM s" + std::to_string(ctes.empty() ? 0 : ctes.size() - 1);
    if (!ordering.empty()) {
        out += " ORDER BY ";
        for (std::size_t i = 0; i < ordering.size(); ++i) out += (i ? ", " : "") + ordering[i].sql();
    }
    return out;
}

std::vector<std::string> StepContext::names() const {
    std::vector<std::string> out;
    for (const auto& c : schema_) out.push_back(c.name);
    return out;
}

bool StepContext::has(std::string_view name) const {
    for (const auto& c : schema_)
        if (sameIgnoringCase(c.name, name)) return true;
    return false;
}

// The reference points into schema_ and is valid as long as this context lives. Its name has the
// schema's spelling, which projection() needs for its exact lookups.
const ColumnInfo& StepContext::column(std::string_view name) const {
    for (const auto& c : schema_)
        if (c.name == name) return c;
    for (const auto& c : schema_)
        if (sameIgnoringCase(c.name, name)) return c;
    std::string list;
    for (const auto& c : schema_) list += (list.empty() ? "" : ", ") + c.name;
    throw DataError::invalidArgument("Unknown column \u201C" + std::string(name) + "\u201D. Available: " + list + ".");
}

void StepContext::requireNew(std::string_view name, const std::vector<std::string>& replacing) const {
    if (name.empty()) throw DataError::invalidArgument("A column name is required.");
    if (!has(name)) return;
    // The name is taken, but that is fine if the column holding it is about to go.
    for (const auto& r : replacing)
        if (sameIgnoringCase(r, name)) return;
    throw DataError::invalidArgument("A column named \u201C" + std::string(name) + "\u201D already exists.");
}

// Keys of `replacing`, entries of `dropping` and each `after` are matched exactly, so callers pass
// names as column() returns them.
std::string StepContext::projection(const std::map<std::string, std::string>& replacing, const std::vector<Inserted>& insert,
                                    const std::set<std::string>& dropping,
                                    const std::vector<std::pair<std::string, std::string>>& appending) const {
    std::vector<std::string> items;
    for (const auto& c : schema_) {
        if (!dropping.count(c.name)) {
            const auto it = replacing.find(c.name);
            items.push_back(it != replacing.end() ? it->second + " AS " + SQL::ident(c.name) : SQL::ident(c.name));
        }
        // Outside the test for dropped columns on purpose: insertions still appear where a dropped
        // column stood. With a, b, c, dropping b and inserting b1 and b2 after it gives a, b1, b2,
        // c.
        for (const auto& i : insert)
            if (i.after == c.name) items.push_back(i.expr + " AS " + SQL::ident(i.name));
    }
    for (const auto& [name, expr] : appending) items.push_back(expr + " AS " + SQL::ident(name));
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

std::string StepContext::orderText() const {
    std::string out;
    for (std::size_t i = 0; i < ordering.size(); ++i) out += (i ? ", " : "") + ordering[i].sql();
    return out;
}

StepContext::Ordered StepContext::ordered() const {
    if (!ordering.empty()) return {prev_, orderText(), ""};
    // A helper name that no incoming column has, so a user column called zelk_rn is neither shadowed
    // nor removed by the clean-up.
    std::string helper = "zelk_rn";
    // Tries zelk_rn, then zelk_rn2, zelk_rn3 and so on until has() finds no match in any letter
    // case.
    for (int k = 2; has(helper); ++k) helper = "zelk_rn" + std::to_string(k);
    const std::string h = SQL::ident(helper);
    return {"(SELECT *, row_number() OVER () AS " + h + " FROM " + prev_ + ")", h, " EXCLUDE (" + h + ")"};
}

std::string StepContext::inPlace(const ColumnInfo& c, const std::string& expr) const {
    return "SELECT " + projection({{c.name, expr}}) + " FROM " + prev_;
}

// Every exit returns a Build whose ctes and schemas cover only the steps that succeeded, while its
// diagnostics cover the source and all steps asked for.
Build Compiler::compile(const TransformPipeline& pipeline, std::optional<std::int64_t> upTo, DataEngine& engine) {
    const auto total = static_cast<std::int64_t>(pipeline.steps.size());
    // Out-of-range requests are clamped: for three steps, 10 means 3 and -1 means 0, the source
    // alone.
    const std::int64_t count = std::clamp<std::int64_t>(upTo.value_or(total), 0, total);
    Build build;
    // Gives every later step a diagnostic of its own without compiling it, since its incoming
    // columns are unknown.
    const auto blockFrom = [&](std::int64_t from) {
        for (std::int64_t j = from; j < count; ++j)
            build.diagnostics.push_back({j, StepDiagnostic::Status::blocked, std::string(blockedText), std::nullopt});
    };
    const std::string relationName = pipeline.sourceRelationName();
    try {
        const auto rel = engine.reading(std::nullopt, [&](DuckConnection& c, const DataEngine::ReadCheck&) {
            return DataEngine::relationKind(c, relationName);
        });
        if (!rel) {
            if (std::holds_alternative<DatasetSource>(pipeline.source)) throw DataError::datasetNotFound(relationName);
            throw DataError::invalidArgument("The source of \u201C" + pipeline.name +
                                             "\u201D is not loaded; refresh the pipeline first.");
        }
        // Qualified by its schema, so that a dataset named like one of the chain's own names (s0, s1, ...)
        // is still read from the catalogue and never binds to the chain.
        build.ctes.push_back("SELECT * FROM \"main\"." + SQL::ident(relationName));
        // At this point the chain is just s0, so this yields the source's columns.
        build.schemas.push_back(engine.describeSelect(build.sql()));
        build.diagnostics.push_back({-1, StepDiagnostic::Status::ok, std::nullopt, build.schemas.back()});
    } catch (...) {
        // Starts afresh, so that a source body added before the failure does not remain in the
        // result.
        build = Build{};
        build.failed = std::current_exception();
        build.diagnostics.push_back({-1, StepDiagnostic::Status::error, messageOf(build.failed), std::nullopt});
        blockFrom(0);
        return build;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        try {
            StepContext ctx("s" + std::to_string(i), build.schemas.back(), build.ordering, engine, build);
            std::string body = ctx.compile(pipeline.steps[static_cast<std::size_t>(i)]);
            // Works on a copy: if describing the new text throws, `build` still ends at the last
            // valid step.
            Build next = build;
            next.ctes.push_back(std::move(body));
            next.ordering.clear();  // the DESCRIBE reads the step's own rows, not an ordering that may name dropped columns
            auto columns = engine.describeSelect(next.sql());
            std::vector<SortSpec> kept = ctx.ordering;
            // The ordering survives whole or not at all. After sorting by city, then amount,
            // losing city leaves no meaningful remainder, so all keys go. The break is needed
            // because clear() invalidates the loop's iterators.
            for (const auto& key : kept) {
                bool found = false;
                for (const auto& c : columns) found = found || c.name == key.column;
                if (!found) {
                    kept.clear();
                    break;
                }
            }
            build.ctes = std::move(next.ctes);
            build.ordering = std::move(kept);
            build.schemas.push_back(columns);
            build.diagnostics.push_back({i, StepDiagnostic::Status::ok, std::nullopt, std::move(columns)});
        } catch (...) {
            build.failed = std::current_exception();
            build.diagnostics.push_back({i, StepDiagnostic::Status::error, messageOf(build.failed), std::nullopt});
            blockFrom(i + 1);
            break;
        }
    }
    return build;
}

std::string Compiler::sql(const TransformPipeline& pipeline, std::optional<std::int64_t> upTo, DataEngine& engine) {
    return sql(compile(pipeline, upTo, engine), engine);
}

std::string Compiler::sql(const Build& b, DataEngine& engine) {
    // Rethrows the original exception, so the caller gets its type and not just the text kept in
    // the diagnostics.
    if (b.failed) std::rethrow_exception(b.failed);
    const std::string text = b.sql();
    // Every step's text was described as one SELECT; only an ordering appended since needs the check.
    if (!b.ordering.empty()) engine.requireSingleSelect(text);
    return text;
}

std::vector<StepDiagnostic> Compiler::validate(const TransformPipeline& pipeline, DataEngine& engine) {
    return compile(pipeline, std::nullopt, engine).diagnostics;
}

std::vector<ColumnInfo> Compiler::schema(std::int64_t after, const TransformPipeline& pipeline, DataEngine& engine) {
    // Step index i needs i + 1 steps compiled, so -1 gives 0 and leaves only the source. Lower
    // values also become 0, and compile() caps those past the end.
    const Build b = compile(pipeline, std::max<std::int64_t>(0, after + 1), engine);
    if (b.failed) std::rethrow_exception(b.failed);
    // Not empty here: a build without a failure holds at least the source's columns.
    return b.schemas.back();
}

}  // namespace DiduzData::Transform
