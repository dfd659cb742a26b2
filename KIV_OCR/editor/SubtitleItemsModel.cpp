/*
 * A table model over a job's subtitle list. It keeps shown_, its own copy of the list's item
 * pointers, along with the generation that copy came from. sync and every edit bring shown_ up to
 * the job's current list through show, which replays the ItemListDiff steps as row removals,
 * insertions and changes instead of a reset. Edits never touch shown_ directly: they hand a
 * function to the job's edit_my_sub_ok_list and then show whatever state it returns. Items are
 * immutable shared pointers, so an edit replaces an item, and each row finds its item in the job's
 * list by pointer.
 */
#include "editor/SubtitleItemsModel.h"

#include "editor/ItemListDiff.h"
#include "editor/ItemTimeEdit.h"
#include "platform/stdout_log.h"
#include "recognition/My_video_subORC.h"

#include <algorithm>

namespace {
// A new row has zero in and out times, no text and an empty my_sub_list.
My_sub_ok_ptr empty_item()
{
    return std::make_shared<const My_sub_ok>(MediaTime::zero(), MediaTime::zero(), QString(), my_sub_list_t());
}
} // namespace

SubtitleItemsModel::SubtitleItemsModel(QObject* parent) : QAbstractTableModel(parent) {}

// A null job leaves the model empty with generation 0; a job with no list shows no rows.
void SubtitleItemsModel::set_job(std::shared_ptr<My_video_subORC> job)
{
    beginResetModel();
    job_ = std::move(job);
    shown_.clear();
    generation_ = 0;
    if (job_) {
        const auto state = job_->my_sub_ok_list_state();
        shown_ = state.items.value_or(My_sub_ok_list_t());
        generation_ = state.generation;
    }
    endResetModel();
}

int SubtitleItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int SubtitleItemsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

My_sub_ok_ptr SubtitleItemsModel::item_at(int row) const
{
    // Rows out of range give nullptr, which every caller here treats as no item.
    return row >= 0 && row < shown_.size() ? shown_.at(row) : nullptr;
}

QVariant SubtitleItemsModel::data(const QModelIndex& index, int role) const
{
    const My_sub_ok_ptr item = index.isValid() ? item_at(index.row()) : nullptr;
    if (!item)
        return {};
    switch (role) {
    // A one-based number taken from the row, so it changes whenever rows above are inserted or
    // removed.
    case NumberRole: return index.row() + 1;
    case InTimeRole: return QVariant::fromValue(item->in_time);
    case OutTimeRole: return QVariant::fromValue(item->out_time);
    case Qt::DisplayRole:
    case TextRole: return item->text;
    default: return {};
    }
}

Qt::ItemFlags SubtitleItemsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

bool SubtitleItemsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const My_sub_ok_ptr item = index.isValid() ? item_at(index.row()) : nullptr;
    if (!item)
        return false;
    if (role == TextRole || role == Qt::EditRole) {
        // A text edit keeps the item's times and my_sub_list; only the text changes.
        return replace_item(index.row(), std::make_shared<const My_sub_ok>(item->in_time, item->out_time,
                                                                           value.toString(), item->my_sub_list));
    }
    if (role == InTimeRole || role == OutTimeRole) {
        // A time edit goes through ItemTimeEdit::apply and is applied only when accepted; any
        // other outcome leaves the row unchanged and returns false.
        const auto r = ItemTimeEdit::apply(*item, role == InTimeRole, value.value<MediaTime>());
        if (r.outcome != ItemTimeEdit::Outcome::accepted)
            return false;
        return replace_item(index.row(),
                            std::make_shared<const My_sub_ok>(r.in_time, r.out_time, item->text, item->my_sub_list));
    }
    return false;
}

// Finds the shown item by pointer, first at the same row and then anywhere in the list. Example:
// the item shown in row 3 that another window moved to 5 is found at 5; an item since removed
// gives -1, and the edit is refused.
qsizetype SubtitleItemsModel::position_of_shown(const My_sub_ok_list_t& list, int row) const
{
    const My_sub_ok_ptr shown = item_at(row);
    if (!shown)
        return -1;
    if (row < list.size() && list.at(row) == shown)
        return row;
    return list.indexOf(shown);
}

bool SubtitleItemsModel::is_current() const
{
    // The model is current when the job's generation equals the one last shown.
    return job_ && job_->my_sub_ok_list_generation() == generation_;
}

void SubtitleItemsModel::sync()
{
    if (!job_ || is_current())
        return;
    const auto state = job_->my_sub_ok_list_state();
    show(state.items.value_or(My_sub_ok_list_t()), state.generation);
}

