/*
 * Opens a ZIP archive held in a vector or a file mapping and reads its entries. Each way of
 * construction sets bytes_, the view that all reading goes through, and then calls open(), which
 * checks the directory against the limits and fills entries_ and the two name indexes. Lookups
 * return a ZipEntry, whose bytes rawData() locates; data(), stream() and whole() build on it and
 * compare size and CRC-32 with the directory's values. extractAll() writes the entries out through
 * data(). takeData() ends the archive's use, since it clears the entries and the view.
 */
#include "DiduzIO/Zip/ZipArchive.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

namespace fs = std::filesystem;

namespace {

// In a 32-bit size or offset field this value means that the real one is in a ZIP64 record.
constexpr uint32_t kAllOnes32 = 0xFFFFFFFFu;

// Little-endian reads at absolute offsets; bytes outside the buffer read as 0.
struct ByteReader {
    std::span<const uint8_t> d;
    // Reading 0 outside the buffer lets callers test a signature near the end without a bounds
    // check first; it also means a length read there counts as 0.
    uint32_t u8(int64_t off) const {
        return off < 0 || off >= static_cast<int64_t>(d.size()) ? 0u : d[static_cast<size_t>(off)];
    }
    uint32_t u16(int64_t off) const { return u8(off) | (u8(off + 1) << 8); }
    uint32_t u32(int64_t off) const { return u16(off) | (u16(off + 2) << 16); }
    // None when the value does not fit a signed 64-bit integer.
    std::optional<int64_t> u64(int64_t off) const {
        const uint64_t v = static_cast<uint64_t>(u32(off)) | (static_cast<uint64_t>(u32(off + 4)) << 32);
        // Sizes and offsets are kept as int64_t, so a value from 2^63 up would turn negative and
        // slip under the upper limits.
        if (v >= (uint64_t{1} << 63)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    bool signature(int64_t off, uint32_t sig) const {
        return off >= 0 && off <= static_cast<int64_t>(d.size()) - 4 && u32(off) == sig;
    }
};

constexpr uint32_t kEOCD = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64EOCD = 0x06064b50;
constexpr uint32_t kCentral = 0x02014b50;
constexpr uint32_t kLocal = 0x04034b50;

// Checked addition of sizes read from a file: none on overflow.
std::optional<int64_t> add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

DiduzIOError corruptZip(std::string reason) {
    return DiduzIOError::corrupted("zip", std::move(reason));
}

// The name as a quoted string literal: quotes, backslashes and control characters escaped.
std::string quoted(std::string_view name) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : name) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\"";
    return out;
}

// The key of lowerIndex_; open() and entry() must both build it here or lookups without regard to
// case would miss. ASCII names are folded byte by byte, others by Platform::toLower.
std::string lowerName(std::string_view s) {
    return Platform::isASCII(s) ? [&] {
        std::string r(s);
        for (char& c : r)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return r;
    }()
                                : Platform::toLower(s);
}

std::string integerText(double v) {
    // Converting a double outside the int64_t range is undefined, and 9.2e18 lies just under 2^63.
    // Inside it the fraction is cut off, so 200.5 gives "200".
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::to_string(v);
    return std::to_string(static_cast<int64_t>(v));
}

}  // namespace

// Bytes below 0x80 are kept as ASCII and the rest index the table by b - 0x80, so 0x80 gives
// U+00C7. The result is valid UTF-8 for any input.
std::string ZipArchive::cp437(std::span<const uint8_t> bytes) {
    static const char16_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
        0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            Platform::appendUTF8(out, high[b - 0x80]);
        }
    }
    return out;
}

// Throws unless the name is a relative path with "/" as separator and without "." or ".." parts.
// extractAll() joins the parts of a name to its directory without testing them again, so it
// depends on these rules.
void ZipArchive::validate(std::string_view name) {
    if (name.empty() || name.size() > 1024) {
        throw DiduzIOError::unsafeArchive("entry with an empty or oversized name");
    }
    bool illegal = name.front() == '/' || name.find('\\') != std::string_view::npos ||
                   (name.size() >= 2 && name[1] == ':') || name.find("//") != std::string_view::npos;
    for (unsigned char c : name)
        if (c < 0x20) illegal = true;
    // Names are stored with the UTF-8 flag, under which the reader refuses bytes that are not UTF-8.
    if (!Platform::UTF8::isValid(name)) illegal = true;
    if (!illegal) {
        size_t start = 0;
        // The "<=" also visits the empty part after a closing slash: "a/" gives "a" and then "",
        // which is accepted, so directory entries pass.
        while (start <= name.size()) {
            size_t end = name.find('/', start);
            if (end == std::string_view::npos) end = name.size();
            const std::string_view part = name.substr(start, end - start);
            if (part == "." || part == "..") {
                illegal = true;
                break;
            }
            start = end + 1;
        }
    }
    if (illegal) throw DiduzIOError::unsafeArchive("illegal entry name " + quoted(name));
}

