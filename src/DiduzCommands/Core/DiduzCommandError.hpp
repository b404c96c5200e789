#pragma once

// The one error type of the command layer. Every failure that leaves the executor is one: a stable
// snake_case code, an English sentence and optional details (always a JSON object when present). Errors of
// other layers are converted by wrap(), which every boundary of the command layer calls.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {

class DiduzCommandError : public std::exception {
  public:
    enum class Code : std::uint8_t {
        invalidInput,
        unknownCommand,
        permissionDenied,
        approvalDenied,
        workbookNotFound,
        workbookClosed,
        sheetNotFound,
        invalidRange,
        revisionConflict,
        formulaParseError,
        limitExceeded,
        cancelled,
        protectedSheet,
        validationFailed,
        notFound,
        conflict,
        unsupported,
        fileAccessDenied,
        fileNotFound,
        ioError,
        dataError,
        analysisError,
        nothingToUndo,
        internal,
    };
    static const std::array<Code, 24>& allCodes();
    // "invalid_input", ...
    static std::string_view rawValue(Code code);
    // Exactly one of the 24 raw values (case-sensitive); nothing otherwise.
    static std::optional<Code> codeFromRawValue(std::string_view text);

    DiduzCommandError(Code code, std::string message, std::optional<JSONValue> details = std::nullopt);

    static DiduzCommandError invalidInput(std::string message, std::optional<std::string> path = std::nullopt);
    // "“T” is not a valid range" with ": reason", or with the examples when there is no reason.
    static DiduzCommandError invalidRange(std::string_view text, std::optional<std::string> reason = std::nullopt);
    // "There is no sheet " + phrase + "." with the available names in the details.
    static DiduzCommandError sheetNotFound(std::string_view phrase, const std::vector<std::string>& available);
    static DiduzCommandError limitExceeded(std::string message, std::int64_t limit,
                                           std::optional<std::int64_t> actual = std::nullopt);
    static const DiduzCommandError& cancelled();

    // Converts any error into a command error (see the .cpp for the order of the kinds recognised). Never
    // throws.
    static DiduzCommandError wrap(std::exception_ptr error);
    static DiduzCommandError wrap(const std::exception& error);

    // A converter for the error types of a layer this module does not link (the data engine, the
    // statistics and what-if libraries, table operations): it answers a command error for the errors it
    // knows and nothing for the others. Converters are asked in the order added, after the file layer's
    // errors and before JSON decoding errors. Add them once at start-up; safe from any thread.
    using Translator = std::function<std::optional<DiduzCommandError>(const std::exception&)>;
    static void addTranslator(Translator translator);

    Code code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::optional<JSONValue>& details() const noexcept { return details_; }
    void setCode(Code code) { code_ = code; }
    void setMessage(std::string message) { message_ = std::move(message); }
    void setDetails(std::optional<JSONValue> details) { details_ = std::move(details); }

    // raw code + ": " + message.
    std::string description() const;
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // {"code", "message", "details" (only when present)}.
    JSONValue json() const;
    // Reads the JSON form; throws JSONDecodingError for an unknown code or a missing member.
    static DiduzCommandError fromJSON(const JSONValue& json);

    friend bool operator==(const DiduzCommandError& a, const DiduzCommandError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_ && a.details_ == b.details_;
    }
    std::size_t hash() const;

  private:
    Code code_;
    std::string message_;
    std::optional<JSONValue> details_;
};

using CommandErrorCode = DiduzCommandError::Code;

// The path text of a JSON decoding error's key chain: "$", then ".key" or "[index]".
std::string decodingPath(const JSONDecodingError& error);

}  // namespace DiduzCommands
