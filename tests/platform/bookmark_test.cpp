/*
 * Tests checking that bookmark::create records an existing local file and that bookmark::resolve
 * finds it again, even after a rename within its folder. Resolve flags the result as stale once
 * the file was renamed, replaced by another inode, or removed. Both calls refuse inputs they
 * cannot use: create refuses URLs that are not existing local files, and resolve refuses data that
 * is not a well-formed bookmark archive. Each failure must come with a non-empty error text.
 */
#include "platform/bookmark.h"
#include "platform/keyed_archive.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Writes bytes to a scratch file and returns its path; the content defaults to "media".
QString make(const QString& name, const QByteArray& bytes = "media") { return kivtest::write_file(name, bytes); }

} // namespace

TEST(Bookmark, FindsTheSameFileAndTellsAStaleOne)
{
    const QString dir = kivtest::scratch_dir();
    const QString path = make("a.mp4");
    const QByteArray data = bookmark::create(QUrl::fromLocalFile(path));
    ASSERT_FALSE(data.isEmpty());

    auto r = bookmark::resolve(data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, QUrl::fromLocalFile(path));
    EXPECT_FALSE(r->stale);

    // Renamed within its folder: found under the new name.
    ASSERT_TRUE(QFile::rename(path, dir + "/b c.mp4"));
    r = bookmark::resolve(data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, QUrl::fromLocalFile(dir + "/b c.mp4"));
    // The renamed file is still found, but the bookmark is reported as stale.
    EXPECT_TRUE(r->stale);

    // Another file put in its place (made before the old one goes, so it is
    // surely another inode), and the old one gone: the stored path, stale.
    const QString other = make("other.tmp", "another file");
    ASSERT_TRUE(QFile::rename(other, path));
    ASSERT_TRUE(QFile::remove(dir + "/b c.mp4"));
    r = bookmark::resolve(data);
    ASSERT_TRUE(r);
    // The replacement has a different identity, so the stored path comes back, marked stale.
    EXPECT_EQ(r->url, QUrl::fromLocalFile(path));
    EXPECT_TRUE(r->stale);

    // Gone altogether.
    ASSERT_TRUE(QFile::remove(path));
    r = bookmark::resolve(data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, QUrl::fromLocalFile(path));
    EXPECT_TRUE(r->stale);
}

TEST(Bookmark, OnlyExistingLocalFiles)
{
    const QString dir = kivtest::scratch_dir();
    struct Row {
        const char* what;
        QUrl url;
    } rows[] = {
        {"missing file", QUrl::fromLocalFile(dir + "/none.mp4")},
        {"folder", QUrl::fromLocalFile(dir)},
        {"web address", QUrl("https://example.com/a.mp4")},
        {"file on another host", QUrl("file://server/share/a.mp4")},
        {"empty", QUrl()},
    };
    for (const Row& row : rows) {
        QString error;
        // Each rejected URL gives empty data and fills in the error.
        EXPECT_TRUE(bookmark::create(row.url, &error).isEmpty()) << row.what;
        EXPECT_FALSE(error.isEmpty()) << row.what;
    }
}

TEST(Bookmark, DataThatIsNoBookmark)
{
    // Archives that mimic a bookmark: this one has all keys but a relative path, the next lacks
    // device and inode, and the last uses another class name. Resolve must refuse each of them.
    KeyedArchiver relative("KIV_OCR.bookmark");
    relative.encode_string("path", "relative/a.mp4");
    relative.encode_int("device", 1);
    relative.encode_int("inode", 2);
    KeyedArchiver partial("KIV_OCR.bookmark");
    partial.encode_string("path", "/tmp/a.mp4");
    KeyedArchiver foreign("KIV_OCR.Evil");
    foreign.encode_string("path", "/tmp/a.mp4");
    foreign.encode_int("device", 1);
    foreign.encode_int("inode", 2);
    struct Row {
        const char* what;
        QByteArray data;
    } rows[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("\xff\xfe garbage")},
        {"relative path", keyed_archive::archived_data(relative)},
        {"no identity", keyed_archive::archived_data(partial)},
        {"another class", keyed_archive::archived_data(foreign)},
    };
    for (const Row& row : rows) {
        QString error;
        EXPECT_FALSE(bookmark::resolve(row.data, &error)) << row.what;
        EXPECT_FALSE(error.isEmpty()) << row.what;
    }
}
