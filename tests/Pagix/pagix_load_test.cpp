// Loading a model folder through the public API: what getIsOK and getOutInfo
// say for each kind of missing or broken file.
#include "Pagix/PagixOCRWrapper.h"

#include "model_paths.h"
#include "test_media.h"
#include "text_image.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using pagixtest::model_file;

namespace {

// The four paths a wrapper is built from, in constructor order.
struct Folder {
    QString rec, det, cls, keys;
};

// A scratch copy of the built-in model folder under `name`.
Folder copy_models(const QString& name)
{
    // QFile::copy does not overwrite an existing file, so each row gets a folder name of its own.
    const QString dir = kivtest::scratch_dir() + "/" + name;
    QDir().mkpath(dir);
    Folder f{dir + "/rec.onnx", dir + "/det.onnx", dir + "/cls.onnx", dir + "/keys.txt"};
    QFile::copy(model_file("rec.onnx"), f.rec);
    QFile::copy(model_file("det.onnx"), f.det);
    QFile::copy(model_file("cls.onnx"), f.cls);
    QFile::copy(model_file("keys.txt"), f.keys);
    return f;
}

// An ASSERT failure here returns only from this helper, not from the calling test.
void overwrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An unreadable file gives an empty array.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pattern of a character list that was read and refused.
QString keys_error(const Folder& f, const char* why)
{
    // The whole text is escaped because the path may hold characters that are special in a regular
    // expression.
    return QRegularExpression::escape(QStringLiteral("error: keys \n") + QString::fromUtf8(why) + QStringLiteral(": ") + f.keys
                                      + QStringLiteral("\n"));
}

QString missing(const QString& path)
{
    // The colon after the label is the full-width character, not ASCII, and the pattern must match
    // it exactly.
    return QStringLiteral("File not found：") + path + QStringLiteral("\n");
}

// "error: <what> \n", ONNX Runtime's message (not empty, may hold line breaks), "\n".
QString ort_error(const char* what)
{
    // The first line of the runtime message must be non-empty, and further lines are matched
    // lazily. The anchoredPattern applied later makes the whole info text match.
    return QStringLiteral("error: ") + QString::fromLatin1(what) + QStringLiteral(" \n[^\n]+\n(?:[^\n]*\n)*?");
}

} // namespace

