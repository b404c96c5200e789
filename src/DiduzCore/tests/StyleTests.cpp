/*
 * Checks colours, the texts of the style enumerations, cell borders, the style table and the JSON
 * form of a cell style. Colours and edges are tested first because the later cases build whole
 * styles from them. The table hands out ids in the order new styles arrive, so the interning test
 * is one sequence in which an expected id depends on the calls before it. The JSON tests write a
 * style, compare the exact text and read it back, then damage a valid default object one key at a
 * time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "Platform/Json.hpp"

using namespace DiduzCore;
using ojson = nlohmann::ordered_json;

TEST(RGBA, ConstructionAndComponents) {
    RGBA red(255, 0, 0, 255);
    // The components are packed with red in the highest byte and alpha in the lowest, so opaque
    // red is FF 00 00 FF.
    EXPECT_EQ(red.rgba, 0xFF0000FFu);
    RGBA c = RGBA::hex(0x12ABEF);
    EXPECT_EQ(c.r(), 18);
    EXPECT_EQ(c.g(), 171);
    EXPECT_EQ(c.b(), 239);
    EXPECT_EQ(c.a(), 255);
    EXPECT_EQ(c.hexString(), "12ABEF");
    EXPECT_EQ(RGBA::black, RGBA(0, 0, 0, 255));
    EXPECT_EQ(RGBA::white.rgba, 0xFFFFFFFFu);
}

TEST(RGBA, HexStrings) {
    // Six digits mean an opaque colour, while eight put alpha first: in "80FF0000" the leading 80
    // becomes alpha 128. The packed number keeps alpha last, so the text and the number differ in
    // byte order. hexString() leaves alpha out, so a translucent colour does not survive a trip
    // through it.
    EXPECT_EQ(RGBA::fromHexString("#FF0000"), RGBA(255, 0, 0, 255));
    EXPECT_EQ(RGBA::fromHexString("80FF0000"), RGBA(255, 0, 0, 128));
    EXPECT_EQ(RGBA::fromHexString("80FF0000")->hexString(), "FF0000");
    EXPECT_EQ(RGBA::fromHexString("#00ff00"), RGBA(0, 255, 0, 255));
    // Several of these are six characters long, such as "+12345" and "0x1234", so checking the
    // length alone would let them through. Signs, blanks and prefixes that a general number parser
    // accepts must be refused too.
    for (auto bad : {"12345", "1234567", "GG0000", "", "#", "+12345", "#-12345", " 12345", "0x1234"})
        EXPECT_EQ(RGBA::fromHexString(bad), std::nullopt) << bad;
}

TEST(RGBA, Json) {
    // 1·16777216 + 2·65536 + 3·256 + 4 = 16909060, the packed value as an unsigned decimal.
    EXPECT_EQ(ojson(RGBA(1, 2, 3, 4)).dump(), R"({"rgba":16909060})");
    EXPECT_EQ(ojson::parse(R"({"rgba":4278190335})").get<RGBA>(), RGBA(255, 0, 0, 255));
    // 4294967296 is 2^32, one past the largest 32-bit value. It must fail rather than wrap round
    // to 0.
    EXPECT_THROW(ojson::parse(R"({"rgba":4294967296})").get<RGBA>(), Platform::JsonDecodeError);
    EXPECT_THROW(ojson::parse(R"({"rgba":-1})").get<RGBA>(), Platform::JsonDecodeError);
    EXPECT_THROW(ojson::parse(R"({})").get<RGBA>(), Platform::JsonDecodeError);
}

TEST(StyleEnums, RawTexts) {
    EXPECT_EQ(allBorderStyles.size(), 14u);
    for (auto v : allBorderStyles) EXPECT_EQ(borderStyleFromString(toString(v)), v);
    for (auto v : allHAligns) EXPECT_EQ(hAlignFromString(toString(v)), v);
    for (auto v : allVAligns) EXPECT_EQ(vAlignFromString(toString(v)), v);
    for (auto v : allUnderlineStyles) EXPECT_EQ(underlineStyleFromString(toString(v)), v);
    EXPECT_EQ(toString(BorderStyle::double_), "double");
    EXPECT_EQ(toString(UnderlineStyle::double_), "double");
    EXPECT_EQ(toString(HAlign::centerContinuous), "centerContinuous");
    EXPECT_EQ(hAlignFromString("Left"), std::nullopt);
    EXPECT_EQ(borderStyleFromString(""), std::nullopt);
}

TEST(Borders, Emptiness) {
    EXPECT_TRUE(Borders().isEmpty());
    Borders b;
    // An edge of style none is still an edge that was set. Emptiness asks whether edges are
    // present, not whether they would be drawn.
    b.top = BorderEdge{BorderStyle::none, RGBA::black};
    EXPECT_FALSE(b.isEmpty());
    EXPECT_NE(b, Borders());
}

TEST(StyleTable, Interning) {
    StyleTable t;
    // A new table already holds the default style at id 0, which is why interning it adds nothing.
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.intern(CellStyle()), 0);
    EXPECT_EQ(t.count(), 1);
    CellStyle bold;
    bold.bold = true;
    EXPECT_EQ(t.intern(bold), 1);
    CellStyle bold2;
    bold2.bold = true;
    EXPECT_EQ(t.intern(bold2), 1);
    CellStyle italic;
    italic.italic = true;
    EXPECT_EQ(t.intern(italic), 2);
    EXPECT_EQ(t[1], bold);
    // Ids outside the table read as the default style instead of failing. At this point count() is
    // 3, so it stands for the first id past the end.
    for (std::int32_t id : {-1, t.count(), 1'000'000}) EXPECT_EQ(t[id], CellStyle::defaultStyle()) << id;
    CellStyle sized;
    sized.fontSize = 11;
    // An unset font size is a state of its own, so setting a size makes a different style.
    EXPECT_NE(sized, CellStyle());
    EXPECT_EQ(t.intern(sized), 3);
    // Styles that differ only in a border edge or a colour are distinct.
    CellStyle edged;
    edged.borders.left = BorderEdge{BorderStyle::thin, RGBA::black};
    CellStyle edgedRed = edged;
    edgedRed.borders.left->color = RGBA(255, 0, 0, 255);
    EXPECT_EQ(t.intern(edged), 4);
    EXPECT_EQ(t.intern(edgedRed), 5);
    EXPECT_EQ(t.intern(edged), 4);
    // A copy of the table is independent.
    StyleTable copy = t;
    CellStyle wrapped;
    wrapped.wrap = true;
    // The table held ids 0 to 5 when it was copied, so the copy's next new style gets 6 and the
    // original still counts 6.
    EXPECT_EQ(copy.intern(wrapped), 6);
    EXPECT_EQ(t.count(), 6);
}

TEST(CellStyleJson, DefaultForm) {
    ojson j = CellStyle::defaultStyle();
    // Unset font name, font size, text colour and fill are left out, whereas an empty borders
    // object is written. The comparison also fixes the order of the keys.
    EXPECT_EQ(j.dump(),
              R"({"bold":false,"italic":false,"underline":"none","strikethrough":false,"borders":{},)"
              R"("hAlign":"general","vAlign":"bottom","wrap":false,"shrinkToFit":false,"rotation":0,)"
              R"("indent":0,"numberFormat":"General","locked":true,"formulaHidden":false})");
    EXPECT_EQ(j.get<CellStyle>(), CellStyle::defaultStyle());
}

TEST(CellStyleJson, FullRoundTrip) {
    CellStyle s;
    s.fontName = "Helvetica Neue";
    s.fontSize = 12.5;
    s.bold = true;
    s.underline = UnderlineStyle::doubleAccounting;
    s.textColor = RGBA::hex(0x336699);
    s.fill = RGBA(1, 2, 3, 4);
    s.borders.bottom = BorderEdge{BorderStyle::double_, RGBA::hex(0xFF0000)};
    s.borders.left = BorderEdge{BorderStyle::none, RGBA::white};
    s.hAlign = HAlign::distributed;
    s.vAlign = VAlign::top;
    s.rotation = -45;
    s.indent = 2;
    s.numberFormat = "0.00%";
    s.locked = false;
    s.formulaHidden = true;
    ojson j = s;
    EXPECT_EQ(j.begin().key(), "fontName");
    // Edges are written in a fixed order, left before bottom, although the test set bottom first.
    // Unset edges are left out, and the white edge of style none is kept.
    EXPECT_EQ(
        j["borders"].dump(),
        R"({"left":{"style":"none","color":{"rgba":4294967295}},"bottom":{"style":"double","color":{"rgba":4278190335}}})");
    EXPECT_EQ(j.get<CellStyle>(), s);
    // Plain nlohmann::json sorts its keys by name, so this shows that reading does not depend on
    // their order.
    EXPECT_EQ(nlohmann::json::parse(j.dump()).get<CellStyle>(), s);
}

TEST(CellStyleJson, DecodingRules) {
    const ojson base = CellStyle::defaultStyle();
    // A missing required key fails; a missing optional one reads as absent.
    for (auto key : {"wrap", "locked", "borders", "numberFormat", "rotation"}) {
        ojson j = base;
        j.erase(key);
        EXPECT_THROW(j.get<CellStyle>(), Platform::JsonDecodeError) << key;
    }
    ojson noFill = base;
    EXPECT_EQ(noFill.get<CellStyle>().fill, std::nullopt);
    ojson nullFill = base;
    nullFill["fill"] = nullptr;
    EXPECT_EQ(nullFill.get<CellStyle>().fill, std::nullopt);
    // Unknown enumeration texts and wrong types fail; extra keys are ignored.
    ojson badAlign = base;
    badAlign["hAlign"] = "middle";
    try {
        (void)badAlign.get<CellStyle>();
        FAIL();
    } catch (const Platform::JsonDecodeError& e) {
        EXPECT_STREQ(e.what(), "Cannot initialize HAlign from invalid String value middle");
    }
    ojson badType = base;
    // A number is not taken for a truth value, and below a fraction is not rounded to a whole
    // rotation.
    badType["bold"] = 1;
    EXPECT_THROW(badType.get<CellStyle>(), Platform::JsonDecodeError);
    ojson badRotation = base;
    badRotation["rotation"] = 1.5;
    EXPECT_THROW(badRotation.get<CellStyle>(), Platform::JsonDecodeError);
    ojson extra = base;
    extra["shadow"] = true;
    EXPECT_EQ(extra.get<CellStyle>(), CellStyle::defaultStyle());
    EXPECT_THROW(ojson::parse(R"({"style":"thin"})").get<BorderEdge>(), Platform::JsonDecodeError);
    EXPECT_THROW(ojson::parse(R"({"style":"Thin","color":{"rgba":255}})").get<BorderEdge>(),
                 Platform::JsonDecodeError);
}