// bytes_ views data_, so data_ must be initialized first; the order in which the class declares
// the members decides that, not this list.
ZipArchive::ZipArchive(std::vector<uint8_t> data, ZipLimits limits)
    : limits_(limits), data_(std::move(data)), bytes_(data_) {
    open();
}

ZipArchive ZipArchive::mapped(const fs::path& url, ZipLimits limits) {
    ZipArchive archive;
    archive.limits_ = limits;
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DiduzIOError::fileNotFound(url.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DiduzIOError::fileNotFound(url.string());
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0. An empty file therefore leaves bytes_ empty, and open() reports
    // it as too small.
    if (size > 0) {
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            ::close(fd);
            throw DiduzIOError::fileNotFound(url.string());
        }
        // The deleter unmaps with the length that was mapped, once the last owner is gone. The
        // mapping does not need the descriptor, which is closed right after. If open() throws, the
        // archive's destruction releases the mapping.
        archive.mapping_ = std::shared_ptr<const uint8_t>(
            static_cast<const uint8_t*>(at),
            [size](const uint8_t* p) { ::munmap(const_cast<uint8_t*>(p), size); });
        archive.bytes_ = {archive.mapping_.get(), size};
    }
    ::close(fd);
    archive.open();
    return archive;
}

ZipArchive::ZipArchive(const fs::path& url, ZipLimits limits) : limits_(limits) {
    std::ifstream in(url, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(url, ec);
    if (!in || ec || fs::is_directory(url, ec)) throw DiduzIOError::fileNotFound(url.string());
    data_.resize(static_cast<size_t>(size));
    // A file that became shorter since its size was taken makes the read fail, so a partly filled
    // buffer is never parsed.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data_.data()), static_cast<std::streamsize>(size))) {
        throw DiduzIOError::fileNotFound(url.string());
    }
    bytes_ = data_;
    open();
}

