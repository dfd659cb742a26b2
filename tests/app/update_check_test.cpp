// The update check against a real HTTP server on 127.0.0.1: newer, same and
// malformed page records, the skip record across launches, and the alert's
// buttons (answered by a recorder in place of the modal alert).
#include "app/UpdateManager.h"
#include "settings/maker_site.h"
#include "app/shell_seams.h"
#include "platform/user_defaults.h"

#include "canned_http_server.h"
#include "test_media.h"
#include "widget_tests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <optional>

namespace {

using namespace std::chrono_literals;

// The one request each check should make; replies are routed on this path and the recorded
// requests are compared with it.
constexpr const char* kPagePath = "/wp-json/wp/v2/pages?slug=kiv_ocr";

// Builds a one-page JSON array whose acf object takes the version as raw JSON, so record("2.4")
// gives a number and record("\"2.4\"") a string; record("2.4", "\"x\"") yields
// [{"id":1,"acf":{"mac_version":2.4,"mac_new_content":"x"}}].
QByteArray record(const char* version, const char* content = nullptr)
{
    QByteArray acf = QByteArray("\"mac_version\":") + version;
    if (content)
        acf += QByteArray(",\"mac_new_content\":") + content;
    return "[{\"id\":1,\"acf\":{" + acf + "}}]";
}

// Each stored value is optional, so a missing key differs from a false flag or an empty text.
struct SkipRecord {
    std::optional<bool> flag;
    std::optional<QString> local;
    std::optional<QString> newest;
    friend bool operator==(const SkipRecord&, const SkipRecord&) = default;
};

std::ostream& operator<<(std::ostream& os, const SkipRecord& r)
{
    os << "{flag " << (r.flag ? (*r.flag ? "true" : "false") : "absent") << ", local "
       << (r.local ? r.local->toStdString() : "absent") << ", newest " << (r.newest ? r.newest->toStdString() : "absent")
       << "}";
    return os;
}

SkipRecord stored_record()
{
    SkipRecord r;
    // The flag is set only when the key holds a valid value.
    if (const QVariant v = user_defaults::value(update_keys::no_alert_again); v.isValid())
        r.flag = v.toBool();
    r.local = user_defaults::string_for(update_keys::local_version);
    r.newest = user_defaults::string_for(update_keys::newest_version);
    return r;
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_defaults::use_file(kivtest::scratch_dir() + "/defaults.ini");
        user_defaults::set_value(maker_site::host_key, server_.url());
        // Records each alert and answers with answer; alerts_on_main stays true only if every
        // alert came on the application's thread.
        shell::update_alert_presenter() = [this](const shell::UpdateAlert& a) {
            alerts.append(a);
            alerts_on_main = alerts_on_main && QThread::currentThread() == qApp->thread();
            return answer;
        };
        shell::web_page_opener() = [this](const QUrl& url) {
            pages.append(url.toString());
            return true;
        };
    }
    void TearDown() override
    {
        shell::update_alert_presenter() = nullptr;
        shell::web_page_opener() = nullptr;
    }

    // One launch's check with the given local version and reply; returns once
    // the check has ended and a queued alert has had time to come.
    void launch(const QString& local, const kivtest::Canned& reply, std::chrono::milliseconds delay = 20ms)
    {
        // The check reads the local version from the application version.
        QCoreApplication::setApplicationVersion(local);
        server_.routes[kPagePath] = reply;
        // Only the group and a weak pointer outlive the block, so the running check has to keep
        // itself alive.
        std::weak_ptr<UpdateManager> manager;
        std::shared_ptr<dispatch::Group> group;
        {
            auto m = UpdateManager::start(delay);
            manager = m;
            group = m->group;
        }
        // The server answers on this thread: keep its events flowing.
        QElapsedTimer clock;
        clock.start();
        // Waiting with qWait lets this thread's events, which drive the server, be processed; the
        // wait gives up after 20 s.
        while (!group->wait(0ms) && clock.elapsed() < 20000)
            QTest::qWait(5);
        ASSERT_TRUE(group->wait(0ms)) << "the check did not end";
        // The alert is posted once delay has passed, so the wait allows delay plus 100 ms for it.
        QTest::qWait(int(delay.count()) + 100);
        // Nothing holds the manager once its work has run.
        EXPECT_TRUE(manager.expired());
    }

