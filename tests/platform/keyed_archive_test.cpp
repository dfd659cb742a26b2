/*
 * Tests for a keyed archive that stores classed objects of typed keyed values as CBOR. A
 * KeyedArchiver collects values under keys, and archived_data or write_archive turns it into
 * bytes. unarchive_object checks the bytes and the expected root class and gives back a
 * KeyedUnarchiver, whose typed decoders return an absent value whenever a key holds another kind.
 * Further tests cover objects and texts shared by reference, scopes read in parallel, crafted
 * tables, size limits, checksums and text repair. Helpers build hand-made archives from raw
 * tables, so that each rule can be broken one at a time.
 */
#include "platform/keyed_archive.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCborArray>

#include <stdexcept>

using namespace keyed_archive;

namespace {

// Builds archive bytes with only the archiver name and a top value, and no object, key or class
// tables. This lets a test put a literal object map, holding its own "$class" entry, or a bare
// array directly at the top.
QByteArray wrap_top(const QCborValue& top)
{
    QCborMap root;
    // Marks the map as a keyed archive; a CBOR map of unrelated keys reads as "not a keyed
    // archive" in the reasons test.
    root.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    root.insert(QStringLiteral("$top"), top);
    return root.toCborValue().toCbor();
}

} // namespace

// One of every value kind goes in and comes back through its matching decoder: non-ASCII text,
// embedded zero bytes, a URL with a space, a rational time, and a nested child both alone and
// twice in a list.
TEST(KeyedArchive, EveryValueKindRoundTrips)
{
    KeyedArchiver child("Test.Child");
    // CBOR text is UTF-8, so a non-ASCII name checks the conversion in both directions.
    child.encode_string("name", "子");
    KeyedArchiver root("Test.Root");
    root.encode_int("i", -42);
    root.encode_double("d", 0.1);
    // 0.25 is exact as a float, so reading it back with decode_double can be compared exactly; 0.1
    // written as a float would not compare equal to the double 0.1.
    root.encode_float("f", 0.25f);
    root.encode_bool("b", true);
    root.encode_string("s", "字幕\n");
    // The length is given because the literal starts with a zero byte, where a plain char pointer
    // would end.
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
    // The expected root class is checked at once; on failure the result tests false and error
    // holds the reason.
    const auto r = unarchive_object(archived_data(root), "Test.Root", &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_EQ(r->class_name(), "Test.Root");
    EXPECT_EQ(r->decode_int("i"), -42);
    EXPECT_EQ(r->decode_double("d"), 0.1);
    // A float key reads back through the double decoder; no separate float decoder is used here.
    EXPECT_EQ(r->decode_double("f"), 0.25);
    EXPECT_EQ(r->decode_bool("b"), true);
    EXPECT_EQ(r->decode_string("s"), QString("字幕\n"));
    EXPECT_EQ(r->decode_data("data"), QByteArray("\0\1\2", 3));
    EXPECT_EQ(r->decode_url("url"), QUrl::fromLocalFile("/tmp/a b.mp4"));
    EXPECT_TRUE(r->is_null("null"));
    // Times are compared with same_as, which checks the value and its timescale and not only the
    // instant.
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

// Each key holds a different kind than its decoder asks for, and every read gives an absent value
// instead of a conversion. For example, the string "12" under "i" is not read as the integer 12.
TEST(KeyedArchive, MistypedKeysReadAsAbsent)
{
    KeyedArchiver root("Test.Root");
    root.encode_string("i", "12");
    root.encode_int("s", 12);
    root.encode_strings("t", {"x"});
    root.encode_numbers("strings", {1});
    // A URL-shaped string is still a string; decode_url reads only what encode_url wrote.
    root.encode_string("url", "file:///etc/passwd");
    // A rectangle carries a width and height, yet it is not read as a size.
    root.encode_rect("size", QRectF(0, 0, 1, 1));
    KeyedArchiver other("Test.Other");
    root.encode_object("child", other);
    // The list mixes one Test.Child with one Test.Other.
    root.encode_objects("children", {KeyedArchiver("Test.Child"), other});
    const auto r = unarchive_object(archived_data(root), "Test.Root");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->decode_int("i"));
    EXPECT_FALSE(r->decode_string("s"));
    // decode_time returns a time, not an optional: a mismatched key, here a string list, reads as
    // the zero time.
    EXPECT_TRUE(r->decode_time("t").same_as(MediaTime::zero()));
    EXPECT_FALSE(r->decode_strings("strings"));
    EXPECT_FALSE(r->decode_url("url"));
    EXPECT_FALSE(r->decode_size("size"));
    EXPECT_FALSE(r->decode_object("child", "Test.Child")) << "a class that was not asked for is never read";
    EXPECT_FALSE(r->decode_objects("children", "Test.Child")) << "one foreign element rejects the array";
    // A key that was never written is absent for every decoder, and contains agrees.
    EXPECT_FALSE(r->decode_int("missing"));
    EXPECT_FALSE(r->contains("missing"));
}

// Each row holds a hand-written time value that breaks one rule. The row names show the array
// order: the value, the timescale, a validity field and a fourth integer. Every case must leave
// the archive readable, with only that key falling back to the zero time.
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
    // The object is written inline at the top with its "$class" entry, with no object table, so
    // only the time field differs between rows.
    for (const auto& row : rows) {
        QCborMap obj;
        obj.insert(QStringLiteral("$class"), QStringLiteral("Test.Root"));
        obj.insert(QStringLiteral("t"), row.value);
        // The archive itself must still load; a bad time never fails the whole read.
        const auto r = unarchive_object(wrap_top(obj), "Test.Root");
        ASSERT_TRUE(r) << row.what;
        EXPECT_TRUE(r->decode_time("t").same_as(MediaTime::zero())) << row.what;
    }
}

