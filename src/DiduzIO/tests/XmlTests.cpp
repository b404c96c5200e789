/*
 * Checks the XML layer: the events of SAX::parse, the callback handler ClosureSAX and the escaping
 * functions of XMLText. The parser tests feed short documents to a Recorder, which turns callbacks
 * into lines of text, or to a ClosureSAX with lambdas, and compare what was collected. Failures
 * are captured with caught() and compared by kind, part and message. The escaping tests run tables
 * of input and expected output, with a round trip where the two directions undo each other.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "DiduzIO/tests/IOTestSupport.hpp"

using namespace DiduzIO;
using DiduzIO::Testing::caught;

namespace {

// Records every event as a line.
class Recorder : public SAXHandler {
  public:
    std::vector<std::string> events;
    bool text_ = true;
    std::string throwAt;
    bool throwForeign = false;

    // Attributes are sorted before they are joined, so the expected lines don't depend on the
    // order in which the parser gives them. The event is recorded before the throw, which leaves
    // the failing start as the last line.
    void start(std::string_view name, const XMLAttributes& attributes) override {
        std::string line = "start " + std::string(name);
        std::vector<std::string> keys;
        for (const auto& [k, v] : attributes) keys.push_back(std::string(k) + "=" + std::string(v));
        std::sort(keys.begin(), keys.end());
        for (const auto& k : keys) line += " " + k;
        events.push_back(line);
        if (name == throwAt) {
            if (throwForeign) throw std::runtime_error("handler gave up");
            throw DiduzIOError::corrupted("sheet1.xml", "bad cell");
        }
    }
    void end(std::string_view name) override { events.push_back("end " + std::string(name)); }
    // Joins neighbouring pieces, since a parser may split character data at an entity or a CDATA
    // section: a, & and b become the one line "text a&b".
    void text(std::string_view piece) override {
        if (!events.empty() && events.back().starts_with("text ")) {
            events.back() += piece;
        } else {
            events.push_back("text " + std::string(piece));
        }
    }
    bool wantsText() const override { return text_; }
};

}  // namespace

TEST(SAX, DeliversEventsWithOrWithoutPrefixes) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<x:c xmlns:x=\"urn:x\" r=\"A1\" s=\"2\" xml:space=\"preserve\">a&amp;b"
        "<![CDATA[<raw>]]><!-- note --><?pi x?></x:c>";
    Recorder plain;
    SAX::parse(xml, "p.xml", false, plain);
    EXPECT_EQ(plain.events, (std::vector<std::string>{"start x:c r=A1 s=2 xml:space=preserve xmlns:x=urn:x",
                                                      "text a&b<raw>", "end x:c"}));
    // Stripping turns xml:space into space and drops the xmlns:x declaration altogether.
    Recorder stripped;
    SAX::parse(xml, "p.xml", true, stripped);
    EXPECT_EQ(stripped.events,
              (std::vector<std::string>{"start c r=A1 s=2 space=preserve", "text a&b<raw>", "end c"}));
    // With wantsText() false only the start and the end of c arrive.
    Recorder quiet;
    quiet.text_ = false;
    SAX::parse(xml, "p.xml", true, quiet);
    EXPECT_EQ(quiet.events.size(), 2u);
}

TEST(SAX, AttributesAreFoundByNameAndTheFirstOfAStrippedClashWins) {
    ClosureSAX h;
    std::vector<std::string> seen;
    // The views are copied into strings here, because seen outlives the callback.
    h.onStart = [&](std::string_view name, const XMLAttributes& a) {
        seen.push_back(std::string(name) + " r=" + std::string(a.value("r", "-")) + " t=" +
                       std::string(a.value("t", "-")) + " v=" + std::string(a.value("v", "-")) + " " +
                       std::to_string(a.size()) + (a.contains("s") ? " s" : ""));
    };
    // w:v and x:v both become v and count once, so with s the size is 2. An empty s is still
    // present. The second c shows v=-, so nothing carries over from the element before it.
    SAX::parse("<w:row xmlns:w=\"urn:w\" xmlns:x=\"urn:x\" r=\"3\"><c w:v=\"1\" x:v=\"2\" s=\"\"/><c t=\"b\"/></w:row>",
               "p.xml", true, h);
    EXPECT_EQ(seen, (std::vector<std::string>{"row r=3 t=- v=- 1", "c r=- t=- v=1 2 s", "c r=- t=b v=- 1"}));
}

TEST(SAX, RefusesDeclarationsAndReportsMalformedXml) {
    const char* refused[] = {
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]><a>&lol2;</a>",
        "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><a>&ext;</a>",
        "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
        "<!DOCTYPE a [<!ATTLIST a b CDATA \"c\">]><a/>",
    };
    // Each of these declares something inside the DOCTYPE, and the refusal is the same for
    // entities, elements and attribute lists. No event may carry text of the external file.
    for (const char* xml : refused) {
        Recorder r;
        const auto e = caught([&] { SAX::parse(xml, "p.xml", false, r); });
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::unsafeArchive) << xml;
        EXPECT_EQ(e.text(), "the XML contains a document type definition, which is not allowed");
        for (const auto& ev : r.events) EXPECT_EQ(ev.find("passwd"), std::string::npos);
    }
    Recorder ok;
    // A DOCTYPE without declarations of its own is let through, even when it names an external
    // DTD.
    EXPECT_NO_THROW(SAX::parse("<!DOCTYPE a><a/>", "p.xml", false, ok));
    EXPECT_NO_THROW(
        SAX::parse("<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>", "p.xml", false, ok));

    Recorder r;
    const auto e = caught([&] { SAX::parse("<a>\n<b>\n</a>", "xl/sheet1.xml", false, r); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::corrupted);
    EXPECT_EQ(e.part(), "xl/sheet1.xml");
    EXPECT_TRUE(e.text().ends_with(" (line 3)")) << e.text();
    const auto truncated = caught([&] { SAX::parse("<a><b>", "t.xml", false, r); });
    EXPECT_TRUE(truncated.text().find("(line 1)") != std::string::npos) << truncated.text();
}

TEST(SAX, HandlerErrorsStopTheParseAndPassThrough) {
    Recorder r;
    r.throwAt = "b";
    // The handler's own error arrives unchanged, still naming sheet1.xml and not the p.xml given
    // to parse().
    const auto e = caught([&] { SAX::parse("<a><b/><c/></a>", "p.xml", false, r); });
    EXPECT_EQ(e, DiduzIOError::corrupted("sheet1.xml", "bad cell"));
    EXPECT_EQ(r.events.back(), "start b");  // nothing after the failure
    // An exception of another type is turned into a corrupted error, with the part name given to
    // parse() and the exception's own message.
    Recorder f;
    f.throwAt = "b";
    f.throwForeign = true;
    EXPECT_EQ(caught([&] { SAX::parse("<a><b/></a>", "p.xml", false, f); }),
              DiduzIOError::corrupted("p.xml", "handler gave up"));
}

TEST(ClosureSAX, CollectsNestedTextOfChosenElements) {
    ClosureSAX h;
    h.textElements = {"t"};
    std::vector<std::string> ends;
    std::vector<size_t> depths;
    h.onStart = [&](std::string_view, const XMLAttributes&) { depths.push_back(h.path.size()); };
    h.onEnd = [&](std::string_view name, const std::string& text) {
        ends.push_back(std::string(name) + ":" + text);
    };
    // Text below a chosen element counts towards it: t gathers a, c and d, while b gets an empty
    // string because it isn't chosen itself. The path already holds the new element when onStart
    // runs, hence 1 for r and 3 for b.
    SAX::parse("<r><t>a<b>c</b>d</t><u>x</u></r>", "p.xml", false, h);
    EXPECT_EQ(ends, (std::vector<std::string>{"b:", "t:acd", "u:", "r:"}));
    EXPECT_EQ(depths, (std::vector<size_t>{1, 2, 3, 2}));
    EXPECT_TRUE(h.path.empty());
    EXPECT_EQ(h.depthCollecting, 0);
}

TEST(XMLText, Escaping) {
    EXPECT_EQ(XMLText::escape("plain 'text'"), "plain 'text'");
    // Characters that XML 1.0 cannot hold, here \x01, U+FFFE and U+FFFF, are dropped, while tab,
    // newline and carriage return become character references.
    EXPECT_EQ(XMLText::escape("a\tb\x01<&>\"\n\r\xEF\xBF\xBE\xEF\xBF\xBF\xC3\xA9"),
              "a&#9;b&lt;&amp;&gt;&quot;&#10;&#13;\xC3\xA9");
    EXPECT_EQ(XMLText::unrepresentableCount("a\tb\x01\xEF\xBF\xBF"), 2);
    // Appending keeps what the buffer held, copies a plain start as it is (a broken sequence
    // included) and escapes from the first character that needs it.
    const std::pair<std::string, std::string> appended[] = {
        {"", ""},
        {"plain", "plain"},
        {"x\xC3<y", "x\xC3&lt;y"},
        {"ab\xEF\xBF\xBE" "c&", "abc&amp;"},
        {"\"\x1F", "&quot;"},
    };
    for (const auto& [text, escaped] : appended) {
        std::string out = "<v>";
        XMLText::appendEscaped(out, text);
        EXPECT_EQ(out, "<v>" + escaped) << text;
        EXPECT_EQ(XMLText::escape(text), escaped) << text;
    }

    const std::pair<std::string, std::string> ooxml[] = {
        {"\r", "_x000D_"},
        {"_x0041_", "_x005F_x0041_"},
        {"_x00G1_", "_x00G1_"},
        {"\"", "\""},
        {"a&b<c>", "a&amp;b&lt;c&gt;"},
        {"\x01\t\n", "_x0001_\t\n"},
        {"\xEF\xBF\xBF", "_xFFFF_"},
        {"snake_case", "snake_case"},
    };
    // Text that already looks like an escape gets its first underscore written as _x005F_, so
    // _x0041_ survives the round trip. _x00G1_ isn't hexadecimal and needs no such care.
    for (const auto& [in, out] : ooxml) {
        EXPECT_EQ(XMLText::ooxmlEscape(in), out) << in;
        // ooxmlUnescape() undoes the _xHHHH_ form but not entities such as &amp;, which are left
        // to the XML parser, so this input has no round trip here.
        if (in != "a&b<c>") {
            EXPECT_EQ(XMLText::ooxmlUnescape(XMLText::ooxmlEscape(in)), in) << in;
        }
    }
    // An attribute value escapes each character once, the quotation mark included.
    const std::pair<std::string, std::string> attribute[] = {
        {"R&D", "R&amp;D"},
        {"a\"b<c>", "a&quot;b&lt;c&gt;"},
        {"\r\t\n", "_x000D_&#9;&#10;"},
        {"_x0041_", "_x005F_x0041_"},
    };
    // Tab and newline are written as references because an XML parser turns raw ones in an
    // attribute value into spaces.
    for (const auto& [in, out] : attribute) EXPECT_EQ(XMLText::ooxmlAttribute(in), out) << in;
    EXPECT_EQ(XMLText::ooxmlUnescape("_x000D_"), "\r");
    // Decoding takes a single pass: the underscore that _x005F_ yields doesn't start another
    // escape with the x0041_ behind it.
    EXPECT_EQ(XMLText::ooxmlUnescape("_x005F_x0041_"), "_x0041_");
    // A lone surrogate is no character, so it stays as text, and so do a capital X and a missing
    // closing underscore.
    EXPECT_EQ(XMLText::ooxmlUnescape("_xD800_"), "_xD800_");
    EXPECT_EQ(XMLText::ooxmlUnescape("_X0041_"), "_X0041_");
    EXPECT_EQ(XMLText::ooxmlUnescape("a_x0041"), "a_x0041");
    EXPECT_EQ(XMLText::ooxmlUnescape("x_x00e9_y"), "x\xC3\xA9y");

    std::string s = "<c";
    attr(s, "r", 3);
    EXPECT_EQ(s, "<c r=\"3\"");
}
