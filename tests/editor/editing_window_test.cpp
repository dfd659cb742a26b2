// The editing window's frame and its subtitle editor, on real widgets.
#include "editor_fixtures.h"

#include "editor/My_srtedit_vc.h"
#include "editor/editing_window.h"
#include "recognition/srt_output.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

using namespace edtest;

namespace {

// Fixture for the editor tests. panels is declared before job, so its constructor runs first: it
// calls app() to create the application object and installs the recording panel hooks, all before
// the media file and job are made. Its destructor puts the saved hooks back when the test ends.
class EditorTest : public ::testing::Test {
protected:
    PanelRecorder panels;
    // The job that every window of a test is opened on. Edits made through a window land in this
    // object, which items() reads back, so the assertions check the job rather than the widgets.
    std::shared_ptr<My_video_subORC> job = job_of(small_video());

    // Builds a window on the fixture's job and shows it at 1000×700, so rows get real geometry for
    // mouse clicks. task_list is the host that receives save requests; a null host, or one deleted
    // later, is the case the Ctrl+S tests cover. The caller owns the window, and resetting the
    // pointer destroys it.
    std::unique_ptr<My_split_VC_SRT> open(QPointer<QWidget> task_list = nullptr)
    {
        auto w = std::make_unique<My_split_VC_SRT>(job, task_list);
        w->resize(1000, 700);
        w->show();
        return w;
    }
    // Returns a copy of the job's list, or an empty list when the job has none, so a test must
    // call it again after each change instead of holding the result.
    My_sub_ok_list_t items() const { return job->my_sub_ok_list().value_or(My_sub_ok_list_t()); }
};

TEST_F(EditorTest, EditorIsCollapsedOnlyWithoutAnItemList)
{
    job->set_my_sub_ok_list(std::nullopt);
    EXPECT_TRUE(open()->is_editor_collapsed());
    // An empty list is not the same as no list: only nullopt collapses the editor.
    job->set_my_sub_ok_list(My_sub_ok_list_t());
    EXPECT_FALSE(open()->is_editor_collapsed());
}

TEST_F(EditorTest, MenuAddMakesTheListAndRowActionsChangeTheJobsList)
{
    job->set_my_sub_ok_list(std::nullopt);
    auto w = open();
    My_srtedit_vc* ed = w->my_srtedit_vc;
    EXPECT_EQ(ed->row_count(), 0);
    // With no list yet, the context menu holds a single action, the add action, and triggering it
    // must create the list on the job from nullopt.
    ASSERT_EQ(ed->contextMenu->actions().size(), 1);
    EXPECT_EQ(ed->contextMenu->actions()[0]->text(), "添加字幕块");
    ed->contextMenu->actions()[0]->trigger();
    ASSERT_TRUE(job->my_sub_ok_list());
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items()[0]->in_time, MediaTime::zero());
    EXPECT_EQ(items()[0]->text, QString());
    // A new item starts at time zero with empty text, and its in-time field shows that in the
    // padded hours:minutes:seconds,milliseconds form.
    EXPECT_EQ(ed->cell_at(0)->in_timeNSTextField->text(), "00:00:00,000");

    // Text typed into a row goes straight into the item.
    QTest::keyClicks(ed->cell_at(0)->text_nstextView, "first");
    EXPECT_EQ(items()[0]->text, "first");
    // add_click(r) inserts after row r. With one row, add_click(0) makes index 1, and the row's
    // index label is one-based, hence "2".
    ed->add_click(0); // inserts after row 0
    ASSERT_EQ(items().size(), 2);
    QTest::keyClicks(ed->cell_at(1)->text_nstextView, "second");
    EXPECT_EQ(items()[1]->text, "second");
    EXPECT_EQ(ed->cell_at(1)->index_text->text(), "2");

    // A second add_click(0) lands between the two, so "second" moves to index 2 and row 2's text
    // view must now show it: rows are refreshed from the shifted items.
    ed->add_click(0); // between the two
    ASSERT_EQ(items().size(), 3);
    EXPECT_EQ(items()[0]->text, "first");
    EXPECT_EQ(items()[1]->text, "");
    EXPECT_EQ(items()[2]->text, "second");
    EXPECT_EQ(ed->cell_at(2)->text_nstextView->toPlainText(), "second");

