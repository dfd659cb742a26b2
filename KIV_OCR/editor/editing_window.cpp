#include "editor/editing_window.h"

#include "editor/My_split_VC_SRT.h"
#include "editor/My_srtedit_vc.h"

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
