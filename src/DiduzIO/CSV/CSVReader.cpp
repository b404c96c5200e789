// The reader's entry points, which tie its parts together: the decoding of the bytes
// (Support/TextDecoding), the dialect (Sniffing.cpp), and a row loop that hands blocks of rows to the
// block splitter and their fields to the column builder (Detail/FieldSplitter, Detail/ColumnBuilder),
// which types them (Detail/FieldInference) and shares repeated texts (Detail/TextTable). A file is read
// a piece at a time (Detail/FileWindow) where that reads as the whole file would, the row loop stopping
// at the last row the pieces loaded hold whole.

#include "DiduzIO/CSV/CSVReader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"
#include "DiduzIO/CSV/Detail/ColumnBuilder.hpp"
#include "DiduzIO/CSV/Detail/DecimalColumns.hpp"
#include "DiduzIO/CSV/Detail/FieldSplitter.hpp"
#include "DiduzIO/CSV/Detail/FileWindow.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/IssueCollector.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzIO {

CSVReader::Decoded CSVReader::decode(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced) {
    return TextDecoding::decode(data, forced);
}

bool CSVReader::isValidUTF8(std::string_view bytes) {
    return Platform::UTF8::isValid(bytes);
}

namespace {

constexpr std::int64_t gridRows = 1'048'576;
constexpr std::int64_t gridColumns = 16'384;

// The text of a file read through a FileWindow: the bytes up to `limit` are loaded, checked to be UTF-8
// and end where the row loop of a whole-file read would start a row, so a parse up to there reads them
// exactly as it would read the whole text.
class StreamText {
  public:
    // Text that turns out not to be UTF-8, which only a whole-file read decodes.
    struct NotUTF8 {};

    StreamText(detail::FileWindow& window, std::size_t offset) : window_(window), offset_(offset) {
        window_.loadTo(offset_);
        begin_ = window_.bytes().data() + offset_;
        limit_ = validated_ = begin_;
    }

    detail::FileWindow& window() { return window_; }
    // The text, whose bytes before limit() may be read.
    std::string_view text() const { return window_.bytes().substr(offset_); }
    const char* begin() const { return begin_; }
    const char* end() const { return window_.bytes().data() + window_.size(); }
    const char* limit() const { return limit_; }
    bool complete() const { return limit_ == end(); }

    // Sets the delimiter rows are split at, before anything moves the limit.
    void setDelimiter(char delimiter) { delimiter_ = delimiter; }

    // Loads at least one more piece and moves the limit after the last row loaded whole (past p, with
    // as many more pieces as that takes), or to the end of the file. Throws NotUTF8.
    void advance(const char* p) {
        const auto from = static_cast<std::size_t>(std::max(p, limit_) - window_.bytes().data());
        std::size_t want = std::max(window_.loaded(), from) + window_.pieceBytes();
        while (true) {
            window_.loadTo(want);
            const char* next = window_.complete() ? end() : lastRowEnd();
            if (next > p || window_.complete()) {
                if (!Platform::UTF8::isValid(
                        std::string_view(validated_, static_cast<std::size_t>(next - validated_))))
                    throw NotUTF8{};
                limit_ = validated_ = next;
                return;
            }
            want = window_.loaded() + (window_.loaded() - from);  // a long row: twice the distance
        }
    }

    // Advances while fewer than `bytes` of text lie before the limit and the file goes on.
    void advanceTo(std::size_t bytes) {
        while (!complete() && static_cast<std::size_t>(limit_ - begin_) < bytes) advance(limit_);
    }

