// The JSON parser: any bytes parse into a document or fail with a DiduzIOError, and a parsed
// document's compact text parses back to a document with the same text.
// Option bit 0: parse a slice that leaves out the first and last byte of the buffer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/JSON/JSONParser.hpp"
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    std::string_view buffer = in.text();
    DiduzIO::JSONValue document;
    try {
        if (in.bit(0) && buffer.size() >= 2)
            document = DiduzIO::JSONParser(buffer, 1, buffer.size() - 1).parseDocument();
        else
            document = DiduzIO::JSONParser(buffer).parseDocument();
    } catch (const DiduzIO::DiduzIOError&) {
        return 0;
    }
    const std::string text = document.text();
    std::string again;
    try {
        again = DiduzIO::JSONParser(text).parseDocument().text();
    } catch (const DiduzIO::DiduzIOError&) {
        ZelkFuzz::brokenInvariant("the text of a parsed document does not parse");
    }
    if (again != text) ZelkFuzz::brokenInvariant("the text of a parsed document changes when parsed again");
    return 0;
}
