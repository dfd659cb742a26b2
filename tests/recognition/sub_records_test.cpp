/*
 * Checks the keyed-archive coding of My_sub_ok items and their my_sub frames. Each test encodes a
 * record, passes the bytes through round_trip, decodes them and compares fields, times and
 * defaults. A further test covers my_sub_arena: its frames must outlive the arena and list that
 * made them, and reserve must place frames in one block.
 */
#include "platform/keyed_archive.h"
#include "recognition/My_sub_ok.h"

#include <gtest/gtest.h>

namespace {

// Serialises the archiver to bytes and reads them back as the named class, so decode sees only
// what survives the byte form. An empty optional means the data would not unarchive as that class.
std::optional<KeyedUnarchiver> round_trip(const KeyedArchiver& coder, const char* class_name)
{
    return keyed_archive::unarchive_object(keyed_archive::archived_data(coder), class_name);
}

} // namespace

TEST(SubRecords, CodingKeepsFieldsAndTimescales)
{
    // Uses uneven timescales (30000, 600) so the same_as checks below test that each time keeps
    // its own scale, not just its instant.
    auto f1 = std::make_shared<const my_sub>(MediaTime::make(1001, 30000), QStringList{"第一行", "second"});
    auto f2 = std::make_shared<const my_sub>(MediaTime::make(7447, 600), QStringList{});
    // The text has a non-ASCII first line and a trailing newline, and both must come back
    // unchanged. f2's empty text list is checked at the end.
    My_sub_ok item(MediaTime::make(1, 1000), MediaTime::make(3, 2), "第一行\nsecond\n", {f1, f2});

    const auto r = round_trip(item.encode(), My_sub_ok::kClassName);
    ASSERT_TRUE(r);
    const auto back = My_sub_ok::decode(*r);
    EXPECT_TRUE(back->in_time.same_as(item.in_time));
    EXPECT_TRUE(back->out_time.same_as(item.out_time));
    EXPECT_EQ(back->text, item.text);
    ASSERT_EQ(back->my_sub_list.size(), 2);
    EXPECT_TRUE(back->my_sub_list[0]->time.same_as(f1->time));
    EXPECT_EQ(back->my_sub_list[0]->text_list, f1->text_list);
    EXPECT_TRUE(back->my_sub_list[1]->text_list.isEmpty());

    // An item made by the editor: equal times, no text, no frames.
    My_sub_ok blank(MediaTime::make(5, 1), MediaTime::make(5, 1), "", {});
    // Dereferences round_trip's result directly, so this case relies on an item with equal times
    // and empty fields still unarchiving.
    const auto b = My_sub_ok::decode(*round_trip(blank.encode(), My_sub_ok::kClassName));
    EXPECT_TRUE(b->in_time.same_as(blank.in_time));
    EXPECT_TRUE(b->out_time.same_as(blank.out_time));
    EXPECT_TRUE(b->text.isEmpty());
    EXPECT_TRUE(b->my_sub_list.isEmpty());
}

TEST(SubRecords, MissingOrForeignValuesKeepDefaults)
{
    // Builds the archive by hand. text is never written, and my_sub_list holds one object of
    // another class. decode must drop that object, leaving both fields at their defaults while the
    // times are read.
    KeyedArchiver item(My_sub_ok::kClassName);
    item.encode_time("in_time", MediaTime::make(2, 1));
    item.encode_time("out_time", MediaTime::make(3, 1));
    item.encode_objects("my_sub_list", {KeyedArchiver("KIV_OCR.Something_else")});
    const auto ok = My_sub_ok::decode(*round_trip(item, My_sub_ok::kClassName));
    EXPECT_TRUE(ok->text.isEmpty());
    EXPECT_TRUE(ok->my_sub_list.isEmpty());
    EXPECT_EQ(ok->in_time, MediaTime::make(2, 1));
    EXPECT_EQ(ok->out_time, MediaTime::make(3, 1));

    KeyedArchiver frame(my_sub::kClassName);
    frame.encode_time("time", MediaTime::make(9, 10));
    // Stores text_list as an integer; decode keeps the default empty list and still reads time.
    frame.encode_int("text_list", 3);
    const auto sub = my_sub::decode(*round_trip(frame, my_sub::kClassName));
    EXPECT_TRUE(sub->text_list.isEmpty());
    EXPECT_TRUE(sub->time.same_as(MediaTime::make(9, 10)));

    // A default unarchiver has no keys at all, so time falls back to MediaTime::zero().
    const auto empty = my_sub::decode(KeyedUnarchiver());
    EXPECT_TRUE(empty->time.same_as(MediaTime::zero()));
}

TEST(SubRecords, ArenaFramesLiveAsLongAsAnyPointerToThem)
{
    // Blocks of three: the kept frames sit in the first and in a later block.
    my_sub_ptr first, middle, last;
    {
        // With blocks of three, ten frames span four blocks: frame 0 is in the first, frame 4 in
        // the second and frame 9 in the fourth.
        my_sub_arena arena(3);
        my_sub_list_t frames;
        for (int i = 0; i < 10; ++i)
            frames.append(arena.make(MediaTime::make(i, 25), QStringList{QString("第%1行").arg(i)}));
        // Each frame keeps its own time, and no two frames share an address, so make never hands
        // out a slot twice.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(frames[i]->time, MediaTime::make(i, 25));
            for (int k = 0; k < i; ++k)
                EXPECT_NE(frames[i].get(), frames[k].get());
        }
        first = frames.first();
        middle = frames[4];
        last = frames.last();
    } // the arena and the list are gone; an editor may still hold frames
    EXPECT_EQ(first->text_list, QStringList{"第0行"});
    EXPECT_EQ(middle->text_list, QStringList{"第4行"});
    EXPECT_EQ(last->time, MediaTime::make(9, 25));
    // Dropping the last pointer to frame 0 must not free the block holding frame 4.
    first.reset();
    EXPECT_EQ(middle->text_list, QStringList{"第4行"}) << "other blocks stay";

    // Room reserved ahead, as for a job's frames: a small and a large block,
    // then a count no file could fill, which only takes capped address space.
    for (size_t room : {size_t(5), size_t(40000), size_t(1) << 40}) {
        my_sub_arena reserved(2);
        reserved.reserve(room);
        my_sub_list_t frames;
        for (int i = 0; i < 7; ++i)
            frames.append(reserved.make(MediaTime::make(i, 10), QStringList{QString::number(i)}));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(frames[i]->text_list, QStringList{QString::number(i)}) << room;
        // Room 5 is less than the seven frames made, so contiguity is only checked for the larger
        // reservations.
        if (room > 5) {
            // Pointer difference 6 means all seven frames sit side by side in the one reserved
            // block.
            EXPECT_EQ(frames[6].get() - frames[0].get(), 6) << "one block";
        }
    }

    // Decoded into the arena with the same defaults as my_sub::decode.
    my_sub_arena arena;
    // Decoding an empty unarchiver into the arena must give the same defaults as the check at the
    // end of the previous test.
    const auto empty = arena.decode(KeyedUnarchiver());
    EXPECT_TRUE(empty->text_list.isEmpty());
    EXPECT_EQ(empty->time, MediaTime::zero());
}
