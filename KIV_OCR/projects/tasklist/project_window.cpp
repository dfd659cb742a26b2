#include "projects/tasklist/project_window.h"

#include "editor/editing_window.h"
#include "platform/dispatch.h"
#include "projects/tasklist/My_task_list_NSViewController.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace {
// Asks its task list before closing, also when the program quits (quitting
// closes every window, and a window that refuses ends the quit). The editing
// windows it opened close first: what they keep of their work goes into the
// project before the one question about unsaved changes, and none is left
// editing a project that is gone.
class ProjectWindow : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        auto* controller = qobject_cast<My_task_list_NSViewController*>(centralWidget());
        if (controller) {
            for (QWidget* editor : editing_windows_of(controller)) {
                if (!editor->close()) {
                    event->ignore();
                    return;
                }
            }
        }
        if (controller && !controller->should_close()) {
            event->ignore();
            return;
        }
        QMainWindow::closeEvent(event);
    }
};
} // namespace

My_task_list_NSViewController* show_project_window(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks)
{
    auto* window = new ProjectWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* controller = new My_task_list_NSViewController(window);
    window->setCentralWidget(controller);
    controller->save_pr_url = project_file;
    window->setWindowTitle(QFileInfo(project_file.toLocalFile()).completeBaseName());
    if (!tasks.isEmpty()) {
        for (const auto& task : tasks) {
            if (!task->out_Ex)
                continue;
            task->out_Ex->add_available_engines();
            task->out_Ex->set_delegate(controller);
        }
        controller->set_items(tasks);
        // The rows show now; files not read yet are read behind them.
        controller->load_task_media(tasks);
        const qsizetype count = tasks.size();
        QPointer<My_task_list_NSViewController> guard(controller);
        dispatch::main_async([guard, count] {
            if (guard)
                guard->show_task_progress_info(0, count);
        });
        controller->refresh_task_rows();
    }
    controller->remember_saved_state();
    window->resize(controller->size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    return controller;
}

void open_project_window(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks)
{
    show_project_window(project_file, tasks);
}
