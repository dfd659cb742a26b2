// The delegate of the subtitle editor's table: it makes each row's editor
// (CustomCell_srtedit), fills it from the model and writes what the user
// changes back through the model, for the row the editor is open on. The view
// keeps that row with its item, so a change never lands in another item.
#pragma once

#include <QStyledItemDelegate>

class CustomCell_srtedit;
class My_srtedit_vc;

class SubtitleRowDelegate : public QStyledItemDelegate {
public:
    // `editor` carries out the row buttons and shows the alerts.
    explicit SubtitleRowDelegate(My_srtedit_vc* editor);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kRowHeight = 118;

protected:
    // The row editor handles its own keys and focus; the base class would end
    // the edit on Return, Tab or a focus change.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Writes the cell's pending value into its row, then shows the row anew.
    void commit(CustomCell_srtedit* cell);
    void commit_typed_time(CustomCell_srtedit* cell, bool in_time);
    void connect_cell(CustomCell_srtedit* cell);

    My_srtedit_vc* editor_;
};