    // The delete button of a row removes that item.
    QTest::mouseClick(ed->cell_at(1)->delete_NSButton, Qt::LeftButton);
    // Row 1 was the empty item, so the two left are "first" and "second", and the table has shrunk
    // with the list.
    ASSERT_EQ(items().size(), 2);
    EXPECT_EQ(items()[1]->text, "second");
    EXPECT_EQ(ed->row_count(), 2);

    // Rows that do not exist change nothing.
    ed->delete_click(7);
    // Index 7 lies past the end and -1 before the start; the test expects neither call to add or
    // remove anything.
    ed->add_click(-1);
    EXPECT_EQ(items().size(), 2);
}

TEST_F(EditorTest, TypedAndSteppedTimesReachTheItem)
{
    // item() builds its times at timescale 600. The out time of 7200 s lies after the in time
    // typed below, so that entry is not refused.
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(1, 7200, "a")});
    auto w = open();
    My_srtedit_vc* ed = w->my_srtedit_vc;

    QLineEdit* in = ed->cell_at(0)->in_timeNSTextField;
    in->setFocus();
    in->selectAll();
    // "1:02:03,450" is 3600 + 2·60 + 3 + 0.450 = 3723.45 s. A typed time is stored at timescale
    // 1000, and the field is rewritten in padded form.
    QTest::keyClicks(in, "1:02:03,450");
    QTest::keyClick(in, Qt::Key_Return);
    EXPECT_EQ(items()[0]->in_time.timescale, 1000);
    EXPECT_DOUBLE_EQ(items()[0]->in_time.seconds(), 3723.45);
    EXPECT_EQ(ed->cell_at(0)->in_timeNSTextField->text(), "01:02:03,450");

    // A value set through the stepper keeps timescale 600, unlike typed text. 3812.5 s is still
    // after the in time of 3723.45 s, so it is accepted.
    ed->cell_at(0)->out_timeNSStepper->setValue(3812.5);
    EXPECT_EQ(items()[0]->out_time.timescale, 600);
    EXPECT_DOUBLE_EQ(items()[0]->out_time.seconds(), 3812.5);

    // A text with other characters is refused with the alert; the item keeps its time.
    QLineEdit* out = ed->cell_at(0)->out_timeNSTextField;
    out->setFocus();
    out->selectAll();
    // The letter makes the text fail the character check, so exactly one alert is expected and the
    // out time stays at the stepper's 3812.5 s.
    QTest::keyClicks(out, "12a");
    QTest::keyClick(out, Qt::Key_Return);
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].informative, "输入格式错误，请输入数字或:,");
    EXPECT_DOUBLE_EQ(items()[0]->out_time.seconds(), 3812.5);
}

