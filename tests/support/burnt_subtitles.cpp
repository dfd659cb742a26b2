/*
 * Writes the items to burn in as an SRT file and has ffmpeg render a synthetic video with that SRT
 * burnt in through the subtitles filter. It also scores recognised items against that truth by
 * text edit distance and timing. burn_subtitles builds its input from truth_srt and
 * subtitles_filter, works under names unique to the process and renames them into place at the
 * end. score_items matches each truth item to the overlapping produced item whose space-free text
 * is closest.
 */
#include "burnt_subtitles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>

namespace kivtest {

namespace {

QString srt_time(double s)
{
    // Rounding to whole milliseconds first keeps every field consistent: 3723.4567 s becomes
    // 3723457 ms, printed "01:02:03,457".
    const qint64 ms = qint64(std::llround(s * 1000));
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

} // namespace

QString truth_srt(const QList<TruthItem>& items)
{
    QString out;
    int n = 0;
    for (const TruthItem& i : items)
        out += QString("%1\n%2 --> %3\n%4\n\n").arg(++n).arg(srt_time(i.in), srt_time(i.out), i.text);
    return out;
}

QString subtitles_filter(const QString& srt_path, int font_size)
{
    const QString style = QString("FontName=Noto Sans CJK SC,FontSize=%1,PrimaryColour=&H00FFFFFF,"
                                  "OutlineColour=&H00000000,BorderStyle=1,Outline=2,Shadow=0")
                              .arg(font_size);
    QString escaped = srt_path;
    // Backslashes are escaped first, so the backslashes added before ':' and '\'' are not doubled
    // again.
    escaped.replace("\\", "\\\\").replace(":", "\\:").replace("'", "\\'");
    return QString("subtitles=filename='%1':force_style='%2'").arg(escaped, style);
}

bool burn_subtitles(const QString& out_path, const QList<TruthItem>& items, const BurnSpec& spec, QString* error)
{
    // Any non-empty file at out_path counts as already made; a zero-length file is made again.
    if (QFileInfo(out_path).size() > 0)
        return true;
    QDir().mkpath(QFileInfo(out_path).absolutePath());
    // Private names while making, so that test programs running at once do not
    // read each other's partial files.
    const QString unique = QString(".%1").arg(QCoreApplication::applicationPid());
    // With out_path "a.mp4" and pid 4242 the private files are "a.mp4.4242.srt" and
    // "a.mp4.4242.part.mp4".
    const QString srt = out_path + unique + ".srt";
    QFile f(srt);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = "cannot write " + srt;
        return false;
    }
    f.write(truth_srt(items).toUtf8());
    f.close();
    // The defaults give "testsrc2=size=640x360:rate=25:duration=4".
    const QString source = QString("%1=size=%2x%3:rate=%4:duration=%5")
                               .arg(spec.background)
                               .arg(spec.width)
                               .arg(spec.height)
                               .arg(spec.fps)
                               .arg(spec.seconds);
    const QString filter = subtitles_filter(srt, spec.font_size);
    const QString partial = out_path + unique + ".part.mp4";
    QStringList args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i", source, "-vf", filter};
    args << spec.encode_args << "-an" << partial;
    QProcess p;
    p.start("ffmpeg", args);
    // Waits up to twenty minutes; a timeout, a crash or a non-zero exit each remove both private
    // files.
    if (!p.waitForFinished(20 * 60 * 1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = "ffmpeg failed: " + QString::fromUtf8(p.readAllStandardError());
        QFile::remove(partial);
        QFile::remove(srt);
        return false;
    }
    // One step, so that a reader never finds the file missing.
    std::rename(QFile::encodeName(srt).constData(), QFile::encodeName(out_path + ".truth.srt").constData());
    if (QFileInfo(out_path).size() > 0) { // made meanwhile by another program
        QFile::remove(partial);
        return true;
    }
    // QFile::rename does not overwrite an existing file, so its result is what the caller gets.
    return QFile::rename(partial, out_path);
}

QString without_space(const QString& s)
{
    QString out;
    for (const QChar c : s)
        if (!c.isSpace())
            out += c;
    return out;
}

int code_point_distance(const QString& a, const QString& b)
{
    // Compares UCS-4 code points, so a character outside the Basic Multilingual Plane counts once,
    // not as two UTF-16 units.
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    // Keeps two rows of the Levenshtein table: prev is the row for i-1, cur is filled for i, then
    // they swap, so prev holds the final row after the loop.
    std::vector<int> prev(size_t(y.size()) + 1), cur(size_t(y.size()) + 1);
    for (size_t j = 0; j <= size_t(y.size()); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j)
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1,
                                       prev[size_t(j - 1)] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[size_t(y.size())];
}

ItemScore score_items(const QList<TruthItem>& truth, const QList<ProducedItem>& produced)
{
    ItemScore s;
    s.truth_count = int(truth.size());
    qint64 chars = 0, errors = 0;
    for (const TruthItem& t : truth) {
        const QString want = without_space(t.text);
        chars += want.toUcs4().size();
        // The overlapping produced items; the one with the closest text is the match.
        int best = -1, best_distance = 0;
        for (int i = 0; i < produced.size(); ++i) {
            const ProducedItem& p = produced[i];
            // Spans are half-open, so a produced item that ends exactly at t.in or starts exactly
            // at t.out does not overlap.
            if (p.out <= t.in || p.in >= t.out)
                continue;
            const int d = code_point_distance(want, without_space(p.text));
            // The strict less-than keeps the earliest produced item when distances tie.
            if (best < 0 || d < best_distance) {
                best = i;
                best_distance = d;
            }
        }
        if (best < 0) {
            errors += want.toUcs4().size();
            continue;
        }
        errors += best_distance;
        // Only an exact text match counts as recalled and feeds the timing errors; a near match
        // adds only its distance to the CER.
        if (best_distance == 0) {
            ++s.recalled;
            s.max_in_error = std::max(s.max_in_error, std::abs(produced[best].in - t.in));
            s.max_out_error = std::max(s.max_out_error, std::abs(produced[best].out - t.out));
        }
    }
    // Empty truth gives CER 0 and recall 1. Example: truths "abc" (matched at distance 1) and "de"
    // (no overlap) give errors 1 + 2 = 3 over 5 characters, so CER 0.6 and recall 0.
    s.cer = chars ? double(errors) / double(chars) : 0;
    s.recall = truth.isEmpty() ? 1 : double(s.recalled) / double(truth.size());
    return s;
}

} // namespace kivtest
