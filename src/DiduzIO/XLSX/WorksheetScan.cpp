// The worksheet reader's fast way through a part held whole: the XML parser reads up to the sheetData
// start tag, the rows are scanned on the pool's threads a stretch at a time (and, where they take the
// common shape, stored there into a cell store of the stretch's own) while this thread stores the
// stretches already scanned, in order, splicing in those stored ahead and taking the others through the
// same steps as the parser's events would take, and the parser then reads on from the sheetData end tag.
// A stretch the scanner does not take, and everything after it, goes through the parser as if nothing
// had been scanned: the scanned rows before it were well-formed, so the parser's outcome is unchanged.

#include <condition_variable>
#include <mutex>

#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/SheetDataScan.hpp"
#include "DiduzIO/XLSX/Detail/StretchStore.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/WorksheetReader.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using XLSXDetail::ScannedCell;
using XLSXDetail::ScannedRows;
using XLSXDetail::StoredStretch;

namespace {

// Worksheet parts held whole to be scanned: larger ones are streamed through the parser. A part's text is resident
// in full while its first rows are stored (then given back as they are), which for a sheet of plain
// values is more than its cells take: the bound keeps what a load may hold beyond them small.
constexpr std::int64_t kWholeWorksheetBytes = std::int64_t{64} << 20;
// A stretch of rows scanned at once: some 3,000 cells of a typical sheet, so that the stretches waiting to
// be stored (a few per thread) hold some ten megabytes in all, whatever the part's size.
constexpr std::size_t kStretchBytes = std::size_t{1} << 17;
// The text already stored is given back in steps of this many bytes, so that the part's text and the cells
// read from it are not held in full at once.
constexpr std::size_t kReleaseBytes = std::size_t{4} << 20;
// Worksheet parts of this size and more are inflated while their rows are scanned: below it, inflating
// the part in one call (which is faster than a block at a time) costs less than what the overlap saves.
constexpr std::int64_t kInflatingBytes = std::int64_t{2} << 20;
// Longest formula text kept (see WorksheetReader.cpp).
constexpr std::int64_t kFormulaBytesCap = FormulaCompat::maxFileFormulaLength * 4 + 4;

// Where the rows of the document begin: in the text inflated so far, the first sheetData start tag, once
// it is whole (and then none when the element is empty).
struct SheetDataStart {
    enum class State : std::uint8_t { searching, found, absent } state = State::searching;
    std::size_t tag = 0, begin = 0;
    // Where the search goes on: for the tag's name from `from`, or, once a name is found at `at`, for the
    // tag's end from `scanned`, inside the quote `quote` (0: none). Each byte is looked at once however the
    // text grows.
    std::size_t from = 0, at = std::string_view::npos, scanned = 0;
    char quote = 0;