// Each case starts from the times the earlier cases left, so the order of the table matters. For
// example, "30" moves the out time to 30 s, which is why the later "1:15" (75 s) is refused with
// 00:00:30,000 in the alert.
TEST_F(EditorTest, TimesThatWouldEndAnItemBeforeItBeginsAreRefusedWhereTyped)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(10, 20, "a")});
    auto w = open();
    // The window must be active for the mouse click in each case to give the field keyboard focus,
    // which each case asserts before typing.
    ASSERT_TRUE(activate(w.get()));
    My_srtedit_vc* ed = w->my_srtedit_vc;
    struct Case {
        bool in_field;
        const char* typed;
        const char* refusal; // the alert's text, or none
        double in, out;      // the item's times afterwards
    };
    // Traced: the item starts at 10–20 s. "5" in the out field means 5 s and is refused. "15"
    // later moves the in time to 15 s. "20,5" is 20 s plus 5 ms, because the digits after the
    // comma count milliseconds, giving 20.005.
    const Case cases[] = {
        {true, "00:00:25,000", "入点不能晚于出点 (00:00:20,000)", 10, 20},
        {false, "00:00:05,000", "出点不能早于入点 (00:00:10,000)", 10, 20},
        {false, "5", "出点不能早于入点 (00:00:10,000)", 10, 20}, // 5 seconds, not 5 hours
        {false, "30", nullptr, 10, 30},
        {true, "1:15", "入点不能晚于出点 (00:00:30,000)", 10, 30}, // a minute and 15 seconds
        {true, "15", nullptr, 15, 30},
        {true, "20,5", nullptr, 20.005, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Alerts are cleared per case, so each case counts only its own refusal.
        panels.alerts.clear();
        QLineEdit* field = c.in_field ? ed->cell_at(0)->in_timeNSTextField : ed->cell_at(0)->out_timeNSTextField;
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (c.refusal) {
            ASSERT_EQ(panels.alerts.size(), 1u);
            EXPECT_EQ(panels.alerts[0].informative, c.refusal);
            EXPECT_EQ(QApplication::focusWidget(), field) << "editing goes on";
            // After a refusal the field keeps the focus and its text. Clearing the modified flag
            // stands for the user abandoning that text before the next case clicks a field.
            field->setModified(false); // the user gives up on it
        } else {
            EXPECT_TRUE(panels.alerts.empty());
        }
        EXPECT_NEAR(items()[0]->in_time.seconds(), c.in, 1e-9);
        EXPECT_NEAR(items()[0]->out_time.seconds(), c.out, 1e-9);
    }
    // After all cases the in time is the one set by the last accepted entry, 20.005 s, against an
    // out time of 30 s.
    EXPECT_NEAR(items()[0]->in_time.seconds(), 20.005, 1e-9);

    // The in-time stepper stops at the out time.
    Time_NSStepper* stepper = ed->cell_at(0)->in_timeNSStepper;
    // The click gives the stepper focus, which is asserted next, so the key presses below reach
    // it.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 3, stepper->height() / 2));
    ASSERT_TRUE(stepper->hasFocus());
    // The Up presses carry the in time from 20.005 s up to the out time of 30 s. The test expects
    // the in time to stop at exactly 30 s and the out time to stay where it is.
    for (int i = 0; i < 150; ++i)
        QTest::keyClick(stepper, Qt::Key_Up);
    EXPECT_NEAR(items()[0]->in_time.seconds(), 30, 1e-9);
    EXPECT_NEAR(items()[0]->out_time.seconds(), 30, 1e-9);

    // A new item has no span yet: its in time may be typed first, the out time follows.
    ed->add_click(0);
    // The new item is row 1, with both times at zero. Typing 40 s into its in time is accepted
    // even though it lies after the out time, and the out time is moved along to 40 s.
    ASSERT_EQ(items().size(), 2);
    QLineEdit* in = ed->cell_at(1)->in_timeNSTextField;
    QTest::mouseClick(in, Qt::LeftButton);
    in->selectAll();
    QTest::keyClicks(in, "40");
    QTest::keyClick(in, Qt::Key_Return);
    EXPECT_NEAR(items()[1]->in_time.seconds(), 40, 1e-9);
    EXPECT_NEAR(items()[1]->out_time.seconds(), 40, 1e-9);
}

// Traced: the items come in list order 5–6, 1–2, 9–8, plus the added empty one. The file holds
// only the two valid cues, sorted by in time and renumbered 1 and 2. The alert names the skipped
// items by their one-based list position: 3 for an out time before its in time, 4 for missing
// text.
TEST_F(EditorTest, ExportWritesCuesInTimeOrderAndSaysWhatItLeftOut)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(5, 6, "second"), item(1, 2, "first"), item(9, 8, "reversed")});
    auto w = open();
    My_srtedit_vc* ed = w->my_srtedit_vc;
    ed->add_click_fromMenu(); // a new item, left empty
    ASSERT_EQ(items().size(), 4);
    const QString srt = kivtest::scratch_dir() + "/ordered.srt";
    // The recorder answers the save panel with this path instead of showing one.
    panels.save_answer = QUrl::fromLocalFile(srt);
    // The export button opens the export menu; its first action writes SRT to the chosen file.
    QTest::mouseClick(ed->export_button, Qt::LeftButton);
    ed->contextMenu_ex->actions()[0]->trigger(); // 导出srt字幕
    QFile f(srt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                                              "2\n00:00:05,000 --> 00:00:06,000\nsecond\n\n");
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, "部分字幕没有导出");
    EXPECT_EQ(panels.alerts[0].informative, "第3条：出点早于入点\n第4条：没有文字");

    // Copying says it as well.
    ed->contextMenu_ex->actions()[2]->trigger(); // 拷贝srt字幕
    // The copy action raises its own alert as well, the second of this test, while the clipboard
    // receives the same numbered cues.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("1\n00:00:01,000"));
    EXPECT_EQ(panels.alerts.size(), 2u);
}

