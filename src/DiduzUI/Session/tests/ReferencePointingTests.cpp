/*
 * Checks how references are found in formula text and how pointing at cells edits a formula in
 * progress. The scanner tests compare each reference's range and colour index, where repeated
 * references share a colour. The session test then drives one edit after another through typing
 * and pointing, including an edit that continues while another sheet is shown.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Session/ReferenceScanner.hpp"
#include "SessionTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

std::vector<std::pair<std::string, std::int64_t>> refs(std::string_view text) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    // Puts the sheet name in front without quotes, so expected strings show the name as the
    // scanner decoded it.
    for (const auto& i : ReferenceScanner::scan(text)) out.push_back({(i.sheet ? *i.sheet + "!" : "") + i.range.a1(), i.colorIndex});
    return out;
}

TEST(ReferenceScannerTest, FindsReferencesAndColours) {
    using V = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(refs("=SUM(A1:B2)+A1"), (V{{"A1:B2", 0}, {"A1", 1}}));
    // Dollar signs and letter case affect neither the reported range nor the colour.
    EXPECT_EQ(refs("=A1+$A$1+a1"), (V{{"A1", 0}, {"A1", 0}, {"A1", 0}}));
    EXPECT_EQ(refs("=Sheet2!A1+A1"), (V{{"Sheet2!A1", 0}, {"A1", 1}}));
    // Sheet names share a colour regardless of case, yet each keeps its typed spelling.
    EXPECT_EQ(refs("=Sheet2!A1+SHEET2!A1"), (V{{"Sheet2!A1", 0}, {"SHEET2!A1", 0}}));
    EXPECT_EQ(refs("=\"A1\"&B1"), (V{{"B1", 0}}));
    EXPECT_EQ(refs("=LOG10(2)+TAX_A1+A1.5"), V{});
    EXPECT_EQ(refs("=A:C+2:4"), (V{{"A:C", 0}, {"2:4", 1}}));
    // Each is one past the grid's edge: the last column is XFD, the last row 1048576.
    EXPECT_EQ(refs("=XFE1+A1048577"), V{});
    EXPECT_EQ(refs("='Q1 ''Data'''!B2"), (V{{"Q1 'Data'!B2", 0}}));
    const auto items = ReferenceScanner::scan("=\"A1\"&B1");
    ASSERT_EQ(items.size(), 1u);
    // Zero-based and counting the equals sign: the quoted text fills 1 to 4, the ampersand is 5.
    EXPECT_EQ(items[0].location, 6);
    EXPECT_EQ(items[0].length, 2);
}

TEST(ReferencePointing, ClicksDragsAndOtherSheets) {
    SessionFixture f({"Sheet1", "Q1 Data"});
    f.session->beginEdit(std::string("=SUM("), false);
    EXPECT_TRUE(f.session->canPointReference());
    f.session->userEdited("=SUM(A1");
    // The text ends in a complete reference, leaving no place for another.
    EXPECT_FALSE(f.session->canPointReference());
    f.session->userEdited("=A1+  ");
    EXPECT_TRUE(f.session->canPointReference());
    f.session->userEdited("=B1+");
    f.session->pointReference(f.range("C3"));
    EXPECT_EQ(f.session->editText.get(), "=B1+C3");
    f.session->pointReference(f.range("C3:D5"));  // a drag replaces the reference it inserted
    EXPECT_EQ(f.session->editText.get(), "=B1+C3:D5");
    // Typing an operator settles the pointed reference, so the next one is appended instead of
    // replacing it.
    f.session->userEdited("=B1+C3:D5*");
    f.session->pointReference(f.range("E1"));
    EXPECT_EQ(f.session->editText.get(), "=B1+C3:D5*E1");
    const auto r = f.session->editReferences();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].range, f.range("C3:D5"));
    f.session->cancelEdit();

    f.session->beginEdit(std::string("="), false);
    f.session->workbook().activeSheet = 1;  // the edit goes on while another sheet is shown
    f.session->pointReference(f.range("B2"));
    // The name is quoted because it contains a space.
    EXPECT_EQ(f.session->editText.get(), "='Q1 Data'!B2");
    EXPECT_EQ(f.session->editReferences().at(0).sheet, 1);
    f.session->cancelEdit();
    // Cancelling returns to the sheet where the edit began.
    EXPECT_EQ(f.session->sheetIndex(), 0);

    f.session->beginEdit(std::string("+B1*"), false);
    EXPECT_TRUE(f.session->canPointReference());
    // A leading plus allows pointing, but without an equals sign no references are listed.
    EXPECT_TRUE(f.session->editReferences().empty());
    f.session->userEdited("=Nowhere!A1");
    EXPECT_EQ(f.session->editReferences().at(0).sheet, 0);  // unknown sheet: the sheet of the edit
}

}  // namespace