    void find(std::string_view doc, bool whole) {
        constexpr std::string_view open = "<sheetData";
        while (at == std::string_view::npos) {
            const std::size_t name = doc.find(open, from);
            if (name == std::string_view::npos || name + open.size() >= doc.size()) {
                if (whole) state = State::absent;
                else if (name != std::string_view::npos) from = name;
                else if (doc.size() > open.size()) from = std::max(from, doc.size() - open.size());
                return;
            }
            const char next = doc[name + open.size()];
            if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') {
                from = name + open.size();
                continue;
            }
            at = name;
            scanned = name + open.size();
            quote = 0;
        }
        for (; scanned < doc.size(); ++scanned) {
            const char c = doc[scanned];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (scanned >= doc.size()) {
            if (whole) state = State::absent;
            return;
        }
        if (doc[scanned - 1] == '/') {
            state = State::absent;
            return;
        }
        state = State::found;
        tag = at;
        begin = scanned + 1;
    }
};

// Where the content of the first sheetData element lies in the text: after its start tag, up to its end
// tag; none when it is empty or absent. Only a guess: the XML parser confirms the start tag, and the
// scanner the rest.
struct Content {
    std::size_t tag = 0, begin = 0, end = 0;
};
std::optional<Content> sheetDataContent(std::string_view doc) {
    SheetDataStart start;
    start.find(doc, true);
    if (start.state != SheetDataStart::State::found) return std::nullopt;
    // The last end tag, found from the end without reading the rows: an earlier one (of a second
    // sheetData, or in a comment) lies among what the scanner then leaves to the parser.
    const std::size_t end = doc.rfind("</sheetData");
    if (end == std::string_view::npos || end < start.begin) return std::nullopt;
    return Content{start.tag, start.begin, end};
}

// The pool's threads that scan rows of up to `capacity` bytes beside the thread storing them, and how
// many stretches they may scan ahead of the one it stores.
std::size_t scanHelpers(std::size_t capacity) {
    const std::size_t count = capacity / kStretchBytes + 1;
    return count < 2 ? 0 : std::min<std::size_t>({count - 1, Platform::ThreadPool::shared().threads(), 7});
}
std::size_t scanWindow(std::size_t capacity) { return 2 * (scanHelpers(capacity) + 1); }

// A stretch as it goes from the thread that scans it to the thread that stores it.
struct Stretch {
    ScannedRows rows;
    StoredStretch stored;
};

// The stretches between the thread storing them (which takes them in order, scanning one itself when no
// helper has) and the helpers, which scan the next ones at most `window` stretches ahead of it. The lists
// of a stretch stored go back to the queue for the next stretch to scan, so that only a window's worth
// of lists is ever allocated (and mapped, and given back, which costs every thread a flush of its TLB).
// The stretches are cut as the content becomes readable (it may still be inflating): each ends at the
// first row start tag some kStretchBytes after its start, the last where the content ends.
class StretchQueue {
  public:
    // No more lists than two windows' worth are ever made (those scanned and waiting, one in each helper's
    // hands, one being stored), so the spare lists never move: lists are not cheap to move (their deque of
    // decoded texts may throw when moved, so a growing vector would copy every list it holds). `capacity`
    // is the most the content can grow to: every stretch but the last is kStretchBytes long at least, so
    // no more than capacity / kStretchBytes + 1 of them are ever cut.
    // Offsets are those of `doc`, whose rows begin at the offset open() gives; `capacity` is its most.
    StretchQueue(const char* doc, std::size_t capacity, std::size_t window)
        : doc_(doc), results_(capacity / kStretchBytes + 2), state_(results_.size(), kFree), window_(window) {
        starts_.reserve(results_.size() + 1);
        spare_.reserve(2 * window + 1);
    }
    // The rows begin at `begin`: stretches are cut from there.
    void open(std::size_t begin) {
        const std::lock_guard lock(mutex_);
        starts_.push_back(begin);
    }

    // The first `available` bytes of the document can be read; with `end`, the rows end there (at or
    // before `available`) and the last stretch is cut (none when the rows never began).
    void advance(std::size_t available, std::optional<std::size_t> end = std::nullopt) {
        const std::lock_guard lock(mutex_);
        if (final_) return;
        if (starts_.empty()) {
            if (end) finish();
            return;
        }
        const std::string_view text(doc_, available);
        const std::size_t before = starts_.size();
        while (starts_.back() + kStretchBytes < available) {
            // The text searched before without a row start is not searched again (but for a tag's first
            // bytes at its end).
            const std::size_t from = std::max(starts_.back() + kStretchBytes, searched_);
            const auto at = XLSXDetail::rowStartAfter(text, from);
            if (!at) {
                searched_ = std::max(from, available - std::min<std::size_t>(available, 4));
                break;
            }
            if (end && *at >= *end) break;
            starts_.push_back(*at);
        }
        if (end) {
            // An end inside a stretch already cut leaves that stretch to the XML parser (its text holds the
            // end tag), and nothing after it is read.
            if (*end > starts_.back()) starts_.push_back(*end);
            finish();
        } else if (starts_.size() != before) {
            windowOpen_.notify_all();
        }
    }
    // Where stretch `i` begins and ends; only for a stretch that was cut (claimed or taken), or for the
    // one after the last (where the rows end; 0 when they never began).
    std::size_t begin(std::size_t i) const { return starts_.empty() ? 0 : starts_[i]; }
    std::size_t end(std::size_t i) const { return starts_[i + 1]; }
    const char* doc() const { return doc_; }

