/*
 * Pins the error type that commands report: the text form of its codes, the messages and details
 * its constructors build, how wrap turns exceptions of other layers into it, and its JSON form.
 * The tests share no state and need no workbook. Messages are mostly compared whole, so a change
 * of wording or of a detail key fails here.
 */
#include <gtest/gtest.h>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONDecodingError;
using DiduzCommands::JSONValue;
using Code = DiduzCommandError::Code;

TEST(DiduzCommandError, CodesHaveTheirRawValuesAndReadBackExactly) {
    EXPECT_EQ(DiduzCommandError::allCodes().size(), 24u);
    for (Code c : DiduzCommandError::allCodes()) {
        // Two codes with the same raw value would fail here, as the lookup can return just one of
        // them.
        EXPECT_EQ(DiduzCommandError::codeFromRawValue(DiduzCommandError::rawValue(c)), c);
    }
    // This text does not follow from the enumerator's name, and the round trip above would pass
    // with another unique text, so it is pinned by itself.
    EXPECT_EQ(DiduzCommandError::rawValue(Code::sheetNotFound), "diduz_not_found");
    // Lookup is case sensitive: this differs from the valid "invalid_input" in case alone.
    EXPECT_FALSE(DiduzCommandError::codeFromRawValue("Invalid_Input"));
}

TEST(DiduzCommandError, ConstructorsBuildMessagesAndDetails) {
    EXPECT_EQ(DiduzCommandError::invalidRange("Q").message(),
              "\u201CQ\u201D is not a valid range (examples: A1, B2:D9, A:C, Sheet1!A1:B5).");
    const auto withReason = DiduzCommandError::invalidRange("Q", "why");
    EXPECT_EQ(withReason.message(), "\u201CQ\u201D is not a valid range: why");
    EXPECT_EQ(*withReason.details(), JSONValue::object({{"range", "Q"}}));
    EXPECT_EQ(*DiduzCommandError::limitExceeded("m", 500).details(), JSONValue::object({{"limit", 500}}));
    // Without details the optional stays empty, and json() then leaves the key out instead of
    // writing a null.
    EXPECT_FALSE(DiduzCommandError::invalidInput("m").details());
    EXPECT_EQ(DiduzCommandError::invalidInput("m").json(), JSONValue::object({{"code", "invalid_input"}, {"message", "m"}}));
    EXPECT_EQ(DiduzCommandError::cancelled().description(), "cancelled: The command was cancelled.");
    EXPECT_EQ(DiduzCommandError::sheetNotFound("named \u201CX\u201D", {"A", "B"}).json()["details"]["sheets"],
              JSONValue::array({"A", "B"}));
}

TEST(DiduzCommandError, WrapConvertsForeignErrors) {
    struct Case {
        std::exception_ptr error;
        Code code;
        std::string message;
    };
    // Both kinds of cancellation end in one code and one text. For decoding errors the path is
    // printed from the root $: text parts become .name and integers [n], so steps, 2, range reads
    // $.steps[2].range, while an empty path leaves just $.
    const Case cases[] = {
        {std::make_exception_ptr(Platform::Cancelled()), Code::cancelled, "The command was cancelled."},
        {std::make_exception_ptr(DiduzIO::DiduzIOError::cancelled()), Code::cancelled, "The command was cancelled."},
        {std::make_exception_ptr(DiduzIO::DiduzIOError::fileNotFound("/x")), Code::fileNotFound, "File not found: /x"},
        {std::make_exception_ptr(DiduzIO::DiduzIOError::unsupported("No.")), Code::unsupported, "No."},
        {std::make_exception_ptr(DiduzIO::DiduzIOError::writeFailed("disk")), Code::ioError,
         "The file could not be written: disk"},
        {std::make_exception_ptr(JSONDecodingError(JSONDecodingError::Kind::keyNotFound, {}, "x", "range")),
         Code::invalidInput, "Missing key \u201Crange\u201D at $."},
        {std::make_exception_ptr(JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                                   {std::string("steps"), std::int64_t{2}, std::string("range")},
                                                   "Expected a string.")),
         Code::invalidInput, "Wrong type at $.steps[2].range: Expected a string."},
        {std::make_exception_ptr(std::runtime_error("boom")), Code::internal, "boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto wrapped = DiduzCommandError::wrap(c.error);
        EXPECT_EQ(wrapped.code(), c.code);
        EXPECT_EQ(wrapped.message(), c.message);
    }
    const auto parse = DiduzCommandError::wrap(std::make_exception_ptr(DiduzCore::ParseError("bad", 7)));
    EXPECT_EQ(parse.code(), Code::formulaParseError);
    EXPECT_EQ(*parse.details(), JSONValue::object({{"position", 7}}));
    // An error that already has this type must come through wrap with its code, message and
    // details intact.
    const DiduzCommandError own(Code::conflict, "c", JSONValue::object({{"k", 1}}));
    EXPECT_EQ(DiduzCommandError::wrap(std::make_exception_ptr(own)), own);
}

TEST(DiduzCommandError, JSONFormReadsBackAndRefusesUnknownCodes) {
    const DiduzCommandError e(Code::notFound, "gone", JSONValue::object({{"name", "x"}}));
    EXPECT_EQ(DiduzCommandError::fromJSON(e.json()), e);
    EXPECT_THROW(DiduzCommandError::fromJSON(JSONValue::object({{"code", "NOT_FOUND"}, {"message", "m"}})),
                 JSONDecodingError);
    // The code is valid here, so the refusal comes from the missing message.
    EXPECT_THROW(DiduzCommandError::fromJSON(JSONValue::object({{"code", "not_found"}})), JSONDecodingError);
}