  private:
    // The end of the last row that lies whole among the loaded bytes, read from the limit (the start of
    // a row) as the row loop reads fields: the limit itself when no row ends before the loaded end. A CR
    // or a closing quote on the last loaded byte leaves its row open (an LF or a second quote may follow).
    const char* lastRowEnd() const {
        const char* const end = window_.bytes().data() + window_.loaded();
        // Without a quote the rows end at the line ends alone, so the last one is found from the end
        // (a row or two back) instead of by reading every field since the limit, which the thread that
        // splits the blocks would otherwise spend a tenth of a load on.
        if (!std::memchr(limit_, '"', static_cast<std::size_t>(end - limit_))) {
            for (const char* q = end; q > limit_;) {
                --q;
                // (An LF after the CR would have been met first.)
                if (*q == '\n' || (*q == '\r' && q + 1 < end)) return q + 1;
            }
            return limit_;
        }
        const char delim = delimiter_;
        const char* q = limit_;
        const char* last = limit_;
        while (q < end) {
            if (*q == '"') {
                ++q;
                while (true) {
                    const char* quote =
                        static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
                    if (!quote || quote + 1 >= end) return last;
                    q = quote + 1;
                    if (*q != '"') break;
                    ++q;
                }
            }
            q = detail::runEnd(q, end, delim);
            if (q >= end) return last;
            if (*q == delim) {
                ++q;
                continue;
            }
            if (*q == '\r') {
                if (q + 1 >= end) return last;
                q += q[1] == '\n' ? 2 : 1;
            } else {
                ++q;
            }
            last = q;
        }
        return last;
    }

    detail::FileWindow& window_;
    std::size_t offset_;  // of the text in the file (after a byte-order mark)
    const char* begin_;
    const char* limit_;
    const char* validated_;  // the text before it is UTF-8
    char delimiter_ = ',';
};

// Reads the rows of a file's text in order: a block of kBlockRows rows at a time column by column
// where the block allows it, otherwise row by row, field by field.
class Parser {
  public:
    Parser(std::string_view bytes, std::uint8_t delimiter, const CSVReadOptions& options, bool decimalComma,
           DiduzCore::Workbook& workbook, DiduzCore::CellStore& cells, const ProgressFunction& progress,
           LoadMeter& meter, const CSVReader::ReleaseFunction& release, StreamText* stream = nullptr)
        : bytes_(bytes),
          delimiter_(delimiter),
          options_(options),
          progress_(progress),
          release_(release),
          releaseBytes_(stream ? stream->window().pieceBytes() : kReleaseBytes),
          stream_(stream),
          meter_(meter),
          columnLimit_(std::min(options.maxColumns, gridColumns)),
          builder_(bytes.size(), delimiter, options, decimalComma, columnLimit_, workbook, cells, meter) {}

    // Thrown by run() when the parse ended before the end of the text (never expected: the row loop
    // reads up to the end, and a streamed text is read whole again when it did not).
    struct Unaccounted {};
    void run();
    std::int64_t formulaErrors() const { return builder_.formulaErrors(); }

    // A quoted field that the data ends inside of: where its quote opened (a 1-based line of the file)
    // and the cell that holds the rest of the file.
    struct UnclosedQuote {
        std::int64_t line, row, col;
    };
    const std::optional<UnclosedQuote>& unclosedQuote() const { return unclosedQuote_; }

  private:
    size_t readBlocks(const char*& p, std::int64_t row, std::int64_t most);
    // The blocks of one batch, split.
    struct Batch {
        std::vector<detail::BlockSplitter> splitters;
        std::vector<const char*> starts;  // where the blocks start
        const char* end = nullptr;        // after the last
    };
    // Splits up to `limit` blocks from `at` into `batch` (fewer where a block is not plain or the
    // batch would hold too many columns).
    void splitBatch(Batch& batch, const char* at, size_t limit);
    void checkClosed(const char* field, std::int64_t row, std::int64_t col);
    // A field too long for a cell that runs to the end of the data because its quote never closes is
    // refused with the line of that quote (the cell-text limit itself would not say why).
    void refuseUnclosedQuote(const char* field, std::int64_t row, std::int64_t col);
    // Hands the bytes before p (in steps of releaseBytes_) to release_, counting their line ends first:
    // the line of an unclosed quote is all that is ever asked of them later.
    void releaseBefore(const char* p);
    static constexpr size_t kReleaseBytes = size_t{8} << 20;
    // The end of what may be read: the whole text, or the limit of a streamed one.
    const char* readEnd() const { return stream_ ? stream_->limit() : bytes_.data() + bytes_.size(); }