// Each kind of unreadable input must fail with a reason word in the error text: empty input, bytes
// that do not parse, CBOR that is no archive, and an archive whose root is another class or not an
// object at all.
TEST(KeyedArchive, UnreadableBytesGiveAReason)
{
    KeyedArchiver root("Test.Root");
    // A complete archive, so that cutting three bytes off its end gives a truncated case.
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
        // The reason is matched as a substring, so the wording around it can change without
        // breaking these rows.
        EXPECT_FALSE(unarchive_object(row.bytes, "Test.Root", &error)) << row.what;
        EXPECT_TRUE(error.contains(row.reason)) << row.what << ": " << error.toStdString();
    }
}

// archived_data also writes a bare list of numbers as the top value, and unarchive_numbers reads
// only that shape. An object at the top, a mixed list or non-CBOR bytes all read as absent.
TEST(KeyedArchive, NumberArrays)
{
    EXPECT_EQ(unarchive_numbers(archived_data(QList<double>{0.5, 1, 0.25, 1})), QList<double>({0.5, 1, 0.25, 1}));
    EXPECT_FALSE(unarchive_numbers(archived_data(KeyedArchiver("Test.Root"))));
    // One string among the numbers rejects the whole list; bad elements are not skipped.
    EXPECT_FALSE(unarchive_numbers(wrap_top(QCborArray{1, "x"})));
    EXPECT_FALSE(unarchive_numbers(QByteArray("nonsense")));
}

namespace {

// A small shared type for the reference tests. encode writes it under kClassName, and decode
// builds a fresh Node from a reader, which decode_shared_objects calls once for each stored
// object.
struct Node {
    static constexpr const char* kClassName = "Test.Node";
    int value = 0;
    QString name;
    KeyedArchiver encode() const
    {
        KeyedArchiver c(kClassName);
        c.encode_int("value", value);
        c.encode_string("name", name);
        return c;
    }
    static std::shared_ptr<const Node> decode(const KeyedUnarchiver& c)
    {
        auto n = std::make_shared<Node>();
        // A missing value becomes -1 and a missing name becomes empty, so a bad read shows up in
        // the value checks instead of failing the decode.
        n->value = int(c.decode_int("value").value_or(-1));
        n->name = c.decode_string("name").value_or(QString());
        return n;
    }
};
using NodePtr = std::shared_ptr<const Node>;

// Nodes are held by shared pointer, so the same pointer can be listed several times; the sharing
// tests rely on this repeated pointer.
NodePtr node(int v, QString name = {})
{
    auto n = std::make_shared<Node>();
    n->value = v;
    n->name = std::move(name);
    return n;
}

// Bytes of an archive made of raw parts, for crafted tables and references.
QByteArray raw_archive(const QCborArray& objects, const QStringList& keys, const QStringList& classes, const QCborValue& top)
{
    // The object table holds one array per object: a class index into "$classes", then key-index
    // and value pairs into "$keys". "$top" is normally a reference into the table.
    QCborMap root;
    root.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    root.insert(QStringLiteral("$objects"), objects);
    root.insert(QStringLiteral("$keys"), QCborArray::fromStringList(keys));
    root.insert(QStringLiteral("$classes"), QCborArray::fromStringList(classes));
    root.insert(QStringLiteral("$top"), top);
    return root.toCborValue().toCbor();
}

// Wraps an index into the object table in the tag this archive reads as a reference; indices count
// from zero.
QCborValue ref(qint64 i) { return QCborValue(QCborTag(40104), i); }

// The object table (a braced list of one array would copy that array instead).
QCborArray objs(std::initializer_list<QCborValue> objects)
{
    QCborArray a;
    for (const QCborValue& o : objects)
        a.append(o);
    return a;
}

} // namespace

