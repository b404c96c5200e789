/*
 * Converts the manifest and its per-part records to JSON and back. Both directions use the same
 * key names, so a key changed in a toJSON must change in the matching fromJSON too. Manifest
 * leaves each entry of its parts to PartInfo and passes down a path that names the entry's place
 * in the document.
 */
#include "DiduzIO/Native/Manifest.hpp"

namespace DiduzIO::NativeSchema {

namespace RJ = DiduzCore::RecordJSON;

Json PartInfo::toJSON() const {
    return Json{{"sha256", sha256}, {"size", size}};
}

PartInfo PartInfo::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    PartInfo p;
    p.sha256 = RJ::stringMember(j, "sha256", path);
    p.size = RJ::intMember(j, "size", path);
    return p;
}

Json Manifest::toJSON() const {
    Json partsJSON = Json::object();
    for (const auto& [name, info] : parts) partsJSON[name] = info.toJSON();
    return Json{{"format", format},
                {"formatVersion", formatVersion},
                {"minReaderVersion", minReaderVersion},
                {"app", app},
                {"appVersion", appVersion},
                {"created", writeDate(created)},
                {"modified", writeDate(modified)},
                {"parts", std::move(partsJSON)}};
}

Manifest Manifest::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    // The struct's defaults do not survive decoding: format, versions and app name are overwritten
    // with what the JSON holds.
    Manifest m;
    m.format = RJ::stringMember(j, "format", path);
    m.formatVersion = RJ::intMember(j, "formatVersion", path);
    m.minReaderVersion = RJ::intMember(j, "minReaderVersion", path);
    m.app = RJ::stringMember(j, "app", path);
    m.appVersion = RJ::stringMember(j, "appVersion", path);
    m.created = readDate(RJ::member(j, "created", path), RJ::child(path, "created"));
    m.modified = readDate(RJ::member(j, "modified", path), RJ::child(path, "modified"));
    const Json& parts = RJ::member(j, "parts", path);
    std::string pp = RJ::child(path, "parts");
    RJ::requireObject(parts, pp);
    // The part's own name joins the path, so that a problem in one entry can be told from the same
    // problem in another.
    for (auto it = parts.begin(); it != parts.end(); ++it)
        m.parts.insert_or_assign(it.key(), PartInfo::fromJSON(it.value(), RJ::child(pp, it.key())));
    return m;
}

}  // namespace DiduzIO::NativeSchema
