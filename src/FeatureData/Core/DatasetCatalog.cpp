/*
 * Stores the recipes from which a workbook's datasets are rebuilt, and finds their source files
 * again. The catalogue travels as JSON in one workbook attachment: save encodes the descriptors
 * and load decodes them, both swallowing errors so a bad catalogue does not stop the workbook. For
 * a file, the descriptor records the path and a bookmark holding device, inode and resolved path,
 * which resolveSource later compares with what is on disk. Encoding is kept repeatable, so an
 * unchanged catalogue gives the same bytes.
 */
#include "FeatureData/Core/DatasetCatalog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/DataJSON.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Json.hpp"

namespace FeatureData {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double epoch2001 = 978'307'200.0;
// What marks bookmark bytes as this system's identity record.
constexpr std::string_view bookmarkMagic = "zelk-file-identity:1\n";

double secondsSince1970(Clock::time_point t) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count()) / 1e6;
}
// Dates are kept to the microsecond, which a double of seconds since 2001 holds exactly enough to read
// back the same microsecond: a recipe then always writes the same bytes.
Clock::time_point fromSeconds1970(double s) {
    // The bound also protects the conversion: 1e12 seconds is 1e18 microseconds, which still fits
    // a signed 64-bit integer, while NaN, infinity or larger values would have no defined result
    // in llround.
    if (!std::isfinite(s) || std::fabs(s) > 1e12) Platform::Json::fail("A date is out of range.");
    return Clock::time_point(std::chrono::microseconds(std::llround(s * 1e6)));
}

struct Identity {
    std::string resolved;
    std::uint64_t device = 0, inode = 0;
};

// Device and inode together name a file regardless of its path. stat follows symbolic links, so a
// link yields the identity of its target; directories, missing files and other non-regular entries
// give none.
std::optional<Identity> identityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    // realpath allocates its result, so the text is copied into the record before the buffer is
    // freed.
    Identity id{real, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    std::free(real);
    return id;
}

// Only bytes that carry this system's prefix are read; anything else is someone else's bookmark.
std::optional<Identity> readIdentity(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes || bytes->size() < bookmarkMagic.size()) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    if (text.compare(0, bookmarkMagic.size(), bookmarkMagic) != 0) return std::nullopt;
    try {
        const auto j = json::parse(text.substr(bookmarkMagic.size()));
        // at and get throw on a missing key or a wrong type, so a partly filled record is rejected
        // as a whole by the catch below.
        return Identity{j.at("path").get<std::string>(), j.at("dev").get<std::uint64_t>(), j.at("ino").get<std::uint64_t>()};
    } catch (const std::exception&) {  // a damaged record is as good as none
        return std::nullopt;
    }
}

// Gives a form in which two paths can be compared. Existing paths have their links resolved; for a
// path that does not resolve only the text is tidied, for example /a/../b becomes /b.
std::string resolvedText(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return fs::path(path).lexically_normal().string();
    std::string out = real;
    std::free(real);
    return out;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// Cut to whole microseconds, the precision the catalogue stores, so a new descriptor's date equals
// the one read back later.
Clock::time_point DatasetDescriptor::now() {
    return Clock::time_point(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()));
}

// The path is made absolute, so the recipe does not depend on the working directory of a later
// run. The bookmark stays empty when the file cannot be identified, and lookup then goes by path
// alone.
DatasetDescriptor DatasetDescriptor::file(std::string name, const fs::path& path, DiduzData::DataFileFormat format,
                                          DiduzData::ImportOptions options, bool lazy) {
    DatasetDescriptor d;
    d.name = std::move(name);
    d.origin = File{fs::absolute(path).lexically_normal().string(), bookmark(path), format, std::move(options), lazy};
    d.addedAt = now();
    return d;
}

