/*
 * Opens a new editing window per call, deleted when closed and centred on the primary screen, and
 * finds the open editing windows by the task list they were opened from, compared as a pointer.
 */
#include "editor/editing_window.h"

#include "editor/My_split_VC_SRT.h"
#include "editor/My_srtedit_vc.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

void open_editing_window(const QString& title, const std::shared_ptr<My_video_subORC>& job,
                         QPointer<QWidget> task_list)
{
    auto* content = new My_split_VC_SRT(job, std::move(task_list));
    content->my_srtedit_vc->task_name = title;
    content->setAttribute(Qt::WA_DeleteOnClose);
    content->setWindowTitle(title);
    content->resize(1200, 800);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        content->move(screen->availableGeometry().center() - content->rect().center());
    content->show();
}

QList<QWidget*> editing_windows_of(const QWidget* task_list)
{
    QList<QWidget*> windows;
    // A null task list matches no window.
    if (!task_list)
        return windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* editor = dynamic_cast<My_split_VC_SRT*>(w); editor && editor->task_list_vc == task_list)
            windows << editor;
    return windows;
}