    std::string_view bytes_;
    std::uint8_t delimiter_;
    const CSVReadOptions& options_;
    const ProgressFunction& progress_;
    const CSVReader::ReleaseFunction& release_;
    size_t releaseBytes_;
    StreamText* stream_;
    size_t released_ = 0;             // bytes handed to release_
    std::int64_t releasedLines_ = 0;  // line ends among them
    LoadMeter& meter_;
    std::int64_t columnLimit_;
    std::string scratch_;  // the content of a quoted field that had to change (see detail::readField)
    // The batch being read, and the next one, split while the pool reads this one.
    Batch batch_, next_;
    // The blocks the next batch may take: doubled after a batch that was stored whole, back to one
    // after a block that had to take the row loop (a file of formulas reads no block whole, and
    // reading one block ahead is all it pays for that).
    size_t batchBlocks_ = 1;
    size_t blockBytes_ = 0;  // the average length of the blocks of the last batch
    detail::ColumnBuilder builder_;
    std::optional<UnclosedQuote> unclosedQuote_;
};

// Whether the quoted field at `field` (its opening quote) has its closing quote before end.
bool closesQuote(const char* field, const char* end) {
    const char* q = field + 1;
    while (const char* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)))) {
        if (quote + 1 < end && quote[1] == '"') {
            q = quote + 2;
            continue;
        }
        return true;
    }
    return false;
}

// The line ends (LF, CR or CR LF) that begin in [begin, p); a CR at p - 1 that an LF at p follows counts
// with that LF.
std::int64_t lineEnds(const char* begin, const char* p) {
    std::int64_t ends = 0;
    const char* q = begin;
#if defined(__SSE2__)
    // Each byte of a tally counts the LFs of its lane over up to 255 runs of 16 bytes, summed at the end
    // of the stretch: no bit count per run (a call into the runtime where the target has no instruction
    // for it).
    const __m128i lf = _mm_set1_epi8('\n');
    while (p - q >= 16) {
        const char* const stop = q + 16 * std::min<std::ptrdiff_t>(255, (p - q) / 16);
        __m128i tally = _mm_setzero_si128();
        for (; q < stop; q += 16)
            tally = _mm_sub_epi8(tally,
                                 _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), lf));
        const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
        ends += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    ends += std::count(q, p, '\n');
    for (const char* q = begin;
         (q = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(p - q)))); ++q)
        ends += q[1] != '\n';
    return ends;
}

// The 1-based line of the file at p: one more than the line ends before it (LF, CR or CR LF).
std::int64_t lineAt(const char* begin, const char* p) {
    std::int64_t line = 1;
    for (const char* q = begin; q < p; ++q) {
        if (*q == '\n') {
            ++line;
        } else if (*q == '\r') {
            ++line;
            if (q + 1 < p && q[1] == '\n') ++q;
        }
    }
    return line;
}

// Only the last field of the data can end inside its quotes, so the test runs once per load at most.
void Parser::checkClosed(const char* field, std::int64_t row, std::int64_t col) {
    const char* const end = bytes_.data() + bytes_.size();
    if (closesQuote(field, end)) return;
    unclosedQuote_ = UnclosedQuote{releasedLines_ + lineAt(bytes_.data() + released_, field), row, col};
}

void Parser::refuseUnclosedQuote(const char* field, std::int64_t row, std::int64_t col) {
    checkClosed(field, row, col);
    if (!unclosedQuote_) return;
    throw DiduzIOError::limitExceeded(
        LoadLimit::cellText, "A quote opened at line " + std::to_string(unclosedQuote_->line) +
                                 " never closed, so the rest of the file would be one cell of more than " +
                                 LoadMeter::megabytes(meter_.budget().maxCellTextBytes) +
                                 " of text. Close the quote or remove it, and open the file again.");
}

