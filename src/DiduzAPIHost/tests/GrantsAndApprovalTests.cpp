// What the service lets through: folder grants that the API's file checks follow at once, browser
// origins applied to a running server, and commands that run code, which need the approver's yes and
// are refused at once when there is no approver.

#include <gtest/gtest.h>

#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzCommands/tests/CommandFixture.hpp"

using namespace DiduzAPIHost;
using namespace ServiceFixture;
using DiduzCommands::CommandActor;
using DiduzCommands::FileAccessPolicy;
using Grants = std::vector<std::map<std::string, std::string>>;

namespace {

// Returns the response body, a space and the HTTP status, so tests can look for an error name in
// the text or check that it ends with " 403". The arguments are pasted into a shell command, so
// the caller has to quote them. The --noproxy option keeps a proxy set in the environment from
// taking the loopback request.
std::string call(App& app, const std::string& token, const std::string& arguments) {
    return app.shell("curl -sS --noproxy '*' -w ' %{http_code}' -H 'Authorization: Bearer " + token + "' " + arguments);
}

// The port is read from the service's status on each call, so the server must be running by then.
// The single quotes are part of the result, ready to be pasted into call().
std::string url(App& app, const std::string& path) {
    return "'http://127.0.0.1:" + std::to_string(app.service->status().port) + path + "'";
}

}  // namespace

TEST(Grants, OneSortedGrantPerFolderThatFileChecksFollowAtOnce) {
    App app;
    app.build();
    const fs::path data = app.home.path / "data";
    fs::create_directories(data / "sub");
    fs::create_directories(app.home.path / "B");
    fs::create_directory_symlink(data, app.home.path / "link");

    app.service->grant(data, FolderGrant::Access::read);
    app.service->grant(app.home.path / "link", FolderGrant::Access::readWrite);  // the same folder
    app.service->grant(app.home.path / "B", FolderGrant::Access::read);
    const auto resolved = fs::canonical(data);
    // Three calls leave two grants: the link resolves to the data folder, so the second call
    // replaces that folder's read access with readWrite instead of adding an entry.
    ASSERT_EQ(app.service->grants().size(), 2u);
    EXPECT_EQ(app.service->grants()[0].path, fs::canonical(app.home.path / "B"));  // upper case sorts first
    EXPECT_EQ(app.service->grants()[1], (FolderGrant{resolved, FolderGrant::Access::readWrite}));
    // The preferences hold the same grants in the same order, as plain string maps with resolved
    // paths. The link's own path is not stored.
    EXPECT_EQ(std::any_cast<Grants>(*app.preferences->read("grants")),
              (Grants{{{"path", fs::canonical(app.home.path / "B").string()}, {"access", "read"}},
                      {{"path", resolved.string()}, {"access", "readWrite"}}}));

    // The API executor's file checks, through the service's own box.
    auto box = std::make_shared<GrantBox>();
    // The policy is made once, while the box is still empty. Each set() below changes what this
    // same policy answers, which is how a grant takes effect without building a new one.
    const auto files = GrantBox::filePolicy(box);
    const auto actor = CommandActor::api("t");
    box->set({FolderGrant::make(data, FolderGrant::Access::read)});
    // The file x.csv is not created in this test, so the check works on a path that does not exist
    // yet, and a grant reaches into subfolders.
    EXPECT_TRUE(files.isAuthorized(data / "sub" / "x.csv", FileAccessPolicy::Access::read, actor));
    // A read grant does not carry write access; the same path passes for write only after the box
    // holds readWrite.
    EXPECT_FALSE(files.isAuthorized(data / "sub" / "x.csv", FileAccessPolicy::Access::write, actor));
    EXPECT_FALSE(files.isAuthorized(app.home.path / "x.csv", FileAccessPolicy::Access::read, actor));
    box->set({FolderGrant::make(data, FolderGrant::Access::readWrite)});
    EXPECT_TRUE(files.isAuthorized(data / "sub" / "x.csv", FileAccessPolicy::Access::write, actor));
    // Setting replaces the whole list, so an empty one withdraws the earlier grant.
    box->set({});
    EXPECT_FALSE(files.isAuthorized(data / "x.csv", FileAccessPolicy::Access::read, actor));

    // Over HTTP: opening a file inside the grant gets past the file check; once revoked it does not.
    app.await(app.service->bootstrap());
    const auto token = app.service->createToken("t", {TokenScope::workbookRead}).token;
    // The workbook does not exist, so the open cannot succeed either way. What the two calls tell
    // apart is the reason: file_access_denied means that the grant check stopped the request,
    // anything else that it got further.
    const std::string open = "-X POST -H 'Content-Type: application/json' -d '{\"path\":\"" +
                             (resolved / "missing.xlsx").string() + "\"}' " + url(app, "/v1/workbooks/open");
    const auto inside = call(app, token, open);
    EXPECT_EQ(inside.find("file_access_denied"), std::string::npos) << inside;
    app.service->revokeGrant(resolved.string() + "/");  // not the stored path: nothing removed
    EXPECT_EQ(app.service->grants().size(), 2u);
    // Revoking compares with the stored, resolved path, which is why this call works and the one
    // with a trailing slash did not.
    app.service->revokeGrant(resolved);
    EXPECT_EQ(app.service->grants().size(), 1u);
    // The same request with the same token, sent without a restart in between, so only the revoked
    // grant can explain the refusal.
    const auto refused = call(app, token, open);
    EXPECT_NE(refused.find("file_access_denied"), std::string::npos) << refused;
    // The access words used in storage are "read" and "readWrite". Another word gives no grant at
    // all, not a guess at the nearest one.
    EXPECT_EQ(FolderGrant::fromJSON(DiduzCommands::JSONValue::parse(R"({"path":"/d","access":"write"})")), std::nullopt);
    app.service->shutdown();
}