TEST_F(EditorTest, ReturnInTheTableEditsTheFirstSelectedRow)
{
    My_sub_ok_list_t list;
    for (int i = 0; i < 6; ++i)
        list.append(item(i, i + 1, QString::number(i)));
    job->set_my_sub_ok_list(list);
    auto w = open();
    // Waiting for the pane first matters: its first time tick selects the row at 0 s, and a tick
    // arriving after the selection below would replace it.
    ASSERT_TRUE(wait_ready(w->my_ocr_vc)); // its first time tick selects the row at 0 s
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    My_srtedit_vc* ed = w->my_srtedit_vc;
    ed->srt_edit_TableView->setFocus();
    QItemSelectionModel* sel = ed->srt_edit_TableView->selectionModel();
    const auto model = ed->srt_edit_TableView->model();
    // Rows 5 and then 2 are selected. selectedRowIndexe follows the highest selected row, 5, while
    // Return edits the lowest, 2, and moves the focus into that row's text view.
    sel->select(model->index(5, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    sel->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(ed->selectedRowIndexe, 5); // the highest selected row
    QTest::keyClick(ed->srt_edit_TableView, Qt::Key_Return);
    EXPECT_EQ(ed->selectedRowIndexe, 2);
    EXPECT_EQ(QApplication::focusWidget(), ed->cell_at(2)->text_nstextView);
    // The player follows: scrolling to a row selects exactly that row.
    ed->scroll_to_row(4);
    // scroll_to_row replaces the whole selection with the one row, as when the player follows the
    // time.
    const auto rows = sel->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 4);
}

// Traced from the cases: parts split by colons count upward from the seconds, so "1:2" is 62 s and
// "2:0:0" is 7200 s. Empty parts count as zero ("::7" is 7 s). Digits after a comma are
// milliseconds ("5,5" adds 5 ms, ",250" is 0.25 s). The parser reads a dot as a decimal point.
// Every result has timescale 1000.
TEST(ParseSrtTime, LenientParts)
{
    struct Case {
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {"1:02:03,450", 3723.45}, {"90", 90}, {"1:2", 62}, {"", 0}, {"00:00:05,5", 5.005},
        {"0:0:1.5", 1.5},         {"::7", 7}, {"2:0:0", 7200}, {",250", 0.25}, {"3,", 3},
    };
    for (const Case& c : cases) {
        const MediaTime t = parse_srt_time(c.text);
        EXPECT_NEAR(t.seconds(), c.seconds, 1e-9) << c.text;
        EXPECT_EQ(t.timescale, 1000) << c.text;
    }
    // The character check is stricter than the parser. It refuses letters, a dot, a third colon, a
    // second comma and a colon after the comma, while the empty text passes.
    EXPECT_TRUE(is_time_text_allowed("01:02:03,450"));
    EXPECT_TRUE(is_time_text_allowed(""));
    EXPECT_FALSE(is_time_text_allowed("12a"));
    EXPECT_FALSE(is_time_text_allowed("1.5"));
    EXPECT_FALSE(is_time_text_allowed("1:2:3:4"));
    EXPECT_FALSE(is_time_text_allowed("1,2,3"));
    EXPECT_FALSE(is_time_text_allowed("1,2:3"));
}

// Imported cues are appended after the existing items, in file order. A cue's several lines are
// joined by a newline, and the file may end without a blank line.
TEST_F(EditorTest, SrtImportAppendsAfterTheItems)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "kept")});
    auto w = open();
    const QString path = kivtest::write_file("in.srt", "1\n00:00:02,000 --> 00:00:03,500\nHello\n\n"
                                                       "2\n00:00:04,000 --> 00:00:05,000\nWorld\nline two\n");
    panels.open_answer = QUrl::fromLocalFile(path);
    QTest::mouseClick(w->my_srtedit_vc->import_button, Qt::LeftButton);
    // The import finishes asynchronously, so the test polls is_importing for up to 10 s before
    // reading the items.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->my_srtedit_vc->is_importing(); }, 10000));
    ASSERT_EQ(items().size(), 3);
    EXPECT_EQ(items()[0]->text, "kept");
    EXPECT_EQ(items()[1]->text, "Hello");
    EXPECT_DOUBLE_EQ(items()[1]->in_time.seconds(), 2.0);
    EXPECT_DOUBLE_EQ(items()[1]->out_time.seconds(), 3.5);
    EXPECT_EQ(items()[2]->text, "World\nline two");
    EXPECT_EQ(w->my_srtedit_vc->row_count(), 3);
    EXPECT_TRUE(panels.alerts.empty());

    // A file without cues: the reader's message, the items stay.
    panels.open_answer = QUrl::fromLocalFile(kivtest::write_file("empty.srt", "nothing here\n"));
    // A readable file with no cues leaves the three items as they are and raises one alert
    // carrying the reader's message.
    w->my_srtedit_vc->addSrtFile_action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->my_srtedit_vc->is_importing(); }, 10000));
    EXPECT_EQ(items().size(), 3);
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, "错误");
    EXPECT_FALSE(panels.alerts[0].informative.isEmpty());

    // A cancelled panel does nothing.
    panels.open_answer.reset();
    // With no answer, the open panel counts as cancelled: no import starts and nothing changes.
    w->my_srtedit_vc->addSrtFile_action();
    EXPECT_FALSE(w->my_srtedit_vc->is_importing());
    EXPECT_EQ(items().size(), 3);
}