void Parser::releaseBefore(const char* p) {
    if (!release_) return;
    const auto at = static_cast<size_t>(p - bytes_.data());
    if (at - released_ < releaseBytes_) return;
    // (The byte at p is still there for a CR just before it.)
    releasedLines_ += lineEnds(bytes_.data() + released_, p);
    released_ = at;
    release_(at);
}

// Reads blocks of kBlockRows rows from p, which starts a chunk (at most `most` of them), column by
// column into whole chunks, as long as they read exactly as the row loop of run() would read them:
// every row plain (see BlockSplitter::split), no formula, only number formats already in use and the
// meter's checks passing for the block. Sets p after the blocks stored and gives their number; the row
// loop reads the block after them, which was stored and charged nothing.
void Parser::splitBatch(Batch& batch, const char* at, size_t limit) {
    // A batch holds at most this many columns of blocks (about 8 KiB of staging each).
    constexpr size_t kBatchColumns = 1024;
    batch.starts.clear();
    size_t width = 0;
    while (batch.starts.size() < limit) {
        if (batch.splitters.size() == batch.starts.size())
            batch.splitters.emplace_back(delimiter_, columnLimit_);
        detail::BlockSplitter& splitter = batch.splitters[batch.starts.size()];
        const char* blockEnd = nullptr;
        if (!splitter.split(at, readEnd(), blockEnd)) break;
        const size_t wider = std::max(width, splitter.width());
        // (A block is at most BlockSplitter::kBlockColumns wide, so the first always fits.)
        if (!batch.starts.empty() && (batch.starts.size() + 1) * wider > kBatchColumns) break;
        batch.starts.push_back(at);
        width = wider;
        at = blockEnd;
    }
    batch.end = at;
}

size_t Parser::readBlocks(const char*& p, std::int64_t row, std::int64_t most) {
    // Once batches are large (every block of the last few read whole), the next batch is split by the
    // calling thread while the pool reads this one; a batch that stops early throws it away.
    constexpr size_t kSplitAheadBlocks = 8;
    const size_t limit = std::min(batchBlocks_, static_cast<size_t>(most));
    // A streamed text is loaded far enough for the batch, as long as its blocks are as long as the last.
    if (stream_ && blockBytes_ > 0) {
        const size_t want = (limit + 1) * blockBytes_;
        while (!stream_->complete() && static_cast<size_t>(readEnd() - p) < want) stream_->advance(p);
    }
    if (!next_.starts.empty() && next_.starts.front() == p && next_.starts.size() <= limit)
        std::swap(batch_, next_);
    else
        splitBatch(batch_, p, limit);
    next_.starts.clear();
    const size_t split = batch_.starts.size();
    if (split == 0) return 0;
    blockBytes_ = static_cast<size_t>(batch_.end - batch_.starts.front()) / split;
    const auto rest = static_cast<size_t>(most) - split;
    const size_t nextLimit = std::min({2 * batchBlocks_, detail::ColumnBuilder::kBatchBlocks, rest});
    std::function<void()> ahead;
    if (split == limit && limit >= kSplitAheadBlocks && nextLimit > 0)
        ahead = [&] { splitBatch(next_, batch_.end, nextLimit); };
    const size_t stored =
        builder_.addBlocks(std::span(batch_.splitters.data(), split), batch_.starts, row, ahead);
    if (stored < split) {
        batchBlocks_ = 1;
        p = batch_.starts[stored];
        next_.starts.clear();
    } else {
        batchBlocks_ = std::min(2 * batchBlocks_, detail::ColumnBuilder::kBatchBlocks);
        p = batch_.end;
    }
    return stored;
}