TEST(PagixLoad, OutcomeOfEachFolderDefect)
{
    struct Row {
        const char* name;
        // Changes the folder and gives the expected error text as a pattern
        // (regular expression matched whole; plain paths are escaped).
        std::function<QString(Folder&)> prepare;
    } rows[] = {
        {"all four files valid", [](Folder&) { return QString(); }},
        {"classifier missing",
         [](Folder& f) {
             QFile::remove(f.cls);
             return QRegularExpression::escape(missing(f.cls));
         }},
        {"character list missing",
         [](Folder& f) {
             QFile::remove(f.keys);
             return QRegularExpression::escape(missing(f.keys));
         }},
        {"character list empty",
         [](Folder& f) {
             overwrite(f.keys, {});
             return QRegularExpression::escape(QStringLiteral("error: keys \ncharacter list is empty: ") + f.keys
                                               + QStringLiteral("\n"));
         }},
        // The list must name exactly the recognition network's classes: the
        // built-in network has 6625 (a blank, 6623 characters and a space).
        {"character list with half the characters",
         [](Folder& f) {
             // Keeps the first half of the split lines and ends the file with one line break.
             const QList<QByteArray> lines = file_bytes(f.keys).split('\n');
             overwrite(f.keys, lines.mid(0, lines.size() / 2).join('\n') + "\n");
             return keys_error(f, "character list has 3311 characters but the recognition network reads 6623 "
                                  "(one blank, the characters and one space)");
         }},
        {"character list with one character too many",
         [](Folder& f) {
             overwrite(f.keys, file_bytes(f.keys) + "\nx\n");
             return keys_error(f, "character list has 6624 characters but the recognition network reads 6623 "
                                  "(one blank, the characters and one space)");
         }},
        {"character list of three characters",
         [](Folder& f) {
             overwrite(f.keys, "a\nb\nc\n");
             return keys_error(f, "character list has 3 characters but the recognition network reads 6623 "
                                  "(one blank, the characters and one space)");
         }},
        {"binary character list",
         [](Folder& f) {
             QByteArray bytes;
             for (int i = 0; i < 6625 * 4; ++i)
                 bytes.append(char((i * 2654435761u) >> 11));
             overwrite(f.keys, bytes);
             return keys_error(f, "character list is not UTF-8 text");
         }},
        {"character list with a NUL byte",
         [](Folder& f) {
             QByteArray bytes = file_bytes(f.keys);
             // One NUL byte in an otherwise valid list is enough for the not-UTF-8 refusal.
             bytes[10] = '\0';
             overwrite(f.keys, bytes);
             return keys_error(f, "character list is not UTF-8 text");
         }},
        {"character list with CR LF line ends loads",
         [](Folder& f) {
             // Each LF becomes CR LF, which loads because one CR is removed from each line, as
             // parse_dictionary's test shows.
             overwrite(f.keys, file_bytes(f.keys).replace("\n", "\r\n"));
             return QString();
         }},
        {"character list is a folder",
         [](Folder& f) {
             // A folder at the list's path is reported the same way as a missing file.
             QFile::remove(f.keys);
             QDir().mkpath(f.keys);
             return QRegularExpression::escape(missing(f.keys));
         }},
        {"recognition network missing",
         [](Folder& f) {
             QFile::remove(f.rec);
             // A missing network gives its not-found line and then an ONNX Runtime error.
             return QRegularExpression::escape(missing(f.rec)) + ort_error("rec");
         }},
        {"detection network missing",
         [](Folder& f) {
             QFile::remove(f.det);
             return QRegularExpression::escape(missing(f.det)) + ort_error("det");
         }},
        {"recognition network corrupt",
         [](Folder& f) {
             overwrite(f.rec, QByteArray(4096, 'x'));
             return ort_error("rec");
         }},
        {"detection network truncated",
         [](Folder& f) {
             // Resizing an unopened QFile truncates the file on disk to 1000 bytes.
             QFile file(f.det);
             file.resize(1000);
             return ort_error("det");
         }},
        {"detection network empty",
         [](Folder& f) {
             overwrite(f.det, {});
             return ort_error("det");
         }},
        {"all four missing",
         [](Folder& f) {
             for (const QString& p : {f.rec, f.det, f.cls, f.keys})
                 QFile::remove(p);
             // The four not-found lines come first, in rec, det, cls, keys order, then the rec and
             // det runtime errors; the classifier and list add none.
             return QRegularExpression::escape(missing(f.rec) + missing(f.det) + missing(f.cls) + missing(f.keys))
                 + ort_error("rec") + ort_error("det");
         }},
        {"empty paths",
         [](Folder& f) {
             f = Folder{};
             return QRegularExpression::escape(missing({}) + missing({}) + missing({}) + missing({}))
                 + ort_error("rec") + ort_error("det");
         }},
    };
    // A counter gives each row a fresh folder.
    int n = 0;
    for (const Row& r : rows) {
        Folder f = copy_models(QStringLiteral("folder%1").arg(n++));
        const QString pattern = r.prepare(f);
        PagixOCRWrapper w(f.rec, f.det, f.cls, f.keys);
        const QString info = w.getOutInfo();
        // OK is expected exactly when the pattern is empty; the empty anchored pattern then also
        // requires empty info text.
        EXPECT_EQ(w.getIsOK(), pattern.isEmpty()) << r.name << ": " << info.toStdString();
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        EXPECT_TRUE(re.match(info).hasMatch()) << r.name << "\n got: " << info.toStdString()
                                               << "\n expected: " << pattern.toStdString();
    }
}

TEST(PagixLoad, NonAsciiFolderNameLoads)
{
    // The folder name holds non-ASCII characters and a space.
    const Folder f = copy_models(QStringLiteral("模型 文件夹"));
    PagixOCRWrapper w(f.rec, f.det, f.cls, f.keys);
    EXPECT_TRUE(w.getIsOK()) << w.getOutInfo().toStdString();
}

// After a failed load, OCR returns an empty list and leaves the info text as it was, unlike a
// failure while running, which appends a new error.
TEST(PagixLoad, OcrOnAFolderThatDidNotLoadGivesAnEmptyList)
{
    pagixtest::ensure_gui_app();
    pagixtest::TextImageSpec spec;
    spec.lines = {QStringLiteral("今天天气很好")};
    const QImage img = pagixtest::render_text(spec);
    struct Row {
        const char* name;
        std::function<void(Folder&)> prepare;
    } rows[] = {
        {"no detection network", [](Folder& f) { QFile::remove(f.det); }},
        {"no recognition network", [](Folder& f) { QFile::remove(f.rec); }},
        {"no character list", [](Folder& f) { QFile::remove(f.keys); }},
        {"empty character list", [](Folder& f) { overwrite(f.keys, {}); }},
        {"character list of three characters", [](Folder& f) { overwrite(f.keys, "a\nb\nc\n"); }},
    };
    int n = 0;
    for (const Row& r : rows) {
        Folder f = copy_models(QStringLiteral("folder%1").arg(n++));
        r.prepare(f);
        PagixOCRWrapper w(f.rec, f.det, f.cls, f.keys);
        ASSERT_FALSE(w.getIsOK()) << r.name;
        const QString before = w.getOutInfo();
        EXPECT_EQ(w.ocrWithNSData(img.constBits(), size_t(img.sizeInBytes()), quint64(img.width()),
                                  quint64(img.height()), quint64(img.bytesPerLine())),
                  QStringList())
            << r.name;
        EXPECT_EQ(w.getOutInfo(), before) << r.name;
    }
}
