#pragma once

// A list of records from which elements this version cannot decode (kinds or fields a newer
// version added) are skipped and counted instead of failing the enclosing record.

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzIO/Native/NativeSchema.hpp"

namespace DiduzIO::NativeSchema {

template <class T>
struct LossyArray {
    std::vector<T> items;      // the elements that decoded, in file order
    std::int64_t dropped = 0;  // elements skipped while decoding; never written

    LossyArray() = default;
    explicit LossyArray(std::vector<T> records) : items(std::move(records)) {}

    Json toJSON() const {
        Json a = Json::array();
        for (const T& item : items) a.push_back(item.toJSON());
        return a;
    }
    // The value must be an array; an element that fails to decode is counted in `dropped`.
    static LossyArray fromJSON(const Json& j, std::string_view path) {
        DiduzCore::RecordJSON::requireArray(j, path);
        LossyArray out;
        for (std::size_t i = 0; i < j.size(); ++i) {
            try {
                out.items.push_back(T::fromJSON(j[i], DiduzCore::RecordJSON::child(path, i)));
            } catch (const std::exception&) {
                ++out.dropped;
            }
        }
        return out;
    }
};

}  // namespace DiduzIO::NativeSchema
