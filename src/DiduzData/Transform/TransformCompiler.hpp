#pragma once

// Turns a transform pipeline into one query of common table expressions over its source: s0 reads the
// source relation, step i becomes s(i+1) reading s(i), and a final SELECT re-applies the row ordering in
// force after the last step. The same pass validates every step and records its columns, which it asks
// the engine for (DESCRIBE of the chain so far) rather than derives.

#include <exception>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"

namespace DiduzData::Transform {

struct Build {
    std::vector<std::string> ctes;                // bodies; index 0 is the source
    std::vector<std::vector<ColumnInfo>> schemas;  // index 0 the source's columns, i + 1 those after step i
    std::vector<SortSpec> ordering;               // re-applied by the final query
    std::vector<StepDiagnostic> diagnostics;      // the source's, then one per step considered
    std::exception_ptr failed;                    // the first failure

    // "WITH s0 AS (...),\ns1 AS (...)\nSELECT * FROM sN" and the ORDER BY of the ordering.
    std::string sql() const;
};

// What one step's generator works from.
class StepContext {
  public:
    StepContext(std::string prev, std::vector<ColumnInfo> schema, std::vector<SortSpec> ordering, DataEngine& engine,
                const Build& prefix)
        : ordering(std::move(ordering)), prev_(std::move(prev)), schema_(std::move(schema)), engine_(engine), prefix_(prefix) {}

    // The body of the step's common table expression; may change `ordering`. Throws the step's error.
    std::string compile(const TransformStep& step);

    std::vector<std::string> names() const;
    // Whether an incoming column has the name, ignoring letter case.
    bool has(std::string_view name) const;
    // The incoming column of exactly that name, else the first matching it ignoring case; throws
    // "Unknown column “…”. Available: …." otherwise.
    const ColumnInfo& column(std::string_view name) const;
    // Throws unless `name` can be a new column: not empty, and not an incoming name other than those
    // `replacing` removes.
    void requireNew(std::string_view name, const std::vector<std::string>& replacing) const;
    struct Inserted {
        std::string after, name, expr;
    };
    // A SELECT list: every incoming column (replaced, or left out when dropped), each followed by the
    // insertions after it, then the appended columns.
    std::string projection(const std::map<std::string, std::string>& replacing, const std::vector<Inserted>& insert = {},
                           const std::set<std::string>& dropping = {},
                           const std::vector<std::pair<std::string, std::string>>& appending = {}) const;
    struct Ordered {
        std::string from, order, cleanup;
    };
    // A defined row order for window functions: the ordering, or the incoming order through a row number
    // column (named so that it collides with no incoming column) that `cleanup` removes again.
    Ordered ordered() const;

    std::vector<SortSpec> ordering;

  private:
    std::string compileJoin(const Steps::Join& s);
    std::string compilePivot(const Steps::Pivot& s);
    std::string compileSplit(const Steps::SplitColumn& s) const;
    std::string compileFill(const Steps::FillMissing& s) const;
    std::string compileExtract(const Steps::ExtractText& s) const;
    std::string orderText() const;
    std::string inPlace(const ColumnInfo& c, const std::string& expr) const;

    std::string prev_;
    std::vector<ColumnInfo> schema_;
    DataEngine& engine_;
    const Build& prefix_;
};

namespace Compiler {

// Compiles `upTo` steps (all when absent); never throws: failures are recorded in the build.
Build compile(const TransformPipeline& pipeline, std::optional<std::int64_t> upTo, DataEngine& engine);
// The query of the pipeline; throws the first failure, or the engine's objection to the text.
std::string sql(const TransformPipeline& pipeline, std::optional<std::int64_t> upTo, DataEngine& engine);
// The same for a build already made, so that a caller that also reads its diagnostics compiles once.
std::string sql(const Build& build, DataEngine& engine);
// The source's diagnostic, then one per step.
std::vector<StepDiagnostic> validate(const TransformPipeline& pipeline, DataEngine& engine);
// The columns after a step (-1: the source); throws the first failure up to it.
std::vector<ColumnInfo> schema(std::int64_t after, const TransformPipeline& pipeline, DataEngine& engine);

}  // namespace Compiler

}  // namespace DiduzData::Transform
