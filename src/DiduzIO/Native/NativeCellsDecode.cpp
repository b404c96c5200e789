// Decoding of the native package's cell chunks: the cursor over a chunk's records, values, formula trees
// (shared down a column as relative shapes are), and whole parts checked against their totals.

#include "DiduzIO/Native/NativeCells.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ImpliedMark.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/LoadBudget.hpp"
#include "DiduzIO/Native/Detail/CellChunks.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzIO::NativeCells {

using DiduzCore::ArrayValue;
using DiduzCore::Cell;
using DiduzCore::CellError;
using DiduzCore::CellView;
using DiduzCore::SharedText;
using DiduzCore::Value;
using Detail::lastCol;
using Detail::lastRow;
using Detail::poolWorkers;
using Detail::runParallel;

namespace {

// Estimated memory of one entry of a chunk's string table beyond its bytes.
constexpr std::int64_t bytesPerString = 32;

std::uint32_t readU32(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}
std::uint64_t readU64(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint64_t(readU32(d, at)) | std::uint64_t(readU32(d, at + 4)) << 32;
}

[[noreturn]] void fail(const char* reason) {
    throw DecodeError(reason);
}

}  // namespace

// ---- Cursor ----

std::uint64_t Cursor::varint() {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos_ >= bytes_.size()) fail("unexpected end of chunk");
        std::uint8_t b = bytes_[pos_++];
        v |= std::uint64_t(b & 0x7F) << (7 * i);  // bits beyond the 64th drop out
        if (!(b & 0x80)) return v;
    }
    fail("invalid varint");
}

std::int64_t Cursor::int_(std::int64_t max) {
    std::uint64_t v = varint();
    if (max < 0 || v > static_cast<std::uint64_t>(max)) fail("value out of range");
    return static_cast<std::int64_t>(v);
}

double Cursor::double_() {
    if (remaining() < 8) fail("unexpected end of chunk");
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return std::bit_cast<double>(bits);
}

std::uint8_t Cursor::byte() {
    if (pos_ >= bytes_.size()) fail("unexpected end of chunk");
    return bytes_[pos_++];
}

std::string_view Cursor::take(std::size_t n) {
    if (n > remaining()) fail("string exceeds the chunk");
    std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
}

// ---- value ----

namespace {

// A string table given as built texts.
struct BuiltTexts {
    const std::vector<SharedText>& texts;
    std::size_t size() const { return texts.size(); }
    const SharedText& text(std::size_t i) const { return texts[i]; }
};

// A chunk's string table as its bytes in the payload; each text is built when a value first uses
// it, so that texts used only as formulas are parsed in place.
class ChunkTexts {
  public:
    void add(std::string_view bytes) {
        bytes_.push_back(bytes);
        valid_.push_back(Platform::UTF8::isValid(bytes));
        built_.emplace_back();
    }
    std::size_t size() const { return bytes_.size(); }
    void reserve(std::size_t n) {
        bytes_.reserve(n);
        valid_.reserve(n);
        built_.reserve(n);
    }
    const SharedText& text(std::size_t i) {
        if (!built_[i]) {
            if (valid_[i])
                built_[i].emplace(bytes_[i]);
            else
                built_[i].emplace(Platform::UTF8::decodeLossy(bytes_[i]));
        }
        return *built_[i];
    }
    // The text to parse as a formula.
    std::string_view formulaText(std::size_t i) { return valid_[i] ? bytes_[i] : text(i).view(); }

