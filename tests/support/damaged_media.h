// Media files with damage put in by the test: good files made by ffmpeg, then
// bytes overwritten or the file cut short, as real-world copies go wrong.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kivtest {

// One packet of a stream as ffprobe lists it, in file order.
struct MediaPacket {
    double time = 0;   // presentation time in seconds
    qsizetype pos = 0; // byte offset in the file
    qsizetype size = 0;
};

// The packets of the first video (or audio) stream of a file.
QList<MediaPacket> stream_packets(const QString& path, char stream_type = 'v');

// The packet whose presentation time is closest to `seconds`.
MediaPacket packet_near(const QList<MediaPacket>& packets, double seconds);

// Makes the decoder refuse one H.264 packet as invalid data, leaving the
// container intact: the length field of its first NAL unit is set far beyond
// the packet. `block_header` is the number of bytes before the payload at the
// packet's position (0 for MP4; 4 for a Matroska simple block of track 1).
void break_h264_packet(QByteArray& bytes, const MediaPacket& p, int block_header);

// Deterministic noise over [at, at + length) (clipped to the data).
void overwrite_with_noise(QByteArray& bytes, qsizetype at, qsizetype length, uint32_t seed = 12345);

// The bytes of a file (empty when it cannot be read).
QByteArray file_bytes(const QString& path);

} // namespace kivtest
