/*
 * Turns explorer requests into JSON and back, and keeps the saved ones in a file. Reading is all
 * or nothing: a bad field refuses its record, a bad record refuses the list, and read() then flags
 * the file as unreadable. save and remove carry that flag from read() to write(), which uses it to
 * move the old file aside before writing the new list. read() and write() each take the store's
 * mutex themselves, and it is not recursive, so neither may be called with the lock held.
 */
#include "DiduzAPIHost/ExplorerRequest.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "Platform/AtomicFile.hpp"
#include "Platform/Folders.hpp"
#include "Platform/JsonString.hpp"
#include "Platform/LockedFile.hpp"

namespace DiduzAPIHost {

using DiduzCommands::JSONValue;

namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Text of blanks alone ends here; without this check substr would be given npos as its start
    // and throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

JSONValue stringMap(const std::map<std::string, std::string>& values) {
    JSONValue::Object out;
    for (const auto& [k, v] : values) out.emplace(k, JSONValue(v));
    return JSONValue(std::move(out));
}

std::optional<std::map<std::string, std::string>> readStringMap(const JSONValue& value) {
    const auto* object = value.objectValue();
    if (object == nullptr) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : *object) {
        const auto* s = v.stringValue();
        // One value that is not a string refuses the whole map, so a damaged record is not loaded
        // with some values silently gone. An empty object is fine and gives an empty map.
        if (s == nullptr) return std::nullopt;
        out.emplace(k, *s);
    }
    return out;
}

std::optional<std::string> readString(const JSONValue& object, std::string_view key) {
    if (const auto* s = object[key].stringValue()) return *s;
    return std::nullopt;
}

}  // namespace

namespace {

struct Fields {
    int year;
    unsigned month, day;
    long hours, minutes, seconds;
};

Fields fields(SavedTime time) {
    // floor rather than a cast, which would round towards zero and give the wrong day before 1970.
    // One millisecond before the epoch floors to day -1, leaving 86,399,999 ms, which reads as
    // 1969-12-31 23:59:59.
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(time - days));
    return {int(date.year()), unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
            long(clock.minutes().count()), long(clock.seconds().count())};
}

}  // namespace

// Milliseconds are dropped, not rounded: 08:30:00.999 is written as 08:30:00Z. A request saved
// with a fractional time therefore does not compare equal to the one read back, since savedAt
// takes part in the comparison.
std::string wholeSecondsUTC(SavedTime time) {
    const auto f = fields(time);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", f.year, f.month, f.day, f.hours, f.minutes, f.seconds);
}

std::optional<SavedTime> parseWholeSecondsUTC(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ exactly.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Reads a fixed run of digits, so signs and blanks are refused: "08" gives 0 * 10 + 0, then 0
    // * 10 + 8 = 8, while "+8" gives nothing. The size check above keeps the index inside the
    // text, and four digits at most cannot overflow an int.
    auto field = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), s = field(17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    // The ranges above cover the clock only; ok() refuses dates that do not exist, such as month
    // 13 or 2026-02-30.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
           std::chrono::seconds(*s);
}

JSONValue ExplorerRequest::json() const {
    return JSONValue::object({
        {"id", JSONValue(id.string())},
        {"name", JSONValue(name)},
        {"route", JSONValue(route)},
        {"pathValues", stringMap(pathValues)},
        {"queryValues", stringMap(queryValues)},
        {"body", JSONValue(body)},
        {"preview", JSONValue(preview)},
        {"savedAt", JSONValue(wholeSecondsUTC(savedAt))},
    });
}

std::optional<ExplorerRequest> ExplorerRequest::fromJSON(const JSONValue& value) {
    if (!value.isObject()) return std::nullopt;
    auto idText = readString(value, "id");
    auto name = readString(value, "name");
    auto route = readString(value, "route");
    auto body = readString(value, "body");
    auto savedText = readString(value, "savedAt");
    auto pathValues = readStringMap(value["pathValues"]);
    auto queryValues = readStringMap(value["queryValues"]);
    const auto preview = value["preview"].boolValue();
    // preview is an optional bool, so this tests that the member is there, not that it is true; a
    // stored false passes.
    if (!idText || !name || !route || !body || !savedText || !pathValues || !queryValues || !preview)
        return std::nullopt;
    auto id = Platform::Uuid::fromString(*idText);
    auto savedAt = parseWholeSecondsUTC(*savedText);
    if (!id || !savedAt) return std::nullopt;
    return ExplorerRequest{*id, *name, *route, std::move(*pathValues), std::move(*queryValues), *body, *preview,
                           *savedAt};
}

