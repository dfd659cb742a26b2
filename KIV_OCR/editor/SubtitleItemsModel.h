// The job's subtitle items as a table model, one row per item. The model
// keeps the items it shows; each row stands for one item (by identity), so
// that an editor open on a row edits that item and no other. When the job's
// items change (another window, a run, a reset), `sync` turns the rows into
// the job's items by removing, inserting and changing rows, never by
// refilling them by position. An edit reaches the job only while the item of
// its row is still in the job's list.
#pragma once

#include "platform/media_time.h"
#include "recognition/My_sub_ok.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <optional>

class My_video_subORC;

class SubtitleItemsModel : public QAbstractTableModel {
public:
    enum Role {
        NumberRole = Qt::UserRole + 1, // the row's number (row + 1)
        InTimeRole,                    // MediaTime
        OutTimeRole,                   // MediaTime
        TextRole,                      // QString
    };

    explicit SubtitleItemsModel(QObject* parent = nullptr);

    void set_job(std::shared_ptr<My_video_subORC> job);
    const std::shared_ptr<My_video_subORC>& job() const { return job_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // TextRole, InTimeRole, OutTimeRole. False when refused: the item left
    // the job, a run is replacing the items, or the times would be out of
    // order (ItemTimeEdit).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The item a row shows; none for a row that does not exist.
    My_sub_ok_ptr item_at(int row) const;
    // Shows the job's items as they are now.
    void sync();
    // Whether the rows show the job's items as they are now.
    bool is_current() const;

    // Row operations on the job's list; false when refused (see setData).
    bool replace_item(int row, const My_sub_ok_ptr& replacement);
    bool insert_empty_after(int row);
    bool append_empty();
    bool remove_row(int row);
    // Adds items and keeps the list in time order.
    bool add_in_time_order(const My_sub_ok_list_t& items);

    // Called after an edit was refused because the rows were out of date or a
    // run holds the items.
    std::function<void()> on_refused;

private:
    // Changes the job's list; `change` returns false to leave it.
    bool edit(const std::function<bool(std::optional<My_sub_ok_list_t>&)>& change);
    // The list position of the item shown in `row`, -1 when the list no longer holds it.
    qsizetype position_of_shown(const My_sub_ok_list_t& list, int row) const;
    // edit() on the list position of the item shown in row; nothing when it is gone.
    bool edit_at(int row, const std::function<void(My_sub_ok_list_t&, qsizetype)>& change);
    void show(const My_sub_ok_list_t& items, quint64 generation);

    std::shared_ptr<My_video_subORC> job_;
    My_sub_ok_list_t shown_; // the items the rows show, in row order
    quint64 generation_ = 0; // the job's change count they were read at
};
