/*
 * Converts the workbook's top-level record and its parts to JSON and back. WorkbookFile drives
 * both directions: it hands sheets, names, attachments and properties to their own converters, and
 * the readers receive a path that grows with the nesting, so a failure can name the spot. Key
 * strings are spelled out in both writer and reader and must match for a file to load. The active
 * sheet and font size are kept as stored; two helpers derive usable values from them without
 * changing the record.
 */
#include "DiduzIO/Native/WorkbookFile.hpp"

#include <cmath>

namespace DiduzIO::NativeSchema {

namespace RJ = DiduzCore::RecordJSON;

Json SheetEntry::toJSON() const {
    return Json{{"id", id}, {"name", name}, {"cells", cells}, {"meta", meta}, {"cellCount", cellCount}};
}

SheetEntry SheetEntry::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    SheetEntry e;
    e.id = RJ::intMember(j, "id", path);
    e.name = RJ::stringMember(j, "name", path);
    e.cells = RJ::stringMember(j, "cells", path);
    e.meta = RJ::stringMember(j, "meta", path);
    e.cellCount = RJ::intMember(j, "cellCount", path);
    return e;
}

Json Name::toJSON() const {
    Json j{{"key", key}, {"name", name}, {"formula", formula}, {"hidden", hidden}};
    // Optional members are written only when set, so a missing key stands for no value. The key is
    // spelled differently from the member, and fromJSON looks for this same spelling.
    if (scopeSheetID) j["scopeDiduzID"] = *scopeSheetID;
    if (comment) j["comment"] = *comment;
    if (base) j["base"] = Json{{"row", base->row}, {"col", base->col}};
    return j;
}

Name Name::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    Name n;
    n.key = RJ::stringMember(j, "key", path);
    n.name = RJ::stringMember(j, "name", path);
    n.formula = RJ::stringMember(j, "formula", path);
    n.scopeSheetID = RJ::optionalInt(j, "scopeDiduzID", path);
    n.comment = RJ::optionalString(j, "comment", path);
    n.hidden = RJ::boolMember(j, "hidden", path);
    // Without the key the name has no base. With it, both coordinates are read and the cell must
    // lie inside the grid, else the name is rejected as corrupt data.
    if (const auto it = j.find("base"); it != j.end()) {
        const std::string at = std::string(path) + ".base";
        RJ::requireObject(*it, at);
        const DiduzCore::CellRef base(RJ::intMember(*it, "row", at), RJ::intMember(*it, "col", at));
        if (!base.isValid()) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, at, "the base cell lies outside the grid");
        n.base = base;
    }
    return n;
}

Json Attachment::toJSON() const {
    return Json{{"name", name}, {"path", path}};
}

Attachment Attachment::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    Attachment a;
    a.name = RJ::stringMember(j, "name", path);
    a.path = RJ::stringMember(j, "path", path);
    return a;
}

Json writeProperties(const DiduzCore::WorkbookProperties& p) {
    Json j{{"title", p.title},
           {"author", p.author},
           {"subject", p.subject},
           {"keywords", p.keywords},
           {"comments", p.comments}};
    // An unset date leaves its key out, and readProperties then leaves the field empty.
    if (p.created) j["created"] = writeDate(*p.created);
    if (p.modified) j["modified"] = writeDate(*p.modified);
    return j;
}

DiduzCore::WorkbookProperties readProperties(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    DiduzCore::WorkbookProperties p;
    p.title = RJ::stringMember(j, "title", path);
    p.author = RJ::stringMember(j, "author", path);
    p.subject = RJ::stringMember(j, "subject", path);
    p.keywords = RJ::stringMember(j, "keywords", path);
    p.comments = RJ::stringMember(j, "comments", path);
    if (const Json* c = RJ::optionalMember(j, "created"))
        p.created = readDate(*c, RJ::child(path, "created"));
    if (const Json* m = RJ::optionalMember(j, "modified"))
        p.modified = readDate(*m, RJ::child(path, "modified"));
    return p;
}