  private:
    std::vector<std::string_view> bytes_;
    std::vector<bool> valid_;
    std::vector<std::optional<SharedText>> built_;
};

template <class Texts>
Value valueOf(std::uint8_t kind, Cursor& cursor, Texts& strings, int depth, LoadMeter* meter) {
    switch (kind) {
        case kindBlank:
            return Value::blank();
        case kindNumber:
            return Value::num(cursor.double_());
        case kindInteger:
            return Value::num(static_cast<double>(unzigzag(cursor.varint())));
        case kindText: {
            std::uint64_t i = cursor.varint();
            if (i >= strings.size()) fail("value out of range");
            return Value::text(strings.text(static_cast<std::size_t>(i)));
        }
        case kindFalse:
            return Value::boolean(false);
        case kindTrue:
            return Value::boolean(true);
        case kindError: {
            auto e = errorByCode(cursor.byte());
            return Value::error(e.value_or(CellError::value));
        }
        case kindArray: {
            if (depth > maxArrayDepth) fail("arrays nested too deeply");
            std::int64_t rows = cursor.int_(DiduzCore::Limits::maxRows);
            std::int64_t cols = cursor.int_(DiduzCore::Limits::maxCols);
            std::int64_t count = 0;
            if (__builtin_mul_overflow(rows, cols, &count) ||
                static_cast<std::uint64_t>(count) > cursor.remaining())
                fail("array larger than its chunk");
            // The items are charged before they are built: a small, highly compressible chunk
            // could otherwise expand into hundreds of millions of values.
            if (meter) {
                std::int64_t bytes = 0;
                if (__builtin_mul_overflow(count, static_cast<std::int64_t>(sizeof(Value)), &bytes))
                    bytes = std::numeric_limits<std::int64_t>::max();
                meter->addBytes(bytes);
            }
            std::vector<Value> items;
            items.reserve(static_cast<std::size_t>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                std::uint8_t k = cursor.byte();
                items.push_back(valueOf(k, cursor, strings, depth + 1, meter));
            }
            return Value::array(ArrayValue(rows, cols, std::move(items)));
        }
        case kindLambda:
            return Value::error(CellError::calc);
        default:
            throw DecodeError("unknown value kind " + std::to_string(kind));
    }
}

}  // namespace

Value value(std::uint8_t kind, Cursor& cursor, const std::vector<SharedText>& strings, int depth,
            LoadMeter* meter) {
    BuiltTexts texts{strings};
    return valueOf(kind, cursor, texts, depth, meter);
}

// ---- decode ----

