/*
 * Plays the asset's audio by handing the sink a PcmChunkSource that starts at the player's time.
 * Each clock change stops the sink and frees the source; at rate 1 with a numeric time it then
 * builds a new source. The sink pulls bytes through readData, which decodes the next two-second
 * chunk of 16-bit mono samples only once the buffer is used up.
 */
#include "editor/PlayerSound.h"

#include "platform/audio_reader.h"
#include "platform/stdout_log.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <cstring>

namespace {
constexpr double kChunkSeconds = 2.0;
} // namespace

PcmChunkSource::PcmChunkSource(QString path, const MediaTime& start, const MediaTime& end)
    : path_(std::move(path)), next_(start), end_(end)
{
    open(QIODevice::ReadOnly);
}

void PcmChunkSource::decode_next()
{
    if (ended_)
        return;
    // Example: with next_ at 9 s and the end at 10 s, the chunk is clipped to 10 s; on the next
    // call until equals next_, and the stream ends.
    MediaTime until = next_ + MediaTime::from_seconds(kChunkSeconds, audio_reader::kSampleRate);
    if (end_.is_numeric() && until > end_)
        until = end_;
    if (!(until > next_)) {
        ended_ = true;
        return;
    }
    // Whole samples: the chunk boundaries fall on the same sample grid.
    const MediaTime from = next_.convert_scale(audio_reader::kSampleRate);
    until = until.convert_scale(audio_reader::kSampleRate);
    QByteArray chunk;
    const auto r = audio_reader::read_pcm16_mono(path_, MediaTimeRange::make(from, until - from), chunk);
    if (!r.ok || r.samples == 0) {
        if (!r.ok)
            log_line("sound: " + r.error);
        ended_ = true;
        return;
    }
    // decode_next runs only once the buffer is used up, so this drops the bytes already played
    // instead of keeping the whole stream.
    buffer_.remove(0, pos_);
    pos_ = 0;
    buffer_.append(chunk);
    next_ = until;
}

qint64 PcmChunkSource::bytesAvailable() const
{
    return buffer_.size() - pos_ + QIODevice::bytesAvailable();
}

qint64 PcmChunkSource::readData(char* data, qint64 max)
{
    if (pos_ >= buffer_.size())
        decode_next();
    const qint64 n = std::min<qint64>(max, buffer_.size() - pos_);
    // -1 tells the sink the stream has ended; 0 means no bytes for now.
    if (n <= 0)
        return ended_ ? -1 : 0;
    std::memcpy(data, buffer_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
}

PlayerSound::PlayerSound(std::shared_ptr<const MediaAsset> asset) : asset_(std::move(asset))
{
    // Without an audio track, an output device or support for 16 kHz mono, sink_ stays null, and
    // clock_changed does nothing.
    if (!asset_ || !asset_->first_track_of(MediaType::Audio))
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return; // no sound on this system
    QAudioFormat format;
    format.setSampleRate(audio_reader::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        log_line(QStringLiteral("sound: the output takes no 16 kHz mono"));
        return;
    }
    sink_ = std::make_unique<QAudioSink>(device, format);
}

PlayerSound::~PlayerSound()
{
    stop();
}

void PlayerSound::stop()
{
    // The sink stops before the source it reads from is freed.
    if (sink_)
        sink_->stop();
    source_.reset();
}

void PlayerSound::clock_changed(double rate, const MediaTime& t)
{
    if (!sink_)
        return;
    stop();
    // Any rate other than 1, or a time that is not numeric, leaves the player silent.
    if (rate != 1.0 || !t.is_numeric())
        return;
    source_ = std::make_unique<PcmChunkSource>(asset_->local_path(), t, asset_->duration());
    sink_->start(source_.get());
}
