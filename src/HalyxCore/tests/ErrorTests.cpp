#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "HalyxCore/Errors/TransportError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Json.hpp"

using HalyxCore::HalyxError;
using C = HalyxError::Case;

TEST(HalyxError, MessagesAndRetryClassification) {
    EXPECT_EQ(HalyxError::rateLimited(0.2, "m").message(), "The provider is rate limiting this key. Try again in 1 s.");
    EXPECT_EQ(HalyxError::rateLimited(200000.0).message(), "The provider is rate limiting this key. Try again in 86400 s.");
    EXPECT_EQ(HalyxError::rateLimited(0.0, "m").message(), "m");
    EXPECT_EQ(HalyxError::rateLimited(std::nan("")).message(), "The provider is rate limiting this key. Try again shortly.");
    EXPECT_EQ(HalyxError::server(502).message(), "The provider returned an error (HTTP 502).");
    EXPECT_EQ(HalyxError::server(502).title(), "Provider error");
    EXPECT_EQ(HalyxError::missingCredential(HalyxCore::ProviderKind::google).message(),
              "Add your Google Gemini API key in Models to use this model.");
    EXPECT_EQ(HalyxError::modelNotFound("m").message(), "The provider does not offer \u201Cm\u201D to this key.");
    EXPECT_EQ(HalyxError::modelNotFound("m", HalyxCore::ProviderKind::mlx).message(), "\u201Cm\u201D is not installed.");
    EXPECT_EQ(HalyxError::protocolViolation("x").message(), "The response stream was malformed: x");
    struct Case {
        HalyxError e;
        bool transient, retry;
    };
    const Case cases[] = {
        {HalyxError::server(502), true, true},  {HalyxError::server(418), false, false},
        {HalyxError::timeout(), true, false},   {HalyxError::network("x"), true, true},
        {HalyxError::overloaded(), true, true}, {HalyxError::unauthorized(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.isTransient(), c.transient) << c.e.message();
        EXPECT_EQ(c.e.isSafeToRetryAutomatically(), c.retry) << c.e.message();
    }
}

TEST(HalyxError, MapsHTTPFailuresByStatusAndWords) {
    struct Case {
        int status;
        std::optional<std::string> code, message, model;
        C expected;
    };
    const Case cases[] = {
        {400, {}, "This exceeds the model's maximum context length", {}, C::contextTooLong},
        {400, "model_not_found", {}, {}, C::invalidRequest},
        {400, "model_not_found", {}, "m", C::modelNotFound},
        {422, {}, "content_policy violation", {}, C::contentFiltered},
        {401, {}, {}, {}, C::unauthorized},
        {402, {}, {}, {}, C::quotaExceeded},
        {403, {}, "Flagged by moderation", {}, C::contentFiltered},
        {403, {}, {}, {}, C::forbidden},
        {404, {}, {}, {}, C::invalidRequest},
        {404, "model", {}, "m", C::modelNotFound},
        {408, {}, {}, {}, C::timeout},
        {413, {}, {}, {}, C::contextTooLong},
        {429, "insufficient_quota", {}, {}, C::quotaExceeded},
        {429, {}, {}, {}, C::rateLimited},
        {529, {}, {}, {}, C::overloaded},
        {503, {}, {}, {}, C::overloaded},
        {409, {}, {}, {}, C::server},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HalyxCore::mapHTTPError(c.status, c.code, c.message, 5.0, c.model).kind(), c.expected) << c.status;
    EXPECT_EQ(HalyxCore::mapHTTPError(404, {}, {}, {}, {}).message(), "The endpoint was not found (HTTP 404).");
    EXPECT_EQ(HalyxCore::mapHTTPError(429, {}, {}, 5.0, {}).retryAfter(), 5.0);
    EXPECT_FALSE(HalyxCore::mapHTTPError(429, "insufficient_quota", {}, 5.0, {}).retryAfter());
    const std::string key = "sk-ant-" + std::string(40, 'a');
    const auto big = HalyxCore::mapHTTPError(400, {}, "bad key " + key + std::string(10000, 'x'), {}, {});
    EXPECT_LE(big.text()->size(), 400u);
    EXPECT_EQ(big.text()->find(key), std::string::npos);
}

TEST(HalyxError, WrapsEveryKindOfFailure) {
    const auto wrap = [](auto&& thrown) { return HalyxError::wrap(std::make_exception_ptr(thrown)); };
    EXPECT_EQ(wrap(HalyxError::forbidden("x")), HalyxError::forbidden("x"));
    EXPECT_EQ(wrap(Platform::Cancelled()).kind(), C::cancelled);
    using T = HalyxCore::TransportError;
    EXPECT_EQ(wrap(T(T::Code::timedOut, "t")).kind(), C::timeout);
    EXPECT_EQ(wrap(T(T::Code::cannotConnectToHost, "t")).message(), "The server could not be reached.");
    EXPECT_EQ(wrap(T(T::Code::other, "odd")).message(), "odd");
    const auto decoding = wrap(Platform::JsonDecodeError(std::string(1000, 'd')));
    EXPECT_EQ(decoding.kind(), C::decoding);
    EXPECT_EQ(decoding.text()->size(), 300u);
    EXPECT_EQ(wrap(std::runtime_error("boom")).message(), "boom");
}

TEST(HalyxError, RecordFormRoundTrips) {
    const HalyxError cases[] = {HalyxError::timeout(), HalyxError::server(502), HalyxError::rateLimited(3.0, "m"),
                                HalyxError::missingCredential(HalyxCore::ProviderKind::xAI), HalyxError::unauthorized(),
                                HalyxError::decoding("d"), HalyxError::modelNotFound("m"),
                                HalyxError::modelNotFound("m", HalyxCore::ProviderKind::mlx)};
    for (const auto& e : cases) EXPECT_EQ(HalyxCore::decodeHalyxError(HalyxCore::toJSON(e)), e) << e.message();
    EXPECT_EQ(HalyxCore::decodeHalyxError(nlohmann::json::parse(R"({"timeout":{}})")).kind(), C::timeout);
    const auto server = HalyxCore::decodeHalyxError(nlohmann::json::parse(R"({"server":{"status":502}})"));
    EXPECT_EQ(server.status(), 502);
    EXPECT_FALSE(server.text());
    EXPECT_THROW(HalyxCore::decodeHalyxError(nlohmann::json::parse(R"({"timeout":{},"cancelled":{}})")),
                 Platform::JsonDecodeError);
    EXPECT_THROW(HalyxCore::decodeHalyxError(nlohmann::json::parse(R"({"network":{}})")), Platform::JsonDecodeError);
}

TEST(Redactor, RemovesCredentialsAndKeepsPrefixes) {
    namespace R = HalyxCore::Redactor;
    const std::string b = "\u2022\u2022\u2022";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"key sk-ant-abcdefgh12345678 end", "key sk-ant-" + b + " end"},
        {"sk-or-v1-abcdef0123456789", "sk-or-v1-" + b},
        {"sk-proj-abcdefgh_123", "sk-proj-" + b},
        {"sk-abcdefghijklmnop1234", "sk-" + b},
        {"xsk-abcdefghijklmnop1234", "xsk-abcdefghijklmnop1234"},
        {"AIzaSyA1234567890abcdefghij", "AIza" + b},
        {"https://h/p?key=abcdefgh123", "https://h/p?key=" + b},
        {"Authorization: Bearer abc123def", "Authorization: Bearer " + b},
        {"bearer abcdefgh1", "bearer " + b},
        {"bearer abcdefgh", "bearer abcdefgh"},
        {"x-api-key: abcdef123", "x-api-key: " + b},
        {"password=hunter22&x=1", "password=" + b + "&x=1"},
        {"?sig=abcdefgh12", "?sig=" + b},
    };
    for (const auto& c : cases) EXPECT_EQ(R::redact(c.in), c.out) << c.in;
    const auto headers = R::redactHeaders(std::vector<std::pair<std::string, std::string>>{
        {"Cookie", "a=b"}, {"X-Goog-Api-Key", "k"}, {"Accept", "text/plain"}});
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Cookie", b}));
    EXPECT_EQ(headers[1].second, b);
    EXPECT_EQ(headers[2].second, "text/plain");
    EXPECT_EQ(R::mask("abc"), "\u2022\u2022\u2022\u2022");
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "\u2022";
    EXPECT_EQ(R::mask("  abcdefghijkl "), twelve);
    EXPECT_EQ(R::mask(std::string(36, 'z') + "WXYZ"), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022WXYZ");
    EXPECT_EQ(R::mask("sk-ant-" + std::string(30, 'q') + "LAST"), "sk-ant-\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022LAST");
}