void Parser::run() {
    const std::int64_t rowLimit = options_.maxRows < 1 ? 0 : std::min(options_.maxRows, gridRows);
    const char* const begin = bytes_.data();
    const char delim = static_cast<char>(delimiter_);
    const char* p = begin;
    std::int64_t row = 0;
    // Up to where the text may be read; a streamed text moves it on at the start of a block while less
    // than a piece is left, and wherever the row loop reaches it.
    const char* end = readEnd();
    bool endOfData = false;

    while (true) {
        if (p >= end) {
            if (!stream_ || stream_->complete()) break;
            stream_->advance(p);
            end = readEnd();
            continue;
        }
        if (row == rowLimit)
            throw DiduzIOError::tooLarge(
                "The file has more than " + std::to_string(std::min(options_.maxRows, gridRows)) +
                " rows, which does not fit in a sheet. Import it with the data engine (as "
                "a data table) instead of opening it as a spreadsheet.");
        if ((row & (DiduzCore::ColumnBlocks::kBlockRows - 1)) == 0) {
            builder_.flushAll();
            releaseBefore(p);
            if (stream_ && !stream_->complete() &&
                static_cast<size_t>(end - p) < stream_->window().pieceBytes()) {
                stream_->advance(p);
                end = readEnd();
            }
            const std::int64_t fit = (rowLimit - row) / DiduzCore::ColumnBlocks::kBlockRows;
            const size_t stored = fit > 0 ? readBlocks(p, row, fit) : 0;
            // readBlocks loads more of a streamed text for its batch, so the limit read before it is
            // stale: the rows between it and the new limit are still to be read, also once the stream
            // has reached the end of the file.
            end = readEnd();
            if (stored > 0) {
                const std::int64_t before = row;
                row += static_cast<std::int64_t>(stored) * DiduzCore::ColumnBlocks::kBlockRows;
                if (row / 4096 != before / 4096) {
                    if (progress_)
                        progress_(static_cast<double>(p - begin) / static_cast<double>(bytes_.size()));
                    meter_.checkCancelled();
                }
                continue;
            }
        }
        std::int64_t col = 0;
        while (true) {
            bool quoted;
            const char* const field = p;
            const std::string_view content = detail::readField(p, end, delim, scratch_, quoted);
            if (quoted && p >= end && static_cast<std::int64_t>(content.size()) > meter_.budget().maxCellTextBytes)
                refuseUnclosedQuote(field, row, col);
            if (!content.empty()) builder_.store(row, col, content, quoted);
            if (p >= end) {
                if (quoted) checkClosed(field, row, col);
                endOfData = true;
                break;
            }
            const char c = *p;
            if (c == delim) {
                ++p;
                if (p >= end) {
                    endOfData = true;
                    break;
                }
                ++col;
                continue;
            }
            // line end
            ++p;
            if (c == '\r' && p < end && *p == '\n') ++p;
            break;
        }
        ++row;
        if (row % 4096 == 0) {
            if (progress_) progress_(static_cast<double>(p - begin) / static_cast<double>(bytes_.size()));
            meter_.checkCancelled();
        }
        if (endOfData) break;
    }
    // Every byte of the text is read once the loop ends: a parse that stops short would drop the rows
    // after it without a word.
    const char* const textEnd = stream_ ? stream_->end() : bytes_.data() + bytes_.size();
    if (p != textEnd || (stream_ && !stream_->complete())) throw Unaccounted{};
    builder_.finish();
}

// The decimal convention is voted on by the fields in the first 131,072 bytes.
constexpr size_t decimalSampleBytes = 131'072;

// The convention the file's numbers were read with, where a separator in them made it matter.
void reportDecimals(const detail::DecimalColumns& decimals, IssueCollector& issues) {
    if (std::none_of(decimals.columns.begin(), decimals.columns.end(),
                     [](const detail::ColumnDecimals& c) { return c.hasSeparators(); }))
        return;
    if (decimals.decimalComma())
        issues.add(CompatibilityIssue::Severity::info, "Decimal separator",
                   "Numbers were read with a decimal comma (\u201C,\u201D before the decimals, \u201C.\u201D "
                   "between groups of digits), as most of the file's numbers show.");
    else
        issues.add(CompatibilityIssue::Severity::info, "Decimal separator",
                   "Numbers were read with a decimal point (\u201C.\u201D before the decimals, \u201C,\u201D "
                   "between groups of digits): no more of the file's numbers show a decimal comma.");
}

