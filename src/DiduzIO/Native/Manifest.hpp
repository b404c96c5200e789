#pragma once

// "manifest.json": the package's identity, versions, dates and the digest and size of every part.

#include <cstdint>
#include <map>
#include <string>

#include "DiduzIO/Native/NativeSchema.hpp"

namespace DiduzIO::NativeSchema {

struct PartInfo {
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::int64_t size = 0;

    Json toJSON() const;
    static PartInfo fromJSON(const Json& j, std::string_view path = {});
    friend bool operator==(const PartInfo&, const PartInfo&) = default;
};

struct Manifest {
    std::string format = "zelksheet";
    std::int64_t formatVersion = 1;
    std::int64_t minReaderVersion = 1;
    std::string app = "Zelk Vedur";
    std::string appVersion;
    Date created;
    Date modified;
    std::map<std::string, PartInfo> parts;  // by path inside the package

    Json toJSON() const;
    // All eight keys required; keys of a newer version are ignored.
    static Manifest fromJSON(const Json& j, std::string_view path = {});
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace DiduzIO::NativeSchema