// Reads the directory in three steps: the end record, then each central entry, then the ranges the
// entries occupy. Any violation throws. Each step relies on bounds the one before it has
// established, so the checks cannot be reordered freely.
void ZipArchive::open() {
    const ByteReader r{bytes_};
    const int64_t size = static_cast<int64_t>(bytes_.size());
    if (size < 22) throw corruptZip("file is too small to be a ZIP archive");

    // 1. The end of central directory record, nearest the end first.
    int64_t p = -1;
    // The record is 22 bytes plus a comment of at most 65535, so it starts no earlier than size -
    // 65557. A match counts only if its comment length also fits in the file, which passes over
    // many chance matches.
    for (int64_t q = size - 22; q >= std::max<int64_t>(size - 65557, 0); --q) {
        if (r.u32(q) == kEOCD && q + 22 + static_cast<int64_t>(r.u16(q + 20)) <= size) {
            p = q;
            break;
        }
    }
    if (p < 0) throw corruptZip("end of central directory not found (truncated or not a ZIP archive)");

    int64_t disk = r.u16(p + 4);
    const uint32_t onDisk = r.u16(p + 8);
    int64_t count = r.u16(p + 10);
    int64_t dirSize = r.u32(p + 12);
    int64_t dirOffset = r.u32(p + 16);
    // One field at its maximum is enough to send the reader to the ZIP64 record, whose values then
    // replace all four.
    if (onDisk == 0xFFFF || count == 0xFFFF || dirSize == kAllOnes32 || dirOffset == kAllOnes32) {
        // The locator is 20 bytes long and stands directly before the end record; its offset 8
        // holds the position of the ZIP64 record.
        if (p < 20 || r.u32(p - 20) != kZip64Locator) throw corruptZip("ZIP64 locator missing");
        const auto rec = r.u64(p - 20 + 8);
        // The fixed part of the ZIP64 record takes 56 bytes. In a smaller file size - 56 is
        // negative, so every offset is refused.
        if (!rec || *rec > size - 56 || r.u32(*rec) != kZip64EOCD) {
            throw corruptZip("invalid ZIP64 end of central directory");
        }
        const auto c64 = r.u64(*rec + 32), s64 = r.u64(*rec + 40), o64 = r.u64(*rec + 48);
        if (!c64 || !s64 || !o64) throw corruptZip("invalid ZIP64 end of central directory");
        disk = r.u32(*rec + 16);
        count = *c64;
        dirSize = *s64;
        dirOffset = *o64;
    }
    if (disk != 0) throw DiduzIOError::unsupported("Multi-disk ZIP archives are not supported.");
    // Tested before the reservations below, so that a declared count cannot by itself ask for more
    // memory than the limit permits.
    if (count > limits_.maxEntries) {
        throw DiduzIOError::unsafeArchive("the archive declares " + std::to_string(count) +
                                          " entries (limit " + std::to_string(limits_.maxEntries) + ")");
    }
    const auto dirEnd = add(dirOffset, dirSize);
    // A central entry takes at least 46 bytes, so a directory of 460 bytes can hold no more than
    // 10. Dividing the size avoids the overflow that count * 46 could cause.
    if (dirOffset > size || dirSize < 0 || !dirEnd || *dirEnd > size || dirSize / 46 < count) {
        throw corruptZip("central directory lies outside the file");
    }

    entries_.reserve(static_cast<size_t>(count));
    index_.reserve(static_cast<size_t>(count));
    lowerIndex_.reserve(static_cast<size_t>(count));
    int64_t total = 0;
    int64_t pos = dirOffset;
    for (int64_t i = 0; i < count; ++i) {
        if (pos + 46 > *dirEnd || r.u32(pos) != kCentral) throw corruptZip("invalid central directory entry");
        const uint32_t flags = r.u16(pos + 8);
        const uint16_t method = static_cast<uint16_t>(r.u16(pos + 10));
        const uint32_t crc = r.u32(pos + 16);
        const uint32_t csize32 = r.u32(pos + 20), usize32 = r.u32(pos + 24);
        const int64_t nameLen = r.u16(pos + 28), extraLen = r.u16(pos + 30), commentLen = r.u16(pos + 32);
        const uint32_t lho32 = r.u32(pos + 42);
        const int64_t nameStart = pos + 46;
        // The three lengths are 16-bit values and pos lies inside the file, so this sum cannot
        // overflow.
        const int64_t next = nameStart + nameLen + extraLen + commentLen;
        if (next > *dirEnd) throw corruptZip("central directory entry is truncated");

        const std::string_view rawName(reinterpret_cast<const char*>(bytes_.data() + nameStart),
                                       static_cast<size_t>(nameLen));
        std::string name;
        // Valid UTF-8 is taken as it is, whether or not the flag 0x0800 announces it. Other bytes
        // are an error when the flag is set and are read as code page 437 when it isn't.
        if (Platform::UTF8::isValid(rawName)) {
            name = std::string(rawName);
        } else if (flags & 0x0800) {
            throw corruptZip("entry name is not valid text");
        } else {
            name = cp437(std::span(bytes_.data() + nameStart, static_cast<size_t>(nameLen)));
        }

        int64_t csize = csize32, usize = usize32, lho = lho32;
        const int64_t extraStart = nameStart + nameLen, extraEnd = extraStart + extraLen;
        // Extra data is a row of blocks, each with a two-byte tag, a two-byte length and its
        // content. A block running past the end stops the walk without an error, and the values
        // found so far stand.
        for (int64_t b = extraStart; b + 4 <= extraEnd;) {
            const uint32_t tag = r.u16(b), len = r.u16(b + 2);
            const int64_t blockData = b + 4, blockEnd = blockData + len;
            if (blockEnd > extraEnd) break;
            if (tag == 1) {
                int64_t f = blockData;
                // Reads the next eight bytes of the block into a field and moves on, so the order
                // of the calls below is the order of the values in the file.
                const auto take = [&](int64_t& field) {
                    if (f + 8 > blockEnd) throw corruptZip("invalid ZIP64 extra field for " + name);
                    const auto v = r.u64(f);
                    if (!v) throw corruptZip("invalid ZIP64 extra field for " + name);
                    field = *v;
                    f += 8;
                };
                // The block holds only the values whose 32-bit field is all ones, in this fixed
                // order. If just the offset is marked, it is the first eight bytes; taking a value
                // that isn't marked would shift the ones after it.
                if (usize32 == kAllOnes32) take(usize);
                if (csize32 == kAllOnes32) take(csize);
                if (lho32 == kAllOnes32) take(lho);
            }
            b = blockEnd;
        }

        validate(name);
        if (flags & 0x0001) {
            throw DiduzIOError::unsupported("The archive is encrypted (entry " + name +
                                            "); password-protected files cannot be opened.");
        }
        if (method != 0 && method != 8) {
            throw DiduzIOError::unsupported("Entry " + name + " uses compression method " +
                                            std::to_string(method) +
                                            "; only stored and deflate are supported.");
        }
        if (usize > limits_.maxEntrySize) {
            throw DiduzIOError::unsafeArchive("entry " + name + " declares " + std::to_string(usize) +
                                              " bytes (limit " + std::to_string(limits_.maxEntrySize) + ")");
        }
        // A stored entry's data is its content, so the two sizes must agree.
        if (method == 0 && usize != csize) {
            throw DiduzIOError::corrupted(name, "stored entry with inconsistent sizes");
        }
        // Entries up to the floor are exempt, as small repetitive text can reach high ratios. A
        // compressed size of 0 counts as 1, so an entry that claims content from no data is still
        // measured. The product is taken in double, where it cannot overflow as an integer would.
        if (usize > limits_.ratioFloor &&
            static_cast<double>(usize) >
                static_cast<double>(std::max<int64_t>(csize, 1)) * limits_.maxCompressionRatio) {
            throw DiduzIOError::unsafeArchive("entry " + name + " has a compression ratio above " +
                                              integerText(limits_.maxCompressionRatio) + ":1");
        }
        // The running total is tested at each entry, so the loop ends at the first one that passes
        // the limit.
        const auto newTotal = add(total, usize);
        if (!newTotal || *newTotal > limits_.maxTotalSize) {
            throw DiduzIOError::unsafeArchive("the archive expands to more than " +
                                              std::to_string(limits_.maxTotalSize) + " bytes");
        }
        total = *newTotal;
        // A local header has 30 fixed bytes. This bound is what allows dataStart() to read its
        // length fields and add them up without further tests.
        if (lho > size - 30 || r.u32(lho) != kLocal) {
            throw DiduzIOError::corrupted(name, "local header lies outside the file");
        }
        if (index_.contains(name)) throw DiduzIOError::unsafeArchive("duplicate entry name " + name);
        // Both indexes store the position the entry is about to get, so they must be filled before
        // the push_back.
        index_.emplace(name, entries_.size());
        // Names that differ only in case are allowed. The later one takes this slot, and the
        // earlier ones are still found by their exact name.
        lowerIndex_[lowerName(name)] = entries_.size();
        entries_.push_back(ZipEntry{name, csize, usize, crc, method, lho});
        pos = next;
    }

    if (total > limits_.totalRatioFloor &&
        static_cast<double>(total) > static_cast<double>(size) * limits_.maxTotalCompressionRatio) {
        // A small archive is shown as 1 KB rather than 0 KB; the value is used only in the
        // message.
        const int64_t kb = size <= 1024 ? 1 : size / 1024;
        throw DiduzIOError::unsafeArchive("the archive expands to " + std::to_string(total / 1048576) +
                                          " MB from " + std::to_string(kb) + " KB, more than " +
                                          integerText(limits_.maxTotalCompressionRatio) + " times its size");
    }

    // Data ranges must lie inside the archive and must not overlap.
    struct Range {
        // The range runs from the local header to the end of the data, so an entry may not lie
        // over another's header either. It spans at least 30 bytes even for an empty entry.
        int64_t start, end;
        size_t entry;
    };
    std::vector<Range> ranges;
    ranges.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ZipEntry& e = entries_[i];
        const int64_t start = dataStart(e.localHeaderOffset);
        // Written as a subtraction because start + compressedSize could overflow with a size read
        // from the file; after this test the sum below is within the file.
        if (start > size || size - start < e.compressedSize) {
            throw DiduzIOError::corrupted(e.name, "entry data is truncated");
        }
        ranges.push_back({e.localHeaderOffset, start + e.compressedSize, i});
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    // With the ranges sorted by start, comparing neighbours is enough: if each begins at or after
    // the end of the one before, no two can overlap. Ranges 0 to 100 and 90 to 150 are refused,
    // while a second range starting at 100 is accepted.
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].start < ranges[i - 1].end) {
            throw DiduzIOError::unsafeArchive("entries " + entries_[ranges[i - 1].entry].name + " and " +
                                              entries_[ranges[i].entry].name + " overlap");
        }
    }
}

