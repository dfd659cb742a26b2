// The one layer between every window and what the user must answer or what
// leaves the program: modal alerts, alerts shown on a window without waiting,
// file panels and the desktop (file manager, browser). Windows prepare the
// alert or the panel themselves; this layer runs it. Tests replace the hooks
// here, once, and every window's alerts and panels reach them (a test sees
// the real prepared QMessageBox or QFileDialog). Main thread only.
//
// The windows' own seams (task list presenter, editor panels, settings alert
// presenter, welcome and shell seams) stay, and their defaults come here.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAbstractButton;
class QFileDialog;
class QWidget;

namespace modal_layer {

struct Hooks {
    // Runs a prepared alert modally; the button that ended it (null: none).
    std::function<QAbstractButton*(QMessageBox& box)> run_alert;
    // Shows a prepared alert on its window and returns at once.
    std::function<void(QMessageBox& box)> show_sheet;
    // Runs a prepared file panel modally; the chosen URLs, empty when cancelled.
    std::function<QList<QUrl>(QFileDialog& panel)> run_panel;
    // Hands a URL to the desktop; false when nothing took it.
    std::function<bool(const QUrl& url)> open_url;
};

// The hooks in use: assign members to replace them.
Hooks& hooks();
// Puts every hook back to the real one.
void reset();

QAbstractButton* run_alert(QMessageBox& box);
void show_sheet(QMessageBox& box);
QList<QUrl> run_panel(QFileDialog& panel);
bool open_url(const QUrl& url);

// An alert made of its parts and run modally: the buttons in order, the first
// the default and the last the escape button. The index of the pressed button
// (-1: none).
int alert(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
          const QStringList& buttons);

} // namespace modal_layer