    // For a helper: the next stretch to scan and the lists to scan it into, or none once all are taken or
    // the queue stopped.
    std::optional<std::size_t> claim(Stretch& lists) {
        std::unique_lock lock(mutex_);
        ++helpersWaiting_;
        windowOpen_.wait(lock, [&] { return stopped_ || (final_ && next_ >= cut()) || (next_ < cut() && next_ < taken_ + window_); });
        --helpersWaiting_;
        if (stopped_ || next_ >= cut()) return std::nullopt;
        state_[next_] = kClaimed;
        lists = spare();
        return next_++;
    }
    void put(std::size_t i, Stretch rows) {
        const std::lock_guard lock(mutex_);
        results_[i] = std::move(rows);
        state_[i] = kDone;
        if (awaited_ == i) stretchDone_.notify_one();
    }
    // For the storing thread: stretch `i`, all before it having been taken, once it is scanned (by this
    // thread when no helper has claimed it); none when the content ends before it.
    template <class Scan>
    std::optional<Stretch> take(std::size_t i, Scan&& scan) {
        std::unique_lock lock(mutex_);
        markTaken(i);
        stretchDone_.wait(lock, [&] { return final_ || i < cut(); });  // only the storing thread cuts
        if (i >= cut()) return std::nullopt;
        if (state_[i] == kFree) {  // then next_ == i: stretches are claimed in order
            state_[i] = kClaimed;
            next_ = i + 1;
            Stretch lists = spare();
            lock.unlock();
            scan(i, lists);
            return lists;
        }
        awaited_ = i;
        stretchDone_.wait(lock, [&] { return state_[i] == kDone; });
        awaited_ = kNone;
        return std::move(results_[i]);
    }
    // take() without waiting, while the content still grows: stretch `i` when a helper has scanned it.
    std::optional<Stretch> poll(std::size_t i) {
        const std::lock_guard lock(mutex_);
        markTaken(i);
        if (i >= cut() || state_[i] != kDone) return std::nullopt;
        return std::move(results_[i]);
    }
    // Lists stored, for the next stretch to scan.
    void recycle(Stretch lists) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(lists));
    }
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        windowOpen_.notify_all();
    }

  private:
    static constexpr std::uint8_t kFree = 0, kClaimed = 1, kDone = 2;
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t cut() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    void finish() {
        final_ = true;
        windowOpen_.notify_all();
        stretchDone_.notify_one();
    }
    void markTaken(std::size_t i) {
        if (taken_ == i) return;
        taken_ = i;
        if (helpersWaiting_ > 0) windowOpen_.notify_one();
    }
    Stretch spare() {
        if (spare_.empty()) return {};
        Stretch lists = std::move(spare_.back());
        spare_.pop_back();
        return lists;
    }
    const char* doc_;
    std::mutex mutex_;
    std::condition_variable windowOpen_, stretchDone_;
    std::vector<Stretch> results_, spare_;
    std::vector<std::uint8_t> state_;
    std::vector<std::size_t> starts_;  // never grows past its reserve: begin() reads it unlocked
    std::size_t window_, next_ = 0, taken_ = 0, awaited_ = kNone, helpersWaiting_ = 0, searched_ = 0;
    bool stopped_ = false, final_ = false;
};


}  // namespace

// The rows to scan, as scanSheetData takes them: the queue that cuts them, and what makes the document
// grow while they are scanned, when it is not whole.
struct WorksheetReader::RowSource {
    // Thrown through the pump by `service` when reading failed (the failure is kept in `failure`).
    struct Stop {};
    StretchQueue queue;
    std::size_t capacity = 0;  // the most bytes of rows there can be
    // Inflates the document, calling `service` between its blocks, and cuts the last stretch; null when
    // the document is whole.
    std::function<void(const std::function<void()>& service)> pump;
    std::exception_ptr failure;
};

