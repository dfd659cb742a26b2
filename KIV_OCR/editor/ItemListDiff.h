// The row changes that turn the items a table shows into the job's items now:
// items are told apart by identity (an edit replaces an item by a new one), so
// rows of items that left are removed, rows of new items inserted, and a row
// whose item was replaced in place changes. A row editor bound to an item thus
// follows it when rows before it come or go, and goes away with it.
#pragma once

#include "recognition/My_sub_ok.h"

#include <QList>

class ItemListDiff {
public:
    struct Step {
        enum class Kind { remove, insert, change };
        Kind kind;
        int first; // the row, counted in the rows as they are when the step is taken
        int count;
        friend bool operator==(const Step&, const Step&) = default;
    };
    // Steps to take in order.
    static QList<Step> between(const My_sub_ok_list_t& before, const My_sub_ok_list_t& after);
};
