// The welcome window: a new project, opening a project, and the recently used
// projects (a double-click reopens one, Delete removes the selected ones).
// Whichever way a project is entered, it goes to the top of the recent list,
// the project window opens on it and the welcome window closes. Main thread only.
#pragma once

#include "projects/Save_all_task_obj.h"
#include "projects/welcome/Histoy_list.h"

#include <QUrl>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;

class WelcomeViewController : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeViewController(QWidget* parent = nullptr);

    QLabel* v_NSTextField;
    QLabel* logoNSImageView;
    QTableWidget* list_NSTableView;
    Histoy_list histoy_list;
    QFrame* v_line;
    QPushButton* new_project_button;
    QPushButton* open_project_button;

public slots:
    void create_new_pr();
    void open_pr();
    void show_open_project_panel();
    void show_new_project_panel();
    // Opens the project window on the file with the tasks of the loaded
    // project (none for a new project) and closes this window.
    void open_project_window(const QUrl& url, const Save_all_task_obj_ptr& project);
    void tableViewDoubleClick();
    void delete_recent_rows();
    // Shows the list as it stands.
    void reload_table();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Loads the project at url and opens it; a file that is not a project is
    // reported and nothing opens. True when the project window opened.
    bool open_existing_project(const QUrl& url);
};
