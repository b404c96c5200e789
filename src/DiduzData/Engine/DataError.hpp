#pragma once

// The errors of the data engine, each with the sentence a user reads (message()).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace DiduzData {

class DataError : public std::exception {
  public:
    enum class Kind {
        openFailed,
        sql,
        unsupportedFormat,
        fileNotFound,
        invalidArgument,
        datasetNotFound,
        ambiguousSource,
        exceedsSheetLimits,
        tooLarge,
        exceedsCellBudget,
        interrupted,
        closed
    };

    static DataError openFailed(std::string reason) { return DataError(Kind::openFailed, std::move(reason)); }
    // `message` is DuckDB's; the statement travels with the error and is not part of its text.
    static DataError sql(std::string message, std::string statement);
    static DataError unsupportedFormat(std::string text) { return DataError(Kind::unsupportedFormat, std::move(text)); }
    static DataError fileNotFound(std::string path) { return DataError(Kind::fileNotFound, std::move(path)); }
    static DataError invalidArgument(std::string text) { return DataError(Kind::invalidArgument, std::move(text)); }
    static DataError datasetNotFound(std::string name) { return DataError(Kind::datasetNotFound, std::move(name)); }
    static DataError ambiguousSource(std::vector<std::string> tables);
    // `row` and `col` name the zero-based top-left cell of the refused write.
    static DataError exceedsSheetLimits(std::int64_t rows, std::int64_t cols, std::int64_t row, std::int64_t col);
    static DataError tooLarge(std::string text) { return DataError(Kind::tooLarge, std::move(text)); }
    static DataError exceedsCellBudget(std::int64_t rows, std::int64_t cols, std::int64_t limit);
    // A worksheet range of more cells than a copy into the engine takes (Kind::tooLarge).
    static DataError exceedsImportLimit(std::int64_t rows, std::int64_t cols, std::int64_t limit);
    static DataError interrupted() { return DataError(Kind::interrupted, {}); }
    static DataError closed() { return DataError(Kind::closed, {}); }

    Kind kind() const noexcept { return kind_; }
    // The user-facing sentence.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // The payload text: the reason, the statement of an sql error, the name, the path, ...
    const std::string& detail() const noexcept { return detail_; }
    const std::vector<std::string>& tables() const noexcept { return tables_; }

    // For exceedsCellBudget: limit / cols (0 when cols <= 0); absent for every other case.
    std::optional<std::int64_t> suggestedRowLimit() const noexcept;
    static std::int64_t rowsWithinBudget(std::int64_t cols, std::int64_t limit) noexcept {
        return cols <= 0 ? 0 : limit / cols;
    }

  private:
    DataError(Kind k, std::string detail);

    Kind kind_;
    std::string detail_;
    std::string message_;
    std::vector<std::string> tables_;
    std::int64_t rows_ = 0, cols_ = 0, limit_ = 0;
};

}  // namespace DiduzData
