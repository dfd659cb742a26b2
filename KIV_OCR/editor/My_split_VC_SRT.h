// The editing window's content: the inner split (tool panel and player pane)
// beside the subtitle editor. Every controller of the window works on the one
// job object of the task. Closing it commits the window's settings into the
// job, by either way of closing. Ctrl+S asks the task list to save the project; the
// player keys reach the player pane wherever the focus is, except in a field
// being typed into; other keys that no view took go to the pane as well.
#pragma once

#include "recognition/My_video_subORC.h"

#include <QPointer>
#include <QSplitter>

#include <memory>

class My_OCRViewController;
class My_srtedit_vc;
class OCRTooleViewController;

class My_NSSplitViewController : public QSplitter {
public:
    explicit My_NSSplitViewController(QWidget* parent = nullptr);
    void load_ocr_job(std::shared_ptr<My_video_subORC> job);

    OCRTooleViewController* tool_panel = nullptr;
    My_OCRViewController* my_ocr_vc = nullptr;
    std::shared_ptr<My_video_subORC> ls_my_ocr;
};

class My_split_VC_SRT : public QSplitter {
public:
    // The job and the task list are given before the controllers are linked
    // and filled, as the window needs them.
    My_split_VC_SRT(std::shared_ptr<My_video_subORC> job, QPointer<QWidget> task_list, QWidget* parent = nullptr);

    // Whether the subtitle editor is shown (collapsed when the job has no item list).
    bool is_editor_collapsed() const;

    My_NSSplitViewController* my_split_vc = nullptr;
    std::shared_ptr<My_video_subORC> ls_my_ocr;
    My_srtedit_vc* my_srtedit_vc = nullptr;
    QPointer<QWidget> task_list_vc;
    OCRTooleViewController* OCRToole_vc = nullptr;
    My_OCRViewController* my_ocr_vc = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // However the window is closed (its title-bar button or 保存并关闭), the
    // crop, interval, engine and range set in it reach the job.
    void closeEvent(QCloseEvent* event) override;
};
