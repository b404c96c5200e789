// The template kit: the book, the pad's writers, styles and blocks, the theme colours and the seeded
// generator, checked against the figures the templates rely on.

#include <gtest/gtest.h>

#include "DiduzTemplates/DSL/Book.hpp"
#include "DiduzTemplates/DSL/Pad.hpp"
#include "DiduzTemplates/Samples.hpp"
#include "TestSupport/Show.hpp"

using namespace DiduzTemplates;
using DiduzCore::RGBA;

namespace {

// Checks the kit that templates are written with, from colour arithmetic and the number generator
// up to whole sheets and the finished workbook. Most cases write through a Pad, which belongs to a
// Book; what cannot be written is noted as text in the Book's problems, in the order of the calls.
// Styles, merges and stored formulas can be read straight after a write, while formula results and
// the final merge order are checked only after finish().
const icu::Locale english("en", "US"), french("fr", "CA");

// The Book must stay declared above the Pad: members are initialised in that order, and pad is set
// by calling book.sheet().
struct Fixture {
    Book book{english, RGBA(0x0369A1FFu), "Kit"};
    Pad& pad = book.sheet("Data", "Données");
    // Takes addresses as the pad writers do, rows from 1 and columns from 0, so (1, 0) is A1; the
    // sheet itself counts both from 0, hence row - 1. A cell that was never written reads as the
    // style of a default Cell.
    const DiduzCore::CellStyle& styleAt(int row, int col) {
        return book.book().styles[pad.sheet->cell(row - 1, col).value_or(DiduzCore::Cell()).style];
    }
};

}  // namespace

TEST(TemplateKit, ColourOperationsMatchTheWorkedValues) {
    // Tint moves each channel towards white and shade towards black, rounding to the nearest
    // whole. The red of the accent is 3, so a tint of 0.93 gives 3 + 252 * 0.93 = 237.36, or 0xED;
    // a shade of 0.3 takes its green from 105 to 73.5, which rounds up to 0x4A.
    const RGBA accent(0x0369A1FFu);
    struct Case {
        RGBA got, want;
    } cases[] = {
        {tint(accent, 0.93), RGBA(0xEDF5F8FFu)},   {tint(accent, 0.88), RGBA(0xE1EDF4FFu)},
        {shade(accent, 0.3), RGBA(0x024A71FFu)},   {shade(accent, 0.4), RGBA(0x023F61FFu)},
        {onSheet(accent), RGBA(0x207BACFFu)},      {onSheet(RGBA::black), RGBA(0x757575FFu)},
        {onSheet(RGBA::white), RGBA::white},       {tint(RGBA(0x12345680u), 0), RGBA(0x123456FFu)},
        {tint(accent, 1), RGBA::white},            {shade(accent, 1), RGBA::black},
        {onSheet(RGBA(0xFFFFFF80u)), RGBA(0xFFFFFF80u)},
    };
    // Compared as packed RGBA, so alpha counts too: tint turns a half-transparent colour opaque
    // even at amount 0, while onSheet keeps the alpha of the translucent white.
    for (const auto& c : cases) EXPECT_EQ(c.got.rgba, c.want.rgba) << std::hex << c.want.rgba;
}

TEST(TemplateKit, GeneratorMatchesTheWorkedValues) {
    Sample::LCG a(3141592);
    EXPECT_DOUBLE_EQ(a.next(), 0.939252594835611);
    // The state is checked beside the value because it fixes how many draws a call takes; one draw
    // more or less would shift every later sample figure.
    EXPECT_EQ(a.state, 17326152237500125767ull);
    Sample::LCG b(42);
    EXPECT_DOUBLE_EQ(b.normal(), -1.8980658453021801);
    EXPECT_EQ(b.state, 9756468244095911142ull);
    Sample::LCG c(1618033);
    EXPECT_EQ(c.integer(19, 64), 32);
    EXPECT_EQ(c.state, 5499060245593035820ull);
    // A range with a single value still takes a draw. From seed 0 the multiplied part of the step
    // is zero, so the state left behind is just the generator's added constant.
    Sample::LCG z(0);
    EXPECT_EQ(z.integer(5, 5), 5);
    EXPECT_EQ(z.state, 1442695040888963407ull);
}