// ASCII text is passed over by a pattern whose words it lacks; text that is not ASCII is searched by every
// pattern. Each pattern, in mixed case where it ignores case, masks the same in both, and a case-sensitive
// vendor prefix in the wrong case masks in neither.
TEST(Redactor, MasksTheSameInASCIIAndOtherText) {
    namespace R = HalyxCore::Redactor;
    const std::string b = "\u2022\u2022\u2022";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a sk-ant-abcdefgh12345678", "a sk-ant-" + b},
        {"a sk-or-v1-abcdef0123456789", "a sk-or-v1-" + b},
        {"a sk-proj-abcdefgh_123", "a sk-proj-" + b},
        {"a sk-abcdefghijklmnop1234", "a sk-" + b},
        {"a hf_abcdefghijklmnop12", "a hf_" + b},
        {"a gsk_abcdefghijklmnop12", "a gsk_" + b},
        {"a xai-abcdefghijklmnop12", "a xai-" + b},
        {"a csk-abcdefghijklmnop12", "a csk-" + b},
        {"a mistr_abcdefghijklmnop12", "a mistr_" + b},
        {"a AIzaSyA1234567890abcdefghij", "a AIza" + b},
        {"a SK-abcdefghijklmnop1234 HF_abcdefghijklmnop12 aiza1234567890abcdefghij",
         "a SK-abcdefghijklmnop1234 HF_abcdefghijklmnop12 aiza1234567890abcdefghij"},
        {"https://h/p?KeY=abcdefgh.123", "https://h/p?KeY=" + b + ".123"},
        {"Proxy-AUTHORIZATION: Digest abcdef123", "Proxy-AUTHORIZATION: Digest " + b},
        {"BeArEr abcdefgh1", "BeArEr " + b},
        {"X-Goog-API-Key: abcdef123", "X-Goog-API-Key: " + b},
        {"Api_Key=abcdef123", "Api_Key=" + b},
        {"Refresh-TOKEN: abcdef123", "Refresh-TOKEN: " + b},
        {"Client_Secret=abcdef123", "Client_Secret=" + b},
        {"PassWD: 'abcdef123'", "PassWD: '" + b + "'"},
        {"PASSWORD=abcdef123", "PASSWORD=" + b},
        {"x&Signature=abcdefgh12", "x&Signature=" + b},
        {"TOKEN=abcdefgh12", "TOKEN=" + b},
        {"x Sig=abcdefgh12", "x Sig=" + b},
        {"sk-abcdefghijklmnop1234 then Bearer sk-abcdefghijklmnop1234 and password=abcdef123",
         "sk-" + b + " then Bearer sk-" + b + " and password=" + b},
        {"nothing secret here, token: short", "nothing secret here, token: short"},
        {"SECRET=abcdef123 sIgNaTuRe=abcdefgh12", "SECRET=" + b + " sIgNaTuRe=" + b},
        {"xAPI-KEY: abcdef123", "xAPI-KEY: " + b},
        {"aUtHoRiZaTiOn: Basic abcdef123", "aUtHoRiZaTiOn: Basic " + b},
        {"SK-ANT-abcdefgh12345678 and sk-ant-abcdefgh12345678", "SK-ANT-abcdefgh12345678 and sk-ant-" + b},
        {"sk-ant-passwordx1=abcdef123", "sk-ant-" + b + "=abcdef123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::redact(c.in), c.out) << c.in;
        EXPECT_EQ(R::redact(c.in + " \u00E9"), c.out + " \u00E9") << c.in;
        EXPECT_EQ(R::redact("\u00E9 " + c.in), "\u00E9 " + c.out) << c.in;
    }
    // Malformed UTF-8 comes back converted, as before, whether or not anything matched.
    EXPECT_EQ(R::redact("a\xFF" "b"), "a\uFFFDb");
}