// The dialect of a file: `used` is the encoding the text was decoded in (utf8 when read in place).
TextDialect dialect(std::span<const std::uint8_t> data, std::string_view text,
                    std::optional<TextEncoding> forced, TextEncoding used, std::uint8_t delimiter,
                    bool decimalComma) {
    TextDialect d;
    d.delimiter = std::string(1, static_cast<char>(delimiter));
    d.encoding = forced.value_or(used);
    const bool utf8 = d.encoding == TextEncoding::utf8 || d.encoding == TextEncoding::utf8BOM;
    const bool mark = data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    if (utf8) d.encoding = mark ? TextEncoding::utf8BOM : TextEncoding::utf8;
    // The first line end, which is all a writer can repeat.
    if (const size_t end = text.find_first_of("\r\n"); end != std::string_view::npos)
        d.lineEnding = text[end] == '\n'                                ? CSVWriteOptions::LineEnding::lf
                       : end + 1 < text.size() && text[end + 1] == '\n' ? CSVWriteOptions::LineEnding::crlf
                                                                        : CSVWriteOptions::LineEnding::cr;
    d.decimalComma = decimalComma;
    return d;
}

// The bytes a load reads: a file's bytes held whole, or a file read through a window.
struct Source {
    std::span<const std::uint8_t> data;  // the file's bytes (of a streamed file, those loaded at the start)
    std::string_view text;               // the whole text; of a streamed file only what lies before its limit
    TextEncoding used;                   // what the text was decoded in (utf8 when read in place)
    bool inPlace;                        // the text lies in the bytes, after any mark
    StreamText* stream = nullptr;
    bool replaced = false;               // ill-formed bytes became U+FFFD
    bool utf32 = false;                  // the text was UTF-32
};

// A file streamed through a window would read differently from the whole file, which is read instead.
struct NeedsWholeFile {};

