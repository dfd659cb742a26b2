#include "editor/My_split_VC_SRT.h"

#include "editor/My_OCRViewController.h"
#include "editor/My_srtedit_vc.h"
#include "editor/OCRTooleViewController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShortcut>

My_NSSplitViewController::My_NSSplitViewController(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    tool_panel = new OCRTooleViewController(this);
    my_ocr_vc = new My_OCRViewController(this);
    addWidget(tool_panel);
    addWidget(my_ocr_vc);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
}

void My_NSSplitViewController::load_ocr_job(std::shared_ptr<My_video_subORC> job)
{
    ls_my_ocr = std::move(job);
    if (ls_my_ocr && my_ocr_vc)
        my_ocr_vc->load_video(ls_my_ocr);
}

My_split_VC_SRT::My_split_VC_SRT(std::shared_ptr<My_video_subORC> job, QPointer<QWidget> task_list, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), ls_my_ocr(std::move(job)), task_list_vc(std::move(task_list))
{
    my_split_vc = new My_NSSplitViewController(this);
    my_srtedit_vc = new My_srtedit_vc(this);
    addWidget(my_split_vc);
    addWidget(my_srtedit_vc);
    setChildrenCollapsible(true);
    OCRToole_vc = my_split_vc->tool_panel;
    my_ocr_vc = my_split_vc->my_ocr_vc;
    my_ocr_vc->link_sibling_controllers(OCRToole_vc, my_srtedit_vc);
    // The player keys work wherever the focus is in the window. A widget that
    // edits text or a time takes them first (it overrides shortcuts for the
    // keys it types or moves the cursor with), so typing stays typing.
    for (const Qt::Key key : My_OCRViewController::kPlayerKeys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(true);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, key] { my_ocr_vc->handle_key(key); });
    }

    if (!ls_my_ocr)
        return;
    my_split_vc->load_ocr_job(ls_my_ocr);
    my_srtedit_vc->task_list_vc = task_list_vc;
    my_srtedit_vc->my_ocr_vc = my_ocr_vc;
    my_srtedit_vc->ls_my_ocr = ls_my_ocr;
    my_srtedit_vc->show_editor = [this] {
        if (is_editor_collapsed())
            setSizes({500, 300});
    };
    my_srtedit_vc->reload_table();
    // Collapsed while the job has no item list; shown when it has one, also an empty one.
    if (ls_my_ocr->my_sub_ok_list())
        setSizes({500, 300});
    else
        setSizes({1, 0});
}

bool My_split_VC_SRT::is_editor_collapsed() const
{
    return sizes().value(1) == 0;
}

void My_split_VC_SRT::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+S alone (no Shift, Alt, Meta); the keypad flag does not count.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_S) {
        my_srtedit_vc->save_pr(); // tells the user when the project is gone
        event->accept();
        return;
    }
    if (my_ocr_vc && my_ocr_vc->handle_key(event)) {
        event->accept();
        return;
    }
    QSplitter::keyPressEvent(event);
}

void My_split_VC_SRT::closeEvent(QCloseEvent* event)
{
    if (my_ocr_vc)
        my_ocr_vc->window_closing();
    QSplitter::closeEvent(event);
}
