// Fixtures made at test time: a scratch folder per test, and media files made
// by the ffmpeg command (cached per build under test-tmp/media).
#pragma once

#include <QString>
#include <QStringList>

namespace kivtest {

// A fresh, empty folder for the running test, under the build's test-tmp folder.
QString scratch_dir();

// Runs ffmpeg with the given arguments (after "-y -loglevel error") and the
// output file name; returns the output path or an empty string on failure.
// The file is made once per build and reused by later tests.
QString make_media(const QString& name, const QStringList& args);

// Writes bytes to a file in the scratch folder and returns its path.
QString write_file(const QString& name, const QByteArray& bytes);

} // namespace kivtest
