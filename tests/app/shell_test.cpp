// The application shell: the menu items reaching the web-page and settings
// openers, the application menu on main windows, and the start-up that shows
// the welcome window and ends with the last window.
#include "app/AppDelegate.h"
#include "app/application.h"
#include "settings/maker_site.h"
#include "app/shell_seams.h"
#include "platform/user_defaults.h"
#include "projects/welcome/WelcomeViewController.h"
#include "projects/welcome/welcome_seams.h"

#include "canned_http_server.h"
#include "test_media.h"
#include "widget_tests.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each test keeps its defaults in a scratch file and swaps the web-page and settings openers for
// recorders that append to pages and tabs; TearDown clears both openers again.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_defaults::use_file(kivtest::scratch_dir() + "/defaults.ini");
        // The start-up's update check must not reach the real site.
        user_defaults::set_value(maker_site::host_key, kivtest::refused_url());
        // The recorder reports each page as opened.
        shell::web_page_opener() = [this](const QUrl& url) {
            pages.append(url);
            return true;
        };
        shell::settings_opener() = [this](int tab) { tabs.append(tab); };
    }
    void TearDown() override
    {
        shell::web_page_opener() = nullptr;
        shell::settings_opener() = nullptr;
    }

    static QAction* action(QMenuBar* bar, const char* name)
    {
        // Looks the action up by object name; a null bar yields null, which the callers' asserts
        // then catch.
        return bar ? bar->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    }

    QList<QUrl> pages;
    QList<int> tabs;
};

} // namespace

TEST_F(Shell, MenuItemsOpenTheSitePagesAndTheSettings)
{
    AppDelegate delegate;
    QWidget window;
    QMenuBar* bar = delegate.make_menu_bar(&window);

    // The host setting and the pages the two site items should open: a trailing slash is not
    // doubled, no stored host or an empty one falls back to the built-in site, and text that is
    // not an http or https address with a host opens nothing.
    struct Row {
        const char* host; // stored setting; null: none stored
        QStringList pages;
    } rows[] = {
        {"http://127.0.0.1:8123", {"http://127.0.0.1:8123/contact", "http://127.0.0.1:8123/apps"}},
        {"https://mirror.example.org/", {"https://mirror.example.org/contact", "https://mirror.example.org/apps"}},
        {nullptr, {"https://kivocr.app/contact", "https://kivocr.app/apps"}},
        {"", {"https://kivocr.app/contact", "https://kivocr.app/apps"}},
        {"not a host", {}},
        {"ftp://files.example.org", {}},
        {"http://", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host ? row.host : "(none)");
        if (row.host)
            user_defaults::set_value(maker_site::host_key, QString::fromUtf8(row.host));
        else
            user_defaults::remove(maker_site::host_key);
        // The fixture lives across all rows, so the recorders are emptied for each one.
        pages.clear();
        tabs.clear();
        // The object names are triggered as they stand; the first two open the contact and apps
        // pages, in that order, and the third opens the settings.
        for (const char* name : {"adout_us", "more_excellent_app", "to_setupWin_action"}) {
            QAction* a = action(bar, name);
            ASSERT_NE(a, nullptr) << name;
            a->trigger();
        }
        QStringList opened;
        for (const QUrl& u : pages)
            opened.append(u.toString());
        EXPECT_EQ(opened, row.pages);
        // The settings item opens tab 0 whatever the host, so a bad host only stops the page
        // openings.
        EXPECT_EQ(tabs, QList<int>{0});
    }
}

