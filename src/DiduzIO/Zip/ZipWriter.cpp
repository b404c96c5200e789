#include "DiduzIO/Zip/ZipWriter.hpp"

#include <algorithm>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"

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

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

}  // namespace

ZipWriter::ZipWriter(std::chrono::system_clock::time_point date) {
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

void ZipWriter::check(std::string_view name, std::uint64_t size) const {
    ZipArchive::validate(name);
    if (names_.contains(std::string(name)))
        throw DiduzIOError::internalError("duplicate ZIP entry " + std::string(name));
    if (size > kMax32 - 1) {
        throw DiduzIOError::tooLarge("Part " + std::string(name) +
                                     " is larger than 4 GB and cannot be stored.");
    }
}

void ZipWriter::add(std::string_view name, std::span<const uint8_t> data, bool compress) {
    check(name, data.size());
    std::vector<uint8_t> deflated;
    uint16_t method = 0;
    if (compress && data.size() > 32) {
        deflated = Deflate::compressInPieces(data, 6);
        if (deflated.size() < data.size()) {
            method = 8;
        } else {
            deflated.clear();
            deflated.shrink_to_fit();
        }
    }
    const std::span<const uint8_t> stored = method == 8 ? std::span<const uint8_t>(deflated) : data;
    append(name, stored, method, Deflate::crc32(data), data.size());
}

void ZipWriter::add(std::string_view name, std::span<const std::string_view> parts, bool compress) {
    std::uint64_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    check(name, size);
    std::vector<uint8_t> deflated;
    if (compress && size > 32) deflated = Deflate::compressInPieces(parts, 6);
    uint32_t crc = 0;
    for (const std::string_view part : parts)
        crc = Deflate::crc32(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()), crc);
    if (!deflated.empty() && deflated.size() < size) {
        append(name, deflated, 8, crc, size);
        return;
    }
    std::vector<uint8_t>().swap(deflated);
    std::vector<uint8_t> joined;
    joined.reserve(size);
    for (const std::string_view part : parts) joined.insert(joined.end(), part.begin(), part.end());
    append(name, joined, 0, crc, size);
}

void ZipWriter::append(std::string_view name, std::span<const uint8_t> stored, uint16_t method, uint32_t crc, uint64_t size) {
    names_.emplace(name);
    const uint64_t offset = out_.size();
    put32(out_, 0x04034b50);
    put16(out_, 20);
    put16(out_, 0x0800);
    put16(out_, method);
    put16(out_, dosTime_);
    put16(out_, dosDate_);
    put32(out_, crc);
    put32(out_, static_cast<uint32_t>(stored.size()));
    put32(out_, static_cast<uint32_t>(size));
    put16(out_, static_cast<uint32_t>(name.size()));
    put16(out_, 0);
    putBytes(out_, name);
    out_.insert(out_.end(), stored.begin(), stored.end());

    const bool big = offset >= kMax32;
    const uint32_t version = big ? 45 : 20;
    put32(central_, 0x02014b50);
    put16(central_, version);
    put16(central_, version);
    put16(central_, 0x0800);
    put16(central_, method);
    put16(central_, dosTime_);
    put16(central_, dosDate_);
    put32(central_, crc);
    put32(central_, static_cast<uint32_t>(stored.size()));
    put32(central_, static_cast<uint32_t>(size));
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

std::vector<uint8_t> ZipWriter::finish() {
    const uint64_t dirOffset = out_.size();
    const uint64_t dirSize = central_.size();
    out_.insert(out_.end(), central_.begin(), central_.end());
    const uint64_t count = static_cast<uint64_t>(count_);
    if (count > 65534 || dirOffset > kMax32 - 1 || dirSize > kMax32 - 1) {
        const uint64_t recordOffset = out_.size();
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
    return std::move(out_);
}

}  // namespace DiduzIO
