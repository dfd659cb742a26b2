/*
 * Lists a media file's packets with ffprobe, picks the packet nearest a time, and damages file
 * bytes in memory at a packet's offset or with seeded noise. Tests read a file with file_bytes,
 * locate a packet with stream_packets and packet_near, change the bytes and write them out
 * themselves. Failures are reported through gtest, not returned.
 */
#include "damaged_media.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cmath>

namespace kivtest {

QList<MediaPacket> stream_packets(const QString& path, char stream_type)
{
    QProcess probe;
    // Asks for the time, file offset and size of each packet; with p=0 each output line holds
    // key=value fields separated by '|'.
    probe.start("ffprobe", {"-v", "error", "-select_streams", QString(QChar(stream_type)), "-show_entries",
                            "packet=pts_time,pos,size", "-of", "compact=p=0", path});
    // A timeout or a non-zero exit is a test failure and yields an empty list.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        ADD_FAILURE() << "ffprobe failed for " << path.toStdString();
        return {};
    }
    QList<MediaPacket> out;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        MediaPacket p;
        bool seen = false;
        for (const QByteArray& field : line.trimmed().split('|')) {
            const qsizetype eq = field.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = field.left(eq), value = field.mid(eq + 1);
            if (key == "pts_time")
                p.time = value.toDouble();
            else if (key == "pos")
                p.pos = value.toLongLong(&seen);
            else if (key == "size")
                p.size = value.toLongLong();
        }
        // Only lines whose pos parsed as a number are kept, so blank lines and packets without a
        // numeric offset are dropped.
        if (seen)
            out << p;
    }
    return out;
}

MediaPacket packet_near(const QList<MediaPacket>& packets, double seconds)
{
    MediaPacket best;
    // Starting at infinity lets the first packet always win; with no packets the default packet is
    // returned and the expectation below fails.
    double distance = INFINITY;
    for (const MediaPacket& p : packets) {
        // The strict less-than keeps the earlier packet when two are equally near.
        if (std::abs(p.time - seconds) < distance) {
            distance = std::abs(p.time - seconds);
            best = p;
        }
    }
    EXPECT_TRUE(std::isfinite(distance)) << "no packets";
    return best;
}

void break_h264_packet(QByteArray& bytes, const MediaPacket& p, int block_header)
{
    // The NAL length field starts block_header bytes past the packet's position; four 0x7f bytes
    // make it 2139062143.
    const qsizetype at = p.pos + block_header;
    // A failed ASSERT returns from this void function, so the bytes stay untouched when the four
    // bytes would fall outside the data.
    ASSERT_GE(at, 0);
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(0x7f);
}

void overwrite_with_noise(QByteArray& bytes, qsizetype at, qsizetype length, uint32_t seed)
{
    uint32_t x = seed;
    // The range is clipped to the data; each step is a linear congruential update whose top 8 bits
    // become the byte, so the same seed always gives the same noise.
    for (qsizetype i = std::max<qsizetype>(0, at); i < std::min(bytes.size(), at + length); ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

} // namespace kivtest