// The name and extra lengths come from the local header, since its extra field may differ in
// length from the central one. A header at 100 with a name of 5 bytes and no extra data puts the
// data at 135.
int64_t ZipArchive::dataStart(int64_t localHeaderOffset) const {
    const ByteReader r{bytes_};
    // The offset was checked to lie at most size - 30, so this sum cannot overflow.
    return localHeaderOffset + 30 + static_cast<int64_t>(r.u16(localHeaderOffset + 26)) +
           static_cast<int64_t>(r.u16(localHeaderOffset + 28));
}

// Callable only on an rvalue, as the archive is left without entries. Bytes held in the vector are
// moved out; mapped bytes have to be copied, because the caller receives a vector.
std::vector<uint8_t> ZipArchive::takeData() && {
    entries_.clear();
    index_.clear();
    lowerIndex_.clear();
    if (mapping_) {
        // The copy must be made before the mapping is reset, as bytes_ points into it.
        std::vector<uint8_t> copy(bytes_.begin(), bytes_.end());
        mapping_.reset();
        bytes_ = {};
        return copy;
    }
    // The buffer is about to belong to the caller, so the view of it is dropped first.
    bytes_ = {};
    return std::move(data_);
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

std::optional<ZipEntry> ZipArchive::entry(std::string_view name) const {
    // An exact match wins over one that ignores case, so with both "A.xml" and "a.xml" present
    // each name finds its own entry.
    if (auto it = index_.find(std::string(name)); it != index_.end()) return entries_[it->second];
    if (auto it = lowerIndex_.find(lowerName(name)); it != lowerIndex_.end()) return entries_[it->second];
    return std::nullopt;
}

std::vector<uint8_t> ZipArchive::data(std::string_view name) const {
    const auto e = entry(name);
    if (!e) throw DiduzIOError::corrupted(std::string(name), "part is missing from the archive");
    return data(*e);
}

std::span<const uint8_t> ZipArchive::rawData(const ZipEntry& e) const {
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // The entry comes from the caller and need not be one that open() checked, so its offset and
    // size are tested again before they become a pointer. The span returned views the archive's
    // bytes and is valid only as long as they are.
    if (e.localHeaderOffset < 0 || e.localHeaderOffset > size - 30 || e.compressedSize < 0) {
        throw DiduzIOError::corrupted(e.name, "entry data is truncated");
    }
    const int64_t start = dataStart(e.localHeaderOffset);
    if (start > size || size - start < e.compressedSize) {
        throw DiduzIOError::corrupted(e.name, "entry data is truncated");
    }
    return {bytes_.data() + start, static_cast<size_t>(e.compressedSize)};
}

// The sink gets the bytes before the size and the CRC-32 can be compared, so what it received
// counts as verified only once stream() returns normally. An exception may follow after any number
// of pieces.
void ZipArchive::stream(const ZipEntry& e, const std::function<void(std::span<const uint8_t>)>& sink) const {
    const std::span<const uint8_t> raw = rawData(e);
    int64_t total = 0;
    uint32_t crc = 0;
    auto take = [&](std::span<const uint8_t> piece) {
        total += static_cast<int64_t>(piece.size());
        crc = Deflate::crc32(piece, crc);
        sink(piece);
    };
    if (e.method == 0) {
        constexpr size_t kPiece = size_t{1} << 20;
        for (size_t pos = 0; pos < raw.size(); pos += kPiece) take(raw.subspan(pos, std::min(kPiece, raw.size() - pos)));
    } else {
        // The declared size is the cap, so a stream that yields more fails inside decompress().
        // The size test below then catches those that end early.
        Deflate::decompress(raw, std::min(limits_.maxEntrySize, e.uncompressedSize), true, e.name, take);
    }
    if (total != e.uncompressedSize) {
        throw DiduzIOError::corrupted(e.name, "size mismatch (expected " + std::to_string(e.uncompressedSize) +
                                                  " bytes, got " + std::to_string(total) + ")");
    }
    if (crc != e.crc32) throw DiduzIOError::corrupted(e.name, "CRC-32 mismatch");
}

// The deleter carries the mapped length, which is 1 for an empty entry and so can differ from the
// size of `bytes`.
void ZipArchive::WholeEntry::Unmap::operator()(uint8_t* p) const noexcept { ::munmap(p, size); }

void ZipArchive::WholeEntry::release(std::size_t from, std::size_t to) const noexcept {
    // Without storage the bytes are a view of the archive itself, which must not be discarded
    // here.
    if (!storage || to <= from || to > bytes.size()) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded inward to whole pages so that neighbouring bytes survive. With pages of 4096, the
    // range 5000 to 13000 gives 8192 to 12288. Discarded pages of an anonymous mapping read as
    // zero afterwards, so a caller releases only what it has finished with.
    const std::size_t first = (from + page - 1) / page * page, last = to / page * page;
    if (last > first) ::madvise(storage.get() + first, last - first, MADV_DONTNEED);
}

// Gives none when the entry cannot be had in one go, be it for its size, its memory, its data or
// its CRC-32; data() and stream() report the precise error. rawData() can still throw for an entry
// outside the archive.
std::optional<ZipArchive::WholeEntry> ZipArchive::whole(const ZipEntry& e) const {
    if (e.uncompressedSize < 0 || e.uncompressedSize > limits_.maxEntrySize) return std::nullopt;
    const std::span<const uint8_t> raw = rawData(e);
    WholeEntry out;
    if (e.method == 0) {
        if (static_cast<int64_t>(raw.size()) != e.uncompressedSize) return std::nullopt;
        // A stored entry is not copied: `storage` stays empty and the bytes must not outlive the
        // archive's.
        out.bytes = raw;
    } else {
        const auto size = static_cast<size_t>(e.uncompressedSize);
        // mmap refuses a length of 0, so an empty entry still maps one byte.
        const size_t mapped = std::max<size_t>(size, 1);
        void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) return std::nullopt;
        out.storage = std::unique_ptr<uint8_t, WholeEntry::Unmap>(static_cast<uint8_t*>(at), WholeEntry::Unmap{mapped});
        // inflateExact() succeeds only if the stream fills exactly this span, so no separate size
        // test is needed.
        if (!Deflate::inflateExact(raw, std::span(out.storage.get(), size))) return std::nullopt;
        out.bytes = std::span<const uint8_t>(out.storage.get(), size);
    }
    if (Deflate::crc32(out.bytes) != e.crc32) return std::nullopt;
    return out;
}