TEST_F(EditorTest, ExportWritesTheItemsAndCopyFillsTheClipboard)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(1, 2.5, "one"), item(3, 4, "two\nlines")});
    auto w = open();
    My_srtedit_vc* ed = w->my_srtedit_vc;
    const QString srt = kivtest::scratch_dir() + "/out.srt";
    panels.save_answer = QUrl::fromLocalFile(srt);
    // The codes traced below are: 1 saves SRT, 2 saves plain text, 3 copies SRT, 4 copies plain
    // text. For code 1 the save panel is asked for the "srt" extension.
    ed->export_or_copy_text(1);
    ASSERT_EQ(panels.save_extensions, std::vector<QString>{"srt"});
    QFile f(srt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "1\n00:00:01,000 --> 00:00:02,500\none\n\n"
                                              "2\n00:00:03,000 --> 00:00:04,000\ntwo\nlines\n\n");

    const QString txt = kivtest::scratch_dir() + "/out.txt";
    panels.save_answer = QUrl::fromLocalFile(txt);
    ed->export_or_copy_text(2);
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    // Plain text is each item's text followed by a newline, so the two-line item keeps its inner
    // newline: "one\n" then "two\nlines\n".
    EXPECT_EQ(QString::fromUtf8(t.readAll()), "one\ntwo\nlines\n");

    ed->export_or_copy_text(3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *make_srt_text(job->my_sub_ok_list()));
    ed->export_or_copy_text(4);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one\ntwo\nlines\n");
    // Each copy reports through a notice, not an alert, so two identical notices are expected.
    EXPECT_EQ(panels.notices, (std::vector<QString>{"拷贝成功", "拷贝成功"}));

    // A cancelled save panel writes nothing.
    panels.save_answer.reset();
    // The file is removed first, so its absence proves that the cancelled panel wrote nothing.
    QFile::remove(srt);
    ed->export_or_copy_text(1);
    EXPECT_FALSE(QFile::exists(srt));

    // Nothing to export: the alert, no panel.
    job->set_my_sub_ok_list(My_sub_ok_list_t());
    // With an empty list, both the save path and the copy path stop at an alert before any save
    // panel is asked for, so the panel count stays the same and two alerts appear.
    const size_t panels_before = panels.save_extensions.size();
    ed->export_or_copy_text(1);
    ed->export_or_copy_text(3);
    EXPECT_EQ(panels.save_extensions.size(), panels_before);
    ASSERT_EQ(panels.alerts.size(), 2u);
    EXPECT_EQ(panels.alerts[0].informative, "内容为空");
}