// Reads the text of `in`; release (when given) gets offsets into the file's bytes.
LoadResult parseText(const Source& in, bool tsv, const std::string& sheetName, const LoadOptions& options,
                     const ProgressFunction& progress, const CSVReader::ReleaseFunction& release) {
    const CSVReadOptions& csv = options.csv;
    const std::string_view text = in.text;
    StreamText* const stream = in.stream;
    IssueCollector issues;
    if (in.used == TextEncoding::windows1252 && !csv.encoding)
        issues.add(CompatibilityIssue::Severity::info, "Encoding",
                   "The file is not valid UTF-8; it was read as Windows-1252.");
    if ((in.used == TextEncoding::utf16LE || in.used == TextEncoding::utf16BE) && !csv.encoding) {
        const bool little = in.used == TextEncoding::utf16LE;
        const bool mark = in.data.size() >= 2 && in.data[0] == (little ? 0xFF : 0xFE) && in.data[1] == (little ? 0xFE : 0xFF);
        issues.add(CompatibilityIssue::Severity::info, "Encoding",
                   std::string("The file is UTF-16 ") + (little ? "little" : "big") + "-endian (" +
                       (mark ? "it begins with a UTF-16 byte-order mark" : "without a byte-order mark, told by its zero bytes") +
                       "); it was read as such.");
    }
    if (in.utf32)
        issues.add(CompatibilityIssue::Severity::info, "Encoding",
                   "The file is UTF-32 (it begins with a UTF-32 byte-order mark); it was read as such and is "
                   "written as UTF-8.");
    // The bytes themselves are gone: a save writes the replacement character where they stood.
    if (in.replaced)
        issues.add(CompatibilityIssue::Severity::loss, "Encoding",
                   std::string("Bytes that are not valid ") + (in.utf32 ? "UTF-32" : "UTF-8") +
                       " were replaced with the replacement character (U+FFFD).");

    auto workbook = std::make_shared<DiduzCore::Workbook>();
    auto sheet = workbook->addSheet(sheetName);

    const std::size_t size = stream ? stream->window().size() : in.data.size();
    LoadMeter meter(options.budget, static_cast<std::int64_t>(size), options.cancellation);
    meter.checkCancelled();

    std::uint8_t delimiter;
    if (csv.delimiter && csv.delimiter->size() == 1 && static_cast<std::uint8_t>((*csv.delimiter)[0]) < 0x80)
        delimiter = static_cast<std::uint8_t>((*csv.delimiter)[0]);
    else
        delimiter = tsv ? '\t' : CSVReader::sniffDelimiter(text);  // (a stream has loaded what it reads)
    if (delimiter == '\n' || delimiter == '\r' || delimiter == '"') delimiter = ',';
    const bool decideDecimals = !csv.decimalComma && delimiter != ',' && csv.inferTypes;
    // What the dialect and the decimal sample read of a streamed text: its first row, and whole rows past
    // the sample.
    std::string_view start = text;
    if (stream) {
        stream->setDelimiter(static_cast<char>(delimiter));
        stream->advanceTo(decideDecimals ? decimalSampleBytes + 1 : 1);
        start = text.substr(0, static_cast<std::size_t>(stream->limit() - stream->begin()));
    }
    bool decimalComma = false;
    std::optional<detail::DecimalColumns> decimals;
    if (csv.decimalComma) {
        decimalComma = *csv.decimalComma;
    } else if (decideDecimals) {
        // One vote of the sample's fields decides for the whole file, as the other programs decide.
        if (stream && decimalSampleBytes > start.size() && !stream->complete()) throw NeedsWholeFile{};
        decimals = detail::decimalColumns(stream ? start : text, static_cast<char>(delimiter),
                                          decimalSampleBytes, std::min(csv.maxColumns, gridColumns), meter);
        decimalComma = decimals->decimalComma();
    }

    // The dialect reads the start of the file, which the parse may hand back.
    TextDialect found = dialect(in.data, start, csv.encoding, in.used, delimiter, decimalComma);
    // A decoded copy is parsed instead of the file, whose bytes nothing reads any more; text read in place
    // is handed back as the parse leaves it, by offsets into the file (after any mark).
    const auto shift = static_cast<std::size_t>(
        in.inPlace ? text.data() - reinterpret_cast<const char*>(in.data.data()) : 0);
    if (release && !in.inPlace) release(in.data.size());
    const CSVReader::ReleaseFunction none;
    const CSVReader::ReleaseFunction fromText = [&](std::size_t n) { release(n + shift); };
    Parser parser(text, delimiter, csv, decimalComma, *workbook, sheet->cells(), progress, meter,
                  release && in.inPlace ? fromText : none, stream);
    try {
        parser.run();
    } catch (const Parser::Unaccounted&) {
        // A streamed text is read again whole; a whole text that the parse cannot account for is
        // refused rather than opened without its last rows.
        if (stream) throw NeedsWholeFile{};
        throw DiduzIOError::internalError(
            "the CSV reader stopped before the end of the file, so its last rows were not read");
    }
    if (decimals) reportDecimals(*decimals, issues);

    if (parser.formulaErrors() > 0)
        issues.add(CompatibilityIssue::Severity::warning, "Formulas",
                   std::to_string(parser.formulaErrors()) +
                       " field(s) starting with \u201C=\u201D are not valid formulas and were kept as text.");
    if (const auto& open = parser.unclosedQuote()) {
        // The content is kept as read; the rows it swallowed are what is lost.
        issues.add(
            CompatibilityIssue::Severity::loss, "Quotes",
            "A quote opened at line " + std::to_string(open->line) +
                " never closed: the rest of the file was read into one cell.",
            sheet->name() + "!" + DiduzCore::A1::columnName(open->col) + std::to_string(open->row + 1));
    }
    if (progress) progress(1.0);
    LoadResult result(std::move(workbook), issues.result());
    result.textDialect = std::move(found);
    return result;
}

