/*
 * Pins the helpers of the native format that work without a package on disk: part paths,
 * attachment order and file names, digests, and the rules that accept, refuse or migrate a format
 * version. Expected values are literals, so a changed path or naming rule fails here and not just
 * in a round trip, where writer and reader could drift together. The version check reports through
 * a collector that the caller passes in, so the clean cases use a fresh one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"

using namespace DiduzIO;
namespace NS = DiduzIO::NativeSchema;

TEST(NativeFormat, PartPaths) {
    EXPECT_EQ(NativeFormat::cellsPath(12), "sheets/12.cells");
    EXPECT_EQ(NativeFormat::metaPath(7), "sheets/7.meta.json");
    EXPECT_EQ(NativeFormat::pathExtension, "zelksheet");
    EXPECT_EQ(NativeFormat::formatVersion, 1);
}

TEST(NativeFormat, AttachmentFileNames) {
    // The number in a file name is the index after sorting, not the order given:
    // audit/ignored.json comes second here and gets 0.
    auto order =
        NativeFormat::attachmentOrder({"figures/themes.json", "audit/ignored.json", "data/datasets.json"});
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < order.size(); ++i)
        paths.push_back(NativeFormat::attachmentPath(order[i], static_cast<std::int64_t>(i)));
    EXPECT_EQ(paths, (std::vector<std::string>{"attachments/0-audit_ignored.json",
                                               "attachments/1-data_datasets.json",
                                               "attachments/2-figures_themes.json"}));
    // Leading dots go, and a name with nothing left becomes "data". The two bytes of \xC3\xA9 give
    // one underscore, so replacement works on characters, not bytes; the inner dot of "..x.y"
    // stays.
    struct Case {
        std::string name, file;
    } cases[] = {{".hidden", "4-hidden"}, {"...", "4-data"},    {"", "4-data"},
                 {"\xC3\xA9", "4-_"},     {"a b/c", "4-a_b_c"}, {"..x.y", "4-x.y"}};
    for (const auto& c : cases) EXPECT_EQ(NativeFormat::safeFileName(c.name, 4), c.file) << c.name;
    // Of 60 characters the last 48 are kept, so the end of a long name, extension included,
    // survives.
    std::string sixty = std::string(12, 'A') + std::string(48, 'z');
    EXPECT_EQ(NativeFormat::safeFileName(sixty, 0), "0-" + std::string(48, 'z'));
    // Composed and decomposed forms sort alike.
    auto nfc = NativeFormat::attachmentOrder({"f", "e\xCC\x81", "\xC3\xA0"});
    // Compared in composed form, e plus U+0301 counts as U+00E9 and follows U+00E0. Plain byte
    // order would put it first, since its first byte 0x65 is below the 0x66 of "f".
    EXPECT_EQ(nfc, (std::vector<std::string>{"f", "\xC3\xA0", "e\xCC\x81"}));
}

TEST(NativeFormat, Digest) {
    std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(NativeFormat::sha256Hex(abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto info = NativeFormat::partInfo(abc);
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(NativeFormat::sha256Hex({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(NativeFormat, VersionRules) {
    auto manifest = [](std::int64_t version, std::int64_t minReader) {
        NS::Manifest m;
        m.formatVersion = version;
        m.minReaderVersion = minReader;
        return m;
    };
    IssueCollector issues;
    // Format 2 that asks for reader 1 can be opened, but saving in place is flagged.
    auto d = NativeFormat::checkVersion(manifest(2, 1), issues);
    EXPECT_EQ(d.hazard, SaveInPlaceHazard::newerVersion(2, 1));
    EXPECT_EQ(d.nativeFormatVersion, 2);
    auto found = issues.result();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].feature, "Format version");
    EXPECT_EQ(found[0].severity, CompatibilityIssue::Severity::warning);
    EXPECT_NE(found[0].detail.find("(format 2)"), std::string::npos);

    try {
        // A minimum reader of 2 is above the supported 1, so the check throws; found() reports the
        // format version 3, not the minimum reader.
        NativeFormat::checkVersion(manifest(3, 2), issues);
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::unsupportedVersion);
        EXPECT_EQ(e.found(), 3);
        EXPECT_EQ(e.supported(), 1);
    }
    IssueCollector none;
    // The minimum reader does not count when the format itself is not newer.
    d = NativeFormat::checkVersion(manifest(1, 5), none);
    EXPECT_FALSE(d.hazard);
    EXPECT_FALSE(d.needsMigration);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(NativeFormat::checkVersion(manifest(0, 1), none).needsMigration);

    // Version 0 is flagged as needing migration above, yet migrate has no step from it and throws,
    // as for -2.
    for (std::int64_t v : {0, -2}) {
        NativeFormat::Parts parts;
        try {
            NativeFormat::migrate(parts, v);
            ADD_FAILURE();
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
            EXPECT_EQ(e.part(), "manifest.json");
            EXPECT_EQ(e.text(), "no migration path from format version " + std::to_string(v));
        }
    }
    NativeFormat::Parts parts;
    EXPECT_NO_THROW(NativeFormat::migrate(parts, 1));
    EXPECT_TRUE(NativeFormat::isNewerPackage(manifest(2, 1)));
    EXPECT_FALSE(NativeFormat::isNewerPackage(manifest(1, 1)));
}
