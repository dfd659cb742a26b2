/*
 * Builds one CustomCell_srtedit per row and connects its buttons, time fields, steppers and text
 * view. Each change becomes a pending role and value on the cell; commit pushes it through
 * commitData into setModelData and then SubtitleItemsModel::setData. After every commit the cell
 * is refilled from the model, so a refused change shows the item's stored value again. Typed times
 * are checked before they are committed, and the row buttons act through My_srtedit_vc on the row
 * the cell stands for at click time.
 */
#include "editor/SubtitleRowDelegate.h"

#include "editor/CustomCell_srtedit.h"
#include "editor/ItemTimeEdit.h"
#include "editor/My_srtedit_vc.h"
#include "editor/SubtitleItemsModel.h"
#include "editor/Text_NSTextView.h"
#include "editor/Time_NSStepper.h"
#include "editor/editor_panels.h"
#include "editor/srt_time_text.h"
#include "platform/stdout_log.h"
#include "recognition/srt_output.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {
// Upper limit of a stepper where the item's order does not limit it: always the out stepper's top,
// and the in stepper's top for an untimed item.
constexpr double kMaxStepperSeconds = 1e7;

double seconds_of(const MediaTime& t)
{
    // A time that is not numeric counts as 0 on a stepper, also as the in stepper's upper limit.
    return t.is_numeric() ? t.seconds() : 0;
}

// The row a cell is open on; -1 once its item has left.
int row_of(const CustomCell_srtedit* cell)
{
    return cell->index.isValid() ? cell->index.row() : -1;
}
} // namespace

SubtitleRowDelegate::SubtitleRowDelegate(My_srtedit_vc* editor) : QStyledItemDelegate(editor), editor_(editor) {}

QWidget* SubtitleRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* cell = new CustomCell_srtedit(parent);
    // Kept on the cell so that later signals find their row through row_of, not through the index
    // given here.
    cell->index = index;
    // connect_cell is non-const because its handlers call commit; createEditor is const by the
    // base class's signature.
    const_cast<SubtitleRowDelegate*>(this)->connect_cell(cell);
    // A cell opened while the editor shows a run starts disabled.
    cell->setEnabled(!editor_->is_run_shown());
    return cell;
}

void SubtitleRowDelegate::connect_cell(CustomCell_srtedit* cell)
{
    // Wraps a row action so that the row is read when the button is clicked, not when it is
    // connected, and the action is skipped once the cell's item has left.
    const auto on_row = [cell](auto action) { return [cell, action] { if (row_of(cell) >= 0) action(row_of(cell)); }; };
    My_srtedit_vc* ed = editor_;
    connect(cell->in_time_button, &QPushButton::clicked, cell, on_row([ed](int r) { ed->set_time_from_nowtime(r, true); }));
    connect(cell->out_time_button, &QPushButton::clicked, cell, on_row([ed](int r) { ed->set_time_from_nowtime(r, false); }));
    connect(cell->delete_NSButton, &QPushButton::clicked, cell, on_row([ed](int r) { ed->delete_click(r); }));
    connect(cell->add_NSButton, &QPushButton::clicked, cell, on_row([ed](int r) { ed->add_click(r); }));
    connect(cell->link_seek, &QPushButton::clicked, cell, on_row([ed](int r) { ed->seek_click(r); }));
    // editingFinished fires both on Return and on leaving the field; commit_typed_time tells these
    // apart by focus.
    connect(cell->in_timeNSTextField, &QLineEdit::editingFinished, cell, [this, cell] { commit_typed_time(cell, true); });
    connect(cell->out_timeNSTextField, &QLineEdit::editingFinished, cell, [this, cell] { commit_typed_time(cell, false); });
    // Each stepper change is committed at once as a MediaTime at timescale 600; setEditorData then
    // resets both steppers' ranges to the new times.
    const auto stepped = [this, cell](int role) {
        return [this, cell, role](double v) {
            if (role == SubtitleItemsModel::InTimeRole)
                log_line(QStringLiteral("入点 %1").arg(v));
            cell->pending_role = role;
            cell->pending_value = QVariant::fromValue(MediaTime::from_seconds(v, 600));
            commit(cell);
        };
    };
    connect(cell->in_timeNSStepper, &QDoubleSpinBox::valueChanged, cell, stepped(SubtitleItemsModel::InTimeRole));
    connect(cell->out_timeNSStepper, &QDoubleSpinBox::valueChanged, cell, stepped(SubtitleItemsModel::OutTimeRole));
    // Every keystroke commits the whole text; setEditorData leaves the view alone when the text
    // comes back unchanged.
    connect(cell->text_nstextView, &QPlainTextEdit::textChanged, cell, [this, cell] {
        cell->pending_role = SubtitleItemsModel::TextRole;
        cell->pending_value = cell->text_nstextView->toPlainText();
        commit(cell);
    });
    // The text view's context-menu entry asks the editor to insert recognised text into that view.
    cell->text_nstextView->insertContentCallback = [ed](Text_NSTextView* v) { ed->insert_recognised_text(v); };
}

void SubtitleRowDelegate::commit(CustomCell_srtedit* cell)
{
    // A cell whose item has left writes nothing.
    if (row_of(cell) < 0)
        return;
    emit commitData(cell); // the view calls setModelData with the cell's row
    // Shown anew: the item as the job now has it (a refused change is undone).
    if (row_of(cell) >= 0)
        setEditorData(cell, cell->index);
}