// The record is the magic prefix followed by a JSON object, which is the form readIdentity
// expects. Changing either side alone makes stored bookmarks unreadable.
std::optional<std::vector<std::uint8_t>> DatasetDescriptor::bookmark(const fs::path& path) {
    const auto id = identityOf(path);
    if (!id) return std::nullopt;
    const std::string text =
        std::string(bookmarkMagic) + json{{"dev", id->device}, {"ino", id->inode}, {"path", id->resolved}}.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Looks for the source in order: the recorded file at the stored path, the recorded file at its
// resolved path, then whatever regular file is at the stored path. Non-file origins give NotAFile.
DatasetDescriptor::SourceResolution DatasetDescriptor::resolveSource() const {
    const auto* f = std::get_if<File>(&origin);
    if (!f) return NotAFile{};
    if (const auto recorded = readIdentity(f->bookmark)) {
        const auto same = [&](const std::optional<Identity>& now) {
            return now && now->device == recorded->device && now->inode == recorded->inode;
        };
        const auto atPath = identityOf(f->path);
        if (same(atPath)) return Found{fs::path(f->path), false};
        // The stored path holds another file or none: the file itself may have moved to its resolved place.
        const auto atResolved = identityOf(recorded->resolved);
        // Suppose /data/a.csv now holds another file while the recorded one is still at
        // /store/a.csv: the latter is returned with moved set, and restore then updates the
        // recipe. Comparing resolved paths keeps a mere difference in links from counting as a
        // move.
        if (same(atResolved)) return Found{fs::path(recorded->resolved), resolvedText(recorded->resolved) != resolvedText(f->path)};
    }
    // Reached without a usable bookmark or when neither place has the recorded file. A file
    // replaced under the same name has a new inode, yet is accepted here as the source.
    if (isFile(f->path)) return Found{fs::path(f->path), false};
    return Missing{f->path};
}

// Replaces the path and the bookmark together, since an old bookmark could lead resolveSource back
// to the former file. The format changes only if one is detected; import options and the lazy flag
// are kept. Returns false, changing nothing, for an origin that is not a file.
bool DatasetDescriptor::reconnect(const fs::path& path) {
    auto* f = std::get_if<File>(&origin);
    if (!f) return false;
    f->path = fs::absolute(path).lexically_normal().string();
    f->bookmark = bookmark(path);
    if (auto format = DiduzData::detectFormat(path)) f->format = *format;
    return true;
}

std::optional<std::string> DatasetDescriptor::sourcePath() const {
    if (const auto* f = std::get_if<File>(&origin)) return f->path;
    return std::nullopt;
}

bool DatasetDescriptor::isLazy() const {
    const auto* f = std::get_if<File>(&origin);
    return f && f->lazy;
}

// The pointer refers into datasets, so it must not be used after the list has been changed. Null
// means that no recipe has this name.
const DatasetDescriptor* DatasetCatalog::operator[](const std::string& name) const {
    for (const auto& d : datasets)
        if (d.name == name) return &d;
    return nullptr;
}

// An existing entry is replaced in place and a new one goes to the end. This keeps the catalogue
// order, which is also the order in which restoreAll rebuilds.
void DatasetCatalog::upsert(const DatasetDescriptor& descriptor) {
    for (auto& d : datasets)
        if (d.name == descriptor.name) {
            d = descriptor;
            return;
        }
    datasets.push_back(descriptor);
}

// Does not check whether the new name is taken; DataWorkspace::rename does that beforehand. An
// unknown name changes nothing, and the SQL of other recipes is left as it is.
void DatasetCatalog::rename(const std::string& from, const std::string& to) {
    for (auto& d : datasets)
        if (d.name == from) {
            d.name = to;
            return;
        }
}

void DatasetCatalog::remove(const std::string& name) {
    std::erase_if(datasets, [&](const DatasetDescriptor& d) { return d.name == name; });
}

namespace CatalogJSON {

// Writes the origin as an object with a single key, file, range or query, which tells
// decodeDescriptor which alternative to build.
json encode(const DatasetDescriptor& d, Dates dates) {
    json origin;
    if (const auto* f = std::get_if<DatasetDescriptor::File>(&d.origin)) {
        json o{{"format", std::string(DiduzData::toString(f->format))},
               {"lazy", f->lazy},
               {"options", DiduzData::JSON::encode(f->options)},
               {"path", f->path}};
        // The key is left out when there is no bookmark, matching the optional read in
        // decodeDescriptor. Base64 lets arbitrary bytes, including a foreign bookmark, pass
        // through JSON unchanged.
        if (f->bookmark) o["bookmark"] = Platform::base64Encode(std::string(f->bookmark->begin(), f->bookmark->end()));
        origin["file"] = std::move(o);
    } else if (const auto* r = std::get_if<DatasetDescriptor::Range>(&d.origin)) {
        origin["range"] = json{{"dateColumns", r->dateColumns},
                               {"diduzID", r->sheetID},
                               {"hasHeader", r->hasHeader},
                               {"range", json{{"c0", r->range.c0}, {"c1", r->range.c1}, {"r0", r->range.r0}, {"r1", r->range.r1}}}};
    } else {
        origin["query"] = json{{"sql", std::get<DatasetDescriptor::Query>(d.origin).sql}};
    }
    const double s1970 = secondsSince1970(d.addedAt);
    // The same moment in two scales: 2001-01-01 is 0 in seconds since 2001 and 978,307,200,000 in
    // milliseconds since 1970. The catalogue uses the first.
    const double when = dates == Dates::since2001Seconds ? s1970 - epoch2001 : s1970 * 1000.0;
    return json{{"addedAt", when}, {"name", d.name}, {"origin", std::move(origin)}};
}

// Reads dates only as seconds since 2001, so it undoes encode for that date form alone. A missing
// or mistyped member throws, and the caller gets no partial descriptor.
DatasetDescriptor decodeDescriptor(const json& j) {
    using namespace Platform::Json;
    DatasetDescriptor d;
    d.addedAt = fromSeconds1970(getDouble(member(j, "addedAt")) + epoch2001);
    d.name = getString(member(j, "name"));
    const json& origin = member(j, "origin");
    requireObject(origin);
    // Exactly one origin must be present; with none or several it would be unclear how to rebuild
    // the dataset.
    const int cases = static_cast<int>(origin.contains("file")) + static_cast<int>(origin.contains("range")) +
                      static_cast<int>(origin.contains("query"));
    if (cases != 1) fail("Invalid number of keys found, expected one.");
    if (origin.contains("file")) {
        const json& f = member(origin, "file");
        DatasetDescriptor::File file;
        if (const json* b = optionalMember(f, "bookmark")) {
            const auto bytes = Platform::base64Decode(getString(*b));
            // An absent bookmark is fine, but one that is present and cannot be decoded rejects
            // the descriptor. Whether the decoded bytes hold a usable identity is judged later, in
            // readIdentity.
            if (!bytes) fail("The bookmark is not valid Base64.");
            file.bookmark = std::vector<std::uint8_t>(bytes->begin(), bytes->end());
        }
        const auto format = DiduzData::dataFileFormatFromString(getString(member(f, "format")));
        if (!format) fail("Cannot initialize DataFileFormat from invalid String value.");
        file.format = *format;
        file.lazy = getBool(member(f, "lazy"));
        file.options = DiduzData::JSON::decodeImportOptions(member(f, "options"));
        file.path = getString(member(f, "path"));
        d.origin = std::move(file);
    } else if (origin.contains("range")) {
        const json& r = member(origin, "range");
        DatasetDescriptor::Range range;
        const json& cols = member(r, "dateColumns");
        if (!cols.is_array()) typeMismatch("Array<Int>", cols);
        for (const auto& c : cols) range.dateColumns.push_back(getInteger(c));
        range.sheetID = getInteger(member(r, "diduzID"));
        range.hasHeader = getBool(member(r, "hasHeader"));
        const json& rr = member(r, "range");
        // Corner order and sheet bounds are not checked at this point; DataWorkspace::restoreRange
        // does so before the range drives an import.
        range.range = DiduzCore::RangeRef::raw(getInteger(member(rr, "r0")), getInteger(member(rr, "c0")),
                                               getInteger(member(rr, "r1")), getInteger(member(rr, "c1")));
        d.origin = std::move(range);
    } else {
        d.origin = DatasetDescriptor::Query{getString(member(member(origin, "query"), "sql"))};
    }
    return d;
}

std::string dump(const json& j) {
    // Writes compact text on one line. Invalid UTF-8 is replaced instead of throwing, so one odd
    // name or path does not prevent the catalogue from being written.
    const std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    // "/" only ever occurs inside strings in JSON text, so escaping every one is exact.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A path such as a/b is written as a\/b, which JSON parsers read back as a/b.
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace CatalogJSON

std::string DatasetCatalog::encoded() const {
    json list = json::array();
    for (const auto& d : datasets) list.push_back(CatalogJSON::encode(d, CatalogJSON::Dates::since2001Seconds));
    return CatalogJSON::dump(json{{"datasets", std::move(list)}, {"version", version}});
}

// Throws on malformed JSON or on a bad descriptor, so a single bad entry fails the whole
// catalogue; load turns that into an empty one.
DatasetCatalog DatasetCatalog::decode(std::string_view bytes) {
    using namespace Platform::Json;
    const json j = json::parse(bytes);
    DatasetCatalog c;
    c.version = getInteger(member(j, "version"));
    const json& list = member(j, "datasets");
    if (!list.is_array()) typeMismatch("Array<DatasetDescriptor>", list);
    for (const auto& d : list) c.datasets.push_back(CatalogJSON::decodeDescriptor(d));
    return c;
}

DatasetCatalog DatasetCatalog::load(const DiduzCore::Workbook& workbook) {
    const auto it = workbook.attachments.find(std::string(attachmentKey));
    if (it == workbook.attachments.end()) return {};
    try {
        return decode(std::string_view(reinterpret_cast<const char*>(it->second.data()), it->second.size()));
    } catch (const std::exception&) {  // an unreadable catalogue reads as empty, and stays until replaced
        return {};
    }
}

void DatasetCatalog::save(DiduzCore::Workbook& workbook) const {
    const std::string key(attachmentKey);
    // An empty catalogue removes its attachment, so a workbook without datasets carries no trace
    // of it. load treats the missing key as an empty catalogue.
    if (datasets.empty()) {
        workbook.attachments.erase(key);
        return;
    }
    try {
        // The text is complete before the attachment is touched, so a failure while encoding
        // leaves the earlier bytes in place.
        const std::string text = encoded();
        workbook.attachments[key] = std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception&) {  // keep what was stored rather than lose every recipe
    }
}

}  // namespace FeatureData