void WorksheetReader::read(const ZipArchive& archive, const ZipEntry& entry, const std::string& part,
                           std::optional<ZipArchive::WholeEntry> inflated) {
    if (!inflated && entry.method != 0 && entry.uncompressedSize >= kInflatingBytes &&
        entry.uncompressedSize <= kWholeWorksheetBytes)
        if (std::optional<ZipArchive::WholeEntry> room = archive.room(entry)) {
            readInflating(archive, entry, *room, part);
            return;
        }
    std::optional<ZipArchive::WholeEntry> whole = std::move(inflated);
    if (!whole && entry.uncompressedSize <= kWholeWorksheetBytes) whole = archive.whole(entry);
    if (!whole) {
        // Inflated and parsed a block at a time, its size and CRC-32 checked at the end.
        SAX::parse([&](const auto& feed) { archive.stream(entry, feed); }, part, true, *this);
        return;
    }
    const std::span<const uint8_t> bytes = whole->bytes;
    const std::string_view doc(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    SAXStream stream(part, true, *this);
    const std::optional<Content> content = sheetDataContent(doc);
    if (!content) {
        stream.feed(bytes, true);
        return;
    }
    stream.feed(bytes.first(content->begin), false);
    std::size_t resume = content->begin;
    if (stream.lastStartOffset() == static_cast<std::int64_t>(content->tag) && stream.lastStartName() == "sheetData" &&
        betweenRows()) {
        const std::size_t length = content->end - content->begin;
        RowSource source{StretchQueue(doc.data(), doc.size(), scanWindow(length)), length, nullptr, nullptr};
        source.queue.open(content->begin);
        source.queue.advance(content->end, content->end);
        resume = scanSheetData(source, stream, [&](std::size_t from, std::size_t to) { whole->release(from, to); });
    }
    stream.feed(bytes.subspan(resume), true);
}

// The part is inflated on this thread into room of its declared size, a block at a time, while the rows
// inflated whole are scanned on the pool's threads and stored here between blocks. What the reader then
// reads is what SAX::parse of ZipArchive::stream() reads: the parse of the bytes inflated (the scanned
// rows stand for the parser's reading of them, as above), then a failure of the inflation or of the size
// and CRC-32 checks, unless reading those bytes failed first.
void WorksheetReader::readInflating(const ZipArchive& archive, const ZipEntry& entry, ZipArchive::WholeEntry& room,
                                    const std::string& part) {
    const std::span<const uint8_t> bytes = room.bytes;
    const auto* doc = reinterpret_cast<const char*>(bytes.data());
    SAXStream stream(part, true, *this);
    SheetDataStart start;
    std::size_t filled = 0, resume = 0;
    std::exception_ptr inflation;
    RowSource source{StretchQueue(doc, bytes.size(), scanWindow(bytes.size())), bytes.size(), nullptr, nullptr};
    source.pump = [&](const std::function<void()>& service) {
        try {
            archive.streamInto(entry, room, [&](std::size_t n) {
                filled = n;
                if (start.state == SheetDataStart::State::searching) {
                    start.find(std::string_view(doc, filled), false);
                    if (start.state != SheetDataStart::State::found) return;
                    try {
                        stream.feed(bytes.first(start.begin), false);
                    } catch (...) {
                        source.failure = std::current_exception();
                        throw RowSource::Stop{};
                    }
                    resume = start.begin;
                    if (stream.lastStartOffset() != static_cast<std::int64_t>(start.tag) ||
                        stream.lastStartName() != "sheetData" || !betweenRows()) {
                        start.state = SheetDataStart::State::absent;
                        return;
                    }
                    source.queue.open(start.begin);
                }
                if (start.state != SheetDataStart::State::found) return;
                source.queue.advance(filled);
                service();
            });
        } catch (const RowSource::Stop&) {
            throw;
        } catch (...) {
            inflation = std::current_exception();  // met once the bytes before it are read
        }
        // The rows end at the last sheetData end tag, as sheetDataContent() finds it.
        const std::string_view text(doc, filled);
        const std::size_t end = start.state == SheetDataStart::State::found ? text.rfind("</sheetData") : std::string_view::npos;
        source.queue.advance(filled, end == std::string_view::npos || end < start.begin ? filled : end);
    };
    const std::size_t scanned = scanSheetData(source, stream, [&](std::size_t from, std::size_t to) { room.release(from, to); });
    if (start.state == SheetDataStart::State::found) resume = scanned;
    stream.feed(bytes.subspan(resume, filled - resume), false);
    if (inflation) std::rethrow_exception(inflation);
    stream.feed({}, true);
}

bool WorksheetReader::betweenRows() const {
    return extDepth_ == 0 && !rule_ && !dv_ && ruleText_ == RuleText::none && collecting_ == Collect::none &&
           !inCell_ && pending_.empty() && inlinePhonetic_ == 0;
}

std::size_t WorksheetReader::scanSheetData(RowSource& source, SAXStream& stream,
                                           const std::function<void(std::size_t, std::size_t)>& consumed) {
    StretchQueue& queue = source.queue;
    XLSXDetail::ScanContext context;
    context.maxValueBytes = in_.meter->budget().maxCellTextBytes;
    context.maxFormulaBytes = kFormulaBytesCap;
    context.registry = in_.registry.get();
    if (in_.registry)
        context.known = [this](const std::string& name) {
            return in_.registry->lookup(name) != nullptr || in_.knownNames.contains(name) ||
                   FormulaCompat::engineSpecialForms().contains(name);
        };
    Platform::ThreadPool& pool = Platform::ThreadPool::shared();
    const std::size_t helpers = scanHelpers(source.capacity);
    if (formulaBlocks_.size() < helpers + 1) formulaBlocks_.resize(helpers + 1);
    for (auto& blocks : formulaBlocks_)
        if (!blocks) blocks = std::make_unique<NodeBlocks>();
    XLSXDetail::StretchInputs inputs;
    inputs.strings = in_.strings;
    inputs.xfToStyle = &in_.styles->xfToStyle;
    inputs.maxCellTextBytes = in_.meter->budget().maxCellTextBytes;
    inputs.checksFunctions = in_.registry != nullptr;
    const char* doc = queue.doc();
    const auto scan = [&](std::size_t seat, std::size_t i, Stretch& into) {
        const NodeBlocks::Scope scope(*formulaBlocks_[seat]);
        XLSXDetail::scanRows(std::string_view(doc + queue.begin(i), queue.end(i) - queue.begin(i)), context, into.rows);
        XLSXDetail::storeAhead(into.rows, inputs, into.stored);
    };

    std::optional<std::size_t> resume;  // where the XML parser takes over, once a stretch is not scanned
    std::size_t next = 0, released = 0;
    std::int64_t lineFeeds = 0;
    // Stores stretch `next` and moves on; sets `resume` at a stretch the scanner did not take.
    const auto store = [&](Stretch& stretch) {
        ScannedRows& rows = stretch.rows;
        if (!rows.error && !rows.supported) {
            resume = queue.begin(next);
            return;
        }
        stream.deliver([&] {
            if (rows.error) std::rethrow_exception(rows.error);
            if (!spliceRows(rows, stretch.stored)) {
                if (stretch.stored.ready) XLSXDetail::giveBack(rows, stretch.stored);
                replayRows(rows);
            }
        });
        lineFeeds += rows.lineFeeds;
        queue.recycle(std::move(stretch));
        if (next == 0) released = queue.begin(0);
        if (queue.end(next) - released >= kReleaseBytes) {
            consumed(released, queue.end(next));
            released = queue.end(next);
        }
        ++next;
    };
    pool.share(helpers, [&](std::size_t seat) {
        if (seat != 0) {
            Stretch lists;
            while (const auto i = queue.claim(lists)) {
                scan(seat, *i, lists);
                queue.put(*i, std::move(lists));
            }
            return;
        }
        try {
            // While the document grows, the stretches the helpers have scanned are stored between its blocks.
            if (source.pump)
                source.pump([&] {
                    try {
                        while (!resume)
                            if (std::optional<Stretch> stretch = queue.poll(next)) store(*stretch);
                            else break;
                    } catch (...) {
                        source.failure = std::current_exception();
                        throw RowSource::Stop{};
                    }
                });
            while (!resume)
                if (std::optional<Stretch> stretch = queue.take(next, [&](std::size_t k, Stretch& into) { scan(0, k, into); })) store(*stretch);
                else break;
        } catch (const RowSource::Stop&) {
        } catch (...) {
            source.failure = std::current_exception();
        }
        queue.stop();  // lets waiting helpers go
    });
    if (source.failure) std::rethrow_exception(source.failure);
    stream.feedLineFeeds(lineFeeds);
    return resume.value_or(queue.begin(next));
}

bool WorksheetReader::spliceRows(ScannedRows& rows, StoredStretch& stored) {
    if (!stored.ready || !spillAreas_.empty() || (stored.firstRow >= 0 && stored.firstRow <= store_.maxRow()))
        return false;
    // The checks only turn from passing to failing as the totals grow, so the charges of the cells one by one
    // would all have passed; a stretch that fails them is replayed, to fail at the cell where it would.
    if (!in_.meter->tryAddBulk(stored.count, stored.bytes)) return false;
    const std::int64_t seen = cellsSeen_;
    for (const XLSXDetail::ScannedRow& row : rows.rows) {
        // What startRow and end("row") do for a row with a valid number, its cells already counted.
        in_.meter->tick();
        row_ = *XLSXDetail::rowNumber(rows, row) - 1;
        if (row.attributesEnd - row.attributesBegin != 1) {
            replayAttributes_.clear();
            for (std::uint32_t k = row.attributesBegin; k < row.attributesEnd; ++k)
                replayAttributes_.add(rows.rowAttributes[k].name, rows.rowAttributes[k].value);
            rowAttributes(replayAttributes_);
        }
        col_ = -1;
        if (row.cellsEnd > row.cellsBegin) {
            row_ = rows.cells[row.cellsEnd - 1].row;
            col_ = rows.cells[row.cellsEnd - 1].col;
        }
        cellsSeen_ = seen + row.cellsEnd;
        reportRowProgress();
    }
    for (const std::int64_t col : stored.cells.columnIndexes()) store_.adoptColumn(col, stored.cells);
    if (!rows.cells.empty()) {
        // The fields of the last cell, as replayCell leaves them (its position is where the rows left it).
        const ScannedCell& c = rows.cells.back();
        const std::int64_t row = row_, col = col_;
        beginCell(c.r, c.position(), c.styleIndex(), c.type, c.cm);
        hasValue_ = c.hasValue;
        if (c.hasFormula) beginFormula(c.hasRef ? std::optional(c.ref) : std::nullopt, c.si, c.formulaType);
        inCell_ = false;
        row_ = row;
        col_ = col;
    }
    return true;
}

void WorksheetReader::replayRows(ScannedRows& rows) {
    for (const XLSXDetail::ScannedRow& row : rows.rows) {
        replayAttributes_.clear();
        for (std::uint32_t k = row.attributesBegin; k < row.attributesEnd; ++k)
            replayAttributes_.add(rows.rowAttributes[k].name, rows.rowAttributes[k].value);
        start("row", replayAttributes_);
        for (std::uint32_t k = row.cellsBegin; k < row.cellsEnd; ++k) replayCell(rows.cells[k]);
        end("row");
    }
}

// What the events of one cell element do (startCell, the texts of its value and formula, endCell), with
// the cell stored at once: the scanner has parsed its formula, so that it does not wait in a batch.
void WorksheetReader::replayCell(ScannedCell& c) {
    beginCell(c.hasR ? std::optional(c.r) : std::nullopt, c.position(), c.styleIndex(), c.type, c.cm);
    // The texts are read from the scanned cell itself (see valueText()), not copied into the reader's.
    hasValue_ = c.hasValue;
    if (c.hasFormula) beginFormula(c.hasRef ? std::optional(c.ref) : std::nullopt, c.si, c.formulaType);
    collecting_ = Collect::none;
    inCell_ = false;
    if (skipCell_) {
        skipCell_ = false;
        return;
    }
    struct Prepared {
        WorksheetReader& r;
        ~Prepared() { r.prepared_ = nullptr; }
    } prepared{*this};
    prepared_ = &c;
    storeCell();
}

}  // namespace DiduzIO
