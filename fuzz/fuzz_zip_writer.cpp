// The ZIP writer against the reader: entries built from the input (a name length byte whose high bit
// asks for compression, the name, a 16-bit data length, the data; repeated) are either refused by
// ZipWriter::add with a DiduzIOError or written, and the finished archive opens and gives back every
// written entry, name and bytes, in order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    DiduzIO::ZipWriter writer(std::chrono::sys_days(std::chrono::year(2024) / 5 / 6));
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> written;
    while (!in.empty()) {
        const bool compress = (in[0] & 0x80) != 0;
        const std::size_t nameLength = std::min<std::size_t>(in[0] & 0x7F, in.size() - 1);
        const std::string name(reinterpret_cast<const char*>(in.data() + 1), nameLength);
        in = in.subspan(1 + nameLength);
        std::size_t dataLength = 0;
        if (in.size() >= 2) {
            dataLength = std::min<std::size_t>(in[0] | std::size_t{in[1]} << 8, in.size() - 2);
            in = in.subspan(2);
        }
        const std::vector<std::uint8_t> bytes(in.begin(),
                                              in.begin() + static_cast<std::ptrdiff_t>(dataLength));
        in = in.subspan(dataLength);
        try {
            writer.add(name, bytes, compress);
            written.emplace_back(name, bytes);
        } catch (const DiduzIO::DiduzIOError&) {
        }
    }
    const std::vector<std::uint8_t> archiveBytes = writer.finish();
    try {
        DiduzIO::ZipArchive archive(archiveBytes);
        if (archive.entries().size() != written.size()) ZelkFuzz::brokenInvariant("entries lost or added");
        for (std::size_t i = 0; i < written.size(); ++i) {
            const DiduzIO::ZipEntry& entry = archive.entries()[i];
            if (entry.name != written[i].first) ZelkFuzz::brokenInvariant("an entry name changed");
            if (archive.data(entry) != written[i].second) ZelkFuzz::brokenInvariant("entry bytes changed");
        }
    } catch (const DiduzIO::DiduzIOError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ZelkFuzz::brokenInvariant("the reader refuses an archive of the writer");
    }
    return 0;
}
