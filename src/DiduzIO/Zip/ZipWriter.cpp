#include "DiduzIO/Zip/ZipWriter.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO {

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
void putBytes(std::vector<uint8_t>& b, std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
}

// The local header of an entry: no data descriptor and no extra field, whatever the entry's offset.
void putLocalHeader(std::vector<uint8_t>& b, const ZipWriter::Entry& entry, uint64_t storedSize, uint16_t dosTime,
                    uint16_t dosDate) {
    put32(b, 0x04034b50);
    put16(b, 20);
    put16(b, 0x0800);
    put16(b, entry.method);
    put16(b, dosTime);
    put16(b, dosDate);
    put32(b, entry.crc);
    put32(b, static_cast<uint32_t>(storedSize));
    put32(b, static_cast<uint32_t>(entry.size));
    put16(b, static_cast<uint32_t>(entry.name.size()));
    put16(b, 0);
    putBytes(b, entry.name);
}

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
// Spent runs an entry stream keeps for reuse: enough for a writer's wave of buffers, not a pile, and none
// of a size a writer would not ask for again.
constexpr std::size_t kSpentKept = 32;
constexpr std::size_t kSpentLargest = std::size_t{8} << 20;
// Stored chunks from this size on are kept as runs of the archive of their own instead of being copied.
constexpr std::size_t kOwnRun = std::size_t{64} << 10;

}  // namespace

ZipWriter::ZipWriter(std::chrono::system_clock::time_point date, int32_t level) : level_(level) {
    using namespace std::chrono;
    const auto day = floor<days>(date);
    const year_month_day ymd{day};
    const auto tod = floor<seconds>(date - day);
    const hh_mm_ss<seconds> hms{tod};
    const int year = static_cast<int>(ymd.year());
    int yearField = year < 1980 ? 0 : year - 1980;
    if (year > 2106) yearField = 127;
    dosDate_ =
        static_cast<uint16_t>(yearField * 512 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 32 +
                              static_cast<int>(static_cast<unsigned>(ymd.day())));
    dosTime_ = static_cast<uint16_t>(hms.hours().count() * 2048 + hms.minutes().count() * 32 +
                                     hms.seconds().count() / 2);
}

void ZipWriter::check(std::string_view name, std::uint64_t size) {
    ZipArchive::validate(name);
    if (size > kMax32 - 1) {
        throw DiduzIOError::tooLarge("Part " + std::string(name) +
                                     " is larger than 4 GB and cannot be stored.");
    }
}

uint64_t ZipWriter::Entry::storedSize() const {
    uint64_t n = 0;
    for (const auto& chunk : stored) n += chunk.size();
    return n;
}

ZipWriter::Entry ZipWriter::prepare(std::string_view name, std::span<const uint8_t> data, bool compress, int32_t level) {
    const std::string_view whole(reinterpret_cast<const char*>(data.data()), data.size());
    return prepare(name, std::span<const std::string_view>(&whole, 1), compress, level);
}

ZipWriter::Entry ZipWriter::prepare(std::string_view name, std::span<const std::string_view> parts, bool compress,
                                    int32_t level) {
    std::uint64_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    check(name, size);
    Entry entry{std::string(name), 0, 0, size, {}};
    std::vector<uint8_t> deflated;
    if (compress && size > 32)  // one part is deflated where it lies; more are gathered piece by piece
        deflated = parts.size() == 1 ? Deflate::compressInPieces(std::span(reinterpret_cast<const uint8_t*>(parts[0].data()), size), level)
                                     : Deflate::compressInPieces(parts, level);
    for (const std::string_view part : parts)
        entry.crc = Deflate::crc32(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()), entry.crc);
    if (!deflated.empty() && deflated.size() < size) {
        entry.method = 8;
        entry.stored.push_back(std::move(deflated));
        return entry;
    }
    std::vector<uint8_t>().swap(deflated);
    std::vector<uint8_t>& joined = entry.stored.emplace_back();
    joined.reserve(size);
    for (const std::string_view part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return entry;
}

void ZipWriter::add(std::string_view name, std::span<const uint8_t> data, bool compress) {
    ZipArchive::validate(name);
    if (names_.contains(std::string(name))) throw DiduzIOError::internalError("duplicate ZIP entry " + std::string(name));
    add(prepare(name, data, compress, level_));
}

