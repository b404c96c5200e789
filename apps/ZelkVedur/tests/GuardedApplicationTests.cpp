// The application object under the offscreen platform: an error escaping an event handler or a slot is
// reported, and the event loop goes on delivering events.

#include <stdexcept>
#include <string>
#include <vector>

#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "App/GuardedApplication.hpp"

namespace {

class Failing : public QObject {
  public:
    int seen = 0;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        if (++seen == 1) throw std::out_of_range("sheet index 4 is outside the workbook");
        return true;
    }
};

TEST(GuardedApplication, AnEscapingErrorIsReportedAndTheLoopGoesOn) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "ZelkVedur";
    char* argv[] = {name, nullptr};
    ZelkVedur::GuardedApplication app(argc, argv);
    std::vector<std::string> reports;
    app.onFailure = [&](const std::string& what) { reports.push_back(what); };

    // A posted event whose handler throws, then one that does not.
    Failing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // A slot connected to a click that throws, as the formula bar's buttons call into the session.
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("the slot failed"); });
    // A timer's callback that throws, and a reporter that fails in its turn.
    QTimer::singleShot(0, [] { throw 7; });
    QTimer::singleShot(20, [] { QCoreApplication::exit(3); });
    QTimer::singleShot(5, [&] { button.click(); });
    EXPECT_EQ(QCoreApplication::exec(), 3);

    EXPECT_EQ(target.seen, 2);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], "sheet index 4 is outside the workbook");
    EXPECT_EQ(reports[1], "an unknown error");
    EXPECT_EQ(reports[2], "the slot failed");

    app.onFailure = [](const std::string&) { throw std::runtime_error("the report failed"); };
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    target.seen = 0;
    QCoreApplication::processEvents();
    EXPECT_EQ(target.seen, 1);  // reached, failed, reported without a reporter to tell, and the loop is alive
}

}  // namespace
