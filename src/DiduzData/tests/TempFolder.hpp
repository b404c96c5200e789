/*
 * Supports the tests with a directory of their own to work in and with readable DataValue output
 * in failed assertions.
 */
#pragma once

// A private temporary folder for one test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzData {
// GoogleTest finds this through argument-dependent lookup, so it must stay in DataValue's
// namespace.
inline void PrintTo(const DataValue& v, std::ostream* os) {
    *os << "kind " << static_cast<int>(v.kind()) << " \"" << v.text() << "\"";
}
}  // namespace DiduzData

namespace DiduzDataTests {

class TempFolder {
  public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelk-data-test-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, hence the writable string.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ / name, std::ios::binary) << content;
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace DiduzDataTests
