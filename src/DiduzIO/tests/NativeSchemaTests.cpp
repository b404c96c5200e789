/*
 * Checks that manifest, workbook and sheet layout records survive the trip to JSON text and back,
 * and pins down how damaged input is handled. Sample builders fill the records; tests encode them,
 * edit copies of the JSON and decode those again. Missing required keys throw DecodingError,
 * except inside a LossyArray, where the entry is skipped and counted. Index runs outside the grid
 * are likewise dropped or trimmed and counted. Non-finite numbers travel as strings, so decoding
 * keeps them for a later repair.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "DiduzIO/Native/BoundedIndexSet.hpp"
#include "DiduzIO/Native/SheetMetaFile.hpp"
#include "DiduzIO/Native/LossyArray.hpp"
#include "DiduzIO/Native/Manifest.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"
#include "DiduzIO/Native/WorkbookFile.hpp"

using namespace DiduzCore;
namespace NS = DiduzIO::NativeSchema;
using NS::Json;

namespace {

NS::Manifest sampleManifest() {
    NS::Manifest m;
    m.appVersion = "1.2";
    m.created = NS::dateFromReferenceSeconds(0);
    // The half second makes a round trip fail if dates are cut to whole seconds.
    m.modified = NS::dateFromReferenceSeconds(86400.5);
    m.parts["workbook.json"] = {std::string(64, 'a'), 120};
    m.parts["sheets/1.cells"] = {std::string(64, 'b'), 20};
    return m;
}

NS::WorkbookFile sampleWorkbook() {
    NS::WorkbookFile w;
    w.sheets.push_back({1, "Sheet1", "sheets/1.cells", "sheets/1.meta.json", 3});
    // The slash in the sheet name is there for the escaping check in WorkbookFileRoundTrip.
    w.sheets.push_back({4, "Data/2024", "sheets/4.cells", "sheets/4.meta.json", 0});
    w.names.push_back({"TOTAL", "Total", "=Sheet1!$A$1", std::nullopt, std::nullopt, false, std::nullopt});
    // Unlike the first name, this one has a comment and is hidden, which
    // NameRecordOptionalAndRequiredKeys relies on when it picks names[1].
    w.names.push_back({"4!RATE", "Rate", "0.05", 4, "yearly", true, std::nullopt});
    w.styles.push_back(CellStyle::defaultStyle());
    CellStyle bold = CellStyle::defaultStyle();
    bold.bold = true;
    w.styles.push_back(bold);
    w.properties.title = "Plan";
    w.properties.created = NS::dateFromReferenceSeconds(1000.25);
    w.activeSheet = 1;
    w.defaultFontName = "Helvetica";
    w.defaultFontSize = 9.5;
    w.attachments.push_back({"charts/a.png", "attachments/0-charts_a.png"});
    return w;
}

// Going through text rather than copying the value means the result has the number and string
// types a reader would get from a file.
Json roundTripJSON(const Json& j) {
    return NS::parse(NS::encoder().encode(j));
}

}  // namespace

TEST(NativeSchema, EncoderSortsKeysEscapesSlashesAndWritesNonFiniteNumbers) {
    // Keys are given out of order on both levels, so the expected text proves that nested objects
    // are sorted too. JSON has no literal for infinity or NaN, hence the strings from writeDouble.
    Json j{
        {"b", 1}, {"a", Json{{"z", NS::writeDouble(INFINITY)}, {"y", "a/b"}}}, {"c", NS::writeDouble(NAN)}};
    EXPECT_EQ(NS::encoder().encode(j), R"({"a":{"y":"a\/b","z":"+inf"},"b":1,"c":"nan"})");
    EXPECT_EQ(NS::readDouble(Json("-inf"), ""), -INFINITY);
    EXPECT_TRUE(std::isnan(NS::readDouble(Json("nan"), "")));
    // Positive infinity must carry its sign: "+inf" is what the encoder writes, and a bare "inf"
    // is refused.
    EXPECT_THROW(NS::readDouble(Json("inf"), ""), DecodingError);
    EXPECT_THROW(NS::parse("{\"a\":"), DecodingError);
    auto pretty = NS::encoder();
    pretty.prettyPrinted = true;
    EXPECT_NE(pretty.encode(j).find('\n'), std::string::npos);
}

TEST(NativeSchema, DatesAreSecondsSince2001) {
    using namespace std::chrono;
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC, the zero point of stored dates.
    EXPECT_EQ(system_clock::to_time_t(NS::dateFromReferenceSeconds(0)), 978'307'200);
    auto d = NS::dateFromReferenceSeconds(86400.5);
    // One day and a half second after the zero point is 978393600500 ms, so the fraction must
    // survive the conversion to a time point.
    EXPECT_EQ(duration_cast<milliseconds>(d.time_since_epoch()).count(),
              (978'307'200LL + 86'400) * 1000 + 500);
    EXPECT_DOUBLE_EQ(NS::secondsSinceReferenceDate(d), 86400.5);
}

TEST(NativeSchema, ManifestRoundTripAndRequiredKeys) {
    NS::Manifest m = sampleManifest();
    Json j = roundTripJSON(m.toJSON());
    EXPECT_EQ(NS::Manifest::fromJSON(j), m);
    EXPECT_EQ(j["created"], 0);
    EXPECT_EQ(j["modified"], 86400.5);

    // Unknown keys are ignored, so a manifest with added keys still decodes to the same value.
    Json extra = j;
    extra["futureKey"] = Json{{"x", 1}};
    EXPECT_EQ(NS::Manifest::fromJSON(extra), m);
    for (const char* key : {"format", "formatVersion", "minReaderVersion", "app", "appVersion", "created",
                            "modified", "parts"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(NS::Manifest::fromJSON(missing), DecodingError) << key;
        // For these keys null is no substitute for a value and fails just as a missing key does.
        Json null = j;
        null[key] = nullptr;
        EXPECT_THROW(NS::Manifest::fromJSON(null), DecodingError) << key;
    }
    Json wrongType = j;
    // A number written as a string is not converted, even where its text would parse.
    wrongType["parts"]["workbook.json"]["size"] = "120";
    EXPECT_THROW(NS::Manifest::fromJSON(wrongType), DecodingError);
}

TEST(NativeSchema, WorkbookFileRoundTrip) {
    NS::WorkbookFile w = sampleWorkbook();
    std::string text = NS::encoder().encode(w.toJSON());
    // The flag is written only when true, so both the unset and the false state leave the key out,
    // and a reader must take a missing key as not set.
    EXPECT_EQ(text.find("hasPreservedParts"), std::string::npos);
    EXPECT_NE(text.find(R"("Data\/2024")"), std::string::npos);
    NS::WorkbookFile back = NS::WorkbookFile::fromJSON(NS::parse(text));
    EXPECT_EQ(back, w);
    EXPECT_FALSE(back.hasPreservedParts);

    w.hasPreservedParts = false;
    EXPECT_FALSE(w.toJSON().contains("hasPreservedParts"));
    w.hasPreservedParts = true;
    EXPECT_EQ(w.toJSON()["hasPreservedParts"], true);
    EXPECT_EQ(NS::WorkbookFile::fromJSON(roundTripJSON(w.toJSON())).hasPreservedParts, true);
}

TEST(NativeSchema, NameRecordOptionalAndRequiredKeys) {
    Json j = sampleWorkbook().names[1].toJSON();
    // For the optional comment, null and a missing key mean the same, whereas hidden has no
    // default and must be present.
    Json nullComment = j;
    nullComment["comment"] = nullptr;
    EXPECT_EQ(NS::Name::fromJSON(nullComment).comment, std::nullopt);
    Json noComment = j;
    noComment.erase("comment");
    EXPECT_EQ(NS::Name::fromJSON(noComment).comment, std::nullopt);
    Json noHidden = j;
    noHidden.erase("hidden");
    EXPECT_THROW(NS::Name::fromJSON(noHidden), DecodingError);
}

TEST(NativeSchema, FontSizeAndActiveSheetRules) {
    struct Case {
        Json size;
        double kept;
    } cases[] = {{"+inf", 12}, {0, 12}, {-3, 12}, {1500, 12}, {9.5, 9.5}, {1000, 1000}, {"nan", 12}};
    for (const auto& c : cases) {
        Json j = sampleWorkbook().toJSON();
        j["defaultFontSize"] = c.size;
        EXPECT_EQ(NS::WorkbookFile::fromJSON(j).usableFontSize(), c.kept) << c.size.dump();
    }
    NS::WorkbookFile w;
    w.activeSheet = -1;
    // With 3 sheets the valid positions are 0 to 2, so -1 gives 0 and 7 gives 2. Without sheets
    // the result is 0, not -1.
    EXPECT_EQ(w.clampedActiveSheet(3), 0);
    w.activeSheet = 7;
    EXPECT_EQ(w.clampedActiveSheet(3), 2);
    EXPECT_EQ(w.clampedActiveSheet(0), 0);
}

TEST(NativeSchema, BoundedIndexSetDecoding) {
    // Takes runs as location and length pairs, whereas the IndexSet::Run values compared below
    // hold the first and last index.
    auto decode = [](std::vector<std::pair<std::int64_t, std::int64_t>> runs) {
        Json a = Json::array();
        for (auto [l, n] : runs) a.push_back(Json{{"location", l}, {"length", n}});
        return NS::BoundedIndexSet::fromJSON(Json{{"indexes", a}}, "hiddenRows");
    };
    // An empty run counts as dropped. The run from -1 with length 3 is dropped whole, although it
    // would also cover rows 0 and 1.
    auto s = decode({{5, 0}, {-1, 3}, {1048576, 1}});
    EXPECT_TRUE(s.set.empty());
    EXPECT_EQ(s.dropped, 3);
    // A run that starts inside the grid is trimmed, not lost: 1048570 to 1048575 leaves 6 indexes,
    // and the trim adds one to dropped.
    s = decode({{1048570, 100}});
    EXPECT_EQ(s.set.count(), 6);
    EXPECT_EQ(s.set.last(), 1048575);
    EXPECT_EQ(s.dropped, 1);
    s = decode({{0, std::numeric_limits<std::int64_t>::max()}});
    EXPECT_EQ(s.set.runs(), (std::vector<IndexSet::Run>{{0, 1048575}}));
    EXPECT_EQ(s.dropped, 1);
    // Runs may arrive unsorted and overlapping. 10 to 14 and 12 to 21 merge into 10 to 21, and
    // merging is not counted as a drop.
    s = decode({{10, 5}, {0, 3}, {12, 10}});
    EXPECT_EQ(s.set.runs(), (std::vector<IndexSet::Run>{{0, 2}, {10, 21}}));
    EXPECT_EQ(s.dropped, 0);
    s = decode({{5, std::numeric_limits<std::int64_t>::max()}});  // the sum overflows
    EXPECT_EQ(s.set.runs(), (std::vector<IndexSet::Run>{{5, 1048575}}));
    EXPECT_EQ(s.dropped, 1);

    // Damage to the structure throws instead of being counted: no indexes key, a run without
    // length, or a fractional location.
    EXPECT_THROW(NS::BoundedIndexSet::fromJSON(Json::object(), ""), DecodingError);
    EXPECT_THROW(NS::BoundedIndexSet::fromJSON(Json{{"indexes", Json::array({Json{{"location", 1}}})}}, ""),
                 DecodingError);
    EXPECT_THROW(NS::BoundedIndexSet::fromJSON(
                     Json{{"indexes", Json::array({Json{{"location", 1.5}, {"length", 1}}})}}, ""),
                 DecodingError);

    // dump() is expected to show location before length, where the encoder would sort length
    // first. An empty set still writes its indexes key, because decoding requires it.
    EXPECT_EQ(NS::BoundedIndexSet(IndexSet{0, 1, 2, 7}).toJSON().dump(),
              R"({"indexes":[{"location":0,"length":3},{"location":7,"length":1}]})");
    EXPECT_EQ(NS::BoundedIndexSet(IndexSet{}).toJSON().dump(), R"({"indexes":[]})");
}

TEST(NativeSchema, LossyListSkipsWhatItCannotDecode) {
    ConditionalFormat cf({RangeRef(0, 0, 4, 0)}, ConditionalRuleKind::duplicates(false), DiffStyle(), 1);
    Json good = cf.toJSON();
    Json unknown = good;
    // Replaces the rule with a kind the decoder does not know, leaving the rest of the entry
    // valid. It sits between two good entries to show that decoding goes on after a failure.
    unknown["kind"] = Json{{"sparkline", Json::object()}};
    auto list =
        NS::LossyArray<ConditionalFormat>::fromJSON(Json::array({good, unknown, good}), "conditionalFormats");
    EXPECT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.dropped, 1);
    auto empty = NS::LossyArray<ConditionalFormat>::fromJSON(Json::array(), "x");
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.dropped, 0);
    // Leniency covers the entries, not the list: a value that is no array throws.
    EXPECT_THROW(NS::LossyArray<ConditionalFormat>::fromJSON(Json::object(), "x"), DecodingError);
}

namespace {

// Fills many fields with values unlike one another, so that a field lost or swapped in the round
// trip changes the encoded text.
SheetMeta sampleMeta() {
    SheetMeta m;
    m.colWidths = {{3, 120.5}, {0, 0}};
    m.rowHeights = {{10, 33}};
    m.defaultColWidth = 72;
    m.hiddenRows = IndexSet{1, 2, 3, 9};
    m.hiddenCols = IndexSet{4};
    m.filteredRows = IndexSet{20, 21};
    m.rowOutline = {{5, 1}, {6, 2}};
    m.colOutline = {{2, 1}};
    m.collapsedRows = IndexSet{6};
    m.collapsedCols = IndexSet{2};
    m.colStyles = {{1, 1}};
    m.rowStyles = {{2, 1}};
    m.merges = {RangeRef(0, 0, 1, 2)};
    m.frozenRows = 1;
    m.frozenCols = 2;
    m.tables = {TableDef(1, "Table1", RangeRef(0, 0, 4, 1), {TableColumn{"A"}, TableColumn{"B"}})};
    m.conditionalFormats = {
        ConditionalFormat({RangeRef(0, 0, 4, 0)}, ConditionalRuleKind::duplicates(true), DiffStyle(), 1)};
    m.validations = {DataValidation({RangeRef(1, 1, 5, 1)}, DataValidation::Kind::whole)};
    // Notes are added as B7, A7, C1 on purpose, out of cell order, so the order check in
    // LayoutRecordRoundTrip means something. CellRef counts from zero, which makes {6, 1} cell B7.
    m.comments[CellRef{6, 1}] = CellComment("ann", "B7", true, 12.5);
    m.comments[CellRef{6, 0}] = CellComment("bob", "A7");
    m.comments[CellRef{0, 2}] = CellComment("", "C1", false);
    m.hyperlinks[CellRef{3, 3}] = Hyperlink("https://example.com/a", "tip");
    m.autoFilter = RangeRef(0, 0, 4, 1);
    m.objects = {SheetObject(Platform::Uuid::random(), "chart", "Chart 1", 10, 20, 300, 200, {1, 2, 3})};
    m.print.landscape = true;
    m.print.rowBreaks = {10, 20};
    m.print.printArea = RangeRef(0, 0, 9, 3);
    m.showGridlines = false;
    m.zoom = 1.25;
    m.tabColor = RGBA{255, 0, 0, 255};
    m.isProtected = true;
    return m;
}

std::string text(const SheetMeta& m) {
    return NS::encoder().encode(NS::SheetMetaFile(m).toJSON());
}

}  // namespace

TEST(NativeSchema, LayoutRecordRoundTrip) {
    SheetMeta m = sampleMeta();
    std::string once = text(m);
    NS::SheetMetaFile f = NS::SheetMetaFile::fromJSON(NS::parse(once));
    // Lossy lists skip bad entries without throwing, so these counters must be zero for the decode
    // to be complete.
    EXPECT_EQ(f.droppedItems(), 0);
    EXPECT_EQ(f.droppedIndexRuns(), 0);
    SheetMeta back = f.meta();
    // Comparing the texts covers all that is written, including object contents, for which only
    // the number is checked below.
    EXPECT_EQ(text(back), once);
    EXPECT_EQ(back.colWidths, m.colWidths);
    EXPECT_EQ(back.hiddenRows, m.hiddenRows);
    EXPECT_EQ(back.tables, m.tables);
    EXPECT_EQ(back.comments, m.comments);
    EXPECT_EQ(back.hyperlinks, m.hyperlinks);
    EXPECT_EQ(back.objects.size(), 1u);
    EXPECT_EQ(back.tabColor, m.tabColor);
    EXPECT_EQ(back.print.rowBreaks, m.print.rowBreaks);

    // Notes in row, then column order: C1, A7, B7.
    Json j = NS::SheetMetaFile(m).toJSON();
    ASSERT_EQ(j["comments"].size(), 3u);
    EXPECT_EQ(j["comments"][0]["row"], 0);
    EXPECT_EQ(j["comments"][1]["col"], 0);
    EXPECT_EQ(j["comments"][2]["col"], 1);
    // Widths are stored as a JSON object, so the column number becomes a string key.
    EXPECT_EQ(j["colWidths"]["3"], 120.5);
}

TEST(NativeSchema, LayoutRecordRequiredOptionalAndLossyKeys) {
    Json j = NS::SheetMetaFile(sampleMeta()).toJSON();
    Json noOptional = j;
    noOptional.erase("tabColor");
    noOptional.erase("autoFilter");
    SheetMeta m = NS::SheetMetaFile::fromJSON(noOptional).meta();
    EXPECT_FALSE(m.tabColor);
    EXPECT_FALSE(m.autoFilter);
    Json noZoom = j;
    noZoom.erase("zoom");
    EXPECT_THROW(NS::SheetMetaFile::fromJSON(noZoom), DecodingError);
    Json badKey = j;
    // A column key that is no number fails the whole layout; size maps are not lossy.
    badKey["colWidths"]["x3"] = 10;
    EXPECT_THROW(NS::SheetMetaFile::fromJSON(badKey), DecodingError);

    Json tableWithoutRange = j;
    // Tables are a lossy list, so the broken entry costs just itself and shows up in both the
    // list's own count and the total.
    tableWithoutRange["tables"][0].erase("range");
    NS::SheetMetaFile f = NS::SheetMetaFile::fromJSON(tableWithoutRange);
    EXPECT_TRUE(f.tables.items.empty());
    EXPECT_EQ(f.tables.dropped, 1);
    EXPECT_EQ(f.droppedItems(), 1);

    Json noteWithoutValue = j;
    // Notes are stricter than tables: one entry without its value rejects the whole layout.
    noteWithoutValue["comments"][0].erase("value");
    EXPECT_THROW(NS::SheetMetaFile::fromJSON(noteWithoutValue), DecodingError);

    Json twice = j;
    // Entry 2 is the note on B7. Appending an altered copy gives that cell two notes, and the
    // later one wins.
    Json note = twice["comments"][2];
    note["value"]["text"] = "second";
    twice["comments"].push_back(note);
    EXPECT_EQ(NS::SheetMetaFile::fromJSON(twice).meta().comments.at(CellRef{6, 1}).text, "second");

    Json outOfGrid = j;
    // The run past the last row is counted by droppedIndexRuns(), while the layout still decodes.
    outOfGrid["hiddenRows"]["indexes"].push_back(Json{{"location", 2'000'000}, {"length", 1}});
    EXPECT_EQ(NS::SheetMetaFile::fromJSON(outOfGrid).droppedIndexRuns(), 1);
}

TEST(NativeSchema, NonFiniteNestedSizesSurviveForRepair) {
    SheetMeta m;
    m.print.marginTop = std::numeric_limits<double>::infinity();
    m.objects = {SheetObject(Platform::Uuid::random(), "chart", "c", 1, 2, std::nan(""), 4, {})};
    std::string once = NS::encoder().encode(NS::SheetMetaFile(m).toJSON());
    EXPECT_NE(once.find(R"("marginTop":"+inf")"), std::string::npos);
    NS::SheetMetaFile f = NS::SheetMetaFile::fromJSON(NS::parse(once));
    // Decoding must not treat a NaN width as a broken entry; whether the object stays is left to
    // NS::sanitize.
    EXPECT_EQ(f.objects.dropped, 0);
    SheetMeta back = f.meta();
    EXPECT_TRUE(std::isinf(back.print.marginTop));
    ASSERT_EQ(back.objects.size(), 1u);
    // NaN is not equal to itself, so the width needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(back.objects[0].width));
}
