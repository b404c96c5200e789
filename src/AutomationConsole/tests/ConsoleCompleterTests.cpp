// Completion at the end of a console line: commands, parameters and options, values from the schema and
// the environment, and the places where nothing can be offered.

#include <gtest/gtest.h>

#include "AutomationConsole/ConsoleCompleter.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"

using namespace AutomationConsole;
using DiduzCommands::CommandDescriptor;
using DiduzCommands::CommandSchema;
using Property = CommandSchema::Property;
using Kind = ConsoleCompletion::Kind;

namespace {

// Built once by the lambda and then shared by the tests through the static pointer, so a test that
// added a command would change the lists the others expect. The properties are declared with mode
// before range on purpose of order: completion is expected to move the required range to the
// front.
std::shared_ptr<DiduzCommands::DiduzCommandRegistry> registry() {
    static auto r = [] {
        auto reg = std::make_shared<DiduzCommands::DiduzCommandRegistry>();
        auto body = [](const JSONValue& in, const DiduzCommands::DiduzCommandContext&) { return in; };
        CommandDescriptor write;
        write.id = "range.write";
        write.title = "Write a range";
        write.supportsPreview = true;
        write.targetsWorkbook = true;
        write.inputSchema = CommandSchema::object({
            Property::optional("mode", CommandSchema::enumeration({"values", "formulas"})),
            Property::required("range", CommandSchema::string("A1 range")),
            Property::optional("options", CommandSchema::object({Property::optional("wrap", CommandSchema::boolean()),
                                                                 Property::optional("width", CommandSchema::number())})),
            Property::optional("limit", CommandSchema::integer().withDefault(JSONValue(10.0))),
            Property::optional("flag", CommandSchema::boolean()),
        });
        reg->add(std::make_shared<DiduzCommands::AsyncCommand>(write, body));
        // A copy of write, so the whole input schema carries over; id, title and preview support
        // are what differ. The missing --preview in the range.read expectations comes from this.
        CommandDescriptor read = write;
        read.id = "range.read";
        read.title = "Read a range";
        read.supportsPreview = false;
        reg->add(std::make_shared<DiduzCommands::AsyncCommand>(read, body));
        CommandDescriptor list = read;
        list.id = "workbook.arrange";
        list.title = "Arrange";
        list.targetsWorkbook = false;
        reg->add(std::make_shared<DiduzCommands::AsyncCommand>(list, body));
        return reg;
    }();
    return r;
}

// The four constructor values feed the @ candidates and the binding feeds $total, so another
// binding here would lengthen the value lists expected below.
ConsoleEnvironment env() {
    ConsoleEnvironment e("wb_1", "Data", "Data!B2:C9", "Data!B7");
    e.bindings["total"] = JSONValue(3.0);
    return e;
}

std::vector<std::string> texts(const ConsoleCompletion& c) {
    std::vector<std::string> out;
    for (const auto& x : c.candidates) out.push_back(x.text);
    return out;
}

// Pairs the shared registry with a fresh environment on each call. The default limit of 20 is
// above the longest list expected here, so candidates are cut off just where a test passes its own
// limit.
ConsoleCompletion complete(std::string_view text, std::int64_t limit = 20) {
    return ConsoleCompleter::complete(text, *registry(), env(), limit);
}

}  // namespace

TEST(ConsoleCompleter, CommandsParametersAndOptions) {
    auto c = complete("");
    EXPECT_EQ(texts(c), (std::vector<std::string>{"range.read", "range.write", "workbook.arrange"}));
    EXPECT_EQ(c.from, 0);
    EXPECT_EQ(c.candidates[0].detail, "Read a range");
    // Neither range command holds the letters "ar", so one match remains. With "ra" the two range
    // commands match at their start and come first, and workbook.arrange follows because it holds
    // the letters further in.
    EXPECT_EQ(texts(complete("ar")), std::vector<std::string>{"workbook.arrange"}) << "contained after the prefixed ones";
    EXPECT_EQ(texts(complete("ra")), (std::vector<std::string>{"range.read", "range.write", "workbook.arrange"}));
    EXPECT_EQ(texts(complete("", 2)).size(), 2u);
    EXPECT_TRUE(complete("", 0).candidates.empty());

    c = complete("range.write ");
    // Required parameters come first, then the optional ones in schema order, then the options.
    // The command takes 11 characters and the space one, so the replaced text starts at 12.
    EXPECT_EQ(texts(c), (std::vector<std::string>{"range=", "mode=", "options=", "limit=", "flag=", "--preview", "--json", "--expect"}));
    EXPECT_EQ(c.from, 12);
    EXPECT_EQ(c.candidates[0].detail, "required string — A1 range");
    EXPECT_EQ(c.candidates[1].detail, "one of values, formulas");
    // A parameter or option already on the line is not offered again, which removes range= and
    // --json from the list above.
    EXPECT_EQ(texts(complete("range.write range=A1 --json ")),
              (std::vector<std::string>{"mode=", "options=", "limit=", "flag=", "--preview", "--expect"}));
    EXPECT_EQ(texts(complete("range.write --")), (std::vector<std::string>{"--preview", "--json", "--expect"}));
    EXPECT_EQ(texts(complete("range.read --")), (std::vector<std::string>{"--json", "--expect"}));
    // A dot steps into the members of an object parameter; the candidates keep the full dotted key
    // because they replace the word from its beginning.
    EXPECT_EQ(texts(complete("range.write options.w")), (std::vector<std::string>{"options.wrap=", "options.width="}));
    EXPECT_EQ(texts(complete("$t = range.read r")), std::vector<std::string>{"range="}) << "after a capture";
    EXPECT_EQ(texts(complete("for x in $rows: range.read r")), std::vector<std::string>{"range="}) << "after a loop header";
}

