#include "test_media.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace kivtest {

QString scratch_dir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString("%1.%2").arg(info->test_suite_name(), info->name()) : QString("global");
    name.replace('/', '_');
    QDir dir(QString(KIV_TEST_TMP) + "/scratch/" + name);
    static QString made; // wiped once per test, then reused within it
    if (made != name) {
        dir.removeRecursively();
        dir.mkpath(".");
        made = name;
    }
    return dir.absolutePath();
}

QString make_media(const QString& name, const QStringList& args)
{
    QDir dir(QString(KIV_TEST_TMP) + "/media");
    dir.mkpath(".");
    const QString out = dir.absoluteFilePath(name);
    if (QFileInfo(out).size() > 0)
        return out;
    // Several test programs may make the same file at once: each writes its own
    // temporary file and the rename is atomic.
    const QString tmp = QString("%1.%2.part.%3").arg(out).arg(QCoreApplication::applicationPid()).arg(QFileInfo(name).suffix());
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args + QStringList{tmp});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        QFile::remove(tmp);
        return {};
    }
    // rename() replaces a file another program made meanwhile in one step: a
    // remove before it would leave a moment without the file for readers.
    std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(out).constData());
    return out;
}

QString write_file(const QString& name, const QByteArray& bytes)
{
    const QString path = scratch_dir() + "/" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

} // namespace kivtest