Json WorkbookFile::toJSON() const {
    // Starting from Json::array() makes an empty list come out as an empty array; a default Json
    // value would be null.
    Json sheetsJSON = Json::array(), namesJSON = Json::array(), stylesJSON = Json::array(),
         attachmentsJSON = Json::array();
    for (const auto& s : sheets) sheetsJSON.push_back(s.toJSON());
    for (const auto& n : names) namesJSON.push_back(n.toJSON());
    for (const auto& s : styles) stylesJSON.push_back(Json(s));
    for (const auto& a : attachments) attachmentsJSON.push_back(a.toJSON());
    Json j{{"sheets", std::move(sheetsJSON)},           {"names", std::move(namesJSON)},
           {"styles", std::move(stylesJSON)},           {"date1904", date1904},
           {"properties", writeProperties(properties)}, {"activeDiduz", activeSheet},
           {"defaultFontName", defaultFontName},        {"defaultFontSize", writeDouble(defaultFontSize)},
           {"attachments", std::move(attachmentsJSON)}};
    // Unset and false both leave the key out, so a false does not survive a round trip: it comes
    // back unset, and operator== tells the two apart.
    if (hasPreservedParts.value_or(false)) j["hasPreservedParts"] = true;
    // The object is written even if both locks are false, since its presence alone makes the
    // reader set protection.
    if (protection) {
        Json p{{"lockStructure", protection->lockStructure}, {"lockWindows", protection->lockWindows}};
        if (protection->key) p["key"] = writeProtectionKey(*protection->key);
        j["protection"] = std::move(p);
    }
    return j;
}

WorkbookFile WorkbookFile::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    WorkbookFile w;
    w.sheets = RJ::arrayMember<SheetEntry>(
        j, "sheets", path, [](const Json& e, const std::string& p) { return SheetEntry::fromJSON(e, p); });
    w.names = RJ::arrayMember<Name>(j, "names", path,
                                    [](const Json& e, const std::string& p) { return Name::fromJSON(e, p); });
    // One unreadable style fails the load instead of being skipped, because dropping an element
    // would shift the ids of the styles after it.
    w.styles =
        RJ::arrayMember<DiduzCore::CellStyle>(j, "styles", path, [](const Json& e, const std::string& p) {
            // A DecodingError passes on unchanged, so its handler has to stand before the general
            // one. Other standard exceptions are reported as corrupt data at this element's path,
            // with their own text as the message.
            try {
                return e.get<DiduzCore::CellStyle>();
            } catch (const DiduzCore::DecodingError&) {
                throw;
            } catch (const std::exception& ex) {
                RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, p, ex.what());
            }
        });
    w.date1904 = RJ::boolMember(j, "date1904", path);
    w.properties = readProperties(RJ::member(j, "properties", path), RJ::child(path, "properties"));
    // Taken without a range check; clampedActiveSheet applies one when the number of sheets is
    // given.
    w.activeSheet = RJ::intMember(j, "activeDiduz", path);
    w.defaultFontName = RJ::stringMember(j, "defaultFontName", path);
    w.defaultFontSize = doubleMember(j, "defaultFontSize", path);
    w.attachments = RJ::arrayMember<Attachment>(
        j, "attachments", path,
        [](const Json& e, const std::string& p) { return Attachment::fromJSON(e, p); });
    w.hasPreservedParts = RJ::optionalBool(j, "hasPreservedParts", path);
    if (const Json* p = RJ::optionalMember(j, "protection")) {
        const std::string at = RJ::child(path, "protection");
        RJ::requireObject(*p, at);
        DiduzCore::WorkbookProtection protection;
        // A missing lock reads as false, so an empty object still gives a protection, with nothing
        // locked.
        protection.lockStructure = RJ::optionalBool(*p, "lockStructure", at).value_or(false);
        protection.lockWindows = RJ::optionalBool(*p, "lockWindows", at).value_or(false);
        if (const Json* k = RJ::optionalMember(*p, "key")) protection.key = readProtectionKey(*k, RJ::child(at, "key"));
        w.protection = std::move(protection);
    }
    return w;
}

std::int64_t WorkbookFile::clampedActiveSheet(std::int64_t sheetCount) const {
    // With 3 sheets a stored 7 gives 2 and a stored -1 gives 0. Testing for no sheets first keeps
    // the next line from returning -1.
    if (sheetCount <= 0 || activeSheet < 0) return 0;
    return activeSheet >= sheetCount ? sheetCount - 1 : activeSheet;
}

double WorkbookFile::usableFontSize() const {
    // A stored 1000 is kept, while 0, 1200 and NaN give 12.
    return (std::isfinite(defaultFontSize) && defaultFontSize > 0 && defaultFontSize <= 1000)
               ? defaultFontSize
               : 12;
}

}  // namespace DiduzIO::NativeSchema
