#include "DiduzIO/FormatRegistration.hpp"

#include <mutex>

namespace DiduzIO {

void registerFileFormats() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each interchange format adds its registration call here.
        void registerODSFormat(); registerODSFormat();  // DiduzIO/ODS/ODSPreflight.hpp
    });
}

}  // namespace DiduzIO
