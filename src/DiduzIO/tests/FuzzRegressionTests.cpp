// Inputs found by the fuzz targets under fuzz/, each kept with the behaviour it now gets.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

using namespace DiduzIO;

namespace {

using Bytes = std::vector<std::uint8_t>;

DiduzIOError::Kind errorKind(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiduzIOError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DiduzIOError";
    return DiduzIOError::Kind::internalError;
}

}  // namespace

// The writer flags every name as UTF-8, and the reader refuses a flagged name that is not: such a name
// used to be written, and the whole archive then failed to open.
TEST(FuzzRegression, ZipWriterRefusesNamesThatAreNotUTF8) {
    const std::string_view badNames[] = {"dir/Caf\xC3\xA9\xFE\xFF\xFF\xFF", "Caf\xE9.xml", "a\xC3",
                                         "\xED\xA0\x80"};
    ZipWriter writer;
    writer.add("mimetype", std::string_view("application/x-zelk"), false);
    for (std::string_view name : badNames) {
        EXPECT_EQ(errorKind([&] { writer.add(name, std::string_view("x")); }),
                  DiduzIOError::Kind::unsafeArchive)
            << name;
        EXPECT_EQ(errorKind([&] { ZipArchive::validate(name); }), DiduzIOError::Kind::unsafeArchive) << name;
    }
    writer.add("dir/Caf\u00e9.xml", std::string_view("<a/>"));
    const ZipArchive archive(writer.finish());
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(archive.entries()[1].name, "dir/Caf\u00e9.xml");
    EXPECT_EQ(archive.data("dir/Caf\u00e9.xml"), Bytes({'<', 'a', '/', '>'}));
}
