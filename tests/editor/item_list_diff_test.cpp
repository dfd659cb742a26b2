// The row changes that carry a table's rows from one item list to the next,
// and the order rule of an item's times.
#include "editor/ItemListDiff.h"
#include "editor/ItemTimeEdit.h"

#include <gtest/gtest.h>

namespace {

using Step = ItemListDiff::Step;
using Kind = Step::Kind;

// Builds an item at timescale 600 with the given text and an empty sub list.
My_sub_ok_ptr make(double in, double out, const char* text = "")
{
    return std::make_shared<const My_sub_ok>(MediaTime::from_seconds(in, 600), MediaTime::from_seconds(out, 600),
                                             QString::fromUtf8(text), my_sub_list_t());
}

// Applies the steps to `before` as a model would and returns the rows.
My_sub_ok_list_t apply(My_sub_ok_list_t rows, const QList<Step>& steps, const My_sub_ok_list_t& after)
{
    // Steps apply in order, each on the rows as the earlier steps left them; insert and change
    // take the item at the same index of after. For example, moving c to the front gives insert at
    // 0, making c a b c, then remove at 3, leaving c a b.
    for (const Step& s : steps) {
        if (s.kind == Kind::remove)
            rows.remove(s.first, s.count);
        else if (s.kind == Kind::insert)
            for (int r = s.first; r < s.first + s.count; ++r)
                rows.insert(r, after.at(r));
        else
            for (int r = s.first; r < s.first + s.count; ++r)
                rows[r] = after.at(r);
    }
    return rows;
}

TEST(ItemListDiff, RowsFollowTheirItems)
{
    const My_sub_ok_ptr a = make(0, 1), b = make(1, 2), c = make(2, 3), d = make(3, 4), e = make(4, 5);
    const My_sub_ok_ptr b2 = make(1, 2, "b edited"), x = make(9, 9), y = make(8, 8);
    struct Row {
        const char* name;
        My_sub_ok_list_t before, after;
        QList<Step> steps;
    } rows[] = {
        {"unchanged", {a, b, c}, {a, b, c}, {}},
        {"one deleted", {a, b, c}, {a, c}, {{Kind::remove, 1, 1}}},
        {"first deleted", {a, b, c}, {b, c}, {{Kind::remove, 0, 1}}},
        {"one inserted", {a, b}, {a, x, b}, {{Kind::insert, 1, 1}}},
        {"one edited in place", {a, b, c}, {a, b2, c}, {{Kind::change, 1, 1}}},
        {"all replaced by fewer", {a, b, c}, {x}, {{Kind::remove, 0, 3}, {Kind::insert, 0, 1}}},
        {"emptied", {a, b}, {}, {{Kind::remove, 0, 2}}},
        {"filled", {}, {a, b}, {{Kind::insert, 0, 2}}},
        {"cues imported between", {a, c}, {a, b, c, d}, {{Kind::insert, 1, 1}, {Kind::insert, 3, 1}}},
        {"one moved to the front", {a, b, c}, {c, a, b}, {{Kind::insert, 0, 1}, {Kind::remove, 3, 1}}},
        {"deleted here, inserted there", {a, b, c, d, e}, {a, c, d, y, e}, {{Kind::remove, 1, 1}, {Kind::insert, 3, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QList<Step> steps = ItemListDiff::between(r.before, r.after);
        // Each row checks both the exact steps and that replaying them on before rebuilds after.
        EXPECT_EQ(steps, r.steps);
        EXPECT_EQ(apply(r.before, steps, r.after), r.after);
    }
}

// Traced from the rows: a given time may equal the other one. An in time after the out time, or an
// out time before the in time, is refused, and the item's times come back unchanged. An item at
// 0–0 lets its out time follow a later in time, while one at 5–5 refuses an in time of 7.
TEST(ItemTimeEdit, AnItemNeverEndsBeforeItBegins)
{
    using O = ItemTimeEdit::Outcome;
    struct Row {
        double in, out;   // the item
        bool in_time;     // which time is given
        double t;
        O outcome;
        double new_in, new_out;
    } rows[] = {
        {10, 20, true, 15, O::accepted, 15, 20},
        {10, 20, true, 20, O::accepted, 20, 20},
        {10, 20, true, 25, O::in_after_out, 10, 20},
        {10, 20, false, 5, O::out_before_in, 10, 20},
        {10, 20, false, 10, O::accepted, 10, 10},
        {10, 20, false, 30, O::accepted, 10, 30},
        {0, 0, true, 5, O::accepted, 5, 5}, // never timed: the out time follows
        {0, 0, false, 5, O::accepted, 0, 5},
        {5, 5, true, 3, O::accepted, 3, 5},
        {5, 5, true, 7, O::in_after_out, 5, 5},
        {5, 5, false, 3, O::out_before_in, 5, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.in << "-" << r.out << (r.in_time ? " in " : " out ") << r.t);
        // apply leaves the item alone and returns the outcome together with the resulting times.
        const auto res = ItemTimeEdit::apply(*make(r.in, r.out), r.in_time, MediaTime::from_seconds(r.t, 600));
        EXPECT_EQ(res.outcome, r.outcome);
        EXPECT_DOUBLE_EQ(res.in_time.seconds(), r.new_in);
        EXPECT_DOUBLE_EQ(res.out_time.seconds(), r.new_out);
    }
}

} // namespace