namespace {

using DiduzCore::Expr;

// Trees taller than this are not rebuilt by shiftedRows (the formulas of a filled column are short).
constexpr std::uint32_t maxShiftHeight = 32;

bool shiftRow(DiduzCore::CellAddr& a, std::int64_t rows) {
    if (a.absRow) return true;
    a.row += rows;
    return a.row >= 0 && a.row <= lastRow;
}

// The tree of `e` with its relative row references moved down by `rows` rows (up when negative),
// as a formula filled down a column reads; unchanged subtrees are shared. Nothing when a reference
// would leave the grid or the tree holds a node this does not rebuild.
std::optional<Expr> shiftedRows(const Expr& e, std::int64_t rows) {
    using K = Expr::Kind;
    auto one = [&](const Expr& operand, auto make) -> std::optional<Expr> {
        std::optional<Expr> o = shiftedRows(operand, rows);
        if (!o) return std::nullopt;
        return make(std::move(*o));
    };
    switch (e.kind()) {
        case K::number:
        case K::text:
        case K::boolean:
        case K::error:
        case K::name:
        case K::missing:
            return e;
        case K::cell: {
            const auto& c = e.as<Expr::Cell>();
            DiduzCore::CellAddr a = c.addr;
            if (!shiftRow(a, rows)) return std::nullopt;
            return Expr::cell(c.sheet, a);
        }
        case K::range: {
            DiduzCore::RangeExpr r = e.as<Expr::Range>().range;
            if (r.kind == DiduzCore::RangeKind::columns) return e;
            if (!shiftRow(r.a, rows) || !shiftRow(r.b, rows)) return std::nullopt;
            return Expr::range(std::move(r));
        }
        case K::unary: {
            const auto& u = e.as<Expr::Unary>();
            return one(u.operand, [&](Expr o) { return Expr::unary(u.op, std::move(o)); });
        }
        case K::percent:
            return one(e.as<Expr::Percent>().operand, [](Expr o) { return Expr::percent(std::move(o)); });
        case K::spill:
            return one(e.as<Expr::Spill>().operand, [](Expr o) { return Expr::spill(std::move(o)); });
        case K::implicit:
            return one(e.as<Expr::Implicit>().operand, [&](Expr o) { return DiduzCore::intersectionLike(e, std::move(o)); });
        case K::paren:
            return one(e.as<Expr::Paren>().operand, [](Expr o) { return Expr::paren(std::move(o)); });
        case K::binary: {
            const auto& b = e.as<Expr::Binary>();
            std::optional<Expr> l = shiftedRows(b.lhs, rows);
            if (!l) return std::nullopt;
            std::optional<Expr> r = shiftedRows(b.rhs, rows);
            if (!r) return std::nullopt;
            return Expr::binary(b.op, std::move(*l), std::move(*r));
        }
        case K::call: {
            const auto& c = e.as<Expr::Call>();
            std::vector<Expr> args;
            args.reserve(c.args.size());
            for (const Expr& a : c.args) {
                std::optional<Expr> s = shiftedRows(a, rows);
                if (!s) return std::nullopt;
                args.push_back(std::move(*s));
            }
            return Expr::call(c.name, std::move(args));
        }
        default:
            return std::nullopt;
    }
}

// The tree of a formula text: the tree of the column's previous formula moved by the rows between
// them when that prints exactly as the text (a column of filled-down formulas then costs no parse),
// otherwise the parse of the text. Throws ParseError.
Expr formulaTree(std::string_view text, const Expr* previous, std::int64_t rows) {
    if (previous && rows != 0 && previous->height() <= maxShiftHeight) {
        if (std::optional<Expr> moved = shiftedRows(*previous, rows))
            if (moved->formulaText(DiduzCore::FormulaSyntax::canonical) == text) return std::move(*moved);
    }
    // A function this program lacks keeps the prefix of the file it came from ("_xlfn.FUTUREFN"), which
    // the parser drops.
    return FormulaCompat::withFilePrefixes(DiduzCore::FormulaParser::parse(text, DiduzCore::FormulaSyntax::canonical), text);
}

// Parses one chunk's raw payload into a store of its own; of two records for one cell the later wins.
// `leftover` gets the number of payload bytes after the last record.
DiduzCore::CellStore parseChunk(std::vector<std::uint8_t> raw, std::uint32_t cellCount, LoadMeter* meter,
                                std::int64_t& unparsedFormulas, std::size_t& leftover) {
    const auto rawLength = static_cast<std::int64_t>(raw.size());
    Cursor cur(std::move(raw));
    std::int64_t stringCount = cur.int_(rawLength);
    ChunkTexts strings;
    // Every string takes at least its length byte, so the count is bounded by the payload.
    strings.reserve(static_cast<std::size_t>(std::min<std::int64_t>(stringCount, cur.remaining())));
    for (std::int64_t i = 0; i < stringCount; ++i) {
        std::int64_t len = cur.int_(rawLength);
        if (meter) {
            meter->addCellText(len);
            meter->addBytes(bytesPerString);
        }
        strings.add(cur.take(static_cast<std::size_t>(len)));
    }

    // By string index, the first formula record made from the text, so that a text used by
    // several cells is parsed once and the first cell takes the parsed expression as it is; 0 not
    // yet parsed, 1 parsed, 2 not parseable.
    std::vector<DiduzCore::FormulaPtr> firstUse(strings.size());
    std::vector<std::uint8_t> parseState(strings.size(), 0);
    // The tree of the last formula parsed or moved, and its cell.
    std::optional<Expr> lastTree;
    std::int64_t lastTreeRow = 0, lastTreeCol = -1;
    std::optional<DiduzCore::ImpliedIntersection> intersections;  // one per chunk: chunks decode on several threads
    // The chunk's expression trees and formula records come from blocks of their own.
    DiduzCore::NodeBlocks blocks;
    DiduzCore::NodeBlocks::Scope blockScope(blocks);
    auto newFormula = [&](Expr expr) {
        return std::allocate_shared<DiduzCore::Formula>(
            DiduzCore::NodeBlocks::Allocator<DiduzCore::Formula>(), std::move(expr));
    };
    DiduzCore::CellStore cells;
    DiduzCore::ColumnWriter::Run plain;  // the plain cells of the current column and block of rows
    std::int64_t prevCol = 0, prevRow = 0;
    for (std::uint32_t n = 0; n < cellCount; ++n) {
        std::int64_t delta = cur.int_(DiduzCore::Limits::maxCols);
        std::int64_t rowField = cur.int_(DiduzCore::Limits::maxRows);
        std::int64_t col = prevCol + delta;
        std::int64_t row = (delta == 0 && n > 0) ? prevRow + rowField : rowField;
        if (col > lastCol || row > lastRow) fail("cell outside the grid");
        std::uint8_t flags = cur.byte();
        std::int32_t style = 0;
        if (flags & flagStyle) {
            std::int64_t s = unzigzag(cur.varint());
            if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
                fail("style out of range");
            style = static_cast<std::int32_t>(s);
        }
        Value v = valueOf(flags & 0x0F, cur, strings, 0, meter);
        DiduzCore::FormulaPtr formula;
        if (flags & flagFormula) {
            std::uint8_t fflags = cur.byte();
            std::int64_t textIndex = cur.int_(stringCount - 1);
            std::uint8_t cachedKind = cur.byte();
            Value cached = valueOf(cachedKind, cur, strings, 0, meter);
            std::optional<DiduzCore::RangeRef> spill;
            if (fflags & formulaHasSpill) {
                std::int64_t r0 = cur.int_(lastRow), c0 = cur.int_(lastCol);
                std::int64_t r1 = cur.int_(lastRow), c1 = cur.int_(lastCol);
                spill = DiduzCore::RangeRef(r0, c0, r1, c1);
            }
            const auto at = static_cast<std::size_t>(textIndex);
            std::optional<DiduzCore::Expr> parsed;
            if (parseState[at] == 0) {
                try {
                    const bool sameColumn = lastTree && lastTreeCol == col;
                    parsed = formulaTree(strings.formulaText(at), sameColumn ? &*lastTree : nullptr,
                                         row - lastTreeRow);
                    parseState[at] = 1;
                    lastTree = *parsed;
                    lastTreeRow = row;
                    lastTreeCol = col;
                } catch (const DiduzCore::ParseError&) {
                    parseState[at] = 2;
                }
            }
            if (parseState[at] == 1) {
                if (meter) meter->addBytes(LoadBudget::bytesPerFormulaCell - LoadBudget::bytesPerValueCell);
                if (fflags & formulaImpliesIntersections) {
                    // The tree as the text reads stays the one other cells of the text share.
                    if (!intersections) intersections.emplace(*DiduzCore::FunctionRegistry::standard());
                    if (parsed) firstUse[at] = newFormula(std::move(*parsed));
                    formula = newFormula(intersections->add(firstUse[at]->expr()));
                } else if (parsed) {
                    formula = newFormula(std::move(*parsed));
                    firstUse[at] = formula;
                } else {
                    formula = newFormula(firstUse[at]->expr());
                }
                formula->value = std::move(cached);
                formula->spill = spill;
                formula->isVolatile = (fflags & formulaIsVolatile) != 0;
                formula->keepsStoredValue = (fflags & formulaKeepsStoredValue) != 0;
                formula->fillsArea = (fflags & formulaFillsArea) != 0 && spill;
            } else {
                ++unparsedFormulas;
                v = std::move(cached);
            }
        }
        if (!formula && !(flags & flagSpill)) {
            if (!plain.continues(row, col)) {
                plain.flush(cells);
                plain.start(row, col);
            }
            plain.add(row, std::move(v), style);
        } else {
            plain.flush(cells);
            cells.appendCell(row, col,
                             Cell(std::move(v), std::move(formula), style, (flags & flagSpill) != 0));
        }
        prevCol = col;
        prevRow = row;
    }
    plain.flush(cells);
    leftover = cur.remaining();
    return cells;
}

}  // namespace