// Only Control with S, and no other modifier, asks the host to save; the window passed to the host
// is the top-level window.
TEST_F(EditorTest, CtrlSAloneAsksTheTaskListToSave)
{
    SaveRecorder host;
    auto w = open(&host);
    struct Case {
        Qt::KeyboardModifiers mods;
        Qt::Key key;
        bool saves;
    };
    const Case cases[] = {
        {Qt::ControlModifier, Qt::Key_S, true},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S, false},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_S, false},
        {Qt::NoModifier, Qt::Key_S, false},
        {Qt::ControlModifier, Qt::Key_D, false},
    };
    for (const Case& c : cases) {
        host.saved_windows.clear();
        QTest::keyClick(w.get(), c.key, c.mods);
        EXPECT_EQ(host.saved_windows.size(), c.saves ? 1u : 0u) << int(c.mods) << " " << c.key;
        if (c.saves) {
            EXPECT_EQ(host.saved_windows[0], w->window());
        }
    }
    // From inside a row's text the key reaches the window as well.
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "x")});
    // The job's list is replaced directly, so the table is reloaded to get a row whose text view
    // can receive the key.
    w->my_srtedit_vc->reload_table();
    host.saved_windows.clear();
    QTest::keyClick(w->my_srtedit_vc->cell_at(0)->text_nstextView, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(host.saved_windows.size(), 1u) << "from the text view";
    // The editor's save button too.
    w->my_srtedit_vc->save_pr();
    // save_pr takes the same route to the host, making a second request.
    EXPECT_EQ(host.saved_windows.size(), 2u);
}

// Without a usable host the key press is still accepted, so it travels no further, and an alert is
// raised instead.
TEST_F(EditorTest, CtrlSWithoutTaskListIsConsumedAndSaysSo)
{
    auto w = open(nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
    QCoreApplication::sendEvent(w.get(), &press);
    EXPECT_TRUE(press.isAccepted());
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, "无法保存项目");
    // A task list that went away first.
    auto host = std::make_unique<SaveRecorder>();
    auto w2 = open(host.get());
    // Destroying the host after the window has opened must lead to the same alert as having no
    // host at all.
    host.reset();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
    QCoreApplication::sendEvent(w2.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(panels.alerts.size(), 2u);
}

// Counts are taken relative to before, so windows left open elsewhere do not matter. Two calls
// with the same title and job must open two separate windows rather than reuse one.
TEST_F(EditorTest, EachRequestOpensAWindowOnTheSameJob)
{
    auto windows = [] {
        std::vector<My_split_VC_SRT*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = dynamic_cast<My_split_VC_SRT*>(w); s && s->isVisible())
                out.push_back(s);
        return out;
    };
    const size_t before = windows().size();
    SaveRecorder host;
    open_editing_window("task.mp4", job, &host);
    open_editing_window("task.mp4", job, &host);
    auto now = windows();
    ASSERT_EQ(now.size(), before + 2);
    int on_job = 0;
    for (My_split_VC_SRT* w : now) {
        // Both windows, and the panes inside them, refer to the one shared job object.
        if (w->ls_my_ocr == job) {
            ++on_job;
            EXPECT_EQ(w->windowTitle(), "task.mp4");
            EXPECT_EQ(w->my_srtedit_vc->ls_my_ocr, job);
            EXPECT_EQ(w->my_ocr_vc->my_orc, job);
        }
    }
    EXPECT_EQ(on_job, 2);
    // Ctrl+S in a window opened by the entry point reaches the project window.
    QTest::keyClick(now.back(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(host.saved_windows.size(), 1u);
    EXPECT_EQ(host.saved_windows[0], now.back()->window());
    // An edit in one window is the job's, so the other shows it on reload.
    now.back()->my_srtedit_vc->add_click_fromMenu();
    // The item added in one window is in the job, so after a reload the other window's row count
    // equals the job's item count.
    now.front()->my_srtedit_vc->reload_table();
    EXPECT_EQ(now.front()->my_srtedit_vc->row_count(), int(items().size()));
    for (My_split_VC_SRT* w : now)
        w->close(); // deleted on close
    // Closing only schedules deletion. Sending the posted DeferredDelete events carries it out
    // now, so the visible-window count can drop back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows().size(), before);
}

} // namespace