void ZipWriter::add(std::string_view name, std::span<const std::string_view> parts, bool compress) {
    ZipArchive::validate(name);
    if (names_.contains(std::string(name))) throw DiduzIOError::internalError("duplicate ZIP entry " + std::string(name));
    add(prepare(name, parts, compress, level_));
}

void ZipWriter::add(Entry entry) {
    ZipArchive::validate(entry.name);
    if (names_.contains(entry.name)) throw DiduzIOError::internalError("duplicate ZIP entry " + entry.name);
    append(entry);
}

std::vector<uint8_t> ZipWriter::localHeader(const Entry& entry, uint16_t dosTime, uint16_t dosDate) {
    std::vector<uint8_t> header;
    header.reserve(localHeaderSize(entry.name));
    putLocalHeader(header, entry, entry.storedSize(), dosTime, dosDate);
    return header;
}

void ZipWriter::append(Entry& entry) {
    const std::string_view name = entry.name;
    const uint64_t storedSize = entry.storedSize();
    names_.emplace(name);
    const uint64_t offset = written_ + out_.size();
    putLocalHeader(out_, entry, storedSize, dosTime_, dosDate_);
    for (auto& chunk : entry.stored) {
        if (chunk.size() < kOwnRun) {  // copied, and let go at once
            out_.insert(out_.end(), chunk.begin(), chunk.end());
            std::vector<uint8_t>().swap(chunk);
            continue;
        }
        // A large chunk becomes a run of its own, as it is, after the bytes before it.
        if (!out_.empty()) {
            written_ += out_.size();
            runs_.push_back(std::move(out_));
            out_ = {};
        }
        written_ += chunk.size();
        runs_.push_back(std::move(chunk));
        chunk = {};
    }

    const bool big = offset >= kMax32;
    const uint32_t version = big ? 45 : 20;
    put32(central_, 0x02014b50);
    put16(central_, version);
    put16(central_, version);
    put16(central_, 0x0800);
    put16(central_, entry.method);
    put16(central_, dosTime_);
    put16(central_, dosDate_);
    put32(central_, entry.crc);
    put32(central_, static_cast<uint32_t>(storedSize));
    put32(central_, static_cast<uint32_t>(entry.size));
    put16(central_, static_cast<uint32_t>(name.size()));
    put16(central_, big ? 12 : 0);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put32(central_, 0);
    put32(central_, big ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(offset));
    putBytes(central_, name);
    if (big) {
        put16(central_, 1);
        put16(central_, 8);
        put64(central_, offset);
    }
    ++count_;
}

ZipWriter::EntryStream::EntryStream(std::string name, std::size_t heldPieces, int32_t level, std::size_t pieceSize)
    : name_(std::move(name)), heldPieces_(std::max<std::size_t>(heldPieces, 1)), level_(level), pieceSize_(std::max<std::size_t>(pieceSize, 65536)) {
    ZipArchive::validate(name_);
}

void ZipWriter::EntryStream::write(std::string&& run) {
    if (run.size() > kMax32 - 1 - total_)
        throw DiduzIOError::tooLarge("Part " + name_ + " is larger than 4 GB and cannot be stored.");
    if (run.empty()) return;
    total_ += run.size();
    runs_.push_back(std::move(run));
    // A piece is deflated once the data runs past its end (so it is not the last piece) and the data is
    // at least two pieces long (below that compressInPieces deflates it whole).
    if (total_ >= 2 * pieceSize_ && (total_ - next_ - 1) / pieceSize_ >= heldPieces_) deflateReady(false);
}

// One piece deflating on the pool. Whoever claims it first deflates it: the pool's thread, or the stream
// when it needs the result before any thread came to it (so that a stream never waits for a queued task
// behind work that waits for it). A task that finds the piece claimed returns without reading the runs.
struct ZipWriter::EntryStream::Deflating {
    struct State {
        std::atomic<bool> claimed{false};
        std::vector<uint8_t> bytes;
        uint32_t crc = 0;
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::function<void(State&)> work;  // deflates the piece into the state
    Platform::TaskHandle<void> task;
    uint64_t length = 0;