namespace {

// One chunk to decode: its header fields, and what decoding it gave.
struct ChunkJob {
    std::uint32_t number = 0;
    std::size_t payloadAt = 0;
    std::uint32_t rawLength = 0, compressedLength = 0, cellCount = 0, checksum = 0;

    std::optional<std::string> reason;  // the chunk is damaged
    // The chunk decoded, but to fewer cells than its header declares, or with bytes after its last record:
    // its cells are kept and the shortfall reported.
    std::optional<std::string> shortfall;
    std::int64_t missing = 0;
    std::exception_ptr fatal;           // a failure that ends the whole decode
    DiduzCore::CellStore cells;
    std::int64_t unparsed = 0;
    std::int64_t chargedBytes = 0;  // estimated bytes the chunk's texts, arrays and formulas cost
    std::int64_t allowance = 0;     // the estimated bytes the chunk was allowed while decoded in parallel
};

// Decompresses, checks and parses one chunk. Texts, arrays and formulas are charged to a meter of
// the chunk's own that admits `remainingBytes`; the load's meter takes the total when the chunk is
// merged.
void decodeChunk(std::span<const std::uint8_t> data, ChunkJob& job, const LoadMeter* meter,
                 std::int64_t remainingBytes) {
    std::optional<LoadMeter> local;
    if (meter) {
        LoadBudget budget = meter->budget();
        budget.maxEstimatedBytes = remainingBytes;
        local.emplace(budget, 0);
    }
    try {
        std::vector<std::uint8_t> raw;
        try {
            raw = Deflate::decompress(data.subspan(job.payloadAt, job.compressedLength), job.rawLength, false,
                                      std::int64_t{job.rawLength}, "cell chunk");
        } catch (const DiduzIOError&) {
            throw DecodeError("cannot be decompressed");
        }
        if (raw.size() != job.rawLength || Deflate::crc32(raw) != job.checksum)
            throw DecodeError("checksum mismatch");
        std::size_t leftover = 0;
        job.cells =
            parseChunk(std::move(raw), job.cellCount, local ? &*local : nullptr, job.unparsed, leftover);
        // The encoder writes one record per cell and nothing after the last: two records for one cell or
        // trailing records that the header does not count mean the chunk is not what was written.
        const std::int64_t decoded = job.cells.count();
        if (decoded < std::int64_t{job.cellCount}) {
            job.missing = std::int64_t{job.cellCount} - decoded;
            job.shortfall = "decodes to " + std::to_string(decoded) + " cell(s) but its header declares " +
                            std::to_string(job.cellCount);
        } else if (leftover > 0) {
            job.shortfall = std::to_string(leftover) + " byte(s) follow the records its header declares";
        }
    } catch (const DecodeError& e) {
        job.reason = e.reason;
    } catch (const DiduzIOError&) {
        job.fatal = std::current_exception();
    } catch (const std::exception& e) {
        job.reason = e.what();
    }
    if (job.reason) {
        job.cells.removeAll();
        job.unparsed = 0;
        job.shortfall.reset();
        job.missing = 0;
    }
    if (local) job.chargedBytes = local->estimatedBytes();
    job.allowance = remainingBytes;
}

// Runs the jobs on up to `workers` threads. The jobs share what the load's budget has left, so a
// window never holds more than that; a chunk that needed more than its share is decoded again alone
// when it is merged.
void decodeWindow(std::span<const std::uint8_t> data, std::vector<ChunkJob>& jobs, const LoadMeter* meter,
                  std::int64_t remainingBytes, unsigned workers) {
    const std::int64_t share =
        remainingBytes / static_cast<std::int64_t>(std::max<std::size_t>(1, jobs.size()));
    runParallel(jobs.size(), workers, [&](std::size_t i) { decodeChunk(data, jobs[i], meter, share); });
}

}  // namespace

