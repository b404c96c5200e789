/*
 * Drives the generation service from a request to its usage record inside a fake world of
 * settings, keys, models, gate, ledger and clock. The helpers build a request, turn a refusal into
 * text and read a stream to its end. The tests check prepare alone, or prepare followed by stream
 * or generate, against a scripted on-device provider or a fake HTTP server. A test that needs a
 * world builds its own and changes it step by step, so its statements depend on their order: keys
 * are stored before prepare, the clock is moved before an expiry is checked, and a stream is
 * finished before the ledger is read.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DiduzAI/GenerationService.hpp"
#include "support/AITesting.hpp"

using namespace DiduzAI;
using AITesting::model;
using HalyxCore::Capability;
using HalyxCore::HalyxError;
using HalyxCore::JSONValue;
using HalyxCore::ModelRef;
using HalyxCore::PromptMessage;
using HalyxCore::ProviderKind;
using HalyxCore::StreamEvent;

namespace {

// Both amounts are dollars per million tokens. At price(1000, 1000), 22 tokens cost 22 * 1000 /
// 1,000,000 = $0.022, which is the figure the budget refusal below quotes.
HalyxCore::Pricing price(double in, double out) { return {in, out, std::nullopt, std::nullopt, "2026-01-01", std::nullopt}; }

// A request with one user message and all options at their defaults, so that a test sets just the
// option it is about. An empty model stays empty, which is how the refusal for a missing model is
// reached.
DiduzGenerationRequest ask(std::optional<ModelRef> m, std::string text = "Hello") {
    DiduzGenerationRequest r;
    r.model = std::move(m);
    r.messages = {PromptMessage::user(std::move(text))};
    return r;
}

// Gives the refusal as text, or "prepared" when prepare returns, so that a table can hold both
// results in one column. Any exception other than GenerationRefusal passes through and fails the
// test.
std::string refusal(const GenerationService& s, const DiduzGenerationRequest& r) {
    try {
        s.prepare(r);
    } catch (const GenerationRefusal& e) {
        // The refusal has two forms, its own description and the HalyxError that streams carry;
        // both must read the same, and this checks it for each refusal that comes through here.
        EXPECT_EQ(e.errorDescription(), e.halyxError().message());
        return e.errorDescription();
    }
    return "prepared";
}

// Takes the stream by value, so the stream is gone by the time the calling statement ends and the
// ledger can be read after it. An error that the stream reports as an event is kept in the result;
// one thrown by next() passes to the caller.
std::vector<StreamEvent> drain(HalyxCore::EventStream s) {
    std::vector<StreamEvent> out;
    while (auto e = s.next()) out.push_back(std::move(*e));
    return out;
}

HalyxCore::EndpointProfile remote(std::string id) {
    HalyxCore::EndpointProfile p;
    p.id = std::move(id);
    // The name differs from the "Custom endpoint" in the expected messages, which shows that
    // refusals use the kind and not this name.
    p.name = "Remote " + p.id;
    p.baseURL = "https://" + p.id + ".example.com/v1";
    return p;
}

}  // namespace

// Walks prepare through its refusals with one world. The table comes first because it needs the
// approval valid and the endpoint enabled; the steps after it expire the approval, revoke it and
// change the settings, and each of them builds on the state the one before left.
TEST(GenerationService, PrepareRefusesInTheOrderOfItsChecks) {
    AITesting::World w(true, false);
    const ModelRef endpointModel(ProviderKind::custom, "m1", std::string("E1"));
    const ModelRef noTools(ProviderKind::custom, "plain", std::string("E1"));
    const ModelRef tiny(ProviderKind::custom, "tiny", std::string("E1"));
    const ModelRef priced(ProviderKind::custom, "priced", std::string("E1"));
    auto plain = model(noTools);
    // An empty set is a known list of parameters without tools, so a request with tools is
    // refused. A model seeded without any list is merely unverified: the next test shows it gets a
    // note instead.
    plain.supportedParameters = std::set<std::string>{};
    w.seed({model(endpointModel), plain, model(tiny, {Capability::text}, 256), model(priced, {Capability::text}, std::nullopt, price(1000, 1000))});
    w.settings->upsertEndpoint(remote("E1"));
    w.settings->upsertEndpoint(remote("E2"));
    // Google has a key and is switched off, so its refusal can only come from the switch and not
    // from a missing key.
    w.keys->setSecret("sk-abcdefghijklmnopqrstuvwx", "provider.google");
    w.settings->setEnabled(false, ProviderIdentity(ProviderKind::google));

    // The approval covers 10 characters for endpoint E1 and lasts 300 on the world's clock.
    // Several rows below use it again, so a refused request must not use it up.
    const auto approval = w.gate->approve(DataDisclosure(Platform::Uuid::random(), ProviderIdentity(endpointModel), {}, 1, 10, {}), 300);
    const auto withData = [&](ModelRef m, std::optional<DisclosureApproval> a, std::optional<std::int64_t> chars) {
        auto r = ask(std::move(m));
        r.workbookData = WorkbookDataFlag::included(std::move(a));
        // The count is given by the caller here, not measured: the message is still the five
        // letters of "Hello", while the rows claim 5, 10 and 11 characters.
        r.workbookCharacters = chars;
        return r;
    };
    auto tools = ask(noTools);
    tools.options.tools = {{"lookup", "Looks up.", JSONValue::object({{"type", "object"}})}};
    // 4000 letters at 36 letters to 10 tokens round up to 1112, and the message adds 4, which
    // makes 1116. The window of 256 keeps 192 for the answer, so 64 are left for the question.
    auto longText = ask(tiny, std::string(4000, 'x'));
    longText.options.truncation = HalyxCore::TruncationStrategy::strict;
    auto cheap = ask(priced);
    // "Hello" is estimated at 2 tokens plus 4 for the message. With the least useful answer of 16
    // tokens that makes 22, or $0.022 at this price, far above a tenth of a cent.
    cheap.options.costBudgetUSD = 0.001;
    auto unpriced = ask(endpointModel);
    // The budget is ample, but without a price it cannot be compared with anything. Unless the
    // request allows it, prepare refuses rather than run without the limit.
    unpriced.options.costBudgetUSD = 1;

    struct Case {
        const char* name;
        DiduzGenerationRequest request;
        std::string message;
    };
    // The messages are written out in full because users read them. In the mismatch row both
    // endpoints are called "Custom endpoint", so the gate has to compare identities, not labels:
    // the approval is for E1 and the request goes to E2. The rows with 11 and 10 characters show
    // that the approved number itself is still allowed.
    const Case cases[] = {
        {"no model", ask(std::nullopt), "No model is selected. Choose one in the AI settings."},
        {"provider off", ask(ModelRef(ProviderKind::google, "g")),
         "Google Gemini is turned off in the AI settings."},
        {"no on-device provider", ask(ModelRef(ProviderKind::mlx, "l")),
         "Local model is turned off in the AI settings."},
        {"no key", ask(ModelRef(ProviderKind::openAI, "gpt")),
         "Add your OpenAI API key in Models to use this model."},
        {"endpoint gone", ask(ModelRef(ProviderKind::custom, "m", std::string("gone"))),
         "This custom endpoint is no longer configured. Add it again in the AI settings."},
        {"no approval", withData(endpointModel, std::nullopt, 5),
         "Workbook data cannot be sent to Custom endpoint before you approve what will be shared."},
        {"mismatch", withData(ModelRef(ProviderKind::custom, "m1", std::string("E2")), approval, 5),
         "The data sharing you approved was for Custom endpoint, not Custom endpoint."},
        {"too many characters", withData(endpointModel, approval, 11),
         "This request holds 11 characters of workbook data; you approved 10."},
        {"tools unsupported", tools, "\u201Cplain\u201D does not support tools, which this request needs."},
        {"context too long", longText,
         "The request needs about 1116 tokens; 64 fit in this model's context window."},
        {"budget", cheap,
         "Cost budget: The estimated cost ($0.022) is above the budget of $0.0010 for this request."},
        {"no price under a budget", unpriced,
         "Cost budget: \u201Cm1\u201D has no published price, so the budget for this request cannot be "
         "enforced."},
        {"fits", withData(endpointModel, approval, 10), "prepared"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(*w.service, c.request), c.message) << c.name;

    // Expired at the very instant, then revoked; the provider's own switch comes before either.
    w.clock.advance(300);
    // The lifetime was 300 and the clock has moved by exactly 300, so an approval is already
    // expired at its last instant, not just after it.
    EXPECT_EQ(refusal(*w.service, withData(endpointModel, approval, 1)), "The data sharing approval has expired. Review it again.");
    w.gate->revoke(approval);
    // The approval is by now both expired and revoked. The message speaks of the revocation, so
    // that is looked at before the expiry.
    EXPECT_EQ(refusal(*w.service, withData(endpointModel, approval, 1)), "The data sharing approval is no longer valid. Review it again.");
    ProviderPreferences noData;
    noData.allowWorkbookData = false;
    w.settings->setPreferences(noData, ProviderIdentity(endpointModel));
    // This request has no approval at all, yet the answer is not the one about approving first:
    // asking for an approval would be pointless while the provider may not receive workbook data.
    EXPECT_EQ(refusal(*w.service, withData(endpointModel, std::nullopt, 1)),
              "Sending workbook data to Custom endpoint is turned off in the AI settings.");
    // Local Only, before and after the request is prepared, and a switched-off endpoint: each names the
    // endpoint by its kind, whatever name its user gave it.
    const std::string localOnly =
        "Zelk Vedur is in Local Only mode: nothing is sent to Custom endpoint until the user allows cloud "
        "models in the app.";
    // Prepared while cloud models are still allowed, so that the mode changes between prepare and
    // stream. A prepared generation is no permit: stream asks the gate again, and the refusal
    // arrives as the last event instead of an exception.
    const auto prepared = w.service->prepare(ask(endpointModel));
    w.gate->setLocalOnly(true);
    EXPECT_EQ(refusal(*w.service, ask(endpointModel)), localOnly);
    const auto events = drain(w.service->stream(prepared));
    ASSERT_FALSE(events.empty());
    const auto* error = events.back().as<StreamEvent::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error.message(), localOnly);
    // Local Only is lifted first, so that the next refusal can come only from the endpoint's own
    // switch.
    w.gate->setLocalOnly(false);
    w.settings->setEnabled(false, ProviderIdentity(endpointModel));
    EXPECT_EQ(refusal(*w.service, ask(endpointModel)), "Custom endpoint is turned off in the AI settings.");
    // Callers recognise a budget stop from the HalyxError alone, after the refusal type is lost.
    // The second check keeps other refusals from being taken for one.
    EXPECT_TRUE(GenerationService::isBudgetStop(GenerationRefusal::budgetExceeded(1, 0).halyxError()));
    EXPECT_FALSE(GenerationService::isBudgetStop(GenerationRefusal::noModelSelected().halyxError()));
}

// Covers what prepare changes in a request it accepts: the system text, the tools, the output
// limit and the notes. The same request objects are altered and prepared again, so a field set
// earlier stays in force until it is overwritten.
TEST(GenerationService, PrepareFitsToolsStructureContextAndBudget) {
    AITesting::World w;
    const ModelRef unknown(ProviderKind::custom, "u", std::string("E1"));
    const ModelRef capable(ProviderKind::custom, "c", std::string("E1"));
    const ModelRef priced(ProviderKind::custom, "p", std::string("E1"));
    auto capableInfo = model(capable, {Capability::text, Capability::tools}, 100);
    auto pricedInfo = model(priced, {Capability::text}, std::nullopt, price(1, 1000));
    pricedInfo.maxOutputTokens = 50;
    w.seed({model(unknown), capableInfo, pricedInfo});
    w.settings->upsertEndpoint(remote("E1"));
    // The tool name comes from the spec's name: the prefix "emit_", lower case, and an underscore
    // for the space and for the hyphen.
    const StructuredOutputSpec spec{"Weekly Report-Q2", JSONValue::object({{"type", "object"}}), std::nullopt};
    EXPECT_EQ(spec.toolName(), "emit_weekly_report_q2");

    auto r = ask(unknown);
    r.options.tools = {{"lookup", "Looks up.", JSONValue::object({{"type", "object"}})}};
    r.options.structuredOutput = spec;
    auto p = w.service->prepare(r);
    // The whole list is compared, so the order of the notes counts as well as their text.
    EXPECT_EQ(p.notes, (std::vector<std::string>{
                           "Tool support is not verified for this model.",
                           "Structured output is requested by instruction and validated locally (no verified tool support on this model)."}));
    EXPECT_EQ(p.structuredStrategy, StructuredOutputSpec::Strategy::jsonText);
    EXPECT_EQ(*p.request.system,
              "Answer with one JSON value only, no prose and no code fence. It must conform to this JSON Schema:\n{\"type\":\"object\"}");
    // Without verified tool support the schema goes into the system text. The one tool left is the
    // caller's own; no emit tool is added.
    EXPECT_EQ(p.request.tools.size(), 1u);

    // The same request now goes to a model with verified tools, so the schema is sent as an
    // additional tool. It is placed after the caller's tool, and the instruction follows the
    // caller's system text after a blank line.
    r.model = capable;
    r.system = "Be brief.";
    p = w.service->prepare(r);
    EXPECT_EQ(p.structuredStrategy, StructuredOutputSpec::Strategy::toolCall);
    EXPECT_EQ(p.request.tools.back().name, "emit_weekly_report_q2");
    EXPECT_EQ(*p.request.system, "Be brief.\n\nGive your final result only by calling the `emit_weekly_report_q2` function, exactly once. "
                                 "Do not write the result as text.");
    // A window of 100 is planned as 256 with at most 36 reserved: the short request fits.
    EXPECT_TRUE(p.notes.empty());

    // Budget: exactly the least useful cost passes; the output is limited to what the budget buys and the
    // model's maximum.
    auto b = ask(priced, "");
    // The estimate is read without a budget first, because the budget below is computed from it.
    const auto e = w.service->prepare(b).estimatedInputTokens;
    // Input costs $1 and output $1000 per million tokens, so this is e millionths of a dollar plus
    // $0.016 for 16 output tokens. The comparison has to accept equality, and rounding must not
    // turn the 16 affordable tokens into 15.
    b.options.costBudgetUSD = (e * 1.0 + 16 * 1000.0) / 1'000'000;
    auto fitted = w.service->prepare(b);
    EXPECT_EQ(fitted.request.parameters.maxOutputTokens, 16);
    // One dollar less the input buys just under 1000 output tokens, so the model's maximum of 50
    // is the smaller limit and is the one applied.
    b.options.costBudgetUSD = 1;
    fitted = w.service->prepare(b);
    EXPECT_EQ(fitted.request.parameters.maxOutputTokens, 50);
    EXPECT_EQ(fitted.notes.back(), "Output limited to 50 tokens to stay within the budget of $1.00.");
    EXPECT_EQ(fitted.costBudgetUSD, 1);
    // A non-finite budget is no budget; a vast one is capped, not wrapped.
    b.options.costBudgetUSD = std::numeric_limits<double>::infinity();
    fitted = w.service->prepare(b);
    EXPECT_FALSE(fitted.costBudgetUSD);
    EXPECT_EQ(fitted.notes.back(), "The cost budget is not a finite amount, so no budget applies.");
    // NaN compares false with everything, so a plain range check could let it through as a budget;
    // it has to be dropped like infinity.
    b.options.costBudgetUSD = std::nan("");
    EXPECT_FALSE(w.service->prepare(b).costBudgetUSD);
    b.model = unknown;
    b.options.costBudgetUSD = 1e300;
    // In the test above the same lack of a price led to a refusal. This option turns it into a
    // note, and the budget is then left to the cost the provider reports.
    b.options.allowUnpricedUnderBudget = true;
    EXPECT_EQ(w.service->prepare(b).notes.back(), "No published price for this model: the budget applies only if the provider reports a cost.");
    b.model = priced;
    // The expected 50 is still the maximum seeded for this model, so seeding an empty list does
    // not take it away. The budget is still 1e300, which would buy more tokens than a 64-bit count
    // can hold, and must lead to the same limit as $1 did.
    w.seed({});
    EXPECT_EQ(w.service->prepare(b).request.parameters.maxOutputTokens, 50);

    // On-device: no budget, the on-device estimate, workbook data without an approval passes.
    auto local = ask(ModelRef(ProviderKind::mlx, "l"));
    local.options.costBudgetUSD = 0.5;
    // The flag is set with no approval. For a remote provider this is refused, as in the first
    // test; here nothing leaves the device, so the data is marked as carried and there is no
    // disclosure to name.
    local.workbookData = WorkbookDataFlag::included(std::nullopt);
    const auto lp = w.service->prepare(local);
    EXPECT_FALSE(lp.costBudgetUSD);
    EXPECT_EQ(lp.preflightCost, HalyxCore::CostEstimate::onDevice());
    EXPECT_TRUE(lp.carriesWorkbookData);
    EXPECT_FALSE(lp.disclosureID);

    // OpenRouter with data collection denied carries the routing wish.
    w.keys->setSecret("sk-or-v1-abcdefghijklmnopqrstuvwxyz0123", "provider.openRouter");
    ProviderPreferences deny;
    deny.denyDataCollection = true;
    w.settings->setPreferences(deny, ProviderIdentity(ProviderKind::openRouter));
    const auto routed = w.service->prepare(ask(ModelRef(ProviderKind::openRouter, "x/y")));
    ASSERT_TRUE(routed.request.routing);
    EXPECT_TRUE(routed.request.routing->denyDataCollection);
    // Denying data collection must not switch off fallbacks: the two wishes are independent.
    EXPECT_TRUE(routed.request.routing->allowFallbacks);
}

// The service keeps the tool overhead of the last list it saw: each estimate equals a fresh service's, for
// the same list again and for lists that differ, also where they differ only in a text's normal form.
TEST(GenerationService, KeepsTheToolOverheadOfTheSameTools) {
    AITesting::World w;
    const ModelRef capable(ProviderKind::custom, "c", std::string("E1"));
    w.seed({model(capable, {Capability::text, Capability::tools}, std::nullopt)});
    w.settings->upsertEndpoint(remote("E1"));
    const auto tool = [](std::string name, std::string text) {
        return HalyxCore::ToolDefinition{std::move(name), "Looks up.",
                                         JSONValue::object({{"type", "object"}, {"description", JSONValue(std::move(text))}})};
    };
    // Both texts show the same 30 letters, but the first uses one code point for each and the
    // second a letter plus a combining accent, 60 against 90 bytes in UTF-8. A cache that took
    // them for equal would return the wrong overhead.
    std::string nfc, nfd;
    for (int i = 0; i < 30; ++i) nfc += "\u00e9", nfd += "e\u0301";
    using Tools = std::vector<HalyxCore::ToolDefinition>;
    // The order is chosen to tempt a cache of one entry: the same list again, one that differs
    // only in normal form, the first once more, a longer list, an empty one, the longer one in
    // reverse, and the first at the end.
    const Tools lists[] = {{tool("lookup", nfc)}, {tool("lookup", nfc)}, {tool("lookup", nfd)}, {tool("lookup", nfc)},
                           {tool("lookup", nfc), tool("find", "x")}, {}, {tool("find", "x"), tool("lookup", nfc)},
                           {tool("lookup", nfc)}};
    std::vector<std::int64_t> estimates;
    for (const auto& tools : lists) {
        auto r = ask(capable);
        r.options.tools = tools;
        // A new service for each list has no earlier list to remember, so its estimate is the
        // reference. It shares the directory, gate and ledger with the tested service, which
        // leaves the remembered overhead as the difference.
        const auto fresh = GenerationService::make(w.service->factory(), w.directory, w.gate, w.ledger, 1);
        estimates.push_back(w.service->prepare(r).estimatedInputTokens);
        EXPECT_EQ(estimates.back(), fresh->prepare(r).estimatedInputTokens) << estimates.size();
    }
    // These three keep the loop from passing for the wrong reason: the estimates really do change
    // with the tools, and they return to the old value when the old list does.
    EXPECT_GT(estimates[2], estimates[1]);
    EXPECT_EQ(estimates[3], estimates[0]);
    EXPECT_LT(estimates[5], estimates[0]);

    // Shared lists: one that comes again is known by its address, and every other list is estimated as
    // itself, also right after a shared one; the prepared generation names its tools by the shared list.
    for (const bool alternate : {false, true})
        for (std::size_t i = 0; i < std::size(lists); ++i) {
            // The list is local to this round. Once nothing holds it any more, a later list may be
            // allocated at the same address, so an address is proof of the same tools only while
            // the list is kept alive.
            const auto shared = std::make_shared<const Tools>(lists[i]);
            for (int again = 0; again < 2; ++again) {
                auto r = ask(capable);
                r.options.tools = lists[i];
                // In the first pass over the lists both requests carry the shared list. In the
                // second only the first does, so a request without one follows directly on a
                // shared one and must not inherit its overhead.
                if (!alternate || again == 0) r.options.sharedTools = {shared};
                const auto p = w.service->prepare(r);
                EXPECT_EQ(p.estimatedInputTokens, estimates[i]) << i << " " << again;
                EXPECT_EQ(p.sharedTools.list, r.options.sharedTools.list) << i;
            }
        }
    // A structured answer adds its tool: what is sent is then not the shared list.
    auto structured = ask(capable);
    structured.options.tools = lists[0];
    structured.options.sharedTools = {std::make_shared<const Tools>(lists[0])};
    structured.options.structuredOutput = StructuredOutputSpec{"Result", JSONValue::object({{"type", "object"}}), std::nullopt};
    const auto p = w.service->prepare(structured);
    // The two tools are "lookup" and the one that carries the structured answer. Naming the shared
    // list for them would hide the second, so the prepared generation names none.
    EXPECT_EQ(p.request.tools.size(), 2u);
    EXPECT_FALSE(p.sharedTools.list);
}

// A conversation prepared turn after turn through the caller's estimates is fitted as without them: as
// it grows, when an earlier message changes its text, a call's arguments or an image's bytes, when the
// first message goes (every position shifts), when the system text changes (to one of the same length
// too) and when the window leaves messages out.
TEST(GenerationService, MessageEstimatesFitAsTheMessagesThemselves) {
    AITesting::World w;
    const ModelRef wide(ProviderKind::custom, "wide", std::string("E1"));
    const ModelRef narrow(ProviderKind::custom, "narrow", std::string("E1"));
    w.seed({model(wide, {Capability::text, Capability::tools, Capability::vision}, std::nullopt),
            model(narrow, {Capability::text, Capability::tools, Capability::vision}, 300)});
    w.settings->upsertEndpoint(remote("E1"));
    const auto call = [](const char* id, const char* range) {
        return PromptMessage::assistant("", {HalyxCore::ToolCall{id, "range_read", JSONValue::object({{"range", JSONValue(std::string(range))}}), std::nullopt}});
    };
    std::vector<PromptMessage> conversation{PromptMessage::user("Sum the column")};
    // Adds a call and its result as a pair with the same id. Two calls of this after the first
    // message leave the user text at index 0, the calls at 1 and 3 and the results at 2 and 4,
    // which the edits below rely on.
    const auto grow = [&](const char* id, const char* range, std::string result) {
        conversation.push_back(call(id, range));
        conversation.push_back(PromptMessage::tool(std::move(result), id, "range_read", false));
    };
    // One memo is kept for the whole test, across edits and across both models, so an estimate
    // that is out of date would show up in a later comparison.
    auto memo = std::make_shared<MessageEstimates>();
    std::optional<std::string> system = "You are the agent.";
    // Prepares the same request twice, first without the memo and then with it, and compares the
    // estimate, the number of messages left out and the messages sent. Comparing the estimate
    // alone would miss a different choice of messages.
    const auto same = [&](const ModelRef& m) {
        auto r = ask(m);
        r.system = system;
        r.messages = conversation;
        r.options.maxOutputTokens = 50;
        const auto plain = w.service->prepare(r);
        r.options.messageEstimates = {memo};
        const auto through = w.service->prepare(r);
        return through.estimatedInputTokens == plain.estimatedInputTokens && through.droppedMessages == plain.droppedMessages &&
               through.request.messages == plain.request.messages;
    };
    EXPECT_TRUE(same(wide));
    grow("c1", "A1:A10", "1 2 3 4 5 6 7 8 9 10");
    EXPECT_TRUE(same(wide));
    grow("c2", "B1:B10", std::string(400, 'x'));
    EXPECT_TRUE(same(wide));
    conversation[2].text.clear();
    // The result becomes 800 characters outside ASCII in place of a short row of digits, so its
    // estimate has to be made anew although its position, id and tool name stay the same.
    for (int i = 0; i < 400; ++i) conversation[2].text += "\u00e9\u4e2d";
    EXPECT_TRUE(same(wide));
    conversation[1] = call("c1", "A1:A10000");
    EXPECT_TRUE(same(wide));
    conversation[0].images.push_back({std::string(10, 'a'), "image/png"});
    EXPECT_TRUE(same(wide));
    // The text of the message is unchanged and only the image differs, so a memo that looked at
    // texts alone would not notice.
    conversation[0].images.back().data = std::string(20, 'b');
    EXPECT_TRUE(same(wide));
    // Each remaining message moves down by one. A memo that went by position alone would give
    // every message its neighbour's estimate.
    conversation.erase(conversation.begin());
    EXPECT_TRUE(same(wide));
    system = "You are the agent. " + std::string(120, 'z');
    EXPECT_TRUE(same(wide));
    system = "You are the agent. " + std::string(120, 'z');  // the same text, another string
    EXPECT_TRUE(same(wide));
    // Four characters of three bytes and 108 letters make 120 bytes, the same as the 120 letters
    // before, so the system text keeps its length of 139 bytes. Length is therefore not enough to
    // recognise it.
    system = "You are the agent. \u4e2d\u4e2d\u4e2d\u4e2d" + std::string(108, 'z');  // as long, in more tokens
    EXPECT_TRUE(same(wide));
    system.reset();
    EXPECT_TRUE(same(wide));
    conversation.push_back(PromptMessage::user("Sum the column again"));
    grow("c3", "C1:C10", std::string(600, 'y'));
    EXPECT_TRUE(same(wide));
    // The narrow model uses the memo filled by the wide one, and its window forces a choice of
    // messages that rests on the single estimates and not just on their sum.
    EXPECT_TRUE(same(narrow));
    auto r = ask(narrow);
    r.messages = conversation;
    r.options.maxOutputTokens = 50;
    // Guards the narrow comparison above. With 50 tokens kept for the answer, 250 of the 300 are
    // left, while the results of 400 and 600 letters alone take about 112 and 167. If nothing were
    // left out, that comparison would prove little.
    EXPECT_GT(w.service->prepare(r).droppedMessages, 0) << "the narrow window leaves messages out";
}

// The first route follows the chosen default model. The second shows that the mode is read from
// the settings at each call, since nothing else is changed in between.
TEST(GenerationService, RouteUsesTheDefaultModelAndTheSettingsMode) {
    AITesting::World w;
    w.local->models = {model(ModelRef(ProviderKind::mlx, "small")), model(ModelRef(ProviderKind::mlx, "big"))};
    // The result is not used. The call is made so that the directory knows the two local models
    // before route looks for them.
    w.directory->models(ProviderIdentity(ProviderKind::mlx), 0, true);
    w.settings->setDefaultModel(ModelRef(ProviderKind::mlx, "big"));
    auto d = w.service->route(TaskRequirements(), std::nullopt, {});
    EXPECT_EQ(d.mode, RouterMode::manual);
    EXPECT_EQ(d.choice->ref.modelID, "big");
    // The value is 8 GiB, or 8,589,934,592 bytes. The suffix makes the shift 64 bits wide; in a
    // 32-bit int it would overflow.
    EXPECT_EQ(d.choice->memoryFootprintBytes, 8ull << 30);
    w.settings->setRouterMode(RouterMode::privacyFirst);
    d = w.service->route(TaskRequirements(), std::nullopt, {});
    EXPECT_EQ(d.choice->ref.modelID, "big");  // the only known footprint
}

TEST(GenerationService, StreamsMetersEveryAttemptAndRecordsBeforeTheEnd) {
    // Declared before the server, whose handler holds a reference to it, so that it is destroyed
    // after the server. It is atomic because the handler may run on another thread than the test.
    std::atomic<int> calls{0};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        // Only the first request fails, with an error that is worth a retry. All later ones are
        // answered, so the second half of the test adds one record and not two.
        if (calls++ == 0) {
            reply.respond(500, R"({"error":{"message":"boom"}})", {{"Content-Type", "application/json"}});
            return;
        }
        AITesting::answerSSE(reply, AITesting::completionBody({"Hel", "lo"}, 12, 3));
    });
    AITesting::World w;
    const auto m = w.endpoint(server);
    auto r = ask(m);
    r.options.purpose = "shortcut";
    const auto result = w.service->generate(r);
    EXPECT_EQ(result.outcome.text, "Hello");
    EXPECT_EQ(calls.load(), 2);
    const auto records = w.ledger->records();
    // Metering goes by attempt and not by request: the failed try has its own record with the
    // error, and the one that succeeded carries the token counts from the reply.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].errorCategory, "Provider error");
    EXPECT_FALSE(records[1].errorCategory);
    EXPECT_EQ(records[1].inputTokens, 12);
    EXPECT_EQ(records[1].outputTokens, 3);
    EXPECT_EQ(records[1].endpointID, "E1");
    EXPECT_EQ(records[1].purpose, "shortcut");
    EXPECT_EQ(records[1].stopReason, HalyxCore::StopReason::endOfTurn);

    // The record is in the ledger as soon as the consumer sees the end of the stream.
    const auto events = drain(w.service->stream(w.service->prepare(r)));
    EXPECT_TRUE(events.back().is<StreamEvent::MessageCompleted>());
    EXPECT_EQ(w.ledger->records().size(), 3u);
}

// The cost is known only when the provider reports usage, so this stop comes during the call,
// after prepare has accepted the budget.
TEST(GenerationService, StopsACallAtItsBudget) {
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        AITesting::answerSSE(reply, AITesting::completionBody({"An answer"}, 0, 120));
    });
    AITesting::World w;
    const auto m = w.endpoint(server);
    w.seed({model(m, {Capability::text}, std::nullopt, price(0, 1000))});
    auto r = ask(m);
    // At $1000 per million output tokens this buys 100 tokens. The server reports 120, or $0.12,
    // whatever limit it was sent.
    r.options.costBudgetUSD = 0.10;
    const auto events = drain(w.service->stream(r));
    ASSERT_GE(events.size(), 2u);
    // The usage that led to the stop is passed on before the error, so a consumer can show what
    // was spent.
    EXPECT_TRUE(events[events.size() - 2].is<StreamEvent::Usage>());
    const auto* error = events.back().as<StreamEvent::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error.message(), "Cost budget: stopped, the cost of this request ($0.120) reached its budget of $0.100.");
    EXPECT_TRUE(GenerationService::isBudgetStop(error->error));
    const auto records = w.ledger->records();
    ASSERT_EQ(records.size(), 1u);  // a budget stop is not retried
    EXPECT_EQ(records[0].errorCategory, "Budget reached");
    // The collected form of the same call throws instead of returning the text that came before
    // the stop.
    EXPECT_THROW(w.service->generate(r), HalyxError);
}

TEST(GenerationService, CancellingTheConsumerLeavesOneRecord) {
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        reply.head(200, {{"Content-Type", "text/event-stream"}});
        reply.write("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hi\"}}]}\n\n");
        // The server never completes the answer: it holds the connection until the client closes
        // it, so cancelling is what ends the call. The limit keeps the handler from waiting
        // forever if no close comes.
        reply.waitForClientClose(5000);
    });
    // The three ways differ in who stops and when: the reader leaves after some text, the reader
    // leaves without having read anything, or a parent token is cancelled while the reader stays.
    enum class Way { dropAfterText, dropUnread, cancelParent };
    for (const Way way : {Way::dropAfterText, Way::dropUnread, Way::cancelParent}) {
        SCOPED_TRACE(static_cast<int>(way));
        AITesting::World w;
        const auto m = w.endpoint(server);
        Platform::CancellationToken parent;
        {
            auto s = w.service->stream(w.service->prepare(ask(m)), parent);
            if (way != Way::dropUnread)
                while (auto e = s.next())
                    if (e->is<StreamEvent::TextDelta>()) break;
            if (way == Way::cancelParent) {
                // The stream is still held here, so the reader must be told: reading on ends with
                // a cancelled error and not in silence.
                parent.cancel();
                const auto rest = drain(std::move(s));
                ASSERT_FALSE(rest.empty());
                const auto* error = rest.back().as<StreamEvent::Error>();
                ASSERT_TRUE(error);
                EXPECT_TRUE(error->error.is(HalyxError::Case::cancelled));
            }
        }  // dropping the stream cancels the call
        // Read directly after the scope that held the stream, with no waiting. Dropping a stream
        // must therefore return only once the record is written, also when no event was ever read.
        const auto records = w.ledger->records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].stopReason, HalyxCore::StopReason::cancelled);
        EXPECT_EQ(records[0].errorCategory, "Stopped");
    }
}

// An answer that ends without a known stop reason never ended, and events out of order are a malformed
// stream: the reader gets the text that came and then the protocol error, never a completion, and the
// call's usage record says so (not a success, and not a call that was stopped).
TEST(GenerationService, UnendedAndMalformedAnswersEndWithTheProtocolErrorAndAreRecordedSo) {
    using HalyxCore::StopReason;
    const auto call = [](std::string id) {
        return HalyxCore::ToolCall{std::move(id), "f", JSONValue::object({}), std::nullopt};
    };
    struct Case {
        std::vector<StreamEvent> script;
        std::string message;  // empty: the answer succeeds
    };
    // The first two never end properly, by an unknown reason or by simply stopping. The third
    // starts call_1 again after it was completed, and the completion that follows must not reach
    // the reader. The fourth has arguments for a call that was not started. The last is a proper
    // answer, to show that the others fail for their content and not for the setup.
    const std::vector<Case> cases{
        {{StreamEvent::textDelta("Partial"), StreamEvent::messageCompleted(StopReason::unknown)},
         "The response stream was malformed: the stream ended without completing the message"},
        {{StreamEvent::textDelta("Partial")},
         "The response stream was malformed: the stream ended without completing the message"},
        {{StreamEvent::textDelta("Partial"), StreamEvent::toolCallStarted("call_1", "f"),
          StreamEvent::toolCallCompleted(call("call_1")), StreamEvent::toolCallStarted("call_1", "f"),
          StreamEvent::messageCompleted(StopReason::toolCalls)},
         "The response stream was malformed: tool call call_1 started twice"},
        {{StreamEvent::textDelta("Partial"), StreamEvent::toolCallDelta("call_2", "{}")},
         "The response stream was malformed: arguments for a tool call that was never started"},
        {{StreamEvent::textDelta("Partial"), StreamEvent::messageCompleted(StopReason::endOfTurn)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        AITesting::World w;
        // The start event comes first in each script, which is why the text is expected at index 1
        // and at least three events in all: start, text and an ending.
        w.local->script = {StreamEvent::messageStarted()};
        w.local->script.insert(w.local->script.end(), c.script.begin(), c.script.end());
        const auto r = ask(ModelRef(ProviderKind::mlx, "l"));
        const auto events = drain(w.service->stream(w.service->prepare(r)));
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[1].as<StreamEvent::TextDelta>()->text, "Partial");
        auto records = w.ledger->records();
        ASSERT_EQ(records.size(), 1u);  // recorded before the end, and not tried again
        if (c.message.empty()) {
            EXPECT_TRUE(events.back().is<StreamEvent::MessageCompleted>());
            EXPECT_FALSE(records[0].errorCategory);
            EXPECT_EQ(w.service->generate(r).outcome.text, "Partial");
            continue;
        }
        const auto* error = events.back().as<StreamEvent::Error>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->error.message(), c.message);
        for (const auto& e : events) EXPECT_FALSE(e.is<StreamEvent::MessageCompleted>());
        // Keeps a broken answer apart from a cancelled one, whose record has its own stop reason
        // and the category "Stopped".
        EXPECT_EQ(records[0].stopReason, StopReason::error);
        EXPECT_EQ(records[0].errorCategory, "Unexpected response");
        try {
            w.service->generate(r);
            ADD_FAILURE() << "generate succeeded";
        } catch (const HalyxError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // The ledger is read again because generate has run the script a second time. Exactly one
        // more record shows that this run was not retried either.
        records = w.ledger->records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].errorCategory, "Unexpected response");
    }
}

TEST(GenerationService, RefusalsThroughStreamAndStructuredAnswers) {
    AITesting::World w(false);
    // Passing the request itself to stream means that prepare runs inside it, so the refusal comes
    // as two events, an empty start and the error, and the caller needs no separate handling for
    // exceptions.
    auto events = drain(w.service->stream(ask(std::nullopt)));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].as<StreamEvent::MessageStarted>()->start.isEmpty());
    EXPECT_EQ(events[1].as<StreamEvent::Error>()->error.message(), "No model is selected. Choose one in the AI settings.");

    const JSONValue schema = JSONValue::object({{"type", "object"},
                                                {"required", JSONValue::array({"total"})},
                                                {"properties", JSONValue::object({{"total", JSONValue::object({{"type", "number"}})}})}});
    // The JSON sits between prose and inside a code fence although the instruction forbids both.
    // The answer is still found, and 4 satisfies the schema.
    w.local->script = {StreamEvent::messageStarted({}), StreamEvent::textDelta("Here:\n```json\n{\"total\": 4}\n```"),
                       StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn)};
    auto r = ask(ModelRef(ProviderKind::mlx, "l"));
    r.options.structuredOutput = StructuredOutputSpec{"Total", schema, std::nullopt};
    auto result = w.service->generate(r);
    EXPECT_EQ(result.prepared.structuredStrategy, StructuredOutputSpec::Strategy::jsonText);
    ASSERT_TRUE(result.structured);
    EXPECT_EQ((*result.structured)["total"]->intValue(), 4);
    // Only the text event is replaced. The answer is valid JSON but breaks the schema, since
    // "four" is no number; generate then returns without a structured value and lists the issues
    // instead of throwing.
    w.local->script[1] = StreamEvent::textDelta(R"({"total": "four"})");
    result = w.service->generate(r);
    EXPECT_FALSE(result.structured);
    EXPECT_FALSE(result.structuredIssues.empty());

    HalyxCore::GenerationOutcome outcome;
    // Two calls use the emit tool and one in between uses another. The other is passed over and
    // the last emit call wins, so the total is 2 and not 1.
    outcome.toolCalls = {{"1", "emit_total", JSONValue::object({{"total", 1}}), std::nullopt},
                         {"2", "other", JSONValue::object({}), std::nullopt},
                         {"3", "emit_total", JSONValue::object({{"total", 2}}), std::nullopt}};
    const StructuredOutputSpec spec{"Total", schema, std::nullopt};
    EXPECT_EQ((*GenerationService::structuredAnswer(outcome, spec, StructuredOutputSpec::Strategy::toolCall).first)["total"]->intValue(), 2);
    outcome.toolCalls.clear();
    EXPECT_EQ(GenerationService::structuredAnswer(outcome, spec, StructuredOutputSpec::Strategy::toolCall).second,
              std::vector<std::string>{"The model did not return the structured result."});
}

// Finds a JSON value in an answer that may be wrapped in spaces, a code fence or prose, and gives
// nothing when there is none. The row with 300 nested arrays is well formed, so it is rejected for
// its depth and not for its syntax.
TEST(GenerationService, ParsesJSONAnswers) {
    struct Case {
        std::string text;
        std::optional<std::string> json;
    };
    const Case cases[] = {
        {"  {\"a\":1} ", R"({"a":1})"},
        {"```json\n{\"a\":1}\n```", R"({"a":1})"},
        {"The result is {\"a\": [1, 2]} as asked.", R"({"a":[1,2]})"},
        {"Values: [1, 2] only", "[1,2]"},
        {"no json here", std::nullopt},
        // A deep answer is "not JSON", never a crash of a recursive walk.
        {std::string(300, '[') + std::string(300, ']'), std::nullopt},
        {std::string(100000, '{'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = GenerationService::parseJSONAnswer(c.text);
        // The value found is serialized again before the comparison, so spaces within the answer
        // do not matter: {"a": [1, 2]} becomes {"a":[1,2]}. The label is cut to 40 characters
        // because one case is 100,000 long.
        EXPECT_EQ(v ? std::optional(v->serialized()) : std::nullopt, c.json) << c.text.substr(0, 40);
    }
}

TEST(GatedTurnProvider, EveryTurnPassesTheGateWithItsSize) {
    AITesting::World w;
    w.local->script = {StreamEvent::messageStarted({}), StreamEvent::textDelta("ok"),
                       StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn)};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        AITesting::answerSSE(reply, AITesting::completionBody({"fine"}, 1, 1));
    });
    const auto m = w.endpoint(server);
    HalyxCore::GenerationRequest turn;
    turn.model = m;
    turn.messages = {PromptMessage::user(std::string(100, 'x'))};
    // The 100 letters are about 32 tokens, far more than this length, and the first turn still
    // completes, so it is no ground for refusing a turn here.
    turn.parameters.contextLength = 5;

    // The default policy carries no workbook data, so the gate has no size to compare and the 100
    // letters pass.
    TurnPolicy open;
    auto events = drain(w.service->orchestrator(open).stream(turn));
    EXPECT_TRUE(events.back().is<StreamEvent::MessageCompleted>());

    // An approval of 50 characters does not carry a turn of 100.
    TurnPolicy approved;
    const auto approval = w.gate->approve(DataDisclosure(Platform::Uuid::random(), ProviderIdentity(m), {}, 1, 50, {}), 300);
    approved.workbookData = WorkbookDataFlag::included(approval);
    events = drain(w.service->orchestrator(approved).stream(turn));
    ASSERT_TRUE(events.back().is<StreamEvent::Error>());
    EXPECT_EQ(events.back().as<StreamEvent::Error>()->error.message(),
              "This request holds 100 characters of workbook data; you approved 50.");
    // Exactly 50 letters pass with the approval that just refused 100. The size is taken from the
    // messages of the turn itself, since no count is given here as there was in the first test.
    turn.messages = {PromptMessage::user(std::string(50, 'x'))};
    EXPECT_TRUE(drain(w.service->orchestrator(approved).stream(turn)).back().is<StreamEvent::MessageCompleted>());
    // The same approval expires between turns.
    w.clock.advance(300);
    events = drain(w.service->orchestrator(approved).stream(turn));
    EXPECT_EQ(events.back().as<StreamEvent::Error>()->error.message(), "The data sharing approval has expired. Review it again.");
    // A refused turn yields no provider events of its own and leaves no record.
    EXPECT_EQ(w.ledger->records().size(), 2u);

    // Used directly, the provider reports a refusal by throwing, and only at the first next(), not
    // when the stream is made. Through the orchestrator the same refusal was an error event.
    GatedTurnProvider direct(w.service, ProviderKind::custom, approved);
    auto failing = direct.stream(turn);
    EXPECT_THROW(failing.next(), HalyxError);
}

// Compares whole strings, which fixes the format for clients: keys are in alphabetical order, and
// a value that is not known is written as null instead of being left out.
TEST(StreamEventCoding, ObjectsForTheAutomationAPI) {
    using StreamEventCoding::json;
    EXPECT_EQ(json(StreamEvent::messageStarted({})).serialized(),
              R"({"model":null,"response_id":null,"served_by":null,"type":"message_started"})");
    // A reported cost of zero is written as 0, while the counts that were not given are null. A
    // client can thus tell a free call from one without a reported cost.
    EXPECT_EQ(json(StreamEvent::usage(HalyxCore::TokenUsage::make(1234, 5, std::nullopt, std::nullopt, std::nullopt, 0.0))).serialized(),
              R"({"cache_write_tokens":null,"cached_input_tokens":null,"input_tokens":1234,"output_tokens":5,)"
              R"("reasoning_tokens":null,"reported_cost_usd":0,"type":"usage"})");
    EXPECT_EQ(json(StreamEvent::messageCompleted(HalyxCore::StopReason::maxTokens)).serialized(),
              R"({"stop_reason":"maxTokens","type":"message_completed"})");
    EXPECT_EQ(json(StreamEvent::toolCallCompleted({"i", "n", JSONValue::array({1}), std::nullopt})).serialized(),
              R"({"arguments":[1],"id":"i","name":"n","provider_state":null,"type":"tool_call_completed"})");
    struct Case {
        HalyxError error;
        // Tells a client whether trying again may help: yes for a 503 and a timeout, no for a 404,
        // a cancelled call or a refusal, which would end the same way.
        bool transient;
    };
    for (const auto& c : {Case{HalyxError::server(503), true}, Case{HalyxError::server(404), false}, Case{HalyxError::timeout(), true},
                          Case{HalyxError::cancelled(), false}, Case{GenerationRefusal::noModelSelected().halyxError(), false}})
        EXPECT_EQ(*json(StreamEvent::error(c.error))["transient"]->boolValue(), c.transient) << c.error.message();
}

// The answer's reserve grows with the window up to what the request asks for, so a small window keeps
// most of its room for the question; the answer is then held to the reserve.
TEST(GenerationService, TheAnswersReserveScalesWithTheWindow) {
    // The rows agree with a quarter of the window, but at least 256, held to the window less 64
    // and to what was requested. For 4096 that is 1024. For 256 the minimum of 256 is cut to 192,
    // and for 131072 the quarter of 32768 is cut to the requested 32000.
    const struct {
        std::int64_t window, requested, reserve;
    } table[] = {
        {100, 1024, 36},  // the window less 64
        {256, 2048, 192}, {1024, 2048, 256}, {2048, 2048, 512}, {4096, 2048, 1024},
        {8192, 2048, 2048}, {16384, 2048, 2048}, {131072, 32000, 32000}, {2048, 100, 100}, {2048, 0, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(GenerationService::answerReserve(row.window, row.requested), row.reserve) << row.window << " " << row.requested;

    AITesting::World w(true, false);
    w.settings->upsertEndpoint(remote("E1"));
    const ModelRef small(ProviderKind::custom, "small", std::string("E1"));
    const ModelRef large(ProviderKind::custom, "large", std::string("E1"));
    w.seed({model(small, {Capability::text}, 2048), model(large, {Capability::text}, 16384)});
    // What fits: the question's estimate (36 letters are 10 tokens, plus 4 for the message) against the
    // window less the reserve.
    const struct {
        ModelRef model;
        // Includes the 4 tokens for the message. The small model has 2048 - 512 = 1536 tokens for
        // the question and the large one 16384 - 2048 = 14336, so each pair lies just below and
        // just above its limit.
        std::int64_t questionTokens;
        bool fits;
    } asks[] = {
        {small, 1500, true}, {small, 1540, false}, {large, 14000, true}, {large, 14400, false},
    };
    for (const auto& a : asks) {
        // Turns the wanted estimate back into letters. For 1500 tokens, 1496 * 36 / 10 gives 5385
        // letters; these round up to 1496 tokens again, and the message's 4 make 1500.
        auto r = ask(a.model, std::string(static_cast<std::size_t>((a.questionTokens - 4) * 36 / 10), 'a'));
        r.options.maxOutputTokens = 2048;
        const std::int64_t window = a.model == small ? 2048 : 16384;
        const std::int64_t reserve = GenerationService::answerReserve(window, 2048);
        if (a.fits) {
            const auto p = w.service->prepare(r);
            EXPECT_EQ(p.request.parameters.maxOutputTokens, reserve) << window;
            // A note appears only if the answer gets less than was asked for. The small window
            // allows 512 of the 2048 tokens, so the user is told; the large one allows all of
            // them.
            if (reserve < 2048)
                EXPECT_EQ(p.notes.back(), "Output limited to " + std::to_string(reserve) +
                                              " tokens to fit this model's context window of " + std::to_string(window) + " tokens.");
            else
                EXPECT_TRUE(p.notes.empty());
        } else {
            // The question is the only message, so nothing can be left out to make room, and the
            // refusal names both the need and the room. For the small model that is 1540 against
            // 1536.
            EXPECT_EQ(refusal(*w.service, r), "The request needs about " + std::to_string(a.questionTokens) + " tokens; " +
                                                  std::to_string(window - reserve) + " fit in this model's context window.");
        }
    }
}