// Maps zeroed memory of the entry's declared size without reading the entry; streamInto() fills
// it. Until that returns, the bytes are neither complete nor checked.
std::optional<ZipArchive::WholeEntry> ZipArchive::room(const ZipEntry& e) const {
    if (e.uncompressedSize < 0 || e.uncompressedSize > limits_.maxEntrySize) return std::nullopt;
    const auto size = static_cast<size_t>(e.uncompressedSize);
    const size_t mapped = std::max<size_t>(size, 1);
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return std::nullopt;
    WholeEntry out;
    out.storage = std::unique_ptr<uint8_t, WholeEntry::Unmap>(static_cast<uint8_t*>(at), WholeEntry::Unmap{mapped});
    out.bytes = std::span<const uint8_t>(out.storage.get(), size);
    return out;
}

// `room` must come from room() for the same entry, since a stored result of whole() has no storage
// to write to. `filled` gets the running total after each piece, so a reader may follow behind the
// copy, but the CRC-32 is compared only after the last one.
void ZipArchive::streamInto(const ZipEntry& e, WholeEntry& room, const std::function<void(std::size_t)>& filled) const {
    uint8_t* into = room.storage.get();
    std::size_t at = 0;
    // stream() caps the bytes at the declared size, which is the room's.
    stream(e, [&](std::span<const uint8_t> piece) {
        // `at` never exceeds the room's size, so the subtraction cannot wrap around.
        if (piece.size() > room.bytes.size() - at) throw DiduzIOError::internalError("an entry outgrew its room");
        std::memcpy(into + at, piece.data(), piece.size());
        at += piece.size();
        filled(at);
    });
}

