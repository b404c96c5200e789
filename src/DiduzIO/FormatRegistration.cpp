#include "DiduzIO/FormatRegistration.hpp"

#include <mutex>

#include "DiduzIO/ODS/ODSPreflight.hpp"
#include "DiduzIO/XLSX/XLSXRegistration.hpp"

namespace DiduzIO {

void registerFileFormats() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each interchange format adds its registration call here.
        registerXLSX();
        registerODSFormat();
    });
}

}  // namespace DiduzIO
