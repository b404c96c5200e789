#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/JSON/JSONValue.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

namespace DiduzIO {

/// JSON and JSON Lines workbooks: a file of records becomes one sheet (objects by key with an
/// optional header row, arrays by position, other values in the first column; nested values as
/// compact JSON text), and one sheet is written back as records.
struct JSONIO {
    struct Output {
        std::vector<uint8_t> data;
        std::vector<CompatibilityIssue> issues;
    };

    /// Reads `data` (JSON, or JSON Lines when `lines`) into a new workbook of one sheet named
    /// `sheetName`. Its issues: "Encoding" (info) for bytes read as Windows-1252, "Nested values"
    /// (warning), "Mixed records" (info) and "Object keys" (loss) for keys left without a header cell.
    /// Throws DiduzIOError (corrupted "JSON" / "JSON Lines", tooLarge, the meter's limits, cancelled).
    static LoadResult load(std::span<const uint8_t> data, bool lines, std::string_view sheetName,
                           const LoadOptions& options, const ProgressFunction& progress = {});

    /// Writes the chosen sheet as JSON or JSON Lines. A workbook without sheets is
    /// invalidWorkbook("The workbook has no sheet to export.").
    static Output data(const DiduzCore::Workbook& workbook, bool lines, const JSONWriteOptions& options);

    /// The state of one load: records become rows of `cells`, column by column in runs of one chunk
    /// of rows; finish() adds the header row.
    class Builder {
      public:
        /// One member of a flat object record: a key and a scalar (null, boolean, number or string).
        struct FlatMember {
            enum class Kind : uint8_t { null, boolean, number, string };
            std::string_view key;
            Kind kind = Kind::null;
            bool boolean = false;
            double number = 0;
            std::string_view string;
        };

        Builder(int64_t maxRows, bool headerRow, LoadMeter& meter, DiduzCore::CellStore& cells);
        void add(const JSONValue& record);
        /// add() for an object record whose members are all scalars, given without a JSONValue.
        void addFlat(std::span<const FlatMember> members);
        void put(const JSONValue& value, int64_t column);
        void finish(DiduzCore::Sheet& sheet);

        int64_t flattened() const { return flattened_; }
        bool sawObject() const { return sawObject_; }
        bool sawOther() const { return sawOther_; }
        int64_t rowsUsed() const { return rows_; }
        /// The keys finish() found no header cell for: the first record was not an object, and its
        /// row already held a value in the key's column.
        const std::vector<std::string>& droppedKeys() const { return droppedKeys_; }

      private:
        struct Run {
            std::vector<int64_t> rows;
            std::vector<DiduzCore::Value> values;
        };
        void startRecord(bool object);
        int64_t columnOf(std::string_view key, size_t position);
        void checkColumn(int64_t column) const;
        void store(DiduzCore::Value value, int64_t column);
        void flushRuns();

        int64_t maxRows_;
        bool headerRow_;
        LoadMeter& meter_;
        DiduzCore::CellStore& cells_;
        std::vector<std::string> keys_;
        std::unordered_map<std::string, int64_t> keyIndex_;
        std::vector<std::string> droppedKeys_;
        /// Per column, the cells of the current chunk of rows in ascending row order; of two cells
        /// for a row the later wins.
        std::vector<Run> runs_;
        std::vector<int64_t> pending_;  // columns whose run holds cells
        int64_t runChunk_ = 0;
        int64_t rows_ = 0;
        int64_t flattened_ = 0;
        bool sawObject_ = false;
        bool sawOther_ = false;
    };
};

}  // namespace DiduzIO