// Returns a checked copy: unlike stream(), it hands out nothing until the size and the CRC-32 both
// match.
std::vector<uint8_t> ZipArchive::data(const ZipEntry& e) const {
    const std::span<const uint8_t> raw = rawData(e);
    std::vector<uint8_t> out;
    if (e.method == 0) {
        out.assign(raw.begin(), raw.end());
    } else {
        out = Deflate::decompress(raw, std::min(limits_.maxEntrySize, e.uncompressedSize), true,
                                  e.uncompressedSize, e.name);
    }
    if (static_cast<int64_t>(out.size()) != e.uncompressedSize) {
        throw DiduzIOError::corrupted(e.name, "size mismatch (expected " +
                                                  std::to_string(e.uncompressedSize) + " bytes, got " +
                                                  std::to_string(out.size()) + ")");
    }
    if (Deflate::crc32(out) != e.crc32) throw DiduzIOError::corrupted(e.name, "CRC-32 mismatch");
    return out;
}

namespace {

bool isSymlink(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself, where status would report its target. A path that
    // does not exist is not a link, so new files pass.
    const auto st = fs::symlink_status(p, ec);
    return !ec && st.type() == fs::file_type::symlink;
}

// Writes a neighbour of the target and renames it, so the target keeps its old content until the
// new one is complete. Being in the same directory, the temporary file is normally on the same
// file system, which rename requires.
void writeAtomically(const fs::path& target, const std::vector<uint8_t>& bytes) {
    fs::path tmp = target;
    tmp += ".zelk-tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw DiduzIOError::writeFailed("cannot create " + tmp.string());
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings buffered write errors, such as a full disk, into the stream's state
        // before it is tested.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw DiduzIOError::writeFailed("cannot write " + target.string());
        }
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw DiduzIOError::writeFailed("cannot write " + target.string());
    }
}

}  // namespace

