#pragma once

// Reads comma- and tab-separated files into a workbook with one sheet of typed cells, deciding the
// text encoding, the delimiter, the decimal convention and the kind of every field by itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/Support/TextDecoding.hpp"
#include "DiduzIO/TextEncoding.hpp"

namespace DiduzIO {

class CSVReader {
  public:
    using Decoded = TextDecoding::Decoded;

    // What a field reads as.
    struct Inferred {
        enum class Kind : std::uint8_t { number, percent, date, dateTime, time, boolean, error, text };
        Kind kind = Kind::text;
        double number = 0;  // number, percent (already divided by 100), date, dateTime, time
        bool boolean = false;
        DiduzCore::CellError error = DiduzCore::CellError::value;

        friend bool operator==(const Inferred&, const Inferred&) = default;
    };

    struct Number {
        double value = 0;
        bool isPercent = false;
    };

    // Parses a CSV (tsv false) or TSV (tsv true) file into a one-sheet workbook named `sheetName`.
    // Without a decimal convention in the options, a file not delimited by commas reads each column in
    // the convention of that column's own numbers (all of them for ";", those in the first 131,072 bytes
    // otherwise). The result holds the dialect found (LoadResult::textDialect) and the issues
    // "Encoding" (info), "Decimal separator" (info, one per column whose numbers hold a separator),
    // "Formulas" (warning) and "Quotes" (loss: a quote that never closes, with the line it opened at).
    // Throws DiduzIOError: corrupted (encoding), tooLarge (rows, columns), limitExceeded (budget),
    // cancelled.
    // `release`, when given, is called as the parse moves on with n: the first n bytes of `data` are not
    // read again, so their storage may be handed back (FileIO::FileBytes::release) and the file does not
    // stay in memory beside the workbook it becomes.
    using ReleaseFunction = std::function<void(std::size_t)>;
    static LoadResult load(std::span<const std::uint8_t> data, bool tsv, const std::string& sheetName,
                           const LoadOptions& options, const ProgressFunction& progress = nullptr,
                           const ReleaseFunction& release = nullptr);

    // load() of a file read a piece of `pieceBytes` at a time as the parse moves on (the pieces it has left
    // handed back), so that the file is never held whole beside its workbook. The result is load()'s for
    // the whole file; text that is not UTF-8, and a ";"-delimited file that decides its decimal
    // convention from all of its fields, are read whole instead. Throws what load() throws, and
    // DiduzIOError.fileNotFound (the file cannot be opened) and corrupted (a read fails or the file
    // shrinks meanwhile).
    // Without a piece size, a piece is a 64th of the file, between 256 KiB and 8 MiB.
    static LoadResult loadFile(const std::filesystem::path& path, bool tsv, const std::string& sheetName,
                               const LoadOptions& options, const ProgressFunction& progress = nullptr,
                               std::optional<std::size_t> pieceBytes = std::nullopt);

    // The bytes as UTF-8 in a forced encoding or the detected one (marks, UTF-16 heuristic, strict
    // UTF-8, Windows-1252): TextDecoding::decode. Throws DiduzIOError.corrupted(part "text") when
    // transcoding fails.
    static Decoded decode(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced);
    static Decoded decode(std::string_view data, std::optional<TextEncoding> forced) {
        return decode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), forced);
    }
    // Well-formed UTF-8 (RFC 3629): Platform::UTF8::isValid.
    static bool isValidUTF8(std::string_view bytes);

    static std::uint8_t sniffDelimiter(std::string_view bytes);
    // The file-wide guess from the first 131,072 bytes (load decides by column instead).
    static bool sniffDecimalComma(std::string_view bytes, std::uint8_t delimiter);

    static Inferred inferredKind(std::string_view field, bool decimalComma, bool keepLeadingZeros);
    // The save preflight's entry: the same inference with keepLeadingZeros on.
    static Inferred inferredKind(const std::string& field, bool decimalComma) {
        return inferredKind(std::string_view(field), decimalComma, true);
    }
    static std::optional<Number> number(std::string_view field, bool decimalComma, bool keepLeadingZeros);

    // Number-format codes of the inferred kinds (style slots 0 to 3).
    static constexpr const char* dateCode = "yyyy-mm-dd";
    static constexpr const char* dateTimeCode = "yyyy-mm-dd hh:mm:ss";
    static constexpr const char* timeCode = "hh:mm:ss";
    static constexpr const char* percentCode = "0.00%";
};

}  // namespace DiduzIO