bool hasPrefix(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

// Reads a file through a window of `pieceBytes` pieces where that reads exactly as the whole file would:
// text that TextDecoding would read in place (UTF-8, after any mark), and a decimal convention that the
// start of the file decides. Throws NeedsWholeFile otherwise.
LoadResult streamFile(const std::filesystem::path& path, bool tsv, const std::string& sheetName,
                      const LoadOptions& options, const ProgressFunction& progress, std::size_t pieceBytes) {
    const std::optional<TextEncoding> forced = options.csv.encoding;
    if (forced && *forced != TextEncoding::utf8 && *forced != TextEncoding::utf8BOM) throw NeedsWholeFile{};
    detail::FileWindow window(path, pieceBytes);
    // What the encoding's checks and the delimiter's sniffing read of the start.
    const CSVReadOptions& csv = options.csv;
    const bool sniffs = !tsv && !(csv.delimiter && csv.delimiter->size() == 1 &&
                                  static_cast<std::uint8_t>((*csv.delimiter)[0]) < 0x80);
    window.loadTo(sniffs ? 262'144 + 3 : 4096);
    const std::string_view bytes = window.bytes().substr(0, window.loaded());
    const bool bom = hasPrefix(bytes, "\xEF\xBB\xBF");
    if (!forced && !bom) {
        if (hasPrefix(bytes, "\xFF\xFE") || hasPrefix(bytes, "\xFE\xFF")) throw NeedsWholeFile{};
        // (As TextDecoding's UTF-16 heuristic, which a zero in the first 4,096 bytes leads to.)
        const std::size_t sample = window.size() > 4096 ? 4096 : (window.size() & ~std::size_t{1});
        if (bytes.substr(0, sample).find('\0') != std::string_view::npos) throw NeedsWholeFile{};
    }
    StreamText stream(window, bom ? 3 : 0);
    try {
        const Source in{std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                        stream.text(), TextEncoding::utf8, true, &stream};
        return parseText(in, tsv, sheetName, options, progress,
                         [&window](std::size_t n) { window.release(n); });
    } catch (const StreamText::NotUTF8&) {
        throw NeedsWholeFile{};
    }
}

}  // namespace

LoadResult CSVReader::load(std::span<const std::uint8_t> data, bool tsv, const std::string& sheetName,
                           const LoadOptions& options, const ProgressFunction& progress,
                           const ReleaseFunction& release) {
    // Valid UTF-8 (the common case) is read in place; everything else is decoded into a copy.
    Decoded decoded{std::string(), TextEncoding::utf8};
    const TextDecoding::Text text = TextDecoding::text(data, options.csv.encoding, decoded);
    return parseText(Source{data, text.text, decoded.encoding, text.inPlace, nullptr, decoded.replaced, decoded.utf32},
                     tsv, sheetName, options, progress, release);
}

LoadResult CSVReader::loadFile(const std::filesystem::path& path, bool tsv, const std::string& sheetName,
                               const LoadOptions& options, const ProgressFunction& progress,
                               std::optional<std::size_t> pieceBytes) {
    try {
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(FileIO::fileSize(path), 0));
        const std::size_t piece =
            pieceBytes ? *pieceBytes : std::clamp(size / 64, std::size_t{256} << 10, std::size_t{8} << 20);
        return streamFile(path, tsv, sheetName, options, progress, piece);
    } catch (const NeedsWholeFile&) {
    }
    auto bytes = FileIO::readWhole(path);
    if (!bytes) throw DiduzIOError::fileNotFound(path.string());
    return load(*bytes, tsv, sheetName, options, progress,
                [&bytes](std::size_t done) { bytes->release(done); });
}

}  // namespace DiduzIO
