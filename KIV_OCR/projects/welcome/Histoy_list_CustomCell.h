// A row of the recent-projects table: the project's name over its path.
#pragma once

#include <QWidget>

class QLabel;

class Histoy_list_CustomCell : public QWidget {
    Q_OBJECT
public:
    explicit Histoy_list_CustomCell(QWidget* parent = nullptr);

    QLabel* nameText;
    QLabel* urlText;
};