    // Waits for the piece, deflating it here when no thread has started it.
    State& finish() {
        if (!state->claimed.exchange(true)) work(*state);
        else task.wait();
        return *state;
    }
};

ZipWriter::EntryStream::~EntryStream() {
    for (auto& piece : deflating_) piece->finish();
}

// Starts the complete pieces not started yet (`all`: every piece left, the last one ending the stream),
// once the data is two pieces long (below that the whole is deflated at once).
void ZipWriter::EntryStream::launch(bool all) {
    if (total_ < 2 * pieceSize_) return;
    while (total_ - launched_ > pieceSize_ || (all && launched_ < total_)) {
        const uint64_t begin = launched_, end = std::min<uint64_t>(begin + pieceSize_, total_);
        auto parts = std::make_shared<const std::vector<std::string_view>>(runs_.begin(), runs_.end());
        // Offsets into the runs held, which start at heldFrom_.
        const auto from = static_cast<std::size_t>(begin - heldFrom_), to = static_cast<std::size_t>(end - heldFrom_);
        auto piece = std::make_unique<Deflating>();
        piece->length = end - begin;
        piece->work = [parts, from, to, last = end == total_, level = level_](Deflating::State& into) {
            try {
                into.bytes = Deflate::compressPiece(*parts, from, to, last, level);
                into.crc = Deflate::crc32(*parts, from, to);
            } catch (...) {
                into.failure = std::current_exception();
            }
        };
        piece->task = Platform::ThreadPool::shared().submit([state = piece->state, work = piece->work] {
            if (!state->claimed.exchange(true)) work(*state);
        });
        deflating_.push_back(std::move(piece));
        launched_ = end;
    }
}

void ZipWriter::EntryStream::deflateWhile(std::size_t count, const std::function<void(std::size_t)>& alongside) {
    const std::size_t before = deflating_.size();
    launch(false);
    std::exception_ptr failure;
    try {
        if (count > 0) Platform::forEach(Platform::ThreadPool::shared(), count, count - 1, alongside);
    } catch (...) {
        failure = std::current_exception();
    }
    collect(deflating_.size() - before);
    if (failure) std::rethrow_exception(failure);
}

void ZipWriter::EntryStream::collect(std::size_t keep) {
    while (deflating_.size() > keep) {
        Deflating::State& done = deflating_.front()->finish();
        if (done.failure) {
            // The stream is spent: the pieces after this one are waited for, not used.
            const std::exception_ptr failure = done.failure;
            while (!deflating_.empty()) {
                deflating_.front()->finish();
                deflating_.pop_front();
            }
            std::rethrow_exception(failure);
        }
        deflated_.push_back(std::move(done.bytes));
        crc_ = Deflate::crc32Combine(crc_, done.crc, deflating_.front()->length);
        next_ += deflating_.front()->length;
        deflating_.pop_front();
    }
    dropSpent();
}

// Deflates the complete pieces (`all`: every piece left, the last one ending the stream) on the pool's
// threads, each with the CRC-32 of its bytes, with the `extra` items of `alongside` after them, then
// drops the runs before the next piece. Pieces are cut only once the data is two pieces
// long: below that the whole is deflated at once.
void ZipWriter::EntryStream::deflateReady(bool all, std::size_t extra, const std::function<void(std::size_t)>& alongside) {
    collect(0);
    launched_ = next_;  // stays in step while no piece is deflating
    const uint64_t left = total_ - next_;
    std::size_t count = all ? static_cast<std::size_t>((left + pieceSize_ - 1) / pieceSize_)
                            : static_cast<std::size_t>(left == 0 ? 0 : (left - 1) / pieceSize_);
    if (total_ < 2 * pieceSize_) count = 0;
    if (count + extra == 0) return;
    const std::vector<std::string_view> parts(runs_.begin(), runs_.end());
    std::vector<std::vector<uint8_t>> pieces(count);
    std::vector<uint32_t> crcs(count);
    Platform::forEach(Platform::ThreadPool::shared(), count + extra, count + extra - 1, [&](std::size_t i) {
        if (i >= count) {
            alongside(i - count);
            return;
        }
        const uint64_t begin = next_ + i * pieceSize_;
        const uint64_t end = std::min<uint64_t>(begin + pieceSize_, total_);
        // Offsets into the runs held, which start at heldFrom_.
        const auto from = static_cast<std::size_t>(begin - heldFrom_), to = static_cast<std::size_t>(end - heldFrom_);
        pieces[i] = Deflate::compressPiece(parts, from, to, all && i + 1 == count, level_);
        crcs[i] = Deflate::crc32(parts, from, to);
    });
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t length = std::min<uint64_t>(pieceSize_, total_ - next_);
        deflated_.push_back(std::move(pieces[i]));
        crc_ = Deflate::crc32Combine(crc_, crcs[i], length);
        next_ += length;
    }
    launched_ = next_;
    dropSpent();
}