namespace {

// A chunk whose payload alone inflates beyond what the budget has left fails as the meter's memory limit.
[[noreturn]] void refuseInflating(const LoadMeter& meter) {
    LoadMeter probe(meter.budget(), 0);
    probe.addBytes(std::numeric_limits<std::int64_t>::max());
    std::abort();  // addBytes above always throws
}

// Whether a chunk's inflated payload can hold what its header declares, judged before inflating it: each
// cell brings one record (within maxChunkRecordBytes, an array value included) and at most two texts (its
// value and its formula), so a longer payload is not a chunk the encoder wrote (kilobytes of zeros that
// inflate to gigabytes declare next to no cells).
bool payloadFits(std::uint32_t rawLength, std::uint32_t cellCount, const LoadMeter* meter) {
    const std::int64_t maxText = meter ? meter->budget().maxCellTextBytes : LoadBudget{}.maxCellTextBytes;
    const std::int64_t perCell =
        2 * (std::min<std::int64_t>(maxText, maxRawLength) + 16) + std::int64_t{maxChunkRecordBytes};
    const std::int64_t ceiling = 16 + std::int64_t{cellCount} * perCell;
    return std::int64_t{rawLength} <= ceiling;
}

// After the last chunk: a part whose chunks hold fewer cells than its header declares, or that goes on
// after the last chunk its header counts, lost cells that no chunk reports.
void checkPartTotals(std::size_t trailing, std::int64_t chunkCells, bool strict, DecodeResult& result) {
    std::optional<std::string> note;
    if (result.declaredCells > chunkCells) {
        note = "the part declares " + std::to_string(result.declaredCells) + " cell(s) but its chunks hold " +
               std::to_string(chunkCells);
        result.lostCells += result.declaredCells - chunkCells;
    } else if (trailing > 0) {
        note = std::to_string(trailing) + " byte(s) follow the chunks the part declares";
    }
    if (!note) return;
    if (strict) throw DiduzIOError::corrupted("cells", *note);
    result.badChunks.push_back(*note);
}

}  // namespace