TEST_F(Shell, MainWindowsGetTheApplicationMenu)
{
    AppDelegate delegate;
    // Once menus are installed, showing a top-level widget that has a layout gives the layout the
    // application's menu bar.
    delegate.install_menus();

    QWidget plain;
    // The layout gives the bar somewhere to go.
    new QVBoxLayout(&plain);
    plain.show();
    ASSERT_NE(plain.layout()->menuBar(), nullptr);
    auto* bar = qobject_cast<QMenuBar*>(plain.layout()->menuBar());
    ASSERT_NE(action(bar, "to_setupWin_action"), nullptr);
    action(bar, "to_setupWin_action")->trigger();
    EXPECT_EQ(tabs, QList<int>{0});
    // Shown again, it keeps its one bar.
    plain.hide();
    plain.show();
    EXPECT_EQ(plain.findChildren<QMenuBar*>().size(), 1);

    QMainWindow main_window;
    main_window.show();
    // A QMainWindow takes the bar as its menu widget instead.
    EXPECT_NE(action(qobject_cast<QMenuBar*>(main_window.menuWidget()), "adout_us"), nullptr);

    // A window with a bar of its own keeps it; dialogs get none.
    QWidget own;
    auto* own_layout = new QVBoxLayout(&own);
    auto* own_bar = new QMenuBar(&own);
    own_layout->setMenuBar(own_bar);
    own.show();
    EXPECT_EQ(own_layout->menuBar(), own_bar);
    QDialog dialog;
    new QVBoxLayout(&dialog);
    dialog.show();
    EXPECT_EQ(dialog.layout()->menuBar(), nullptr);
}

TEST_F(Shell, QuitClosesEveryWindow)
{
    AppDelegate delegate;
    QWidget a, b;
    QMenuBar* bar = delegate.make_menu_bar(&a);
    a.show();
    b.show();
    // Quit hides every window, including one that never had this bar.
    action(bar, "quit")->trigger();
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
}

TEST_F(Shell, StartsOnTheWelcomeWindowAndEndsWithTheLastWindow)
{
    configure_application();
    EXPECT_EQ(QCoreApplication::organizationName(), "KIV_OCR");
    EXPECT_EQ(QCoreApplication::applicationName(), "KIV_OCR");
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    bool decimal = false;
    QCoreApplication::applicationVersion().toFloat(&decimal);
    // The application version must parse as a decimal number.
    EXPECT_TRUE(decimal) << QCoreApplication::applicationVersion().toStdString();

    AppDelegate delegate;
    // The welcome window is found among the visible top-level widgets.
    start_shell(delegate);
    WelcomeViewController* welcome = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<WelcomeViewController*>(w); v && v->isVisible())
            welcome = v;
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->layout()->menuBar(), nullptr);

    // The window closes; the event loop ends by itself.
    QTimer::singleShot(200, welcome, &QWidget::close);
    // After 20 s a fallback ends the loop with code 2, so a loop that never ends fails the check
    // below instead of blocking.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });
    // Closing the only window ends the loop with 0 because the application quits on its last
    // window.
    EXPECT_EQ(QApplication::exec(), 0);
}

#ifdef KIV_OCR_PROGRAM
TEST_F(Shell, TheProgramStartsOnTheWelcomeWindow)
{
    // The child runs with HOME and XDG_CONFIG_HOME in the scratch directory, and its config file
    // sets the site host to a refused address so its update check reaches no real site.
    const QString home = kivtest::scratch_dir();
    QDir().mkpath(home + "/config/KIV_OCR");
    {
        QFile conf(home + "/config/KIV_OCR/KIV_OCR.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nsetting_maker_site_host=" + kivtest::refused_url().toUtf8() + "\n");
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(KIV_OCR_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Standard output is gathered in 500 ms waits until the marker line appears, 30 s pass, or the
    // process exits.
    while (!out.contains("welcome window shown") && clock.elapsed() < 30000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(500);
        out += program.readAllStandardOutput();
    }
    EXPECT_TRUE(out.contains("welcome window shown")) << out.toStdString() << program.readAllStandardError().toStdString();
    // It stays up with its window until told to end.
    EXPECT_FALSE(program.waitForFinished(1000));
    EXPECT_EQ(program.state(), QProcess::Running);
    // It is killed and then waited on so that it is reaped before the test ends.
    program.kill();
    program.waitForFinished(10000);
}
#endif

int main(int argc, char** argv) { return kivtest::run_widget_tests(argc, argv); }