// Within one archive, each node pointer is stored once however many keys and nested plain objects
// list it. Decoding returns the same shared pointer everywhere it appears.
TEST(KeyedArchive, SharedObjectsAreWrittenOnceAndComeBackShared)
{
    const NodePtr a = node(1, "一"), b = node(2), c = node(3);
    KeyedArchiver root("Test.Root");
    // a is listed twice here, at positions 0 and 2, and must decode to a single object.
    root.encode_shared_objects("all", QList<NodePtr>{a, b, a, c});
    root.encode_shared_objects("some", QList<NodePtr>{c, a});
    root.encode_shared_object("one", b);
    KeyedArchiver child("Test.Child");
    child.encode_shared_objects("deep", QList<NodePtr>{b});
    // The child is a plain object, not a scope, so the b inside it is the same stored object as
    // the root's b, and deep[0] equals all[1].
    root.encode_object("child", std::move(child));

    const auto r = unarchive_object(archived_data(root), "Test.Root");
    ASSERT_TRUE(r);
    const auto all = r->decode_shared_objects<const Node>("all", Node::kClassName, &Node::decode);
    const auto some = r->decode_shared_objects<const Node>("some", Node::kClassName, &Node::decode);
    ASSERT_TRUE(all && some);
    ASSERT_EQ(all->size(), 4);
    EXPECT_EQ((*all)[0]->value, 1);
    EXPECT_EQ((*all)[0]->name, "一");
    EXPECT_EQ((*all)[1]->value, 2);
    EXPECT_EQ((*all)[3]->value, 3);
    EXPECT_EQ((*all)[0], (*all)[2]) << "one stored object, one decoded object";
    EXPECT_EQ((*some)[0], (*all)[3]);
    EXPECT_EQ((*some)[1], (*all)[0]);
    EXPECT_EQ(r->decode_shared_object<const Node>("one", Node::kClassName, &Node::decode), (*all)[1]);
    const auto deep = r->decode_object("child", "Test.Child")->decode_shared_objects<const Node>("deep", Node::kClassName, &Node::decode);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->at(0), (*all)[1]);
    // Typed and allow-listed as everything else.
    EXPECT_FALSE(r->decode_shared_objects<const Node>("all", "Test.Other", &Node::decode));
    EXPECT_FALSE(r->decode_shared_objects<const Node>("missing", Node::kClassName, &Node::decode));
    // The same objects read as plain objects.
    const auto plain = r->decode_objects("all", Node::kClassName);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->at(2).decode_int("value"), 1);

    // A thousand references to one object cost a few bytes each.
    KeyedArchiver many("Test.Root");
    // A thousand references to one node with a 200-character name must fit in 4000 bytes, which
    // leaves under 4 bytes per reference on average, far less than a copy of the name.
    many.encode_shared_objects("all", QList<NodePtr>(1000, node(7, QString(200, 'x'))));
    EXPECT_LT(archived_data(many).size(), 4000);
}

// Distinct nodes with equal texts show that texts are shared by value, not by pointer. Each text
// is 19 three-byte characters plus a digit, about 58 bytes, so 500 copies would be near 29000
// bytes. The 10000-byte limit therefore allows each text to be written only once.
TEST(KeyedArchive, RepeatedTextsAreWrittenOnce)
{
    const QString line = QStringLiteral("一行重复的字幕文字，一行重复的字幕文字");
    QList<NodePtr> nodes;
    for (int i = 0; i < 500; ++i)
        nodes.append(node(i, line + QString::number(i % 2))); // alternating texts, made anew each time
    KeyedArchiver root("Test.Root");
    root.encode_shared_objects("nodes", nodes);
    // Plain string lists use the same text sharing: line appears twice here.
    root.encode_strings("lines", {line, line, "ab"});
    const QByteArray bytes = archived_data(root);
    EXPECT_LT(bytes.size(), 500 * 20) << "each text once, then references";
    const auto r = unarchive_object(bytes, "Test.Root");
    ASSERT_TRUE(r);
    const auto back = r->decode_shared_objects<const Node>("nodes", Node::kClassName, &Node::decode);
    ASSERT_TRUE(back);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(back->at(i)->name, line + QString::number(i % 2));
    EXPECT_EQ(r->decode_strings("lines"), QStringList({line, line, "ab"}));
}