// Writes the entries in directory order and stops at the first failure, leaving those already
// written in place. Existing directories are reused and existing regular files replaced.
void ZipArchive::extractAll(const fs::path& directory) const {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) throw DiduzIOError::writeFailed(directory.string() + ": " + ec.message());
    for (const ZipEntry& e : entries_) {
        std::vector<std::string> pieces;
        size_t start = 0;
        while (start <= e.name.size()) {
            size_t end = e.name.find('/', start);
            if (end == std::string::npos) end = e.name.size();
            // Empty pieces are skipped, so "a/b/" gives "a" and "b".
            if (end > start) pieces.push_back(e.name.substr(start, end - start));
            start = end + 1;
        }
        const bool isDir = e.isDirectory() || pieces.empty();
        // For a file the last piece is its name, so "a/b.xml" creates one directory; for a
        // directory entry every piece is one.
        const size_t dirCount = isDir ? pieces.size() : pieces.size() - 1;
        fs::path path = directory;
        for (size_t i = 0; i < dirCount; ++i) {
            path /= pieces[i];
            // Tested at each level before anything is created below it, because a link in the
            // middle of the path would lead the write out of `directory`.
            if (isSymlink(path)) {
                throw DiduzIOError::unsafeArchive("entry " + e.name +
                                                  " would be written through a symbolic link");
            }
            const auto st = fs::status(path, ec);
            if (!ec && fs::exists(st)) {
                if (!fs::is_directory(st)) {
                    throw DiduzIOError::unsafeArchive("entry " + e.name + " collides with an existing file");
                }
            } else {
                fs::create_directory(path, ec);
                if (ec) throw DiduzIOError::writeFailed(path.string() + ": " + ec.message());
            }
        }
        if (isDir) continue;
        path /= pieces.back();
        if (isSymlink(path)) {
            throw DiduzIOError::unsafeArchive("entry " + e.name + " would overwrite a symbolic link");
        }
        // data() runs before the temporary file is created, so a damaged entry throws without
        // touching the target.
        writeAtomically(path, data(e));
    }
}

}  // namespace DiduzIO
