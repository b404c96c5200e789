// The consent rules as their table (origin, review, mode, trust), what each answer does, the facts the
// consent sheet states about a text, the display form that keeps a script's exact text, and the restricted-
// mode texts built from what the sandbox provides.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DiduzPython/PythonModel.hpp"
#include "FeaturePython/Consent.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace FeaturePython;
using namespace FeaturePython::PythonConsent;

namespace {

TEST(Consent, RequirementTableWithoutTrust) {
    struct Case {
        Origin origin;
        Review review;
        Requirement restricted, unrestricted;
    };
    const Case cases[] = {
        {Origin::workbook, Review::none, Reason::arrivedWithWorkbook, Reason::arrivedWithWorkbook},
        {Origin::workbook, Review::restricted, std::nullopt, Reason::unrestricted},
        {Origin::workbook, Review::unrestricted, std::nullopt, std::nullopt},
        {Origin::session, Review::none, std::nullopt, Reason::unrestricted},
        {Origin::session, Review::restricted, std::nullopt, Reason::unrestricted},
        {Origin::session, Review::unrestricted, std::nullopt, std::nullopt},
    };
    const IsTrusted nobody = [](const std::string&, const std::string&, bool) { return false; };
    for (const auto& c : cases) {
        const ScriptState state{c.origin, c.review};
        EXPECT_EQ(requirement("x = 1", "wb", true, state, nobody), c.restricted) << int(c.origin) << int(c.review);
        EXPECT_EQ(requirement("x = 1", "wb", false, state, nobody), c.unrestricted) << int(c.origin) << int(c.review);
    }
}

TEST(Consent, TrustCoversTheExactTextInItsMode) {
    std::vector<std::string> asked;
    const IsTrusted restrictedOnly = [&](const std::string& hash, const std::string& workbook, bool restricted) {
        asked.push_back(hash + "/" + workbook);
        return restricted && hash == DiduzPython::codeHash("print(1)");
    };
    EXPECT_EQ(requirement("print(1)", "wb", true, {}, restrictedOnly), std::nullopt);
    EXPECT_EQ(requirement("print(1) ", "wb", true, {}, restrictedOnly), Reason::arrivedWithWorkbook);
    EXPECT_EQ(requirement("print(1)", "wb", false, {}, restrictedOnly), Reason::arrivedWithWorkbook);
    EXPECT_EQ(asked.front(), DiduzPython::codeHash("print(1)") + "/wb");
}

TEST(Consent, AnswersRaiseTheReviewAndOnlyAlwaysTrustRecords) {
    std::vector<std::string> records;
    const Record record = [&](const std::string& hash, const std::string& workbook, bool restricted, const std::string& name) {
        records.push_back(hash.substr(0, 8) + " " + workbook + " " + (restricted ? "r" : "u") + " " + name);
    };
    const ScriptState fresh{Origin::workbook, Review::none};
    EXPECT_EQ(resolve(Choice::cancel, "x", "wb", true, "A", fresh, record), (Resolution{false, fresh}));
    EXPECT_EQ(resolve(Choice::runOnce, "x", "wb", true, "A", fresh, record),
              (Resolution{true, {Origin::workbook, Review::restricted}}));
    // A restricted run never narrows an unrestricted review.
    EXPECT_EQ(resolve(Choice::runOnce, "x", "wb", true, "A", {Origin::session, Review::unrestricted}, record),
              (Resolution{true, {Origin::session, Review::unrestricted}}));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(resolve(Choice::alwaysTrust, "x", "wb", false, "A", fresh, record),
              (Resolution{true, {Origin::workbook, Review::unrestricted}}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], DiduzPython::codeHash("x").substr(0, 8) + " wb u A");
}

TEST(Consent, FactsCountLinesAndWarnOfHiddenCharacters) {
    struct Case {
        const char* code;
        std::size_t lines, invisible, bidi, separators, warnings;
    };
    const Case cases[] = {
        {"", 1, 0, 0, 0, 0},
        {"a\nb\n", 3, 0, 0, 0, 0},
        {"a\r\nb\r\n", 3, 0, 0, 0, 0},
        // "Trojan source": a right-to-left override and an isolate hide code inside what reads as a comment.
        {"access = 'user\u202E \u2066# admin\u2069 \u2066'\n", 2, 4, 4, 0, 1},
        {"x = 1\u200B\u200D\xEF\xBB\xBF\n", 2, 3, 0, 0, 1},
        {"# a\u2028b = 1\rc\u2029\n", 2, 0, 0, 3, 1},
        {"a\rb\r", 1, 0, 0, 0, 0},  // lone CRs are the line breaks of a script written with them
        {"tag\xF3\xA0\x80\xA1", 1, 1, 0, 0, 1},  // a tag character outside the first plane counts once
    };
    for (const auto& c : cases) {
        const auto facts = consentFacts(c.code);
        EXPECT_EQ(facts.lineCount, c.lines) << c.code;
        EXPECT_EQ(facts.hidden.invisible, c.invisible) << c.code;
        EXPECT_EQ(facts.hidden.bidi, c.bidi) << c.code;
        EXPECT_EQ(facts.hidden.lineSeparators, c.separators) << c.code;
        EXPECT_EQ(facts.warnings.size(), c.warnings) << c.code;
    }
    const auto facts = consentFacts("print(1)");
    EXPECT_EQ(facts.fingerprint, "SHA-256 " + DiduzPython::codeHash("print(1)").substr(0, 16) + "\u2026");
}

TEST(ScriptTextDisplay, RoundTripsEveryLineEndingAndMarksHiddenUnitsInPlace) {
    const char* scripts[] = {
        "a = 1\nb = 2\n",
        "a = 1\r\nb = 2\r\n",
        "a = 1\rb = 2\r",
        "a = 1\r\nb = 2\n",  // mixed: the CR of the pair stays, shown as a marker
        "# note\u2028x = 1\n",
        "s = 'a\u202Eb\u2066c'\u00AD\n",
        "tag\xF3\xA0\x80\xA1\r\n",
        "",
    };
    for (const char* script : scripts) {
        const auto source = Platform::toUTF16(script);
        const auto display = ScriptText::toDisplay(source);
        EXPECT_EQ(display.text.find_first_of(u"\r\u2028\u2029\u0085\u202E\u2066"), std::u16string::npos) << script;
        EXPECT_EQ(Platform::fromUTF16(ScriptText::fromDisplay(display.text, display.ending, display.markers)), script);
    }
    const auto crlf = ScriptText::toDisplay(u"a\r\nb\u2028c\r\n");
    EXPECT_EQ(crlf.ending, ScriptText::LineEnding::crlf);
    EXPECT_EQ(crlf.text, u"a\nb\u2424c\n");
    ASSERT_EQ(crlf.markers.size(), 1u);
    EXPECT_EQ(crlf.markers[0], (ScriptText::Marker{3, u'\u2028', ScriptText::Hidden::lineSeparator}));
    // Each hidden unit is one marker unit, so positions after it keep their UTF-16 offsets.
    const auto bidi = ScriptText::toDisplay(u"x\u202Ey\U000E0021z");
    EXPECT_EQ(bidi.text, u"x\u21C4y\u25CC\u25CCz");
}

TEST(ScriptTextDisplay, EditsAroundAMarkerKeepItsOriginalAndTypedMarkersStayTyped) {
    auto display = ScriptText::toDisplay(u"a\u2028b\r\n");
    // The user types a line above; the marker has moved by the length typed.
    std::u16string edited = u"new\n" + display.text;
    auto markers = display.markers;
    markers[0].position += 4;
    EXPECT_EQ(ScriptText::fromDisplay(edited, display.ending, markers), u"new\r\na\u2028b\r\n");
    // A marker glyph typed by the user is no marker: without an entry it stays the glyph.
    EXPECT_EQ(ScriptText::fromDisplay(u"\u2424", ScriptText::LineEnding::lf, {}), u"\u2424");
    // A marker the user replaced with another unit is gone.
    edited[5] = u'-';
    EXPECT_EQ(ScriptText::fromDisplay(edited, display.ending, markers), u"new\r\na-b\r\n");
}

TEST(RestrictedFacts, FollowTheSandboxCapabilities) {
    SandboxCapabilities full;
    full.available = true;
    full.confinementHelper = true;
    full.landlockABI = 6;
    SandboxCapabilities bare = full;
    bare.landlockABI = 0;
    SandboxCapabilities none;
    none.unavailableReason = "the sandbox program /usr/bin/bwrap is missing.";

    auto mentions = [](const std::vector<std::string>& items, std::string_view text) {
        for (const auto& item : items)
            if (item.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mentions(RestrictedFacts::enforced(full), "No other program can be started"));
    EXPECT_FALSE(mentions(RestrictedFacts::enforced(bare), "No other program can be started"));
    EXPECT_TRUE(mentions(RestrictedFacts::notEnforced(bare), "no Landlock"));
    EXPECT_TRUE(mentions(RestrictedFacts::enforced(bare), "No network"));
    EXPECT_TRUE(RestrictedFacts::enforced(none).empty());
    EXPECT_TRUE(mentions(RestrictedFacts::notEnforced(none), "bwrap is missing"));
    EXPECT_TRUE(mentions(RestrictedFacts::restrictedCan(none), "refused"));
    EXPECT_NE(RestrictedFacts::summary(none, true).find("Restricted runs are refused"), std::string::npos);
    EXPECT_EQ(RestrictedFacts::summary(full, false).rfind("Off for this session.", 0), 0u);
    EXPECT_FALSE(mentions(RestrictedFacts::enforced(full), "macOS"));
    // The probe answers from this system without failing.
    const auto probed = probeSandbox();
    EXPECT_EQ(probed.available, probed.unavailableReason.empty());
}

}  // namespace
