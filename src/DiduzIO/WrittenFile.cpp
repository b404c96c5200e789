/*
 * Judges a freshly written file in steps of rising cost: its status, its size, then its first five
 * bytes. Each step can settle the answer, and only PDF and the ZIP-based formats get as far as
 * opening the file.
 */
#include "DiduzIO/WrittenFile.hpp"

#include <algorithm>
#include <array>
#include <fstream>

namespace DiduzIO::WrittenFile {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Maps ASCII letters only, so the result does not depend on the locale.
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

}  // namespace

std::optional<std::string> problem(const std::filesystem::path& path, std::string_view format) {
    std::error_code ec;
    const std::string name = lower(format);
    const auto status = std::filesystem::status(path, ec);
    // A native package kept in its folder form is written as a folder.
    if (!ec && name == "zelksheet" && std::filesystem::is_directory(status)) return std::nullopt;
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return "The written file is missing.";
    // A device or a pipe (standard output): what went through it cannot be read back.
    if (!std::filesystem::is_regular_file(status)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "The written file cannot be read.";
    const bool pdf = name == "pdf";
    constexpr std::array zipped{"xlsx", "xlsm", "ods", "zelksheet"};
    const bool zip = std::ranges::find(zipped, name) != zipped.end();
    if (size == 0) {
        if (pdf || zip || name == "json") return "The written file is empty.";
        return std::nullopt;
    }
    // The remaining formats have no fixed opening bytes to compare, so being non-empty is enough.
    if (!pdf && !zip) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    char head[5] = {};
    in.read(head, sizeof head);
    // A file shorter than five bytes sets eof, and gcount() then limits the view to what was read.
    // Such a file fails the signature tests below, while a failed open has no eof and is reported
    // as unreadable.
    const std::string_view start(head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (!in && !in.eof()) return "The written file cannot be read.";
    if (pdf && start != "%PDF-") return "The written file is not a PDF document.";
    if (zip && !start.starts_with(std::string_view("PK\x03\x04", 4)))
        return "The written file is not a ZIP package.";
    return std::nullopt;
}

}  // namespace DiduzIO::WrittenFile