TEST(TemplateKit, BookFollowsTheLanguageOfTheLocale) {
    EXPECT_TRUE(isFrench(icu::Locale("fr", "CA")));
    // The language decides, not the country: English in France is not French, and neither is a
    // locale without a language.
    EXPECT_FALSE(isFrench(icu::Locale("en", "FR")));
    EXPECT_FALSE(isFrench(icu::Locale("")));
    Book b(french, RGBA(0x0369A1FFu), "Titre");
    Pad& first = b.sheet("Data", "Données");
    b.sheet("A", "B");
    // A French book takes the second name, so the 32-character first name is never reported. The
    // name with a slash is reported once and still stays on the sheet.
    Pad& third = b.sheet(std::string(32, 'x'), "bad/name");
    EXPECT_EQ(first.name(), "Données");
    EXPECT_EQ(first.sheet->meta().tabColor->rgba, 0x0369A1FFu);
    EXPECT_FALSE(first.sheet->meta().showGridlines);
    EXPECT_EQ(third.index, 2);
    ASSERT_EQ(b.problems(), std::vector<std::string>{"invalid sheet name: bad/name"});
    EXPECT_EQ(b.book().properties.subject, "Modèle Zelk Vedur — les chiffres sont des exemples à remplacer");
    third.printSetup(true);
    auto wb = b.finish();
    EXPECT_EQ(wb->sheets[2]->name(), "bad/name");
    EXPECT_TRUE(wb->sheets[2]->meta().print.landscape);
    EXPECT_FALSE(wb->sheets[0]->meta().print.landscape);
    // This sheet had no printSetup call of its own and still ends with the header and footer, in
    // portrait. The words follow the book's language, while the & codes are the usual spreadsheet
    // ones, such as &P for the page and &N for the page count.
    EXPECT_EQ(wb->sheets[0]->meta().print.footer, "&L&F&CPage &P de &N&R&D");
    EXPECT_EQ(wb->sheets[0]->meta().print.header, "&L&\"Helvetica Neue,Bold\"&A&RTitre");
}

TEST(TemplateKit, FinishOrdersWrappedMergesLastAndRecalculates) {
    Fixture f;
    f.pad.text(1, 0, "a");
    f.pad.text(3, 0, "b", Sty::plain().wrapped());
    f.pad.merge("A1:I1");
    f.pad.merge("A3:I3");
    f.pad.merge("C5:D5");
    f.pad.fx(2, 0, "1+2");
    // fx stores the formula without calculating it; the 3 appears only after finish() has
    // recalculated.
    EXPECT_TRUE(f.pad.sheet->cell(1, 0)->formula->value.isBlank());
    auto wb = f.book.finish();
    const auto& m = wb->sheets[0]->meta().merges;
    ASSERT_EQ(m.size(), 3u);
    // The merge over the wrapped text in A3 was added second and moves to the end, while the other
    // two keep their order.
    EXPECT_EQ(m[0].a1(), "A1:I1");
    EXPECT_EQ(m[1].a1(), "C5:D5");
    EXPECT_EQ(m[2].a1(), "A3:I3");
    EXPECT_EQ(TestSupport::show(wb->sheets[0]->value(1, 0)), TestSupport::show(DiduzCore::Value::num(3)));
}

TEST(TemplateKit, PadReportsWhatItCannotWrite) {
    Fixture f;
    f.pad.text(0, 1, "x");
    f.pad.num(1, -1, 2);
    f.pad.fx(3, 1, "1+");
    f.pad.style("Total", [](DiduzCore::CellStyle&) {});
    f.pad.merge("nope");
    f.pad.when("A1", "1+", std::nullopt, std::nullopt, std::nullopt);
    f.pad.table("T", "A1:E3", {"a", "b", "c", "d", "e", "f"});
    // The eighth call that fails; the indexes below follow the order of these calls.
    const auto literal = f.pad.ref("??");
    const auto& p = f.book.problems();
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], "Data: invalid address r0 c1");
    EXPECT_EQ(p[1], "Data: invalid address r1 c-1");
    // Only the start of the message is compared, so the parser's own wording after the dash may
    // change.
    EXPECT_EQ(p[2].rfind("Data!B3: 1+ — ", 0), 0u) << p[2];
    EXPECT_EQ(p[3], "Data: bad range Total");
    EXPECT_EQ(p[4], "Data: bad merge nope");
    EXPECT_EQ(p[5], "Data: bad conditional formula 1+");
    EXPECT_EQ(p[6], "Data: table T has 6 columns for 5 cells");
    EXPECT_EQ(p[7], "Data: bad chart range ??");
    // Reporting does not always mean dropping: the conditional format and the table with six
    // columns over five cells are kept, whereas the cell of the bad formula stays empty.
    EXPECT_EQ(f.pad.sheet->meta().conditionalFormats.size(), 1u);
    EXPECT_EQ(f.pad.sheet->meta().tables.at(0).columns.size(), 6u);
    EXPECT_FALSE(f.pad.sheet->cell(2, 1));
    EXPECT_TRUE(literal.asLiteral() && literal.asLiteral()->values.empty());
}

