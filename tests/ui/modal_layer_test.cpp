// Every window's alerts, panels and desktop requests go through the one
// layer: replaced once here, it sees the real prepared alert or panel of the
// settings, the editing window, the project window, the welcome window and
// the shell, and its answers come back through each window's own seam.
#include "app/shell_seams.h"
#include "editor/editor_panels.h"
#include "projects/tasklist/FilesAndFoldersDialog.h"
#include "projects/tasklist/task_list_presenter.h"
#include "projects/welcome/welcome_seams.h"
#include "settings/alert_presenter.h"
#include "ui/modal_layer.h"
#include "widget_tests.h"

#include <QAbstractButton>
#include <QFileDialog>

#include <deque>

namespace {

// Takes the place of every modal_layer hook and records what reaches it; alerts are answered by
// button text and panels from a queue of answers.
struct LayerRecorder {
    QStringList alerts;       // message texts, in order
    QStringList sheets;
    QString press;            // the button alerts are answered with
    std::vector<QFileDialog::AcceptMode> panel_modes;
    std::vector<QFileDialog::FileMode> file_modes;
    QStringList panel_filters;
    std::vector<bool> files_and_folders;
    std::deque<QList<QUrl>> panel_answers;
    QList<QUrl> opened;

    void install()
    {
        modal_layer::Hooks& h = modal_layer::hooks();
        // Records the alert text and returns the button whose text equals press, or nullptr when
        // no button matches.
        h.run_alert = [this](QMessageBox& box) -> QAbstractButton* {
            alerts << box.text();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == press)
                    return b;
            return nullptr;
        };
        h.show_sheet = [this](QMessageBox& box) { sheets << box.text(); };
        // Records the panel's accept mode, file mode and joined name filters before answering, so
        // each test can check how the panel was prepared.
        h.run_panel = [this](QFileDialog& panel) -> QList<QUrl> {
            panel_modes.push_back(panel.acceptMode());
            file_modes.push_back(panel.fileMode());
            panel_filters << panel.nameFilters().join(';');
            // The dynamic_cast tells whether the panel is the files-and-folders dialog rather than
            // a plain QFileDialog.
            files_and_folders.push_back(dynamic_cast<FilesAndFoldersDialog*>(&panel) != nullptr);
            // Answers are used front first; once the queue is empty, every further panel returns
            // an empty list.
            if (panel_answers.empty())
                return {};
            QList<QUrl> a = panel_answers.front();
            panel_answers.pop_front();
            return a;
        };
        // Every desktop request is recorded and reported as opened.
        h.open_url = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
};

class ModalLayerTest : public ::testing::Test {
protected:
    // Each window's seam is put back to its default so its calls reach the layer; the recorder is
    // installed last so its hooks are the ones used.
    void SetUp() override
    {
        // Every window's seam at its default, which leads to the layer.
        reset_task_list_presenter();
        editor_panels() = default_editor_panels();
        set_alert_presenter(nullptr);
        set_desktop_opener(nullptr);
        welcome::panel_presenter() = nullptr;
        welcome::alert_presenter() = nullptr;
        shell::web_page_opener() = nullptr;
        shell::update_alert_presenter() = nullptr;
        rec.install();
    }
    // Resets the layer so later tests never call hooks that capture this fixture's destroyed
    // recorder.
    void TearDown() override { modal_layer::reset(); }
    LayerRecorder rec;
};

TEST_F(ModalLayerTest, AlertsOfEveryWindowReachTheOneLayer)
{
    rec.press = "B";
    // With press "B", the settings alert, whose buttons are A and B, answers with index 1, and the
    // update alert, whose buttons are B and C, answers with 0.
    EXPECT_EQ(present_alert(SettingsAlert{QMessageBox::Warning, "settings", "", {"A", "B"}}), 1);
    EXPECT_EQ(shell::present_update_alert(shell::UpdateAlert{"update", "", {"B", "C"}}), 0);
    welcome::present_alert(nullptr, "welcome", "");
    editor_panels().alert(nullptr, QMessageBox::Information, "editor", "", "OK");
    editor_panels().notice(nullptr, "notice");
    QMessageBox box;
    box.setText("task list");
    box.addButton("B", QMessageBox::AcceptRole);
    EXPECT_EQ(task_list_presenter().run_alert(box), box.buttons().first());
    QMessageBox sheet;
    sheet.setText("saved");
    task_list_presenter().show_sheet(sheet);
    // Alert texts arrive in call order; the editor's notice and the task list's sheet go to
    // show_sheet, not to run_alert.
    EXPECT_EQ(rec.alerts, (QStringList{"settings", "update", "welcome", "editor", "task list"}));
    EXPECT_EQ(rec.sheets, (QStringList{"notice", "saved"}));
}

TEST_F(ModalLayerTest, PanelsOfEveryWindowReachTheOneLayerAsTheyArePrepared)
{
    const QUrl file = QUrl::fromLocalFile("/tmp/x.kivocr");
    // Four answers for four panels, taken in order; the second is empty, so the task list's save
    // panel yields no value.
    rec.panel_answers = {{file}, {}, {QUrl::fromLocalFile("/tmp/a.srt")}, {QUrl::fromLocalFile("/tmp/in")}};
    EXPECT_EQ(welcome::present_panel(nullptr, welcome::PanelKind::new_project), file);
    EXPECT_FALSE(task_list_presenter().save_panel(nullptr, SavePanelRequest{"srt", "clip"}).has_value());
    EXPECT_EQ(editor_panels().choose_srt_file(nullptr), QUrl::fromLocalFile("/tmp/a.srt"));
    OpenPanelRequest add;
    add.files = true;
    add.folders = true;
    add.multiple = true;
    EXPECT_EQ(task_list_presenter().open_panel(nullptr, add), (QList<QUrl>{QUrl::fromLocalFile("/tmp/in")}));

    // The recorded modes and filters show how each window prepared its panel; the project panel
    // carries a named filter, the srt panels a bare pattern.
    ASSERT_EQ(rec.panel_modes.size(), 4u);
    EXPECT_EQ(rec.panel_modes[0], QFileDialog::AcceptSave);
    EXPECT_EQ(rec.panel_filters[0], "KIV_OCR (*.kivocr)");
    EXPECT_EQ(rec.panel_modes[1], QFileDialog::AcceptSave);
    EXPECT_EQ(rec.panel_filters[1], "*.srt");
    EXPECT_EQ(rec.panel_modes[2], QFileDialog::AcceptOpen);
    EXPECT_EQ(rec.panel_filters[2], "*.srt");
    // The add-tasks panel, asking for files, folders and several at once, arrives as the
    // files-and-folders dialog in ExistingFiles mode.
    EXPECT_TRUE(rec.files_and_folders[3]);
    EXPECT_EQ(rec.file_modes[3], QFileDialog::ExistingFiles);
}

TEST_F(ModalLayerTest, DesktopRequestsOfEveryWindowReachTheOneLayer)
{
    EXPECT_TRUE(shell::open_web_page(QUrl("https://example.com/apps")));
    EXPECT_TRUE(open_with_desktop(QUrl::fromLocalFile("/tmp/models")));
    task_list_presenter().open_url(QUrl::fromLocalFile("/tmp/out"));
    // All three requests reach the one open_url hook, in call order.
    EXPECT_EQ(rec.opened, (QList<QUrl>{QUrl("https://example.com/apps"), QUrl::fromLocalFile("/tmp/models"),
                                       QUrl::fromLocalFile("/tmp/out")}));
}

} // namespace

int main(int argc, char** argv) { return kivtest::run_widget_tests(argc, argv); }
