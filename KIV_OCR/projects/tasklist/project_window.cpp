#include "projects/tasklist/project_window.h"

#include "platform/dispatch.h"
#include "projects/tasklist/My_task_list_NSViewController.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

My_task_list_NSViewController* show_project_window(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks)
{
    auto* window = new QMainWindow;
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
        const qsizetype count = tasks.size();
        QPointer<My_task_list_NSViewController> guard(controller);
        dispatch::main_async([guard, count] {
            if (guard)
                guard->show_task_progress_info(0, count);
        });
        controller->refresh_task_rows();
    }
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