    kivtest::CannedServer server_;
    QList<shell::UpdateAlert> alerts;
    bool alerts_on_main = true;
    int answer = 2; // "下次再说"
    QStringList pages;
};

} // namespace

// version_number accepts only digits with at most one point, so "2.10" reads as the float 2.1,
// while a sign, an exponent, a prefix, a space or a trailing point gives nothing.
TEST(UpdateTexts, VersionsAndNumbers)
{
    struct VersionRow {
        const char* text;
        std::optional<float> number;
    } versions[] = {
        {"2.3", 2.3f}, {"2", 2.0f}, {"2.10", 2.1f}, {"10.05", 10.05f}, {"2.3.1", std::nullopt}, {"", std::nullopt},
        {"v2.3", std::nullopt}, {" 2.3", std::nullopt}, {"2.", std::nullopt}, {"-1", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const VersionRow& row : versions)
        EXPECT_EQ(version_number(row.text), row.number) << row.text;

    EXPECT_EQ(float_text(2.3f), "2.3");
    EXPECT_EQ(float_text(2.0f), "2.0");
    // float(2.4) is not exactly 2.4, yet it prints as "2.4"; float_text keeps one decimal for
    // whole numbers, whereas double_text drops it.
    EXPECT_EQ(float_text(float(2.4)), "2.4");
    EXPECT_EQ(float_text(0.1f), "0.1");
    EXPECT_EQ(double_text(2.4), "2.4");
    EXPECT_EQ(double_text(3.0), "3");
    EXPECT_EQ(double_text(2.25), "2.25");
}

TEST_F(UpdateCheck, OffersOnlyANewerVersionFromAWellFormedRecord)
{
    // The page content contains a byte sequence that is not valid UTF-8.
    const QByteArray not_utf8 = QByteArray("[{\"acf\":{\"mac_version\":2.4,\"mac_new_content\":\"") + char(0xC3) + char(0x28)
                                + "\"}}]";
    // The local versions in the alert text are reprinted from their parsed values, so "2.10" shows
    // as 2.1 and "2" as 2.0; a content that is a number rather than a string shows as empty, and a
    // last page of 2.2 offers nothing even though an earlier page has 9.
    struct Row {
        const char* what;
        const char* local;
        kivtest::Canned reply;
        std::optional<QString> informative; // of the alert, when one comes
    } rows[] = {
        {"newer", "2.3", {200, record("2.4", "\"更快的识别\"")},
         "本地版本: 2.3\n最新版本: 2.4\n\n更新内容:\n更快的识别"},
        {"same", "2.4", {200, record("2.4", "\"x\"")}, std::nullopt},
        {"older", "2.5", {200, record("2.4")}, std::nullopt},
        {"compared as floats: 2.10 is 2.1", "2.10", {200, record("2.9")}, "本地版本: 2.1\n最新版本: 2.9\n\n更新内容:\n"},
        {"whole numbers", "2", {200, record("3", "5")}, "本地版本: 2.0\n最新版本: 3.0\n\n更新内容:\n"},
        {"only the last page counts", "2.3",
         {200, "[{\"acf\":{\"mac_version\":9}},{\"acf\":{\"mac_version\":2.2}}]"}, std::nullopt},
        {"last page not an object", "2.3", {200, "[{\"acf\":{\"mac_version\":9}},5]"}, std::nullopt},
        {"version as a text", "2.3", {200, record("\"2.4\"")}, std::nullopt},
        {"no version", "2.3", {200, "[{\"acf\":{\"mac_new_content\":\"x\"}}]"}, std::nullopt},
        {"acf not an object", "2.3", {200, "[{\"acf\":[2.4]}]"}, std::nullopt},
        {"no acf", "2.3", {200, "[{\"mac_version\":2.4}]"}, std::nullopt},
        {"empty array", "2.3", {200, "[]"}, std::nullopt},
        {"an object, not an array", "2.3", {200, "{\"acf\":{\"mac_version\":2.4}}"}, std::nullopt},
        {"not JSON", "2.3", {200, "<html>maintenance</html>"}, std::nullopt},
        {"empty body", "2.3", {200, ""}, std::nullopt},
        {"not UTF-8", "2.3", {200, not_utf8}, std::nullopt},
        {"HTTP error", "2.3", {404, record("2.4")}, std::nullopt},
        {"cut off", "2.3", {200, record("2.4"), 200, 10}, std::nullopt},
        {"local version with two points", "2.3.1", {200, record("2.4")}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        alerts.clear();
        server_.requests.clear();
        launch(row.local, row.reply);
        // Every launch makes exactly one request to the page path, whatever the reply.
        EXPECT_EQ(server_.requests, QList<QByteArray>{kPagePath});
        if (row.informative) {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].message, "检测到新版本");
            EXPECT_EQ(alerts[0].informative, *row.informative);
            EXPECT_EQ(alerts[0].buttons, (QStringList{"去更新", "跳过本版本更新", "下次再说"}));
        } else {
            EXPECT_TRUE(alerts.isEmpty());
        }
        // Without a skip record the check writes none.
        EXPECT_EQ(stored_record(), SkipRecord{});
    }
    EXPECT_TRUE(alerts_on_main);
}

