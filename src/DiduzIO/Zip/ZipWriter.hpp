#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace DiduzIO {

/// Builds a ZIP archive in memory: UTF-8 names, sizes and CRC-32 in the local headers (no data
/// descriptors), Deflate only where it shrinks the data, one time stamp for all entries, ZIP64
/// records only when the classic fields overflow. Names follow ZipArchive::validate. Deflate runs at
/// level 6 unless the writer is given another.
class ZipWriter {
  public:
    /// An entry compressed ahead of its place in the archive: what add() writes, made before the
    /// entries that come first are known.
    struct Entry {
        std::string name;
        uint16_t method = 0;  // 0 stored, 8 deflated
        uint32_t crc = 0;
        uint64_t size = 0;  // of the data before compression
        std::vector<std::vector<uint8_t>> stored;  // what the archive holds, in chunks joined in order

        uint64_t storedSize() const;
    };
    class EntryStream;

    /// `level`: the level of the entries' Deflate, 1 to 9 (Deflate::compress).
    explicit ZipWriter(std::chrono::system_clock::time_point date = std::chrono::system_clock::now(), int32_t level = 6);

    /// Appends one entry. Throws DiduzIOError: unsafeArchive for a bad name, internalError for a
    /// repeated name, tooLarge for data over 4,294,967,294 bytes. A failed add leaves nothing behind.
    void add(std::string_view name, std::span<const uint8_t> data, bool compress = true);
    void add(std::string_view name, std::string_view text, bool compress = true) {
        add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), compress);
    }

    /// Appends one entry whose data is the bytes of `parts` joined, without joining them; the same
    /// bytes as add() of the joined data.
    void add(std::string_view name, std::span<const std::string_view> parts, bool compress = true);

    /// The entry add() of the same arguments writes, for add(Entry) later. Throws as add() does,
    /// but for a repeated name, which add(Entry) refuses.
    static Entry prepare(std::string_view name, std::span<const uint8_t> data, bool compress = true, int32_t level = 6);
    static Entry prepare(std::string_view name, std::span<const std::string_view> parts, bool compress = true,
                         int32_t level = 6);
    /// Appends a prepared entry. Throws DiduzIOError.internalError for a repeated name (nothing is
    /// added then), unsafeArchive for a bad name.
    void add(Entry entry);

    /// Room for `bytes` more of archive, so that finish() joins the archive without copies.
    void reserve(uint64_t bytes) { reserved_ = written_ + out_.size() + bytes; }

    /// Appends the central directory and end records and returns the archive's bytes.
    std::vector<uint8_t> finish();
    /// The same bytes as runs to be joined in order: the large chunks of the entries' data as they were
    /// prepared, without being copied into one buffer (for writing to a file run by run).
    std::vector<std::vector<uint8_t>> finishInRuns();

    /// The local header add() writes before an entry's data, and its size.
    static std::vector<uint8_t> localHeader(const Entry& entry, uint16_t dosTime, uint16_t dosDate);
    static uint64_t localHeaderSize(std::string_view name) { return 30 + name.size(); }
    /// The bytes of the archive so far.
    uint64_t size() const { return written_ + out_.size(); }

    int64_t count() const { return count_; }
    uint16_t dosTime() const { return dosTime_; }
    uint16_t dosDate() const { return dosDate_; }

  private:
    static void check(std::string_view name, std::uint64_t size);
    void append(Entry& entry);
    void close();

    // The archive so far: the runs, then out_, which takes the headers and small data.
    std::vector<std::vector<uint8_t>> runs_;
    uint64_t written_ = 0;  // the bytes of runs_
    uint64_t reserved_ = 0;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> central_;
    int64_t count_ = 0;
    std::unordered_set<std::string> names_;
    uint16_t dosTime_ = 0;
    uint16_t dosDate_ = 0;
    int32_t level_;
};

/// The data of one entry arriving in runs, in order, and compressed as it comes: finish() gives the
/// entry prepare() gives for the runs joined, byte for byte, while only the data not yet deflated is
/// held. The pieces of Deflate::compressInPieces are deflated on the threads of the pool, by
/// deflateWhile() or, once `heldPieces` of them are complete, by write() itself; the runs they used
/// are then dropped. A stream whose data did not shrink is
/// inflated again to be stored, so that nothing is kept for that rare case.
class ZipWriter::EntryStream {
  public:
    /// Throws DiduzIOError.unsafeArchive for a bad name.
    explicit EntryStream(std::string name, std::size_t heldPieces = 8, int32_t level = 6,
                         std::size_t pieceSize = std::size_t{1} << 20);

    /// Throws DiduzIOError.tooLarge once the data passes 4,294,967,294 bytes. The second form takes
    /// the run over instead of copying it.
    void write(std::string_view run) { write(std::string(run)); }
    void write(std::string&& run);
    /// Starts deflating the complete pieces held on the pool's threads and meanwhile runs alongside(0),
    /// ..., alongside(count - 1) on the calling thread and the pool's, so that a writer prints its next
    /// runs while the last ones are compressed; `alongside` must not touch the stream. Returns once the
    /// items are done and the pieces started by the call before are deflated: the pieces of this call go
    /// on deflating through the next call's items (a piece takes longer than an item, and waiting for
    /// them here would leave most threads idle). The first exception thrown, by an item or by a piece
    /// collected, then reaches the caller.
    void deflateWhile(std::size_t count, const std::function<void(std::size_t)>& alongside);
    /// Starts deflating every piece left on the pool's threads and returns at once: the data is
    /// complete, and finish() then only waits for the pieces. Nothing more may be written. A stream
    /// too short to be cut into pieces is deflated by finish() itself.
    void seal();
    /// The entry; the stream is spent.
    Entry finish();
    /// A run handed over earlier whose bytes are no longer needed, emptied but keeping its storage, for
    /// the next run to be written into (an empty string when there is none): a writer that takes its
    /// buffers from here keeps reusing the same few.
    std::string reuse();

    uint64_t size() const { return total_; }
    /// The bytes of data the stream still holds: those not yet deflated.
    uint64_t heldBytes() const { return total_ - heldFrom_; }

    /// Waits for the pieces still deflating (their outcome no longer matters).
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

  private:
    struct Deflating;
    void deflateReady(bool all, std::size_t count = 0, const std::function<void(std::size_t)>& alongside = {});
    // Takes the results of the pieces started, in order, all but the last `keep` of them, and drops the
    // runs no piece needs any more.
    void collect(std::size_t keep);
    void launch(bool all);
    void dropSpent();

    std::string name_;
    std::size_t heldPieces_;
    int32_t level_;
    std::size_t pieceSize_;
    std::deque<std::string> runs_;  // the data from heldFrom_ on: what is not deflated yet
    std::vector<std::string> spent_;  // runs dropped, for reuse()
    uint64_t heldFrom_ = 0;
    uint64_t next_ = 0;  // where the next piece starts
    uint64_t total_ = 0;
    uint32_t crc_ = 0;
    std::vector<std::vector<uint8_t>> deflated_;
    // Pieces deflating on the pool, in order, from next_ on; launched_ is where the next one to start begins.
    std::deque<std::unique_ptr<Deflating>> deflating_;
    uint64_t launched_ = 0;
};

}  // namespace DiduzIO