std::optional<ExplorerRequest> ExplorerRequest::savedCopy(const std::string& newName, SavedTime now) const {
    auto copy = *this;
    copy.name = trimmed(newName);
    // Checked after trimming, so a name of blanks alone saves nothing.
    if (copy.name.empty()) return std::nullopt;
    // The fresh id makes the copy a new entry: save() replaces by id, so keeping the old one would
    // overwrite the request this was copied from.
    copy.id = Platform::Uuid::random();
    try {
        copy.body = JSONValue::parse(body).text(true);
    } catch (const std::exception&) {
        // Not JSON: kept as the user wrote it.
    }
    copy.savedAt = now;
    return copy;
}

std::string SavedRequestStore::encode(const std::vector<ExplorerRequest>& list) {
    JSONValue::Array items;
    items.reserve(list.size());
    for (const auto& r : list) items.push_back(r.json());
    return Platform::escapeSolidus(JSONValue(std::move(items)).text(true));
}

std::optional<std::vector<ExplorerRequest>> SavedRequestStore::decode(std::string_view text) {
    JSONValue value;
    try {
        value = JSONValue::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto* items = value.arrayValue();
    if (items == nullptr) return std::nullopt;
    std::vector<ExplorerRequest> out;
    out.reserve(items->size());
    for (const auto& item : *items) {
        auto r = ExplorerRequest::fromJSON(item);
        // Skipping the bad record instead would lose it for good at the next save, because the
        // whole file is rewritten from this list.
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

SavedRequestStore::Contents SavedRequestStore::read() const {
    std::lock_guard guard(lock_);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target counts as present.
    // Opening it then fails and the file is flagged unreadable, rather than being taken for an
    // empty store.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return {};
    std::ifstream in(file_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // A file that could not be opened leaves the stream failed but not at its end, which sets it
    // apart from one that was read.
    if (!in && !in.eof()) return {{}, true};
    auto list = decode(content.str());
    if (!list) return {{}, true};
    return {std::move(*list), false};
}

std::vector<ExplorerRequest> SavedRequestStore::all() const { return read().list; }

void SavedRequestStore::save(const ExplorerRequest& request) {
    auto contents = read();
    // The old entry is erased before the new one goes in front, so saving again moves a request to
    // the top and leaves no duplicate id. If the file was unreadable the list is empty here, and
    // the new file holds just this request.
    std::erase_if(contents.list, [&](const ExplorerRequest& r) { return r.id == request.id; });
    contents.list.insert(contents.list.begin(), request);
    write(contents.list, contents.unreadable);
}

void SavedRequestStore::remove(const Platform::Uuid& id) {
    auto contents = read();
    std::erase_if(contents.list, [&](const ExplorerRequest& r) { return r.id == id; });
    write(contents.list, contents.unreadable);
}

void SavedRequestStore::write(const std::vector<ExplorerRequest>& list, bool moveAside) {
    std::lock_guard guard(lock_);
    try {
        Platform::Folders::ensureFolder(file_.parent_path(), Platform::FilePermissions::ownerOnly);
    } catch (const std::exception&) {
        // The write below fails too and reports nothing, as every failure of the store.
    }
    // This has to come before the write, which would otherwise replace the unreadable file and
    // lose its content.
    if (moveAside && !Platform::moveAside(file_)) return;  // the unreadable file stays, and nothing replaces it
    try {
        Platform::AtomicWriteOptions options;
        // Set on the write as well as on the folder, since the bodies and values of requests may
        // be private to the user.
        options.permissions = Platform::FilePermissions::ownerOnly;
        Platform::writeFileAtomically(file_, encode(list), options);
    } catch (const std::exception&) {
        // The previous file stays as it was.
    }
}

}  // namespace DiduzAPIHost