TEST(ConsoleCompleter, ValuesFromTheSchemaAndTheEnvironment) {
    auto c = complete("range.write flag=");
    // Values the schema allows come first, then the @ variables, then the captured bindings.
    EXPECT_EQ(texts(c), (std::vector<std::string>{"true", "false", "@active", "@sheet", "@selection", "@cell", "$total"}));
    EXPECT_EQ(c.from, 17) << "the value starts after the =";
    EXPECT_EQ(c.candidates[3].detail, "Data") << "the environment's current value";
    EXPECT_EQ(texts(complete("range.write flag=@s")), (std::vector<std::string>{"@sheet", "@selection"}));
    EXPECT_EQ(texts(complete("range.write mode=f")), std::vector<std::string>{"formulas"});
    EXPECT_EQ(complete("range.write limit=").candidates.front().text, "10") << "the default while nothing follows the =";
    EXPECT_EQ(complete("range.write limit=").candidates.front().detail, "default");
    // "10" does begin with the typed 1, yet the default is no longer offered once a value has been
    // started.
    EXPECT_TRUE(complete("range.write limit=1").candidates.empty());
}

TEST(ConsoleCompleter, NothingWhereTheLineCannotBePlaced) {
    // none() stands for a line in which no place for completion was found. It differs from an
    // understood place without matches, which still reports where the word starts, so the two must
    // not be merged.
    const ConsoleCompletion none = ConsoleCompletion::none();
    for (const char* line : {"range.write range=\"A1 ", "range.write options={\"wrap\": ", "for x in $rows range", "$t", "$t =",
                             "nosuch.command ", "$x"})
        EXPECT_EQ(complete(line), none) << line;
    EXPECT_NE(complete("range.write range='A1 "), none) << "a single quote opens no string";
    // The trailing space decides: "$t =" yields none above, while "$t = " is a place for a
    // command.
    EXPECT_EQ(texts(complete("$t = ")), (std::vector<std::string>{"range.read", "range.write", "workbook.arrange"}));
    const auto understood = complete("range.write zzz");
    EXPECT_TRUE(understood.candidates.empty());
    EXPECT_EQ(understood.from, 12) << "understood, nothing matches";
}

TEST(ConsoleCompleter, TypeNames) {
    auto strings = CommandSchema::string();
    strings.nullable = true;
    auto list = CommandSchema::array(strings);
    list.nullable = true;
    // The first "or null" belongs to the elements and the second to the list itself, so both
    // nullable flags have to be set for this text.
    EXPECT_EQ(ConsoleCompleter::typeName(list), "array of string or null or null");
    auto choice = CommandSchema::enumeration({"a", "b"});
    choice.nullable = true;
    EXPECT_EQ(ConsoleCompleter::typeName(choice), "one of a, b or null");
    // Number is listed twice among the alternatives and named once in the result.
    EXPECT_EQ(ConsoleCompleter::typeName(CommandSchema::oneOf({CommandSchema::number(), CommandSchema::string(), CommandSchema::number()})),
              "number or string");
    EXPECT_EQ(ConsoleCompleter::typeName(CommandSchema(CommandSchema::Kind::null)), "null");
    EXPECT_EQ(ConsoleCompletion::kindFromString("option"), Kind::option);
    // Kind names are matched with their case, and an unknown name gives an empty result.
    EXPECT_FALSE(ConsoleCompletion::kindFromString("Option"));
}
