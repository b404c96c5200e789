#include "DiduzIO/CSV/Detail/FieldSplitter.hpp"

#include <limits>

namespace DiduzIO::detail {

bool BlockSplitter::split(const char* p, const char* const end, const char*& blockEnd) {
    const char delim = static_cast<char>(delimiter_);
    size_t width = 0;  // the widest row so far
    std::uint32_t row = 0;
    std::uint64_t rowMask = 1;  // the row's bit in its word of the bitmaps
    size_t col = 0;
    BlockFields* column = columns_.data();  // of col, once col < width
    const char* fieldStart = p;
    const char* base = p;
    Marks m = marks(base, end, delim);
    while (true) {
        while (m.any == 0) {
            base += 64;
            if (base >= end) return false;
            m = marks(base, end, delim);
        }
        const int bit = std::countr_zero(m.any);
        m.any &= m.any - 1;
        const char* c = base + bit;
        char ch = *c;
        bool rebase = false;
        const char* contentStart = fieldStart;
        const char* contentEnd = c;
        bool quoted = false;
        if (ch == '"') {
            if (c != fieldStart) continue;  // a quote within an unquoted field is an ordinary byte
            const std::uint64_t later = m.quotes & ~((std::uint64_t{2} << bit) - 1);
            const char* closing;
            if (later) {
                closing = base + std::countr_zero(later);
            } else {
                closing = static_cast<const char*>(std::memchr(c + 1, '"', static_cast<size_t>(end - c - 1)));
                if (!closing) return false;
            }
            c = closing + 1;
            if (c >= end) return false;
            ch = *c;
            if (ch != delim && ch != '\n' && ch != '\r') return false;
            contentStart = fieldStart + 1;
            contentEnd = closing;
            quoted = true;
            // The marks up to the byte after the closing quote are read; past the window, marks anew.
            const auto after = static_cast<size_t>(c - base);
            if (after < 63)
                m.any &= ~((std::uint64_t{2} << after) - 1);
            else
                rebase = true;
        }
        if (col >= width) {
            if (col >= static_cast<size_t>(columnLimit_) || col >= kBlockColumns) return false;
            if (col >= columns_.size()) columns_.resize(col + 1);
            column = columns_.data() + col;
            column->present = {};
            column->quoted = {};
            width = col + 1;
            blockWidth_ = static_cast<std::int64_t>(width);
        }
        if (contentEnd != contentStart) {
            column->present[row >> 6] |= rowMask;
            if (quoted) column->quoted[row >> 6] |= rowMask;
            column->spans[row] = {static_cast<std::uint32_t>(contentStart - p),
                                  static_cast<std::uint32_t>(contentEnd - p)};
        }
        fieldStart = c + 1;
        // (A delimiter that ends the data leaves the row unfinished: the search for the next mark
        // runs past the end and gives up the block.)
        if (ch == delim) {
            ++col;
            ++column;
        } else {
            if (ch == '\r' && fieldStart < end && *fieldStart == '\n') {
                ++fieldStart;
                rebase = true;
            }
            col = 0;
            column = columns_.data();
            // Offsets past 32 bits were cut short: such a block is left to the row loop.
            if (static_cast<size_t>(fieldStart - p) > std::numeric_limits<std::uint32_t>::max()) return false;
            if (++row == DiduzCore::ColumnBlocks::kBlockRows) {
                blockEnd = fieldStart;
                return true;
            }
            rowMask = std::uint64_t{1} << (row & 63);
            if (fieldStart >= end) return false;
        }
        if (rebase) {
            base = fieldStart;
            m = marks(base, end, delim);
        }
    }
}

}  // namespace DiduzIO::detail