// Each row builds raw tables with one defect. A bad element makes the kids list absent (-1) while
// the archive still opens, and only a bad top object makes the archive unreadable. Rows 2 and 3
// show that a reference must point to an earlier object: forward and self references fail.
TEST(KeyedArchive, CraftedTablesAndReferences)
{
    const QStringList keys{"value", "kids", "name"};
    const QStringList classes{"Test.Node", "Test.Root"};
    // text_def defines a text in the shared text table, and text_ref repeats the first defined
    // text by its index 0.
    const QCborValue text_def(QCborTag(40108), QStringLiteral("defined"));
    const QCborValue text_ref(QCborTag(40109), 0);
    struct Row {
        const char* what;
        QByteArray bytes;
        bool readable; // the top object is a Test.Root
        int kids;      // kids read as shared nodes, -1 when absent
    } rows[] = {
        {"good", raw_archive(objs({QCborArray{0, 0, 5}, QCborArray{1, 1, QCborArray{ref(0), ref(0)}}}), keys, classes, ref(1)), true, 2},
        {"forward reference", raw_archive(objs({QCborArray{1, 1, QCborArray{ref(1)}}, QCborArray{0, 0, 5}}), keys, classes, ref(0)), true, -1},
        {"reference to itself", raw_archive(objs({QCborArray{1, 1, QCborArray{ref(0)}}}), keys, classes, ref(0)), true, -1},
        {"index past the table", raw_archive(objs({QCborArray{1, 1, QCborArray{ref(99)}}}), keys, classes, ref(0)), true, -1},
        {"kid of another class", raw_archive(objs({QCborArray{1}, QCborArray{1, 1, QCborArray{ref(0)}}}), keys, classes, ref(1)), true, -1},
        {"class index past the names", raw_archive(objs({QCborArray{7}, QCborArray{1, 1, QCborArray{ref(0)}}}), keys, classes, ref(1)), true, -1},
        {"object that is no array", raw_archive(objs({QCborValue(5), QCborArray{1, 1, QCborArray{ref(0)}}}), keys, classes, ref(1)), true, -1},
        {"even-length object", raw_archive(objs({QCborArray{0, 0}, QCborArray{1, 1, QCborArray{ref(0)}}}), keys, classes, ref(1)), true, -1},
        {"null element", raw_archive(objs({QCborArray{0}, QCborArray{1, 1, QCborArray{ref(0), QCborValue(nullptr)}}}), keys, classes, ref(1)),
         true, -1},
        {"top refers to a Node", raw_archive(objs({QCborArray{0}}), keys, classes, ref(0)), false, -1},
        {"top past the table", raw_archive(objs({}), keys, classes, ref(3)), false, -1},
        {"runs of consecutive objects",
         raw_archive(objs({QCborArray{0, 0, 1}, QCborArray{0, 0, 2}, QCborArray{0, 0, 3},
                           QCborArray{1, 1, QCborValue(QCborTag(40110), QCborArray{0, 3, 1, 1})}}),
                     keys, classes, ref(3)),
         true, 4},
        {"run past the table",
         raw_archive(objs({QCborArray{0}, QCborArray{1, 1, QCborValue(QCborTag(40110), QCborArray{0, 5})}}), keys, classes, ref(1)),
         true, -1},
        {"run reaching the object itself",
         raw_archive(objs({QCborArray{0}, QCborArray{1, 1, QCborValue(QCborTag(40110), QCborArray{0, 2})}}), keys, classes, ref(1)),
         true, -1},
        {"run without its count",
         raw_archive(objs({QCborArray{0}, QCborArray{1, 1, QCborValue(QCborTag(40110), QCborArray{0})}}), keys, classes, ref(1)),
         true, -1},
        {"run of an enormous count",
         raw_archive(objs({QCborArray{0}, QCborArray{1, 1, QCborValue(QCborTag(40110), QCborArray{0, qint64(1) << 62})}}), keys,
                     classes, ref(1)),
         true, -1},
        {"repeat of an undefined text",
         raw_archive(objs({QCborArray{0, 2, QCborValue(QCborTag(40109), 9)}, QCborArray{1, 1, QCborArray{ref(0)}}}), keys, classes, ref(1)),
         true, 1},
        {"repeat of a defined text",
         raw_archive(objs({QCborArray{0, 2, text_def}, QCborArray{0, 2, text_ref}, QCborArray{1, 1, QCborArray{ref(0), ref(1)}}}), keys,
                     classes, ref(2)),
         true, 2},
    };
    for (const Row& row : rows) {
        QString error;
        const auto r = unarchive_object(row.bytes, "Test.Root", &error);
        // Readability must match exactly. The error text is printed to show why a row was refused.
        ASSERT_EQ(bool(r), row.readable) << row.what << ": " << error.toStdString();
        if (!r)
            continue;
        const auto kids = r->decode_shared_objects<const Node>("kids", Node::kClassName, &Node::decode);
        EXPECT_EQ(kids ? int(kids->size()) : -1, row.kids) << row.what;
    }
    // Texts defined once and repeated read back in both places.
    const auto r = unarchive_object(rows[17].bytes, "Test.Root");
    const auto kids = r->decode_shared_objects<const Node>("kids", Node::kClassName, &Node::decode);
    EXPECT_EQ(kids->at(0)->name, "defined");
    EXPECT_EQ(kids->at(1)->name, "defined");
    // A repeat of an index that was never defined reads as an absent name, yet the node around it
    // still decodes.
    EXPECT_EQ(unarchive_object(rows[16].bytes, "Test.Root")->decode_objects("kids", "Test.Node")->at(0).decode_string("name"),
              std::nullopt);
}

