#include "platform/keyed_archive.h"

#include <gtest/gtest.h>

#include <QCborArray>

using namespace keyed_archive;

namespace {

QByteArray wrap_top(const QCborValue& top)
{
    QCborMap root;
    root.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    root.insert(QStringLiteral("$top"), top);
    return root.toCborValue().toCbor();
}

} // namespace

TEST(KeyedArchive, EveryValueKindRoundTrips)
{
    KeyedArchiver child("Test.Child");
    child.encode_string("name", "子");
    KeyedArchiver root("Test.Root");
    root.encode_int("i", -42);
    root.encode_double("d", 0.1);
    root.encode_float("f", 0.25f);
    root.encode_bool("b", true);
    root.encode_string("s", "字幕\n");
    root.encode_data("data", QByteArray("\0\1\2", 3));
    root.encode_url("url", QUrl::fromLocalFile("/tmp/a b.mp4"));
    root.encode_null("null");
    root.encode_time("t", MediaTime::make(7447, 600));
    root.encode_time_range("r", MediaTimeRange::make(MediaTime::make(1, 2), MediaTime::make(3, 1000)));
    root.encode_rect("rect", QRectF(1.5, 2, 300, 40));
    root.encode_size("size", QSizeF(1920, 1080));
    root.encode_strings("strings", {"a", "", "b"});
    root.encode_numbers("numbers", {1, 0.5, 0});
    root.encode_object("child", child);
    root.encode_objects("children", {child, child});

    QString error;
    const auto r = unarchive_object(archived_data(root), "Test.Root", &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_EQ(r->class_name(), "Test.Root");
    EXPECT_EQ(r->decode_int("i"), -42);
    EXPECT_EQ(r->decode_double("d"), 0.1);
    EXPECT_EQ(r->decode_double("f"), 0.25);
    EXPECT_EQ(r->decode_bool("b"), true);
    EXPECT_EQ(r->decode_string("s"), QString("字幕\n"));
    EXPECT_EQ(r->decode_data("data"), QByteArray("\0\1\2", 3));
    EXPECT_EQ(r->decode_url("url"), QUrl::fromLocalFile("/tmp/a b.mp4"));
    EXPECT_TRUE(r->is_null("null"));
    EXPECT_TRUE(r->decode_time("t").same_as(MediaTime::make(7447, 600)));
    const auto range = r->decode_time_range("r");
    ASSERT_TRUE(range);
    EXPECT_TRUE(range->start.same_as(MediaTime::make(1, 2)));
    EXPECT_TRUE(range->duration.same_as(MediaTime::make(3, 1000)));
    EXPECT_EQ(r->decode_rect("rect"), QRectF(1.5, 2, 300, 40));
    EXPECT_EQ(r->decode_size("size"), QSizeF(1920, 1080));
    EXPECT_EQ(r->decode_strings("strings"), QStringList({"a", "", "b"}));
    EXPECT_EQ(r->decode_numbers("numbers"), QList<double>({1, 0.5, 0}));
    const auto c = r->decode_object("child", "Test.Child");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->decode_string("name"), QString("子"));
    const auto cs = r->decode_objects("children", "Test.Child");
    ASSERT_TRUE(cs);
    EXPECT_EQ(cs->size(), 2);
}

TEST(KeyedArchive, MistypedKeysReadAsAbsent)
{
    KeyedArchiver root("Test.Root");
    root.encode_string("i", "12");
    root.encode_int("s", 12);
    root.encode_strings("t", {"x"});
    root.encode_numbers("strings", {1});
    root.encode_string("url", "file:///etc/passwd");
    root.encode_rect("size", QRectF(0, 0, 1, 1));
    KeyedArchiver other("Test.Other");
    root.encode_object("child", other);
    root.encode_objects("children", {KeyedArchiver("Test.Child"), other});
    const auto r = unarchive_object(archived_data(root), "Test.Root");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->decode_int("i"));
    EXPECT_FALSE(r->decode_string("s"));
    EXPECT_TRUE(r->decode_time("t").same_as(MediaTime::zero()));
    EXPECT_FALSE(r->decode_strings("strings"));
    EXPECT_FALSE(r->decode_url("url"));
    EXPECT_FALSE(r->decode_size("size"));
    EXPECT_FALSE(r->decode_object("child", "Test.Child")) << "a class that was not asked for is never read";
    EXPECT_FALSE(r->decode_objects("children", "Test.Child")) << "one foreign element rejects the array";
    EXPECT_FALSE(r->decode_int("missing"));
    EXPECT_FALSE(r->contains("missing"));
}

TEST(KeyedArchive, BadTimesReadAsZero)
{
    struct Row {
        const char* what;
        QCborValue value;
    } rows[] = {
        {"timescale 0", QCborValue(QCborTag(40100), QCborArray{5, 0, 1, 0})},
        {"negative timescale", QCborValue(QCborTag(40100), QCborArray{5, -600, 1, 0})},
        {"timescale too large", QCborValue(QCborTag(40100), QCborArray{5, qint64(1) << 40, 1, 0})},
        {"not valid", QCborValue(QCborTag(40100), QCborArray{5, 600, 0, 0})},
        {"three fields", QCborValue(QCborTag(40100), QCborArray{5, 600, 1})},
        {"double value", QCborValue(QCborTag(40100), QCborArray{5.5, 600, 1, 0})},
        {"untagged", QCborArray{5, 600, 1, 0}},
        {"wrong tag", QCborValue(QCborTag(40101), QCborArray{5, 600, 1, 0})},
    };
    for (const auto& row : rows) {
        QCborMap obj;
        obj.insert(QStringLiteral("$class"), QStringLiteral("Test.Root"));
        obj.insert(QStringLiteral("t"), row.value);
        const auto r = unarchive_object(wrap_top(obj), "Test.Root");
        ASSERT_TRUE(r) << row.what;
        EXPECT_TRUE(r->decode_time("t").same_as(MediaTime::zero())) << row.what;
    }
}

TEST(KeyedArchive, UnreadableBytesGiveAReason)
{
    KeyedArchiver root("Test.Root");
    const QByteArray good = archived_data(root);
    struct Row {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"empty", QByteArray(), "empty"},
        {"garbage", QByteArray("\xff\x00garbage", 9), "damaged"},
        {"truncated", good.left(good.size() - 3), "damaged"},
        {"other CBOR", QCborValue(QCborMap{{"a", 1}}).toCbor(), "not a keyed archive"},
        {"wrong root class", archived_data(KeyedArchiver("Test.Other")), "does not hold"},
        {"root is an array", archived_data(QList<double>{1, 2}), "does not hold"},
    };
    for (const auto& row : rows) {
        QString error;
        EXPECT_FALSE(unarchive_object(row.bytes, "Test.Root", &error)) << row.what;
        EXPECT_TRUE(error.contains(row.reason)) << row.what << ": " << error.toStdString();
    }
}

TEST(KeyedArchive, NumberArrays)
{
    EXPECT_EQ(unarchive_numbers(archived_data(QList<double>{0.5, 1, 0.25, 1})), QList<double>({0.5, 1, 0.25, 1}));
    EXPECT_FALSE(unarchive_numbers(archived_data(KeyedArchiver("Test.Root"))));
    EXPECT_FALSE(unarchive_numbers(wrap_top(QCborArray{1, "x"})));
    EXPECT_FALSE(unarchive_numbers(QByteArray("nonsense")));
}
