/*
 * Pins down the markup the SVG canvas writes and checks that whole chart documents are sound XML.
 * Most cases issue drawing calls on a canvas, then compare the element text between the svg tags
 * with exact strings or search it for fragments; a document's open groups are closed when its
 * string is made. Well-formedness is judged by libxml2. The last test goes end to end: one spec
 * and data set is rendered to PNG directly and to SVG through an external converter, and the two
 * pixel buffers are compared.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <filesystem>
#include <fstream>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Canvas/SVGChartCanvas.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"
#include "DiduzCharts/tests/GoldenImage.hpp"
#include "Platform/Process/ProcessRunner.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;
using DiduzCore::RGBA;

namespace {

// appendNumber adds to the string it is given, so each case starts from a fresh one and sees just
// its own digits.
std::string number(double v) {
    std::string s;
    SVGChartCanvas::appendNumber(s, v);
    return s;
}

// What follows the svg start tag, up to the closing svg tag (the closing of open groups included).
std::string body(const SVGChartCanvas& c) {
    const std::string doc = c.svgString("");
    // Searching from "<svg" skips the XML declaration, which ends in ">\n" as well; adding 2 steps
    // over those two characters.
    const std::size_t start = doc.find(">\n", doc.find("<svg")) + 2;
    return doc.substr(start, doc.rfind("</svg>") - start);
}

bool parses(const std::string& xml) {
    // Without a recovery flag libxml2 returns null for a document that is not well formed. The
    // flags block network access and keep its messages off stderr, so the pointer carries the
    // verdict. Nothing is checked against an SVG schema.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "chart.svg", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    // xmlFreeDoc accepts null, so a failed parse needs no branch of its own.
    xmlFreeDoc(doc);
    return ok;
}

ChartPath square() {
    ChartPath p;
    p.addRect({0, 0, 10, 10});
    return p;
}

}  // namespace

TEST(SVGCanvasTest, EmptyDocumentAndNumbers) {
    SVGChartCanvas c({300, 200}, "c");
    EXPECT_EQ(c.svgString(""),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" "
              "height=\"200\" viewBox=\"0 0 300 200\">\n</svg>\n");
    // At most two decimals are written and trailing zeros are dropped, so 3.10 gives "3.1" and
    // 99.999 gives "100". Halves round away from zero: 0.125 becomes "0.13" and -0.125 becomes
    // "-0.13". A value that rounds to zero loses its sign, as -0.004 shows. Infinity, NaN and the
    // huge 1e13 come out as "0", which keeps the attribute readable.
    for (auto [v, want] : {std::pair{1.5, "1.5"}, {2.25, "2.25"}, {3.10, "3.1"}, {0.125, "0.13"}, {-0.125, "-0.13"},
                           {99.999, "100"}, {-0.004, "0"}, {-0.005, "-0.01"}, {12.0, "12"}, {1e13, "0"},
                           {INFINITY, "0"}, {NAN, "0"}})
        EXPECT_EQ(number(v), want) << v;
}

TEST(SVGCanvasTest, PathsColoursAndStrokes) {
    SVGChartCanvas c({100, 100}, "c");
    c.fill(square(), RGBA::hex(0x2E6FDB), false);
    // Alpha is the low byte: 0x80 is 128/255, about 0.502, written as 0.5. With alpha 0x01 the
    // opacity rounds to "0", yet the element is still written.
    c.fill(square(), RGBA(0x2E6FDB80u), true);
    c.fill(square(), RGBA(0x2E6FDB01u), false);
    c.stroke(square(), RGBA::black, StrokeStyle{});
    c.stroke(square(), RGBA::black, StrokeStyle{1.5, {4, 2.5}, LineCap::round, LineJoin::bevel});
    // A zero-width stroke and the empty path below leave no element, so seven calls give five
    // lines.
    c.stroke(square(), RGBA::black, StrokeStyle{0, {}, LineCap::butt, LineJoin::miter});
    c.fill(ChartPath{}, RGBA::black, false);
    EXPECT_EQ(body(c),
              "<path d=\"M0 0L10 0L10 10L0 10Z\" fill=\"#2e6fdb\"/>\n"
              "<path d=\"M0 0L10 0L10 10L0 10Z\" fill=\"#2e6fdb\" fill-opacity=\"0.5\" fill-rule=\"evenodd\"/>\n"
              "<path d=\"M0 0L10 0L10 10L0 10Z\" fill=\"#2e6fdb\" fill-opacity=\"0\"/>\n"
              "<path d=\"M0 0L10 0L10 10L0 10Z\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
              "<path d=\"M0 0L10 0L10 10L0 10Z\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\" "
              "stroke-dasharray=\"4 2.5\" stroke-linecap=\"round\" stroke-linejoin=\"bevel\"/>\n");
}

TEST(SVGCanvasTest, GroupsSavesAndIds) {
    SVGChartCanvas a({100, 100}, "c");
    a.save();
    a.translate(1, 2);
    a.clip(square());
    a.beginGroup("marks");
    a.restore();
    const std::string ab = body(a);
    // One closing tag with its newline is 5 characters, so the last 15 hold three of them. The
    // markup stays balanced although endGroup is never called for "marks", which was opened after
    // the save.
    EXPECT_EQ(ab.substr(ab.size() - 15), "</g>\n</g>\n</g>\n");
    EXPECT_NE(ab.find("id=\"c-clip1\""), std::string::npos);

    SVGChartCanvas b({100, 100}, "c");
    b.beginGroup("a");
    b.save();
    // The group was opened before the save, so an endGroup inside that save level must not close
    // it; otherwise the nesting of saves and groups would cross.
    b.endGroup();
    // The endGroup wrote nothing; the document's end closes the group.
    EXPECT_EQ(body(b), "<g class=\"a\">\n</g>\n");
    // "</g>\n</svg>" is 11 characters and a final newline makes 12, so this position means the
    // first match is also the very end of the document.
    EXPECT_EQ(b.svgString("").find("</g>\n</svg>"), b.svgString("").size() - 12);

    SVGChartCanvas ids({100, 100}, "c");
    ids.clip(square());
    ids.fillLinearGradient(square(), {}, {0, 0}, {0, 1});  // takes no id
    // Clips and gradients draw from one counter: the clip took 1, the gradient without stops took
    // none, so this one is "c-grad2". The "c" is the prefix given to the constructor.
    ids.fillLinearGradient(square(), {{0, RGBA::white}, {1, RGBA(0x00000080u)}}, {0, 10}, {0, 0});
    const std::string ib = body(ids);
    EXPECT_NE(ib.find("id=\"c-grad2\""), std::string::npos);
    EXPECT_NE(ib.find("stop-opacity=\"0.5\""), std::string::npos);
    EXPECT_TRUE(parses(ids.svgString("Ids")));
}

TEST(SVGCanvasTest, TextEscapingFontsAndImages) {
    // XML 1.0 forbids control characters such as the form feed, and also U+FFFE, whose three UTF-8
    // bytes appear in the next line. Each becomes one space, while the newline is kept; left in,
    // they would make the document unparsable.
    EXPECT_EQ(SVGChartCanvas::escape("a<b & \"c\"\n\x0c"), "a&lt;b &amp; &quot;c&quot;\n ");
    EXPECT_EQ(SVGChartCanvas::escape("x\xEF\xBF\xBEy"), "x y");
    // The generic fallback follows from the family name. "PT Sans Serif" contains both words and
    // must count as sans, and the apostrophe in "Bob's Font" is dropped because the name itself
    // stands in single quotes.
    EXPECT_EQ(SVGChartCanvas::fontFamilyCSS("Helvetica Neue"), "'Helvetica Neue', Helvetica, Arial, sans-serif");
    EXPECT_EQ(SVGChartCanvas::fontFamilyCSS("Georgia"), "'Georgia', Times, serif");
    EXPECT_EQ(SVGChartCanvas::fontFamilyCSS("SF Mono"), "'SF Mono', Menlo, monospace");
    EXPECT_EQ(SVGChartCanvas::fontFamilyCSS("PT Sans Serif"), "'PT Sans Serif', Helvetica, Arial, sans-serif");
    EXPECT_EQ(SVGChartCanvas::fontFamilyCSS("Bob's Font"), "'Bobs Font', Helvetica, Arial, sans-serif");

    SVGChartCanvas c({100, 100}, "c");
    const ChartFont font{"Helvetica Neue", 10, FontWeight::semibold, false};
    // SVG angles turn clockwise, so 90 degrees counterclockwise is written as -90, about the
    // text's own point. The leading space calls for xml:space="preserve", since a viewer would
    // otherwise strip it; the single inner space of "in side" does not.
    c.drawText(" lead", {10, 20}, font, RGBA::black, {TextAnchor::H::center, TextAnchor::V::baseline}, 90);
    c.drawText("in side", {10, 20}, font, RGBA::black, {}, 0);
    c.drawText("", {10, 20}, font, RGBA::black, {}, 0);
    const std::string b = body(c);
    EXPECT_NE(b.find("y=\"20\" font-family=\"'Helvetica Neue', Helvetica, Arial, sans-serif\" font-size=\"10\" "
                     "font-weight=\"600\" fill=\"#000000\" text-anchor=\"middle\" transform=\"rotate(-90 10 20)\" "
                     "xml:space=\"preserve\"> lead</text>"),
              std::string::npos)
        << b;
    EXPECT_EQ(b.find("preserve\">in side"), std::string::npos);

    ChartImage img{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    SVGChartCanvas i({100, 100}, "c");
    i.drawImage(img, {0, 0, 20, 10}, false);
    i.drawImage(img, {0, 0, 20, 10}, true);
    i.drawImage(ChartImage{}, {0, 0, 20, 10}, true);
    const std::string ib = body(i);
    // An element ends in one newline, so a count of 2 for three calls shows that the empty image
    // wrote nothing.
    EXPECT_EQ(std::count(ib.begin(), ib.end(), '\n'), 2);
    // The pixels travel inside the document as a PNG data URI, so the SVG depends on no second
    // file.
    EXPECT_NE(ib.find("image-rendering=\"pixelated\" href=\"data:image/png;base64,iVBOR"), std::string::npos);
}

TEST(SVGCanvasTest, ChartDocumentsParse) {
    ChartSpec spec = specFor(ChartKind::column, 2);
    // The ampersand and angle brackets would break the parse if the title reached the document
    // unescaped.
    spec.title = "Sales & <costs>";
    ChartData d;
    d.categories = {"A", "B"};
    d.series = {seriesData("S", {1, 2}), seriesData("T", {2, 1})};
    const std::string svg = ChartRenderer::svgString(spec, d, {400, 300});
    EXPECT_TRUE(parses(svg));
    EXPECT_NE(svg.find("<title>Sales &amp; &lt;costs&gt;</title>"), std::string::npos);
    EXPECT_NE(svg.find("clip-path=\"url(#c-clip"), std::string::npos);
    EXPECT_NE(svg.find("class=\"series-1\""), std::string::npos);
}

// The SVG of a chart, drawn by librsvg with the pinned fonts, looks like the PNG drawn by cairo.
// Text is rasterised by two different libraries, so the bound is looser than between two PNGs.
TEST(SVGCanvasTest, RendersLikeThePNG) {
    const char* fonts = "/usr/share/fonts/truetype/liberation2";
    const std::filesystem::path rsvg = "/usr/bin/rsvg-convert";
    // Short-circuit order matters: pinFonts is reached only when the converter and the font
    // directory both exist.
    if (!std::filesystem::exists(rsvg) || !std::filesystem::exists(fonts) || !PangoTextMeasurer::pinFonts(fonts))
        GTEST_SKIP() << "rsvg-convert or the Liberation fonts are missing";
    ChartSpec spec = specFor(ChartKind::line, 2);
    spec.title = "Visitors";
    ChartData d;
    d.categories = {"Mon", "Tue", "Wed", "Thu"};
    d.series = {seriesData("Web", {3, 5, 4, 6}), seriesData("App", {1, 2, 4, 3})};
    const auto png = ChartRenderer::pngData(spec, d, {320, 220}, 1);
    ASSERT_TRUE(png);
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("zelk-svg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the converter opens it.
    std::ofstream(dir / "chart.svg") << ChartRenderer::svgString(spec, d, {320, 220});
    // Limits fontconfig to the directory pinned for the PNG and maps Helvetica Neue to Liberation
    // Sans, so both renderings use the same letter shapes. The cache goes to the temporary
    // directory and vanishes with it.
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?><fontconfig><dir>" << fonts
                                      << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir>"
                                      << "<alias><family>Helvetica Neue</family><prefer><family>Liberation Sans</family>"
                                         "</prefer></alias></fontconfig>";
    Platform::ProcessOptions run;
    run.executable = rsvg.string();
    run.arguments = {"-o", (dir / "svg.png").string(), (dir / "chart.svg").string()};
    run.environment = {{"FONTCONFIG_FILE", (dir / "fonts.conf").string()}, {"HOME", dir.string()}};
    run.timeout = std::chrono::seconds(30);
    const auto result = Platform::runProcess(run);
    // The result is read before the directory is removed and asserted afterwards, so a failed
    // conversion still leaves nothing behind.
    const auto drawn = readFile((dir / "svg.png").string());
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(drawn.empty()) << result.err;
    Pixels a = decode(*png), b = decode(drawn);
    // Equal sizes must be asserted first, because the loop indexes the second buffer by the length
    // of the first.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.argb.size(); ++i)
        if (channelDifference(a.argb[i], b.argb[i]) > 48) ++differing;
    // 320 by 220 is 70400 pixels, so up to 704 may differ by more than 48 in a channel.
    EXPECT_LE(differing, a.argb.size() / 100) << differing << " pixels differ";
}