DecodeResult decode(std::span<const std::uint8_t> data, bool strict, std::int64_t maxCells,
                    LoadMeter* meter) {
    if (data.size() < partHeaderSize || std::memcmp(data.data(), "ZKCL", 4) != 0)
        throw DiduzIOError::corrupted("cells", "not a cell storage part");
    std::uint32_t version = readU32(data, 4);
    if (version != formatVersion)
        throw DiduzIOError::corrupted("cells", "unsupported cell storage version " + std::to_string(version));
    DecodeResult result;
    std::uint64_t declared = readU64(data, 8);
    result.declaredCells = declared >= (std::uint64_t{1} << 63) ? 0 : static_cast<std::int64_t>(declared);
    std::uint32_t chunkCount = readU32(data, 16);

    auto remaining = [&] {
        if (!meter) return std::numeric_limits<std::int64_t>::max();
        return std::max<std::int64_t>(0, meter->budget().maxEstimatedBytes - meter->estimatedBytes());
    };
    auto merge = [&](ChunkJob& job) {
        if (job.fatal && job.allowance < remaining()) {
            // Over its share of the window: decoded alone it sees everything the budget has left,
            // as a decode of one chunk after another would.
            job.fatal = nullptr;
            job.reason.reset();
            decodeChunk(data, job, meter, remaining());
        }
        if (job.fatal) std::rethrow_exception(job.fatal);
        if (meter) meter->addBytes(job.chargedBytes);
        std::string label = "chunk " + std::to_string(job.number);
        if (job.reason) {
            if (strict) throw DiduzIOError::corrupted("cells", label + " " + *job.reason);
            result.badChunks.push_back(label + ": " + *job.reason);
            result.lostCells += job.cellCount;
            return;
        }
        if (job.shortfall) {
            if (strict) throw DiduzIOError::corrupted("cells", label + " " + *job.shortfall);
            result.badChunks.push_back(label + ": " + *job.shortfall);
            result.lostCells += job.missing;
        }
        result.unparsedFormulas += job.unparsed;
        // The chunk's columns join the sheet's; a column continued from the previous chunk takes
        // over the chunk's storage as it is.
        for (std::int64_t col : job.cells.columnIndexes()) result.store.adoptColumn(col, job.cells);
        job.cells = {};
    };

    // Chunks are decoded a window at a time, in parallel, and merged in their order, so that the
    // result, and the first failure met, are those of decoding them one after another. A window
    // holds at most a few chunks per worker, which bounds the memory held by decoded chunks.
    const unsigned workers = poolWorkers();
    const std::size_t windowSize = std::size_t{workers} * 4;
    std::size_t offset = partHeaderSize;
    std::int64_t runningCells = 0;
    std::uint32_t number = 0;
    bool stop = false;
    while (!stop && number < chunkCount) {
        std::vector<ChunkJob> window;
        // The inflated payloads of a window's chunks are in memory at once: together they stay within
        // what the budget has left, so a window of highly compressed chunks cannot take several times it.
        std::int64_t windowRaw = 0;
        std::exception_ptr pending;  // a failure met while gathering the window, raised after it
        std::optional<std::string> truncation;
        while (window.size() < windowSize && number < chunkCount) {
            std::string label = "chunk " + std::to_string(number);
            if (data.size() - offset < chunkHeaderSize) {
                truncation = label + ": header truncated; the rest of the part is unreadable";
                if (strict)
                    pending = std::make_exception_ptr(
                        DiduzIOError::corrupted("cells", label + " header is truncated"));
                break;
            }
            ChunkJob job;
            job.number = number;
            job.rawLength = readU32(data, offset);
            job.compressedLength = readU32(data, offset + 4);
            job.cellCount = readU32(data, offset + 8);
            job.checksum = readU32(data, offset + 12);
            job.payloadAt = offset + chunkHeaderSize;
            if (data.size() - job.payloadAt < job.compressedLength || job.rawLength > maxRawLength) {
                truncation = label + ": truncated; the rest of the part is unreadable";
                result.lostCells += job.cellCount;
                if (strict)
                    pending =
                        std::make_exception_ptr(DiduzIOError::corrupted("cells", label + " is truncated"));
                break;
            }
            if (!payloadFits(job.rawLength, job.cellCount, meter)) {
                truncation = label + ": inflates to more bytes than its " + std::to_string(job.cellCount) +
                             " cell(s) can hold; the rest of the part is unreadable";
                result.lostCells += job.cellCount;
                if (strict)
                    pending = std::make_exception_ptr(DiduzIOError::corrupted(
                        "cells", label + " declares more bytes than its cells can hold"));
                break;
            }
            if (!window.empty() && windowRaw + std::int64_t{job.rawLength} > remaining()) break;
            try {
                if (window.empty() && std::int64_t{job.rawLength} > remaining()) refuseInflating(*meter);
                if (__builtin_add_overflow(runningCells, std::int64_t{job.cellCount}, &runningCells) ||
                    runningCells > maxCells)
                    throw DiduzIOError::limitExceeded(
                        LoadLimit::cells, "The sheet has more than " + std::to_string(maxCells) + " cells.");
                if (meter) {
                    meter->checkCancelled();
                    meter->addCells(job.cellCount, LoadBudget::bytesPerValueCell);
                }
            } catch (const DiduzIOError&) {
                pending = std::current_exception();
                break;
            }
            offset = job.payloadAt + job.compressedLength;
            ++number;
            windowRaw += std::int64_t{job.rawLength};
            window.push_back(std::move(job));
        }
        if (!window.empty()) {
            decodeWindow(data, window, meter, remaining(), workers);
            for (ChunkJob& job : window) merge(job);
        }
        if (pending) std::rethrow_exception(pending);
        if (truncation) {
            result.badChunks.push_back(*truncation);
            stop = true;
        }
    }
    if (!stop) checkPartTotals(data.size() - offset, runningCells, strict, result);
    return result;
}

}  // namespace DiduzIO::NativeCells
