/*
 * Checks how a dataset catalogue is kept in a workbook, how a file source is found again, and how
 * approvals of linked data are recorded. A catalogue is encoded to JSON, saved as the attachment
 * data/datasets.json and decoded from there. Its file and query recipes also yield a hash, which
 * trust adds to a list on disk and isTrusted looks up. Tests that touch that list use a fixture
 * that points the support folder at a temporary directory before the body runs. The last test
 * covers the text that describes a request.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureData/Core/DatasetCatalog.hpp"
#include "FeatureData/Core/LinkedDataTrust.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeatureData;

namespace {

DatasetDescriptor query(std::string name, std::string sql) {
    DatasetDescriptor d;
    d.name = std::move(name);
    d.origin = DatasetDescriptor::Query{std::move(sql)};
    // The time is fixed, in whole seconds, so two descriptors built from the same arguments
    // compare equal and a round trip loses no fraction.
    d.addedAt = Clock::time_point(std::chrono::seconds(1'735'689'600));
    return d;
}
DatasetDescriptor range(std::string name, DiduzCore::RangeRef r) {
    DatasetDescriptor d;
    d.name = std::move(name);
    d.origin = DatasetDescriptor::Range{1, r, true, {}};
    return d;
}

// gtest builds a new fixture for each test, so each starts with an empty folder and no approval
// carries over from another test. SetUp has to set the variable before the body makes its first
// store call.
struct TrustStore : ::testing::Test {
    TestSupport::TempDir dir{"zelk-trust"};
    void SetUp() override { ::setenv("ZELK_DIDUZ_SUPPORT_DIR", dir.path.c_str(), 1); }
};

TEST(DatasetCatalog, StoredFormRoundTripsAndIsExact) {
    DatasetCatalog c;
    auto file = DatasetDescriptor::file("sales", "/Volumes/Reports/sales.csv", DiduzData::DataFileFormat::csv, {}, true);
    // 978307200 is 2001-01-01 00:00 UTC in Unix seconds. The stored form counts from there, so
    // this time is written as 757382400.0; the sum, 1735689600, is the same instant that query()
    // uses.
    file.addedAt = Clock::time_point(std::chrono::seconds(978'307'200 + 757'382'400));
    c.datasets = {file, query("top", "SELECT * FROM sales"), range("r", DiduzCore::RangeRef(0, 0, 9, 2))};
    const std::string text = c.encoded();
    EXPECT_NE(text.find("{\"datasets\":[{\"addedAt\":757382400.0,\"name\":\"sales\",\"origin\":{\"file\":{\"format\":\"csv\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"path\":\"\\/Volumes\\/Reports\\/sales.csv\""), std::string::npos);
    EXPECT_EQ(text.find("bookmark"), std::string::npos);  // no such file: no identity record
    EXPECT_EQ(DatasetCatalog::decode(text), c);

    DiduzCore::Workbook wb(std::vector<std::string>{"Sheet1"});
    c.save(wb);
    EXPECT_EQ(DatasetCatalog::load(wb), c);
    // Saving an empty catalogue removes the attachment instead of writing an empty list.
    DatasetCatalog{}.save(wb);
    EXPECT_FALSE(wb.attachments.contains("data/datasets.json"));
}

TEST(DatasetCatalog, UnreadableAttachmentsReadAsEmptyAndVersionIsKept) {
    // The first text is not JSON. The other two parse as JSON but do not fit the catalogue: one
    // origin holds both a file and a query, and the other file has the format "xls".
    const std::vector<std::string> broken = {
        "not json",
        R"({"datasets":[{"addedAt":1,"name":"a","origin":{"file":{"path":"/x","format":"csv","options":{"allText":false,"columnTypes":{},"ignoreErrors":false,"replaceExisting":true,"skipRows":0}},"query":{"sql":"x"}}}],"version":1})",
        R"({"datasets":[{"addedAt":1,"name":"a","origin":{"file":{"path":"/x","format":"xls","lazy":true,"options":{"allText":false,"columnTypes":{},"ignoreErrors":false,"replaceExisting":true,"skipRows":0}}}}],"version":1})",
    };
    for (const auto& text : broken) {
        DiduzCore::Workbook wb(std::vector<std::string>{"Sheet1"});
        wb.attachments["data/datasets.json"] = std::vector<std::uint8_t>(text.begin(), text.end());
        EXPECT_TRUE(DatasetCatalog::load(wb).datasets.empty()) << text;
        EXPECT_TRUE(wb.attachments.contains("data/datasets.json"));  // left for the next save
    }
    // A version other than 1 is not a decoding error, and the number survives.
    EXPECT_EQ(DatasetCatalog::decode(R"({"datasets":[],"version":7})").version, 7);
}

TEST(DatasetCatalog, EditsKeepOrderAndNamesAreExact) {
    DatasetCatalog c;
    c.datasets = {query("a", "1"), query("b", "2"), query("c", "3")};
    // The upsert of b replaces it in place and d goes to the end, giving a, b, c, d. After a is
    // renamed to the taken name c and c is removed, neither of those two is left, so b and d
    // remain in order.
    c.upsert(query("b", "22"));
    c.upsert(query("d", "4"));
    c.rename("a", "c");
    c.remove("c");
    ASSERT_EQ(c.datasets.size(), 2u);
    EXPECT_EQ(c.datasets[0].name, "b");
    EXPECT_EQ(std::get<DatasetDescriptor::Query>(c.datasets[0].origin).sql, "22");
    EXPECT_EQ(c.datasets[1].name, "d");
}

TEST(DatasetCatalog, FileIdentityTellsMovedFromReplaced) {
    TestSupport::TempDir dir{"zelk-ident"};
    const auto original = dir.path / "a.csv";
    TestSupport::writeText(original, "x\n1\n");
    auto d = DatasetDescriptor::file("a", original, DiduzData::DataFileFormat::csv, {}, false);
    EXPECT_EQ(d.resolveSource(), DatasetDescriptor::SourceResolution(DatasetDescriptor::Found{original, false}));
    // A symbolic link to the file is the same file.
    std::filesystem::create_symlink(original, dir.path / "link.csv");
    auto viaLink = DatasetDescriptor::file("a", dir.path / "link.csv", DiduzData::DataFileFormat::csv, {}, false);
    EXPECT_FALSE(std::get<DatasetDescriptor::Found>(viaLink.resolveSource()).moved);
    // Moved away: nothing at the stored path, so the recorded identity finds nothing either.
    std::filesystem::rename(original, dir.path / "b.csv");
    EXPECT_EQ(d.resolveSource(), DatasetDescriptor::SourceResolution(DatasetDescriptor::Missing{original.string()}));
    // Bytes made elsewhere are kept as they are and never read.
    auto foreign = d;
    std::get<DatasetDescriptor::File>(foreign.origin).bookmark = std::vector<std::uint8_t>{'b', 'o', 'o', 'k'};
    EXPECT_EQ(DatasetCatalog::decode(DatasetCatalog{1, {foreign}}.encoded()).datasets[0], foreign);
    EXPECT_TRUE(std::holds_alternative<DatasetDescriptor::Missing>(foreign.resolveSource()));
}

TEST_F(TrustStore, DigestCoversOutsideRecipesOnly) {
    DatasetCatalog a{1, {query("q", "SELECT 1"), range("r", DiduzCore::RangeRef(0, 0, 1, 1))}};
    DatasetCatalog b = a;
    // Only the cells of the range change here, so the hash must stay the same; the changed SQL
    // below must alter it.
    b.datasets[1] = range("r", DiduzCore::RangeRef(0, 0, 5, 5));
    EXPECT_EQ(LinkedDataTrust::hash(a), LinkedDataTrust::hash(b));
    b.datasets[0] = query("q", "SELECT 2");
    EXPECT_NE(LinkedDataTrust::hash(a), LinkedDataTrust::hash(b));
    // A catalogue of ranges alone needs no approval, so this holds while the store is still empty.
    EXPECT_TRUE(LinkedDataTrust::isTrusted(DatasetCatalog{1, {range("r", {})}}));
    EXPECT_FALSE(LinkedDataTrust::isTrusted(a));
    LinkedDataTrust::trust(a);
    EXPECT_TRUE(LinkedDataTrust::isTrusted(a));
    // The approval belongs to the hash of a, and b differs from it in its SQL.
    EXPECT_FALSE(LinkedDataTrust::isTrusted(b));
    // A record made in the background is read by this process as soon as it asks.
    LinkedDataTrust::trustLater(b);
    EXPECT_TRUE(LinkedDataTrust::isTrusted(b));
    struct stat st {};
    ASSERT_EQ(::stat(LinkedDataTrust::storeURL().c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TrustStore, CatalogueThatCannotBeEncodedIsNeverTrusted) {
    // Two different catalogues whose text is not UTF-8 must not share one approval.
    DatasetCatalog bad1{1, {query("q", "SELECT '\xff'")}}, bad2{1, {query("q", "SELECT '\xfe'")}};
    // The bytes 0xff and 0xfe never occur in UTF-8. The hash is then absent, not a common fallback
    // value that both catalogues would match.
    EXPECT_FALSE(LinkedDataTrust::hash(bad1).has_value());
    LinkedDataTrust::trust(bad1);
    // Without a hash, trust does not even create the store.
    EXPECT_FALSE(std::filesystem::exists(LinkedDataTrust::storeURL()));
    EXPECT_FALSE(LinkedDataTrust::isTrusted(bad1));
    EXPECT_FALSE(LinkedDataTrust::isTrusted(bad2));
}

TEST_F(TrustStore, StoreKeepsTheNewestApprovalsAndReadsDamageAsEmpty) {
    std::filesystem::create_directories(LinkedDataTrust::storeURL().parent_path());
    // This is valid JSON but not a list, so it counts as no approvals and the next trust replaces
    // it with a list of one.
    TestSupport::writeText(LinkedDataTrust::storeURL(), "{}");
    DatasetCatalog c{1, {query("q", "SELECT 1")}};
    LinkedDataTrust::trust(c);
    EXPECT_EQ(TestSupport::readText(LinkedDataTrust::storeURL()), "[\"" + *LinkedDataTrust::hash(c) + "\"]");
    std::string many = "[";
    for (int i = 0; i < 2500; ++i) many += std::string(i ? "," : "") + "\"" + std::to_string(i) + "\"";
    TestSupport::writeText(LinkedDataTrust::storeURL(), many + "]");
    LinkedDataTrust::trust(DatasetCatalog{1, {query("q", "SELECT 2")}});
    const auto list = nlohmann::json::parse(TestSupport::readText(LinkedDataTrust::storeURL()));
    // The 2500 entries "0" to "2499" plus the new one make 2501. The cap of 2000 drops the 501
    // oldest from the front, "0" to "500", so "501" comes first.
    ASSERT_EQ(list.size(), 2000u);
    EXPECT_EQ(list.front(), "501");
}

TEST(LinkedDataRequest, LinesShowEverythingThatWouldRun) {
    // The bytes E2 80 AE are U+202E, the right-to-left override, which could make the SQL display
    // in another order than it runs. Both forms spell it out. The one-line form folds each run of
    // white space into one space, while the detail keeps line feeds and spaces and writes the
    // carriage return and tab as escapes.
    const LinkedDataRequest sql(query("top", "SELECT *\n   FROM sales\r\n\tWHERE x = '\xE2\x80\xAE' -- ok"));
    EXPECT_EQ(sql.line(), "top \u2190 SELECT * FROM sales WHERE x = '\\u{202E}' -- ok");
    EXPECT_EQ(sql.detail(), "SELECT *\n   FROM sales\\r\n\\tWHERE x = '\\u{202E}' -- ok");
    const std::string longSQL(301, 'x');
    EXPECT_EQ(LinkedDataRequest(query("q", longSQL)).line(), "q \u2190 " + longSQL);  // nothing is cut
    auto missing = DatasetDescriptor::file("f", "/nowhere/data.csv", DiduzData::DataFileFormat::csv, {}, false);
    EXPECT_EQ(LinkedDataRequest(missing).line(), "f \u2190 /nowhere/data.csv (not found)");
}

}  // namespace
