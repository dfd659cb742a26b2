/*
 * Reads a media file's audio into a buffer whose first kHeaderBytes are zero, with the platform
 * reader filling in 16-bit mono samples, and logs the outcome. load_wav_samples turns such a
 * buffer back into floats for the recogniser.
 */
#include "recognition/FileToWav.h"

#include "platform/audio_reader.h"
#include "platform/media_asset.h"
#include "platform/stdout_log.h"

#include <algorithm>

std::optional<QByteArray> FileToWav::extract_pcm_data(const QUrl& url, const std::optional<MediaTimeRange>& range,
                                                      QString* ended_early, const std::atomic<bool>* cancel)
{
    // A non-local URL is passed on as text, with Qt giving a local path where it can.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::PreferLocalFile);
    QByteArray data(kHeaderBytes, '\0');
    const auto r = audio_reader::read_pcm16_mono(path, range, data, cancel);
    if (ended_early)
        *ended_early = r.ended_early;
    if (!r.ok) {
        if (r.error == "no audio track")
            log_line("错误 没有音频轨道");
        else
            log_line(r.error);
        return std::nullopt;
    }
    if (!r.ended_early.isEmpty())
        log_line(r.ended_early);
    log_line("whrite complete");
    return data;
}

std::optional<QByteArray> FileToWav::extract_pcm_data(const MediaAsset& asset, const std::optional<MediaTimeRange>& range,
                                                      QString* ended_early, const std::atomic<bool>* cancel)
{
    return extract_pcm_data(asset.url(), range, ended_early, cancel);
}

std::vector<float> load_wav_samples(const QByteArray& data)
{
    std::vector<float> out;
    if (data.size() <= FileToWav::kHeaderBytes)
        return out;
    // Example: 50 bytes give (50 - 44) / 2 = 3 samples; 51 bytes also give 3, dropping the odd
    // byte.
    const qsizetype n = (data.size() - FileToWav::kHeaderBytes) / 2;
    out.resize(size_t(n));
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + FileToWav::kHeaderBytes;
    for (qsizetype i = 0; i < n; ++i) {
        // Low byte first: the bytes 0x00 0x80 make -32768, and dividing by 32767 gives just under
        // -1, which the clamp raises to -1.
        const auto s = int16_t(uint16_t(p[2 * i]) | (uint16_t(p[2 * i + 1]) << 8));
        out[size_t(i)] = std::clamp(float(s) / 32767.0f, -1.0f, 1.0f);
    }
    return out;
}
