// Shared pieces of the project-window tests: the application object, a
// presenter that records every alert and panel and answers them, event waits,
// media files and tasks made from them.
#pragma once

#include "projects/Run_task_obj.h"
#include "projects/tasklist/My_task_list_NSViewController.h"
#include "projects/tasklist/task_list_presenter.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;

namespace tl {

// The one QApplication of the test program.
void ensure_app();

// Processes events until the condition holds or the time is up.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000);
// Processes events for a while.
void spin(int ms);

struct Recorder {
    struct Alert {
        QString message;
        QString informative;
        QString report; // the export report's text, when there is one, its marks as symbols
        QString report_text; // the report's own text (its marks are pictures, not characters)
        int report_missing_pictures = 0;
        QStringList buttons;
    };
    std::vector<Alert> alerts; // modal alerts
    std::vector<Alert> sheets; // sheets
    std::deque<QList<QUrl>> open_answers;
    std::deque<std::optional<QUrl>> save_answers;
    std::vector<OpenPanelRequest> open_requests;
    std::vector<SavePanelRequest> save_requests;
    QString press; // text of the button a modal alert answers with (else none)
    // Runs for a modal alert before it is recorded as answered (e.g. exec the stop alert).
    std::function<void(QMessageBox&)> on_alert;
    QList<QUrl> reveals;
    QList<QUrl> opened;
    std::vector<std::pair<QString, My_video_subORC_ptr>> editors;
    std::vector<int> settings_tabs;
    int reviews = 0;

    void install();
    std::vector<QString> messages() const;
    int count(const QString& message) const;
};

// A fixture with a fresh settings file, HOME in the scratch folder, the
// recorder installed and one controller whose output folder is scratch/out.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A task for a file (through task_from_url), made ready: state read,
    // the controller as the job's delegate.
    Run_task_obj_ptr task_for(const QString& path);
    // Copies a file into the scratch folder under another name.
    QString copy_as(const QString& from, const QString& name);
    // A job that is completed with the given items' texts (one second each).
    static void finish_with_items(const Run_task_obj_ptr& task, const QStringList& texts);
    // Selects exactly these rows of the table.
    void select_rows(const QList<int>& rows);
    QString cell_status(int row);

    QString scratch;
    QString out;
    Recorder rec;
    std::unique_ptr<My_task_list_NSViewController> c;
};

// Media made by ffmpeg (cached per build).
QString text_video(int frames);        // 160x48, "KIV 42" in white, 25 fps
QString sized_video(int w, int h);     // one black frame
QString audio_file();                  // 1 s sine, AAC

} // namespace tl