void SubtitleItemsModel::show(const My_sub_ok_list_t& items, quint64 generation)
{
    generation_ = generation;
    int moved_from = -1; // the first row whose number may have changed
    for (const ItemListDiff::Step& step : ItemListDiff::between(shown_, items)) {
        const int last = step.first + step.count - 1;
        switch (step.kind) {
        case ItemListDiff::Step::Kind::remove:
            beginRemoveRows({}, step.first, last);
            shown_.remove(step.first, step.count);
            endRemoveRows();
            break;
        case ItemListDiff::Step::Kind::insert:
            beginInsertRows({}, step.first, last);
            for (int r = step.first; r <= last; ++r)
                shown_.insert(r, items.at(r));
            endInsertRows();
            break;
        case ItemListDiff::Step::Kind::change:
            for (int r = step.first; r <= last; ++r)
                shown_[r] = items.at(r);
            emit dataChanged(index(step.first, 0), index(last, 0));
            break;
        }
        // Insertions and removals shift every row after them, so the first shifted row is kept to
        // refresh their numbers afterwards.
        if (step.kind != ItemListDiff::Step::Kind::change && moved_from < 0)
            moved_from = step.first;
    }
    if (shown_ != items) { // never expected: the steps always lead there
        log_line(QStringLiteral("字幕列表重新显示"));
        beginResetModel();
        shown_ = items;
        endResetModel();
        return;
    }
    // Example: removing row 2 of 6 leaves 5 rows, and rows 2 to 4 get a NumberRole change.
    if (moved_from >= 0 && moved_from < shown_.size())
        emit dataChanged(index(moved_from, 0), index(int(shown_.size()) - 1, 0), {NumberRole});
}

bool SubtitleItemsModel::edit(const std::function<bool(std::optional<My_sub_ok_list_t>&)>& change)
{
    if (!job_)
        return false;
    // A refused change leaves shown_ as it was; on_refused, when set, is called after the log
    // line.
    const auto done = job_->edit_my_sub_ok_list(change);
    if (!done) {
        log_line(QStringLiteral("修改未采用"));
        if (on_refused)
            on_refused();
        return false;
    }
    // The accepted state is shown at once with its generation, so a later sync finds the model
    // current.
    show(done->items.value_or(My_sub_ok_list_t()), done->generation);
    return true;
}

bool SubtitleItemsModel::edit_at(int row, const std::function<void(My_sub_ok_list_t&, qsizetype)>& change)
{
    // change runs only while the row's item is still in the job's list; otherwise the edit returns
    // false.
    return edit([&](std::optional<My_sub_ok_list_t>& list) {
        // The item shown in the row, wherever another window has moved it.
        const qsizetype i = list ? position_of_shown(*list, row) : -1;
        if (i < 0)
            return false;
        change(*list, i);
        return true;
    });
}

bool SubtitleItemsModel::replace_item(int row, const My_sub_ok_ptr& replacement)
{
    if (!item_at(row) || !replacement)
        return false;
    return edit_at(row, [&](My_sub_ok_list_t& list, qsizetype i) { list[i] = replacement; });
}

bool SubtitleItemsModel::insert_empty_after(int row)
{
    if (!item_at(row))
        return false;
    // The empty item goes right after the row's item in the job's list, wherever that item now
    // sits.
    return edit_at(row, [](My_sub_ok_list_t& list, qsizetype i) { list.insert(i + 1, empty_item()); });
}

bool SubtitleItemsModel::append_empty()
{
    return edit([](std::optional<My_sub_ok_list_t>& list) {
        // An absent list is created so the first row can be added.
        if (!list)
            list = My_sub_ok_list_t();
        list->append(empty_item());
        return true;
    });
}

bool SubtitleItemsModel::remove_row(int row)
{
    if (!item_at(row))
        return false;
    // Removes the row's item at its position in the job's list, which can differ from the row.
    return edit_at(row, [](My_sub_ok_list_t& list, qsizetype i) { list.removeAt(i); });
}

bool SubtitleItemsModel::add_in_time_order(const My_sub_ok_list_t& items)
{
    return edit([&](std::optional<My_sub_ok_list_t>& list) {
        if (!list)
            list = My_sub_ok_list_t();
        list->append(items);
        // stable_sort keeps items with equal in times in their earlier order, so an added item
        // with the same in time as an existing one lands after it.
        std::stable_sort(list->begin(), list->end(),
                         [](const My_sub_ok_ptr& a, const My_sub_ok_ptr& b) { return a->in_time < b->in_time; });
        return true;
    });
}
