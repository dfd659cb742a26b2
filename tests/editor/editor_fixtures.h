// Shared pieces of the editing-window tests: the application object, a
// recorder standing in for the window's alerts and panels, media files and
// waiting for the player to be ready.
#pragma once

#include "editor/My_OCRViewController.h"
#include "editor/My_split_VC_SRT.h"
#include "editor/editor_panels.h"
#include "projects/tasklist/task_list_host.h"
#include "recognition/My_video_subORC.h"
#include "test_media.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace edtest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "editor_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Answers the window's alerts and panels and keeps what they were asked.
struct PanelRecorder {
    struct Alert {
        QMessageBox::Icon icon;
        QString message, informative, button;
    };
    std::vector<Alert> alerts;
    std::vector<QString> notices;
    std::vector<QString> questions; // the messages of the confirmations asked
    bool confirm_answer = false;
    std::vector<QString> save_extensions;
    std::vector<QString> save_names; // the file names the save panels offered
    std::optional<QUrl> save_answer;
    std::optional<QUrl> open_answer;
    EditorPanels saved = editor_panels();

    PanelRecorder()
    {
        app();
        EditorPanels& p = editor_panels();
        p.alert = [this](QWidget*, QMessageBox::Icon icon, const QString& m, const QString& i, const QString& b) {
            alerts.push_back({icon, m, i, b});
        };
        p.confirm = [this](QWidget*, const QString& m, const QString&, const QString&, const QString&) {
            questions.push_back(m);
            return confirm_answer;
        };
        p.notice = [this](QWidget*, const QString& m) { notices.push_back(m); };
        p.choose_save_url = [this](QWidget*, const QString& ext, const QString& name) {
            save_extensions.push_back(ext);
            save_names.push_back(name);
            return save_answer;
        };
        p.choose_srt_file = [this](QWidget*) { return open_answer; };
    }
    ~PanelRecorder() { editor_panels() = saved; }
    PanelRecorder(const PanelRecorder&) = delete;
    PanelRecorder& operator=(const PanelRecorder&) = delete;
};

// A project window stand-in that records save requests.
class SaveRecorder : public QWidget, public TaskListHost {
public:
    std::vector<QWidget*> saved_windows;
    void save_project(QWidget* window) override { saved_windows.push_back(window); }
    bool holds_job(const My_video_subORC*) const override { return true; }
};

// 4 s of a moving test picture at 320×240, 25 frames a second, with sound.
inline QString small_video()
{
    return kivtest::make_media("editor_small.mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-shortest"});
}

// `seconds` of a black 320×240 picture at 25 fps with "KIV 42" in white near the bottom.
inline QString text_video(int seconds)
{
    return kivtest::make_media(
        QString("editor_text_%1s.mp4").arg(seconds),
        {"-f", "lavfi", "-i", QString("color=black:size=320x240:rate=25:duration=%1").arg(seconds), "-vf",
         "drawtext=fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc:text='KIV 42':fontcolor=white:"
         "fontsize=40:x=(w-tw)/2:y=185",
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

// 20 s of moving picture: a run reading every frame lasts long enough to
// watch or to stop. A caption counting the seconds ("KIV 0", "KIV 1", …) on a
// black band gives the run an item each second from the start, however slowly
// the frames are read.
inline QString long_video()
{
    return kivtest::make_media(
        "editor_long_counting.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-vf",
         "drawbox=y=180:h=60:color=black:t=fill,"
         "drawtext=fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc:text='KIV %{eif\\:trunc(t)\\:d}':"
         "fontcolor=white:fontsize=36:x=(w-tw)/2:y=188",
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

// A 640×360 track stored with a quarter-turn display matrix (upright 360×640).
inline QString rotated_video()
{
    const QString landscape = kivtest::make_media(
        "editor_rot_src.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2", "-c:v", "libx264",
                               "-preset", "veryfast", "-pix_fmt", "yuv420p"});
    return kivtest::make_media("editor_rot90.mp4", {"-i", landscape, "-c", "copy", "-metadata:s:v", "rotate=90"});
}

inline std::shared_ptr<My_video_subORC> job_of(const QString& path)
{
    return My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(path)));
}

// Makes the window active, so that its focus widget gets the keys sent to it.
inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Waits until the pane has filled its controls from the job.
inline bool wait_ready(My_OCRViewController* pane, int ms = 10000)
{
    bool ready = false;
    pane->on_ready = [&ready] { ready = true; };
    const bool ok = QTest::qWaitFor([&ready] { return ready; }, ms);
    pane->on_ready = nullptr;
    return ok;
}

inline My_sub_ok_ptr item(double in, double out, const QString& text)
{
    return std::make_shared<My_sub_ok>(MediaTime::from_seconds(in, 600), MediaTime::from_seconds(out, 600), text,
                                       my_sub_list_t());
}

} // namespace edtest
