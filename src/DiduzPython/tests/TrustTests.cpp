/*
 * Checks how approvals of script text are stored and looked up, each test in its own temporary
 * folder. An approval is keyed by the hash of the exact text. The boolean passed with it is the
 * opposite of the record's unrestricted field: true asks for the restricted mode, false for the
 * unrestricted one.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzPython;
using TestSupport::TempDir;

TEST(PythonTrust, ApprovalsCoverTheirModeAndNeverNarrow) {
    TempDir dir("zelk-trust");
    PythonTrust trust(dir.path);
    const auto hash = codeHash("print(1)\n");
    EXPECT_FALSE(trust.isTrusted(hash, "", true));
    EXPECT_TRUE(trust.records().empty());

    trust.trust(hash, "book-1", true, "Summary\n\tscript ");
    EXPECT_TRUE(trust.isTrusted(hash, "another-book", true));
    EXPECT_FALSE(trust.isTrusted(hash, "book-1", false));
    EXPECT_FALSE(trust.isTrusted(codeHash("print(1) \n"), "", true));  // one more space is another text

    // The false approval widens the existing record and the later true one leaves it wide, so one
    // record remains, still with the first workbook and name.
    trust.trust(hash, "book-2", false, "Other");
    trust.trust(hash, "book-3", true, "Third");
    auto records = trust.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].unrestricted);
    EXPECT_EQ(records[0].workbookID, "book-1");
    EXPECT_EQ(records[0].scriptName, "Summary script");
    EXPECT_TRUE(trust.isTrusted(hash, "", false));

    struct stat st {};
    ASSERT_EQ(::stat(trust.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    trust.revoke(hash);
    EXPECT_FALSE(trust.isTrusted(hash, "", true));
}

TEST(PythonTrust, AMalformedFileTrustsNothingAndTheNextApprovalReplacesIt) {
    TempDir dir("zelk-trust");
    PythonTrust trust(dir.path);
    const auto hash = codeHash("x = 1\n");
    // The first entry names the very hash asked about, so the refusal below shows that one
    // malformed entry voids the whole list.
    TestSupport::writeText(trust.file(), R"([{"codeHash":")" + hash + R"(","date":"2026-01-01T00:00:00Z","scriptName":"a","unrestricted":true,"workbookID":""},
                                          {"codeHash":"other","date":"yesterday","scriptName":"b","unrestricted":false,"workbookID":""}])");
    EXPECT_FALSE(trust.isTrusted(hash, "", true));
    trust.trust(codeHash("y = 2\n"), "", true, std::string(300, 'n'));
    auto records = trust.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].scriptName.size(), 200u);
}