TEST(Grants, OriginsAreNormalisedStoredAndAppliedToTheRunningServer) {
    App app;
    app.build();
    app.await(app.service->bootstrap());
    const auto token = app.service->createToken("t", {TokenScope::workbookRead}).token;
    // A restart on port 0 takes a new port, so the URL is made for each call.
    auto fromBrowser = [&] { return "-H 'Origin: http://localhost:5173' " + url(app, "/v1/application"); };
    // The token is valid, as the 200 further down shows. The request is refused only because its
    // Origin header names an origin that has not been added.
    EXPECT_TRUE(call(app, token, fromBrowser()).ends_with(" 403"));

    // In turn: a trailing slash, a scheme other than http, a user name, and no text at all.
    // Refused text is reported through accepted, not by an exception.
    for (const std::string bad : {"http://localhost:5173/", "ftp://localhost", "http://user@localhost", ""}) {
        EXPECT_FALSE(app.service->addOrigin(bad).accepted) << bad;
    }
    auto change = app.service->addOrigin("  HTTP://LocalHost:5173 \n");
    ASSERT_TRUE(change.accepted);
    // accepted only says that the text was taken. The running server follows once applied has
    // finished, so a request sent before that could still meet the old list.
    app.await(change.applied);
    EXPECT_EQ(app.service->allowedOrigins(), std::vector<std::string>{"http://localhost:5173"});
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(*app.preferences->read("origins")),
              std::vector<std::string>{"http://localhost:5173"});
    ASSERT_TRUE(app.service->status().isRunning());
    EXPECT_TRUE(call(app, token, fromBrowser()).ends_with(" 200"));
    EXPECT_TRUE(app.service->addOrigin("http://example.test:8080").accepted);  // any host, not only loopback
    // Already in the list: the call is accepted, but no second entry is made, so two origins
    // remain.
    EXPECT_TRUE(app.service->addOrigin("http://localhost:5173").accepted);
    EXPECT_EQ(app.service->allowedOrigins().size(), 2u);

    app.await(app.service->removeOrigin("HTTP://localhost:5173"));  // other letter case: nothing removed
    EXPECT_EQ(app.service->allowedOrigins().size(), 2u);
    app.await(app.service->removeOrigin("http://localhost:5173"));
    // The other origin is still in the list, and it does not let this one through.
    EXPECT_TRUE(call(app, token, fromBrowser()).ends_with(" 403"));
    app.service->shutdown();
}