void SubtitleRowDelegate::commit_typed_time(CustomCell_srtedit* cell, bool in_time)
{
    QLineEdit* field = in_time ? cell->in_timeNSTextField : cell->out_timeNSTextField;
    // Returns when the field was not changed, when the row is gone, or while the refusal alert
    // below is being shown, so a second editingFinished on this field during the alert is ignored.
    if (!field->isModified() || field->property("validating").toBool() || row_of(cell) < 0)
        return;
    const auto* model = static_cast<const SubtitleItemsModel*>(cell->index.model());
    const My_sub_ok_ptr item = model->item_at(row_of(cell));
    if (!item)
        return;
    // Refused where it is typed: a text that is no time, or a time that would
    // put the item's end before its start. Editing goes on.
    QString refusal;
    const QString text = field->text();
    if (!is_time_text_allowed(text)) {
        refusal = editor_text("输入格式错误，请输入数字或:,");
    } else {
        const MediaTime t = parse_srt_time(text);
        // Only the outcome is read here; the value itself reaches the item through commit and
        // setData.
        const auto r = ItemTimeEdit::apply(*item, in_time, t);
        // The alert also shows the other time the typed one ran into, e.g. the item's out time
        // when the typed in time is later.
        if (r.outcome == ItemTimeEdit::Outcome::in_after_out)
            refusal = editor_text("入点不能晚于出点") + QStringLiteral(" (") + srt_time_of(item->out_time) + QLatin1Char(')');
        else if (r.outcome == ItemTimeEdit::Outcome::out_before_in)
            refusal = editor_text("出点不能早于入点") + QStringLiteral(" (") + srt_time_of(item->in_time) + QLatin1Char(')');
        else {
            cell->pending_role = in_time ? SubtitleItemsModel::InTimeRole : SubtitleItemsModel::OutTimeRole;
            cell->pending_value = QVariant::fromValue(t);
        }
    }
    // On refusal the field keeps its text and modified flag and gets the focus back, so the user
    // can correct it; nothing is committed.
    if (!refusal.isEmpty()) {
        field->setProperty("validating", true);
        editor_->show_error(refusal);
        field->setProperty("validating", false);
        field->setFocus();
        return;
    }
    // Cleared before commit so that setEditorData, run by commit, rewrites the field with the
    // item's stored time.
    field->setModified(false);
    const bool by_return = field->hasFocus(); // not when the user moved on to another control
    commit(cell);
    if (by_return)
        editor_->time_entered();
}

void SubtitleRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Other editors and invalid indexes are left alone.
    auto* cell = dynamic_cast<CustomCell_srtedit*>(editor);
    if (!cell || !index.isValid())
        return;
    const MediaTime in = index.data(SubtitleItemsModel::InTimeRole).value<MediaTime>();
    const MediaTime out = index.data(SubtitleItemsModel::OutTimeRole).value<MediaTime>();
    const QString text = index.data(SubtitleItemsModel::TextRole).toString();
    // Blocked so that filling the steppers and text view does not fire the handlers of
    // connect_cell and commit the values back.
    const QSignalBlocker b1(cell->in_timeNSStepper), b2(cell->out_timeNSStepper), b3(cell->text_nstextView);
    cell->index_text->setText(QString::number(index.data(SubtitleItemsModel::NumberRole).toInt()));
    // Typed times are shown as the item has them, unless being typed.
    if (!cell->in_timeNSTextField->isModified())
        cell->in_timeNSTextField->setText(srt_time_of(in));
    if (!cell->out_timeNSTextField->isModified())
        cell->out_timeNSTextField->setText(srt_time_of(out));
    // The steppers cannot take an order the item may not have: the in time
    // stops at the out time (unless the item was never timed, when the out
    // time moves along), the out time at the in time.
    const My_sub_ok_ptr item = static_cast<const SubtitleItemsModel*>(index.model())->item_at(index.row());
    const bool untimed = item && ItemTimeEdit::is_untimed(*item);
    // E.g. in 10 s and out 12 s: the in stepper takes 0 to 12, the out stepper 10 to 1e7.
    cell->in_timeNSStepper->setRange(0, untimed ? kMaxStepperSeconds : seconds_of(out));
    cell->in_timeNSStepper->setValue(seconds_of(in));
    cell->out_timeNSStepper->setRange(seconds_of(in), kMaxStepperSeconds);
    cell->out_timeNSStepper->setValue(seconds_of(out));
    Text_NSTextView* view = cell->text_nstextView;
    // Replaced only when it differs, so a keystroke's own commit keeps the view as it is; the
    // cursor keeps its place, clipped to the new length, e.g. position 8 in a text that shrinks to
    // 5 characters goes to 5.
    if (view->toPlainText() != text) {
        const int position = view->textCursor().position();
        view->setPlainText(text);
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(std::min<int>(position, int(text.size())));
        view->setTextCursor(cursor);
    }
}

void SubtitleRowDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* cell = dynamic_cast<CustomCell_srtedit*>(editor);
    // Only a cell with a pending change writes; pending_role 0 means none.
    if (!cell || !cell->pending_role || !model)
        return;
    const int role = cell->pending_role;
    cell->pending_role = 0;
    // The result is not checked here: commit refills the cell afterwards, which undoes a refused
    // change.
    model->setData(index, cell->pending_value, role);
}

void SubtitleRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The cell covers the whole row rectangle.
    editor->setGeometry(option.rect);
}

bool SubtitleRowDelegate::eventFilter(QObject*, QEvent*)
{
    return false;
}