TEST(TemplateKit, StylesKeepFormattingAndAddDarkInkToFills) {
    Fixture f;
    f.pad.num(1, 0, 5, Sty::total());
    EXPECT_EQ(f.styleAt(1, 0).textColor->rgba, 0x0E1222FFu);
    f.pad.num(1, 1, 5, Sty::input());
    // The total style gains the dark ink, but the input style has a text colour of its own and
    // keeps it.
    EXPECT_EQ(f.styleAt(1, 1).textColor->rgba, 0x1D4ED8FFu);
    f.pad.text(1, 1, "kept");
    // Writing text without a style leaves the earlier fill in place.
    EXPECT_EQ(f.styleAt(1, 1).fill->rgba, 0xEEF4FFFFu);
    f.pad.num(2, 0, 1, Sty::pct());
    f.pad.paint("A2", Sty::integer());
    EXPECT_EQ(f.styleAt(2, 0).numberFormat, "#,##0");
    // The corners are given in reverse, and the range still covers A3 to B4.
    f.pad.style("B4:A3", [](DiduzCore::CellStyle& s) { s.bold = true; });
    for (int r : {3, 4})
        for (int c : {0, 1}) EXPECT_TRUE(f.styleAt(r, c).bold);
    f.pad.outline("B29:G34", RGBA(0xD3D7E3FFu));
    EXPECT_TRUE(f.styleAt(29, 1).borders.top && f.styleAt(29, 1).borders.left);
    EXPECT_TRUE(f.styleAt(34, 6).borders.bottom && f.styleAt(34, 6).borders.right);
    // C31 lies inside the outline, so it gets no border; only the edge cells do.
    EXPECT_TRUE(f.styleAt(31, 2).borders.isEmpty());
    f.pad.rules("A17:I23");
    EXPECT_TRUE(f.styleAt(22, 0).borders.bottom);
    // Rules run between rows, so row 22 has a line below it and row 23, the last, has none.
    EXPECT_FALSE(f.styleAt(23, 0).borders.bottom);
}

TEST(TemplateKit, BlocksLayOutTheirRows) {
    Fixture f;
    f.pad.titleBlock("Title", "Sub", std::string(187, 'n'), 9);  // 13 + 187 = 200 characters
    const auto& meta = f.pad.sheet->meta();
    EXPECT_EQ(meta.merges[0].a1(), "A1:I1");
    EXPECT_EQ(meta.merges[2].a1(), "A3:I3");
    // Row heights are keyed from 0, so key 2 is the note in row 3. The 200 characters get 38,
    // against 23 for the short note below.
    EXPECT_DOUBLE_EQ(meta.rowHeights.at(2), 38);
    EXPECT_DOUBLE_EQ(meta.rowHeights.at(3), 10);

    Fixture wide;
    wide.pad.widths(std::vector<double>(15, 90), 0);
    wide.pad.titleBlock("T", "S", "short", 15);
    EXPECT_EQ(wide.pad.sheet->meta().merges[0].a1(), "A1:O1");
    // The title spans all fifteen columns, but the note stops at K, after eleven columns or 990 of
    // the 1350 in width.
    EXPECT_EQ(wide.pad.sheet->meta().merges[2].a1(), "A3:K3");
    EXPECT_DOUBLE_EQ(wide.pad.sheet->meta().rowHeights.at(2), 23);

    Fixture k;
    k.pad.kpi(5, 3, "Label", "1", "0", 3, true);
    EXPECT_EQ(k.pad.sheet->meta().merges.at(0).a1(), "D6:F6");
    EXPECT_EQ(k.styleAt(6, 3).fontSize, 15);
    EXPECT_EQ(k.styleAt(7, 5).fill->rgba, tint(RGBA(0x0369A1FFu), 0.93).rgba);
    // The pair is x, then y: two columns of 80 to the left and two rows of 20 above.
    EXPECT_EQ(k.pad.origin(3, 2), (std::pair<double, double>{160, 40}));
}

TEST(TemplateKit, ListsAndHighlightsCarryTheirRecords) {
    Book b(french, RGBA(0x0369A1FFu), "T");
    Pad& p = b.sheet("Data", "Données");
    p.list("B5", {"Low", "Medium", "High"});
    p.dataBar("C1:C5", RGBA(0x2563EBFFu));
    p.when("D1", "D1>0", RGBA(0xFCE4E6FFu), std::nullopt, true);
    p.table("One", "A10:B12", {"x", "y"});
    p.table("Two", "D10:E12", {"x", "y"});
    const auto& meta = p.sheet->meta();
    // The choices are joined by commas inside one quoted text, so a choice that holds a comma
    // itself would read as two.
    EXPECT_EQ(*meta.validations[0].formula1, "\"Low,Medium,High\"");
    EXPECT_EQ(*meta.validations[0].errorTitle, "Entrée non valide");
    // Priorities run on across kinds of highlight: the data bar came first, so this rule is
    // second.
    EXPECT_EQ(meta.conditionalFormats[1].priority, 2);
    EXPECT_EQ(meta.tables[1].id, meta.tables[0].id + 1);
}
