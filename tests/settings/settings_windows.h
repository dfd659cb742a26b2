// Helpers of the settings tests: the open settings windows, and a presenter
// that records alerts and answers them with a chosen button.
#pragma once

#include "settings/SettingPanel_maonWinVc.h"
#include "settings/alert_presenter.h"
#include "widget_tests.h"

#include <QApplication>
#include <QList>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace kivtest {

inline QList<SettingPanel_maonWinVc*> settings_windows()
{
    QList<SettingPanel_maonWinVc*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = dynamic_cast<SettingPanel_maonWinVc*>(w); s && s->isVisible())
            out << s;
    return out;
}

inline void close_settings_windows()
{
    for (SettingPanel_maonWinVc* w : settings_windows())
        w->close(); // deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct RecordedAlert {
    SettingsAlert alert;
    bool on_main_thread = false;
};

// Installed as the alert presenter while it lives.
struct AlertRecorder {
    QList<RecordedAlert> alerts;
    int answer = 0; // the button chosen for every alert

    AlertRecorder()
    {
        set_alert_presenter([this](const SettingsAlert& a) {
            alerts << RecordedAlert{a, QThread::currentThread() == qApp->thread()};
            return answer;
        });
    }
    ~AlertRecorder() { set_alert_presenter(nullptr); }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;
};

// Records the URLs handed to the desktop while it lives.
struct DesktopRecorder {
    QList<QUrl> urls;
    DesktopRecorder()
    {
        set_desktop_opener([this](const QUrl& u) {
            urls << u;
            return true;
        });
    }
    ~DesktopRecorder() { set_desktop_opener(nullptr); }
    DesktopRecorder(const DesktopRecorder&) = delete;
    DesktopRecorder& operator=(const DesktopRecorder&) = delete;
};

} // namespace kivtest