TEST(KeyedArchive, DeepNestingAndHugeCountsAreDamaged)
{
    // An ordinary inline root, read at the end to show that the same reader still accepts normal
    // input.
    QByteArray deep = wrap_top(QCborMap{{QStringLiteral("$class"), QStringLiteral("Test.Root")}});
    QByteArray nest(100000, char(0x81)); // arrays of one array of one array ...
    nest.append(char(0x01));
    QCborMap m;
    m.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    QByteArray bytes = m.toCborValue().toCbor();
    // The one-entry map's first byte becomes the CBOR head of a two-pair map, so the "$top" key
    // and the nested value appended next belong to it.
    bytes[0] = char(0xa2);
    bytes += QCborValue(QStringLiteral("$top")).toCbor() + nest;
    QString error;
    EXPECT_FALSE(unarchive_object(bytes, "Test.Root", &error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();

    // Same prefix up to and including the "$top" key, with the nesting replaced by an oversized
    // array head.
    QByteArray huge = bytes.left(bytes.size() - nest.size());
    huge += QByteArray("\x9b\x7f\xff\xff\xff\xff\xff\xff\xff", 9); // an array claiming 2^63 items
    EXPECT_FALSE(unarchive_object(huge, "Test.Root", &error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    EXPECT_TRUE(unarchive_object(deep, "Test.Root"));
}

TEST(KeyedArchive, SharingScopes)
{
    // Two scopes that both hold one object: shared within each, written once
    // per scope, equal in value across them.
    const NodePtr common = node(5, "共同"), own = node(6);
    auto scope = [&](const QList<NodePtr>& a, const QList<NodePtr>& b) {
        KeyedArchiver s("Test.Scope");
        // share_within makes this object its own sharing scope. A node listed in both keys is
        // stored once inside the scope, and again in every other scope that lists it.
        s.share_within();
        s.encode_shared_objects("a", a);
        s.encode_shared_objects("b", b);
        return s;
    };
    KeyedArchiver root("Test.Root");
    root.encode_objects("scopes", {scope({common, own}, {own, common}), scope({common}, {common})});
    const auto r = unarchive_object(archived_data(root), "Test.Root");
    ASSERT_TRUE(r);
    const auto scopes = r->decode_objects("scopes", "Test.Scope");
    ASSERT_TRUE(scopes && scopes->size() == 2);
    auto read = [](const KeyedUnarchiver& s, const char* key) {
        return *s.decode_shared_objects<const Node>(key, Node::kClassName, &Node::decode);
    };
    const auto a0 = read(scopes->at(0), "a"), b0 = read(scopes->at(0), "b");
    EXPECT_EQ(a0[0], b0[1]);
    EXPECT_EQ(a0[1], b0[0]);
    // Drops the objects already decoded for scope 0, so a later read of that scope builds new Node
    // objects with the same values.
    scopes->at(0).forget_shared_objects();
    const auto a1 = read(scopes->at(1), "a"), b1 = read(scopes->at(1), "b");
    EXPECT_EQ(a1[0], b1[0]);
    EXPECT_NE(a1[0], a0[0]) << "written again in the second scope";
    EXPECT_EQ(a1[0]->value, 5);
    EXPECT_EQ(a1[0]->name, "共同");
    // Forgotten objects are made anew, with the same values.
    const auto again = read(scopes->at(0), "a");
    EXPECT_NE(again[0], a0[0]);
    EXPECT_EQ(again[0]->name, "共同");
}

TEST(KeyedArchive, TreeFormReadsLikeTheArchive)
{
    KeyedArchiver child("Test.Child");
    child.encode_string("name", "子");
    KeyedArchiver root("Test.Root");
    root.encode_int("i", -4);
    root.encode_float("f", 0.5f);
    root.encode_url("url", QUrl::fromLocalFile("/tmp/a b.mp4"));
    root.encode_time("t", MediaTime::make(7447, 600));
    root.encode_time_range("r", MediaTimeRange::make(MediaTime::make(1, 2), MediaTime::make(3, 1000)));
    root.encode_rect("rect", QRectF(1, 2, 3, 4));
    root.encode_strings("strings", {"a", "b"});
    root.encode_object("child", child);
    root.encode_shared_objects("nodes", QList<NodePtr>{node(1, "x"), node(2)});
    // A reader built straight from the writer's map, with no bytes in between, must decode values,
    // children and shared objects just as the serialized archive does.
    const KeyedUnarchiver r(root.map());
    EXPECT_EQ(r.class_name(), "Test.Root");
    EXPECT_EQ(r.decode_int("i"), -4);
    EXPECT_EQ(r.decode_double("f"), 0.5);
    EXPECT_EQ(r.decode_url("url"), QUrl::fromLocalFile("/tmp/a b.mp4"));
    EXPECT_TRUE(r.decode_time("t").same_as(MediaTime::make(7447, 600)));
    EXPECT_TRUE(r.decode_time_range("r")->duration.same_as(MediaTime::make(3, 1000)));
    EXPECT_EQ(r.decode_rect("rect"), QRectF(1, 2, 3, 4));
    EXPECT_EQ(r.decode_strings("strings"), QStringList({"a", "b"}));
    EXPECT_EQ(r.decode_object("child", "Test.Child")->decode_string("name"), QString("子"));
    const auto nodes = r.decode_shared_objects<const Node>("nodes", Node::kClassName, &Node::decode);
    ASSERT_TRUE(nodes && nodes->size() == 2);
    EXPECT_EQ(nodes->at(0)->name, "x");
    EXPECT_EQ(nodes->at(1)->value, 2);
}

namespace {

// A scope of shared nodes, as a job holds its frames: every node twice.
KeyedArchiver node_scope(int n, const QList<NodePtr>& outside)
{
    // Values n*1000+i make every scope's nodes distinct, while the names cycle through five texts,
    // so texts repeat within a scope.
    QList<NodePtr> own;
    for (int i = 0; i < 50; ++i)
        own.append(node(n * 1000 + i, QStringLiteral("第%1行重复的文字").arg(i % 5)));
    KeyedArchiver s("Test.Scope");
    s.share_within();
    s.encode_int("n", n);
    s.encode_shared_objects("a", own);
    // b lists the scope's own 50 nodes and then the outside ones, giving 52 entries; the first 50
    // must decode to the same pointers as a.
    s.encode_shared_objects("b", own + outside);
    return s;
}

// What one scope reads, together with the root's shared keys, so that the parallel and serial
// reads can be compared field by field.
struct ScopeRead {
    qint64 n = -1;
    QList<NodePtr> a, b;
    QList<NodePtr> common; // the root's shared nodes, read from the worker
    QStringList lines;     // the root's repeated texts, read from the worker
};

// Missing or mistyped keys become -1 or empty lists, so a failed read shows up as a size mismatch
// instead of a crash.
ScopeRead read_scope(const KeyedUnarchiver& root, const KeyedUnarchiver& s)
{
    ScopeRead r;
    r.n = s.decode_int("n").value_or(-1);
    r.a = s.decode_shared_objects<const Node>("a", Node::kClassName, &Node::decode).value_or(QList<NodePtr>{});
    r.b = s.decode_shared_objects<const Node>("b", Node::kClassName, &Node::decode).value_or(QList<NodePtr>{});
    r.common = root.decode_shared_objects<const Node>("common", Node::kClassName, &Node::decode).value_or(QList<NodePtr>{});
    r.lines = root.decode_strings("lines").value_or(QStringList{});
    return r;
}

} // namespace

TEST(KeyedArchive, ScopesAreArchivesOfTheirOwnReadInParallel)
{
    // More scopes than the writer encodes ahead, so that its workers wait for
    // the writing and go on.
    const QList<NodePtr> outside{node(-1, "外面"), node(-2)};
    const QString line = QStringLiteral("一行在根里重复的文字");
    KeyedArchiver root("Test.Root");
    QList<KeyedArchiver> scopes;
    for (int n = 0; n < 70; ++n)
        scopes.append(node_scope(n, outside));
    root.encode_objects("scopes", scopes);
    // The outside nodes are also listed at the root, outside any scope; the checks below expect
    // them to be separate objects from the copies inside the scopes.
    root.encode_shared_objects("common", outside);
    root.encode_strings("lines", {line, line});
    KeyedArchiver single("Test.Holder");
    // A scope nested as a single object inside a plain holder, not in a list.
    single.encode_object("scope", node_scope(99, outside));
    root.encode_object("holder", std::move(single));

    // Encoded on worker threads, written in order: the same bytes every time,
    // whether streamed to a device or kept in memory.
    const QByteArray bytes = archived_data(root);
    QByteArray streamed;
    {
        QBuffer buffer(&streamed);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        // Streams to a device, and returns whether every write succeeded.
        ASSERT_TRUE(write_archive(buffer, root));
    }
    EXPECT_EQ(streamed, bytes);
    // A second encoding gives the same bytes, so the output does not depend on how the worker
    // threads were scheduled.
    EXPECT_EQ(archived_data(root), bytes);

    const auto r = unarchive_object(bytes, "Test.Root");
    ASSERT_TRUE(r);
    const auto list = r->decode_objects("scopes", "Test.Scope");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 70);
    // Sized up front so that each worker writes only its own slot.
    std::vector<ScopeRead> parallel(size_t(list->size()));
    // Runs the function once for each index below the count on worker threads, with every worker
    // reading the same root reader.
    r->for_each_in_parallel(list->size(), [&](qsizetype i) { parallel[size_t(i)] = read_scope(*r, list->at(i)); });
    // A separate read of the same bytes, so the serial results share no decoded objects with the
    // parallel ones.
    const auto again = unarchive_object(bytes, "Test.Root");
    const auto serial_list = again->decode_objects("scopes", "Test.Scope");
    ASSERT_TRUE(serial_list);
    for (qsizetype i = 0; i < list->size(); ++i) {
        const ScopeRead& p = parallel[size_t(i)];
        const ScopeRead s = read_scope(*again, serial_list->at(i));
        EXPECT_EQ(p.n, i);
        ASSERT_EQ(p.a.size(), 50);
        ASSERT_EQ(p.b.size(), 52);
        ASSERT_EQ(s.a.size(), 50);
        for (int k = 0; k < 50; ++k) {
            EXPECT_EQ(p.a[k], p.b[k]) << "shared within the scope";
            EXPECT_EQ(p.a[k]->value, s.a[k]->value);
            EXPECT_EQ(p.a[k]->name, s.a[k]->name);
            EXPECT_EQ(p.a[k]->value, int(i) * 1000 + k);
        }
        EXPECT_EQ(p.b[50]->name, "外面");
        EXPECT_EQ(p.b[51]->value, -2);
        ASSERT_EQ(p.common.size(), 2);
        EXPECT_EQ(p.common[0], parallel[0].common[0]) << "the root's objects are made once for all workers";
        EXPECT_EQ(p.common[0]->name, "外面");
        EXPECT_NE(p.common[0], p.b[50]) << "an object held outside a scope is written there once more";
        EXPECT_EQ(p.lines, QStringList({line, line}));
    }
    const auto holder = r->decode_object("holder", "Test.Holder");
    ASSERT_TRUE(holder);
    const auto lone = holder->decode_object("scope", "Test.Scope");
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->decode_int("n"), 99);
    // Typed as any object: a scope of another class reads as absent.
    EXPECT_FALSE(holder->decode_object("scope", "Test.Other"));

    // A failure on a worker reaches the caller, after every worker stopped.
    EXPECT_THROW(r->for_each_in_parallel(100, [](qsizetype i) {
        // Only index 37 throws; the exception must reach the caller as the same type.
        if (i == 37)
            throw std::runtime_error("boom");
    }),
                 std::runtime_error);
}

TEST(KeyedArchive, CraftedScopes)
{
    // The 60000-character padding makes each stored scope about 60 KB, so repeated reads reach the
    // read limit later in this test.
    KeyedArchiver inner_scope("Test.Scope");
    inner_scope.share_within();
    inner_scope.encode_int("n", 1);
    inner_scope.encode_string("padding", QString(60000, 'x'));
    const QByteArray inner = archived_data(inner_scope);
    const QStringList keys{"scope", "list"};
    const QStringList classes{"Test.Holder", "Test.Root", "Test.Scope"};
    // One Test.Holder at the top whose key 0, "scope", holds the given value.
    auto holder = [&](const QCborValue& scope) {
        return raw_archive(objs({QCborArray{0, 0, scope}}), keys, classes, ref(0));
    };
    struct Row {
        const char* what;
        QByteArray bytes;
        bool readable; // the holder's scope reads as a Test.Scope
    } rows[] = {
        {"good", holder(QCborValue(QCborTag(40111), inner)), true},
        {"not an archive", holder(QCborValue(QCborTag(40111), QByteArray("\x83\x01\x02\x03", 4))), false},
        {"damaged archive", holder(QCborValue(QCborTag(40111), inner.left(inner.size() - 3))), false},
        {"text instead of bytes", holder(QCborValue(QCborTag(40111), QString::fromLatin1(inner.toHex()))), false},
        {"archive of another class", holder(QCborValue(QCborTag(40111), archived_data(KeyedArchiver("Test.Other")))), false},
        {"empty bytes", holder(QCborValue(QCborTag(40111), QByteArray())), false},
    };
    for (const Row& row : rows) {
        const auto r = unarchive_object(row.bytes, "Test.Holder");
        ASSERT_TRUE(r) << row.what;
        const auto s = r->decode_object("scope", "Test.Scope");
        EXPECT_EQ(bool(s), row.readable) << row.what;
        if (s) {
            EXPECT_EQ(s->decode_int("n"), 1) << row.what;
        }
    }

    // One scope referred to a hundred thousand times: each reading indexes it
    // anew, so what is read that way in all is bounded by the file's size.
    QCborArray many;
    for (int i = 0; i < 100000; ++i)
        many.append(0);
    // A reference list of 100000 zeros, all pointing at the one holder. Reading each one in full
    // would come to about 100000 times 60 KB, several gigabytes, from a file of roughly 160 KB.
    const QByteArray amplified = raw_archive(
        objs({QCborArray{0, 0, QCborValue(QCborTag(40111), inner)}, QCborArray{1, 1, QCborValue(QCborTag(40106), many)}}), keys,
        classes, ref(1));
    const auto r = unarchive_object(amplified, "Test.Root");
    ASSERT_TRUE(r);
    const auto holders = r->decode_objects("list", "Test.Holder");
    ASSERT_TRUE(holders);
    ASSERT_EQ(holders->size(), 100000);
    int read = 0;
    for (const KeyedUnarchiver& h : *holders)
        read += h.decode_object("scope", "Test.Scope") ? 1 : 0;
    EXPECT_GT(read, 0);
    // With the file near 160 KB, the bound is about 8 times that plus 1 MiB, roughly 2.3 MB, so
    // only a few dozen of the 60 KB scopes can be read before the limit refuses the rest.
    EXPECT_LE(qint64(read) * inner.size(), 8 * qint64(amplified.size()) + (1 << 20));
    EXPECT_TRUE(r->over_limits()) << "the whole archive is marked, whichever object went past the limit";
    // A single read of the same scope stays within the limit and leaves the archive unmarked.
    EXPECT_FALSE(unarchive_object(rows[0].bytes, "Test.Holder")->over_limits());
}

TEST(KeyedArchive, ElementCountsAreBoundedByTheArchive)
{
    const QStringList keys{"value", "kids"};
    const QStringList classes{"Test.Node", "Test.Root"};
    auto root_with = [&](const QCborValue& kids) {
        // Two nodes and a root at index 2, whose kids value is supplied by the row.
        return raw_archive(objs({QCborArray{0, 0, 1}, QCborArray{0, 0, 2}, QCborArray{1, 1, kids}}), keys, classes, ref(2));
    };
    QByteArray huge_array = root_with(QCborArray{1});
    // The same archive with the kids' array head claiming 2^40 elements.
    const QByteArray one_kid = QCborValue(QCborArray{1}).toCbor();
    // The root is the last object, so the last match is the kids' array head followed by its
    // single element.
    const int at = huge_array.lastIndexOf(one_kid);
    ASSERT_GT(at, 0);
    // Only the one-byte head is replaced, so the element byte after it stays in place.
    huge_array.replace(at, 1, QByteArray("\x9b\x00\x00\x01\x00\x00\x00\x00\x00", 9));
    struct Row {
        const char* what;
        QByteArray bytes;
        qsizetype count;
    } rows[] = {
        {"array", root_with(QCborArray{1, 2, 3}), 3},
        {"reference list", root_with(QCborValue(QCborTag(40106), QCborArray{0, 1, 0})), 3},
        {"runs", root_with(QCborValue(QCborTag(40110), QCborArray{0, 2, 1, 1})), 3},
        {"runs claiming more than the table", root_with(QCborValue(QCborTag(40110), QCborArray{0, qint64(1) << 40, 0, 1 << 30})), 3},
        {"not an array", root_with(7), 0},
    };
    for (const Row& row : rows) {
        const auto r = unarchive_object(row.bytes, "Test.Root");
        ASSERT_TRUE(r) << row.what;
        EXPECT_EQ(r->element_count("kids"), row.count) << row.what;
        EXPECT_EQ(r->element_count("missing"), 0) << row.what;
    }
    // A head claiming more elements than bytes follow (the archive no longer
    // parses as a whole, so it is read as an in-place map of the root).
    KeyedArchiver in_place("Test.Root");
    in_place.encode_numbers("kids", {1, 2});
    QCborMap m = in_place.map();
    const KeyedUnarchiver tree(m);
    // The in-place reader counts the list straight from the map.
    EXPECT_EQ(tree.element_count("kids"), 2);
    // The head claims 2^40 elements with only a few bytes after it, so parsing fails and the
    // archive is refused.
    EXPECT_FALSE(unarchive_object(huge_array, "Test.Root")) << "damaged";
}

TEST(KeyedArchive, TextLengthsPastTheEndAreRefused)
{
    // A name table whose text claims more bytes than the file holds (found by fuzzing).
    const QByteArray bytes = QByteArray::fromBase64("omgkY2xhc3Nlc4V2ZgCP+gf6+voLCwsLCw0LCwkMG/8=");
    // Both entry points must refuse the bytes rather than read past their end.
    EXPECT_FALSE(keyed_archive::unarchive_numbers(bytes));
    EXPECT_FALSE(keyed_archive::unarchive_object(bytes, "Test.Root"));
}

TEST(KeyedArchive, ChecksumsFindDamageInTheWholeAndInEachScope)
{
    KeyedArchiver root("Test.Holder");
    for (const char* key : {"first", "second"}) {
        KeyedArchiver scope("Test.Scope");
        scope.share_within();
        scope.encode_string("text", QString("the scope called %1").arg(key));
        root.encode_object(key, scope);
    }
    root.encode_string("own", "the holder's own text");
    const QByteArray good = archived_data(root);
    // Flips one bit in the second byte of the given text. The byte stays an ASCII character and
    // the text keeps its length, so the CBOR still parses and only a checksum can notice the
    // change.
    auto flipped = [&](const char* text) {
        QByteArray b = good;
        const qsizetype at = b.indexOf(text);
        EXPECT_GT(at, 0) << text;
        b[at + 1] = char(b[at + 1] ^ 0x02);
        return b;
    };
    // The same archive as the version before checksums wrote it: no "$check".
    QByteArray older = good;
    {
        // at-1 is the head byte of the "$check" key text, so the cut removes the key and its
        // checksum.
        const qsizetype at = older.lastIndexOf("$check");
        ASSERT_GT(at, 0);
        older.truncate(at - 1); // the key's text head
        // The root map ends with a CBOR break byte, which the cut removed and which is restored
        // here.
        older.append(char(0xff));
        // "$version" is eight bytes long and its small integer value is the single byte after it.
        older[older.indexOf("$version") + 8] = 2;
    }
    // From version 3 onward a missing checksum counts as damage, not as an older format.
    QByteArray unmarked = older; // a version 3 archive without its checksum
    unmarked[unmarked.indexOf("$version") + 8] = 3;
    QByteArray trailing = good; // an entry after the checksum
    // Removes the closing break byte, so an extra key and value can be appended before the map is
    // closed again.
    trailing.chop(1);
    trailing += QCborValue("$more").toCbor() + QCborValue(1).toCbor() + char(0xff);

    struct Row {
        const char* what;
        QByteArray bytes;
        ArchiveCheck whole;
        bool first, second; // the scopes read
    } rows[] = {
        {"as written", good, ArchiveCheck::intact, true, true},
        {"before checksums", older, ArchiveCheck::unchecked, true, true},
        {"a bit in the holder", flipped("the holder's own"), ArchiveCheck::damaged, true, true},
        {"a bit in the second scope", flipped("the scope called second"), ArchiveCheck::damaged, true, false},
        {"version 3 without its checksum", unmarked, ArchiveCheck::damaged, true, true},
        {"an entry after the checksum", trailing, ArchiveCheck::damaged, true, true},
    };
    for (const Row& row : rows) {
        const auto r = unarchive_object(row.bytes, "Test.Holder");
        ASSERT_TRUE(r) << row.what;
        EXPECT_EQ(r->check(), row.whole) << row.what;
        EXPECT_EQ(bool(r->decode_object("first", "Test.Scope")), row.first) << row.what;
        EXPECT_EQ(bool(r->decode_object("second", "Test.Scope")), row.second) << row.what;
    }
    // Written to a device in pieces, the checksum is the same as in memory.
    QBuffer device;
    device.open(QIODevice::WriteOnly);
    // Writing in pieces feeds the checksum in the same order, so the device ends with the bytes
    // that were built in memory.
    ASSERT_TRUE(write_archive(device, root));
    EXPECT_EQ(device.data(), good);
}

TEST(KeyedArchive, LoneSurrogatesAreWrittenAsReplacementCharacters)
{
    // UTF-8 cannot encode an unpaired UTF-16 surrogate. Each lone high or low surrogate comes back
    // as U+FFFD, while a proper pair survives unchanged.
    const QChar high(char16_t(0xd800)), low(char16_t(0xdc00)), pair[2] = {QChar(char16_t(0xd83d)), QChar(char16_t(0xde00))};
    struct Row {
        QString written, read;
    } rows[] = {
        {QString("ab") + high + "cd", QString("ab") + QChar(QChar::ReplacementCharacter) + "cd"},
        {QString(low) + "xyz" + QString(pair, 2) + high, QString(QChar(QChar::ReplacementCharacter)) + "xyz" + QString(pair, 2)
                                                              + QChar(QChar::ReplacementCharacter)},
        {QString("plain 文字") + QString(pair, 2), QString("plain 文字") + QString(pair, 2)},
    };
    for (const Row& row : rows) {
        KeyedArchiver a("Test.Text");
        a.encode_string("t", row.written);
        const auto r = unarchive_object(archived_data(a), "Test.Text");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->decode_string("t"), row.read);
    }
}