// Drops the runs before the next piece to deflate, keeping a few for reuse. The runs a piece still
// deflating reads stay too: those pieces begin at next_ or later.
void ZipWriter::EntryStream::dropSpent() {
    while (!runs_.empty() && heldFrom_ + runs_.front().size() <= next_) {
        heldFrom_ += runs_.front().size();
        std::string spent = std::move(runs_.front());
        runs_.pop_front();
        if (spent_.size() < kSpentKept && spent.capacity() <= kSpentLargest) {
            spent.clear();
            spent_.push_back(std::move(spent));
        }
    }
}

std::string ZipWriter::EntryStream::reuse() {
    if (spent_.empty()) return {};
    std::string run = std::move(spent_.back());
    spent_.pop_back();
    return run;
}

void ZipWriter::EntryStream::seal() { launch(true); }

ZipWriter::Entry ZipWriter::EntryStream::finish() {
    if (total_ < 2 * pieceSize_) {
        const std::vector<std::string_view> parts(runs_.begin(), runs_.end());
        Entry entry = prepare(name_, parts, true, level_);
        runs_.clear();
        spent_.clear();
        return entry;
    }
    launch(true);  // the pieces left deflate at once with those still deflating
    collect(0);
    runs_.clear();
    spent_.clear();
    Entry entry{std::move(name_), 8, crc_, total_, std::move(deflated_)};
    if (entry.storedSize() >= total_) {
        std::vector<uint8_t> joined;
        for (const auto& chunk : entry.stored) joined.insert(joined.end(), chunk.begin(), chunk.end());
        entry.stored.clear();
        entry.stored.push_back(Deflate::decompress(joined, static_cast<int64_t>(total_), true,
                                                   static_cast<int64_t>(total_), entry.name));
        entry.method = 0;
    }
    return entry;
}

void ZipWriter::close() {
    const uint64_t dirOffset = written_ + out_.size();
    const uint64_t dirSize = central_.size();
    out_.insert(out_.end(), central_.begin(), central_.end());
    const uint64_t count = static_cast<uint64_t>(count_);
    if (count > 65534 || dirOffset > kMax32 - 1 || dirSize > kMax32 - 1) {
        const uint64_t recordOffset = written_ + out_.size();
        put32(out_, 0x06064b50);
        put64(out_, 44);
        put16(out_, 45);
        put16(out_, 45);
        put32(out_, 0);
        put32(out_, 0);
        put64(out_, count);
        put64(out_, count);
        put64(out_, dirSize);
        put64(out_, dirOffset);
        put32(out_, 0x07064b50);
        put32(out_, 0);
        put64(out_, recordOffset);
        put32(out_, 1);
    }
    put32(out_, 0x06054b50);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, static_cast<uint32_t>(std::min<uint64_t>(count, 65535)));
    put16(out_, static_cast<uint32_t>(std::min<uint64_t>(count, 65535)));
    put32(out_, static_cast<uint32_t>(std::min<uint64_t>(dirSize, kMax32)));
    put32(out_, static_cast<uint32_t>(std::min<uint64_t>(dirOffset, kMax32)));
    put16(out_, 0);
    central_.clear();
}

std::vector<uint8_t> ZipWriter::finish() {
    close();
    if (runs_.empty()) return std::move(out_);
    std::vector<uint8_t> joined;
    joined.reserve(std::max<uint64_t>(written_ + out_.size(), reserved_));
    for (auto& run : runs_) {  // each run is let go once copied
        joined.insert(joined.end(), run.begin(), run.end());
        std::vector<uint8_t>().swap(run);
    }
    joined.insert(joined.end(), out_.begin(), out_.end());
    runs_.clear();
    out_ = {};
    return joined;
}

std::vector<std::vector<uint8_t>> ZipWriter::finishInRuns() {
    close();
    runs_.push_back(std::move(out_));
    out_ = {};
    return std::move(runs_);
}

}  // namespace DiduzIO