TEST_F(UpdateCheck, NoServerMeansNoAlert)
{
    // With the host refused, the canned server gets no request and no alert comes.
    user_defaults::set_value(maker_site::host_key, kivtest::refused_url());
    launch("2.3", {200, record("2.4")});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(server_.requests.isEmpty());
}

TEST_F(UpdateCheck, SkipRecordSilencesExactlyTheSkippedPair)
{
    // answer is the index of the button pressed: 0 update, 1 skip this version, 2 later, and -1
    // closing the alert.
    struct Step {
        const char* what;
        const char* local;
        const char* remote;
        int answer;
        bool alert;
        SkipRecord after;
        QStringList pages;
    } steps[] = {
        {"skip 2.3 -> 2.4", "2.3", "2.4", 1, true, {true, "2.3", "2.4"}, {}},
        {"same pair again: quiet", "2.3", "2.4", 1, false, {true, "2.3", "2.4"}, {}},
        {"a newer reply clears the skip", "2.3", "2.5", 2, true, {false, "2.3", "2.4"}, {}},
        {"skip the new pair", "2.3", "2.5", 1, true, {true, "2.3", "2.5"}, {}},
        {"updated to the skipped version: cleared, nothing to offer", "2.5", "2.5", 1, false, {false, "2.3", "2.5"}, {}},
        {"update button opens the product page", "2.5", "3", 0, true, {false, "2.3", "2.5"}, {"/kiv_ocr"}},
        {"a whole newest version is recorded as its shortest text", "2.5", "3", 1, true, {true, "2.5", "3"}, {}},
        {"closing the alert does nothing", "2.5", "3.5", -1, true, {false, "2.5", "3"}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        alerts.clear();
        pages.clear();
        answer = step.answer;
        launch(step.local, {200, record(step.remote)});
        EXPECT_EQ(alerts.size(), step.alert ? 1 : 0);
        EXPECT_EQ(stored_record(), step.after);
        QStringList expected;
        for (const QString& p : step.pages)
            expected.append(server_.url(p));
        EXPECT_EQ(pages, expected);
    }
}

TEST_F(UpdateCheck, TheAlertComesAboutTwoSecondsAfterTheCheckOnTheMainThread)
{
    QCoreApplication::setApplicationVersion("2.3");
    server_.routes[kPagePath] = {200, record("2.4", "\"新\"")};
    QElapsedTimer clock;
    clock.start();
    qint64 shown_at = -1;
    // This presenter replaces the fixture's for this test, and TearDown clears it all the same.
    shell::update_alert_presenter() = [&](const shell::UpdateAlert&) {
        shown_at = clock.elapsed();
        alerts_on_main = QThread::currentThread() == qApp->thread();
        return 2;
    };
    // Only a weak pointer is kept; the default delay is used, and by the checks below it falls
    // between 1.9 s and 10 s.
    std::weak_ptr<UpdateManager> manager = UpdateManager::start();
    while (shown_at < 0 && clock.elapsed() < 15000)
        QTest::qWait(10);
    EXPECT_GE(shown_at, 1900);
    EXPECT_LT(shown_at, 10000);
    EXPECT_TRUE(alerts_on_main);
    QTest::qWait(50);
    // Once the alert has been answered, nothing keeps the manager alive.
    EXPECT_TRUE(manager.expired());
}

int main(int argc, char** argv) { return kivtest::run_widget_tests(argc, argv, false); }