TEST(Approval, CodeNeedsTheApproversYesAndWithoutOneIsDeniedAtOnce) {
    App app;
    // A command made for this test. It is marked as running code, which is what calls for
    // approval, and as having no target workbook, since the runs below name none.
    auto code = CommandFixture::descriptor("test.code", DiduzCommands::CommandSchema::openObject(), false, false);
    code.sideEffect = DiduzCommands::CommandSideEffect::executesCode;
    code.targetsWorkbook = false;
    // Registered before build(). The handler asks for read access to a file and returns the
    // resulting path, so an output of "/etc/hostname" shows both that the handler ran and that its
    // actor may read that file.
    app.center->registry()->add(std::make_shared<DiduzCommands::AsyncCommand>(
        code, [](const DiduzCommands::JSONValue&, const DiduzCommands::DiduzCommandContext& c) {
            return DiduzCommands::JSONValue(c.authorize("/etc/hostname", FileAccessPolicy::Access::read).string());
        }));
    app.build();
    // Kept for the whole test: it is taken while no approver is set and used again after one has
    // been installed.
    const auto runner = app.service->consoleRunner();
    const auto& console = AutomationAPIService::consoleActor();
    EXPECT_EQ(console.id, "console");
    EXPECT_EQ(console.displayName, "Automation Console");

    // Timed so that a denial that came only after waiting for somebody to answer would fail the
    // test.
    const auto start = steady_clock::now();
    try {
        runner.run("test.code", DiduzCommands::JSONValue::object(), console, DiduzCommands::ExecutionMode::commit);
        ADD_FAILURE() << "ran without an approval";
    } catch (const DiduzCommands::DiduzCommandError& e) {
        EXPECT_EQ(e.code(), DiduzCommands::DiduzCommandError::Code::approvalDenied);
        EXPECT_EQ(e.message(), "test.code runs code and nobody is there to approve it.");
    }
    EXPECT_LT(steady_clock::now() - start, 2s) << "a missing approver is a denial, not a wait";
    // The application's own interface needs no approval; the console may read any file.
    const auto ui = runner.run("test.code", DiduzCommands::JSONValue::object(), CommandActor::ui(),
                               DiduzCommands::ExecutionMode::commit);
    EXPECT_EQ(ui.output, DiduzCommands::JSONValue("/etc/hostname"));

    // An approver installed later is asked by executors built before it.
    std::vector<std::string> asked;
    app.service->setCodeApprover([&](const DiduzCommands::ApprovalRequest& r) {
        asked.push_back(r.actor.id);
        return DiduzCommands::ApprovalDecision::approve();
    });
    EXPECT_NO_THROW(runner.run("test.code", DiduzCommands::JSONValue::object(), console, DiduzCommands::ExecutionMode::commit));
    // Exactly one entry: the approver is asked once for the run, and is told which actor wants it.
    EXPECT_EQ(asked, std::vector<std::string>{"console"});

    // Over HTTP the API actor asks too; a denial reaches the client as approval_denied.
    app.service->setCodeApprover([](const DiduzCommands::ApprovalRequest&) {
        return DiduzCommands::ApprovalDecision::deny("Not now.");
    });
    app.await(app.service->bootstrap());
    const auto token = app.service->createToken("t", {TokenScope::workbookRead}).token;
    // The command is reached over HTTP under its own name, with an empty object as input. The
    // workbookRead token gets the call as far as the approver, so the answer reports the denial
    // and not a missing scope.
    const auto answer = call(app, token, "-X POST -H 'Content-Type: application/json' -d '{}' " + url(app, "/v1/commands/test.code"));
    EXPECT_NE(answer.find("approval_denied"), std::string::npos) << answer;
    app.service->shutdown();
}
