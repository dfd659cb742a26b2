// The subtitle editor's table view: keys go to its key delegate first.
#pragma once

#include <QTableView>

class QKeyEvent;

class SRT_Edit_tbview_keyDown_Delegate {
public:
    virtual ~SRT_Edit_tbview_keyDown_Delegate() = default;
    virtual bool handle_table_key(QKeyEvent* event) = 0;
};

class SRT_Edit_NSTableView : public QTableView {
public:
    explicit SRT_Edit_NSTableView(QWidget* parent = nullptr);
    SRT_Edit_tbview_keyDown_Delegate* my_keyDown_Delegate = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The keyboard focus inside the editor of a row that goes away comes back
    // to the table, rather than moving on into the next row's editor.
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
};
