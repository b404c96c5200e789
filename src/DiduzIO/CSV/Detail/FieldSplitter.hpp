#pragma once

// The field splitter of the CSV reader: finds the ends of fields and rows, sixty-four bytes at a
// time for whole blocks of rows and sixteen at a time within a row. Every vector path has a scalar
// twin that gives the same results, used where the target has no SSE2 and callable everywhere so that
// tests can compare both. Internal to the CSV reader.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"

namespace DiduzIO::detail {

// Bit i of `any` for a delimiter, line feed, carriage return or quote at q[i]; bit i of `quotes`
// for a quote.
struct Marks {
    std::uint64_t any, quotes;
};

// The marks of the 64 bytes at src, a byte at a time.
[[gnu::always_inline]] inline Marks scalarMarks64(const char* src, char delimiter) {
    Marks m{0, 0};
    for (int i = 0; i < 64; ++i) {
        const char c = src[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '"') {
            m.any |= bit;
            m.quotes |= bit;
        } else if (c == delimiter || c == '\n' || c == '\r') {
            m.any |= bit;
        }
    }
    return m;
}

#if defined(__SSE2__)
// The marks of the 64 bytes at src, sixteen bytes at a time.
[[gnu::always_inline]] inline Marks vectorMarks64(const char* src, char delimiter) {
    const __m128i delim = _mm_set1_epi8(delimiter);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i quote = _mm_set1_epi8('"');
    Marks m{0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
        const __m128i qs = _mm_cmpeq_epi8(x, quote);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, delim), _mm_cmpeq_epi8(x, lf)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, cr), qs));
        m.any |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
        m.quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(qs))) << (16 * k);
    }
    return m;
}
#endif

// The marks of the 64 bytes from q, or of the fewer that remain before end, through Marks64 (which
// reads 64 bytes).
template <Marks (*Marks64)(const char*, char)>
[[gnu::always_inline]] inline Marks marksWith(const char* q, const char* end, char delimiter) {
    alignas(16) char tail[64];
    const size_t avail = static_cast<size_t>(end - q);
    const char* src = q;
    if (avail < 64) {
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, q, avail);
        src = tail;
    }
    Marks m = Marks64(src, delimiter);
    if (avail < 64) {
        const std::uint64_t valid = (std::uint64_t{1} << avail) - 1;
        m.any &= valid;
        m.quotes &= valid;
    }
    return m;
}

// The marks of the 64 bytes from q, or of the fewer that remain before end.
[[gnu::always_inline]] inline Marks marks(const char* q, const char* end, char delimiter) {
#if defined(__SSE2__)
    return marksWith<vectorMarks64>(q, end, delimiter);
#else
    return marksWith<scalarMarks64>(q, end, delimiter);
#endif
}

// marks() without vector instructions.
inline Marks scalarMarks(const char* q, const char* end, char delimiter) {
    return marksWith<scalarMarks64>(q, end, delimiter);
}

// runEnd() without vector instructions: a byte at a time.
[[gnu::always_inline]] inline const char* scalarRunEnd(const char* q, const char* end, char delimiter) {
    while (q < end && *q != delimiter && *q != '\n' && *q != '\r') ++q;
    return q;
}

// The end of an unquoted run: the next delimiter, line feed or carriage return, sixteen bytes at a
// time while that many remain.
[[gnu::always_inline]] inline const char* runEnd(const char* q, const char* end, char delimiter) {
#if defined(__SSE2__)
    const __m128i delim = _mm_set1_epi8(delimiter);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - q >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, delim), _mm_cmpeq_epi8(x, lf)),
                                         _mm_cmpeq_epi8(x, cr));
        if (const int mask = _mm_movemask_epi8(hit)) return q + std::countr_zero(static_cast<unsigned>(mask));
        q += 16;
    }
#endif
    return scalarRunEnd(q, end, delimiter);
}

// Reads the field at p, as the row loop does: sets p after it (on the delimiter or line end that
// ends it, or at the end of the data) and gives its content, with quoted set for a field that
// starts with a quote. A quoted field's content drops the quotes around it and one of each doubled
// quote, and keeps any bytes after the closing quote; when that changes the bytes, the content is
// made in scratch. Otherwise it lies in the data.
[[gnu::always_inline]] inline std::string_view readField(const char*& p, const char* end, char delimiter,
                                                         std::string& scratch, bool& quoted) {
    std::string_view content;
    quoted = false;
    if (p < end && *p == '"') {
        quoted = true;
        const char* start = p + 1;
        const char* q = start;
        bool inPlace = true;
        while (true) {
            const char* quote = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
            if (!quote) {
                if (inPlace)
                    content = std::string_view(start, static_cast<size_t>(end - start));
                else
                    scratch.append(q, end);
                p = end;
                break;
            }
            if (quote + 1 < end && quote[1] == '"') {
                if (inPlace) {
                    scratch.assign(start, quote + 1);
                    inPlace = false;
                } else {
                    scratch.append(q, quote + 1);
                }
                q = quote + 2;
                continue;
            }
            if (inPlace)
                content = std::string_view(start, static_cast<size_t>(quote - start));
            else
                scratch.append(q, quote);
            p = quote + 1;
            break;
        }
        const char* trailingEnd = runEnd(p, end, delimiter);
        if (trailingEnd > p) {
            if (inPlace) {
                scratch.assign(content.data(), content.size());
                inPlace = false;
            }
            scratch.append(p, trailingEnd);
            p = trailingEnd;
        }
        if (!inPlace) content = scratch;
    } else {
        const char* fieldEnd = runEnd(p, end, delimiter);
        content = std::string_view(p, static_cast<size_t>(fieldEnd - p));
        p = fieldEnd;
    }
    return content;
}

// The bytes of a field from the start of its block.
struct Span {
    std::uint32_t begin, end;
};

// The fields of one column of a block, by row.
struct BlockFields {
    std::array<std::uint64_t, DiduzCore::ColumnBlocks::kBlockWords> present{};  // non-empty fields, by row
    std::array<std::uint64_t, DiduzCore::ColumnBlocks::kBlockWords> quoted{};
    std::array<Span, DiduzCore::ColumnBlocks::kBlockRows> spans;  // valid where present
};

// Splits blocks of kBlockRows rows into their fields, column by column, for the column builder.
class BlockSplitter {
  public:
    // Rows wider than this are left to the row loop, which needs no memory by the column.
    static constexpr size_t kBlockColumns = 512;

    BlockSplitter(std::uint8_t delimiter, std::int64_t columnLimit)
        : delimiter_(delimiter), columnLimit_(columnLimit) {}

    // Splits the kBlockRows rows from p into the fields of the columns (the first width() of them)
    // and sets blockEnd after the last row, the way the row loop reads them (see readField), reading
    // nothing at or past end. Gives false when the rows are not all plain: the data ends before the
    // last row's line end, a row is wider than the column limit or kBlockColumns, or a quoted field
    // holds a doubled quote, lacks its closing quote or has bytes after it.
    bool split(const char* p, const char* end, const char*& blockEnd);
    // The widest row of the block last split, and its columns' fields.
    size_t width() const { return static_cast<size_t>(blockWidth_); }
    const BlockFields& column(size_t col) const { return columns_[col]; }

  private:
    std::uint8_t delimiter_;
    std::int64_t columnLimit_;
    std::int64_t blockWidth_ = 0;  // the widest row of the block being read
    std::vector<BlockFields> columns_;
};

}  // namespace DiduzIO::detail
