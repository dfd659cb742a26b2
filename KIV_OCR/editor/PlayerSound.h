// The sound of the editing window's player: the file's audio, mixed to one
// 16 kHz channel by the audio reader, played from the player's time while it
// plays forwards at normal speed; silent at any other rate, when paused, and
// when the system has no audio output.
#pragma once

#include "platform/media_asset.h"
#include "platform/media_time.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>

class QAudioSink;

// The samples of a file from a time on, decoded a few seconds at a time as the
// audio output asks for them (little-endian int16, mono, 16 kHz).
class PcmChunkSource : public QIODevice {
public:
    PcmChunkSource(QString path, const MediaTime& start, const MediaTime& end);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool at_end() const { return ended_ && pos_ >= buffer_.size(); }

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void decode_next();
    QString path_;
    MediaTime next_;
    MediaTime end_;
    QByteArray buffer_;
    qint64 pos_ = 0;
    bool ended_ = false;
};

class PlayerSound {
public:
    explicit PlayerSound(std::shared_ptr<const MediaAsset> asset);
    ~PlayerSound();
    PlayerSound(const PlayerSound&) = delete;
    PlayerSound& operator=(const PlayerSound&) = delete;

    // An audio track and an output device to play it on.
    bool available() const { return sink_ != nullptr; }
    // The player's rate or time changed: sound from `t` at rate 1, silence otherwise.
    void clock_changed(double rate, const MediaTime& t);

private:
    void stop();
    std::shared_ptr<const MediaAsset> asset_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<PcmChunkSource> source_;
};
