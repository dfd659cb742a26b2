// Any frame results give items without crashing: texts are non-empty with
// no blank line, and every item starts no later than it ends.
#include "recognition/merge_frames.h"
#include "recognition/srt_output.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Hands out the fuzz bytes in order; once they run out, byte() gives 0 and text() gives an empty
// string, so parsing never reads past the end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    QString text(size_t len)
    {
        // Clamps the length to the bytes left, e.g. len 7 with 3 left takes 3.
        const size_t n = std::min(len, size_ - pos_);
        const QString s = QString::fromUtf8(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

// The merge logs textless groups on standard output; keep the fuzzer's output readable.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Stdout is silenced when the redirect works; either way the fuzzer goes on.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t timescales[] = {1, 600, 1000, 30000, 2147483647};
    Reader in(data, size);
    my_sub_list_t frames;
    int64_t value = 0;
    while (!in.empty() && frames.size() < 2000) {
        const uint8_t head = in.byte();
        // Times drift mostly forward: a byte of 10 under a head with bit 0x80 moves value by -54,
        // without it by +10.
        value += int64_t(in.byte()) - (head & 0x80 ? 64 : 0); // mostly forward, sometimes back
        // A head with bits 0x70 all set gives an invalid time; otherwise those bits pick a
        // timescale, indices 5 and 6 wrapping to 0 and 1.
        const MediaTime time = (head & 0x70) == 0x70 ? MediaTime::invalid()
                                                     : MediaTime::make(value, timescales[(head >> 4) % 5]);
        QStringList lines;
        // Each frame gets up to three lines of at most seven bytes each.
        for (int i = 0; i < (head & 3); ++i)
            lines.append(in.text(in.byte() % 8));
        frames.append(std::make_shared<const my_sub>(time, lines));
    }
    const std::optional<My_sub_ok_list_t> items = build_sub_ok_list(frames);
    if (!items)
        return 0;
    for (const My_sub_ok_ptr& item : *items) {
        if (item->text.isEmpty() || !item->text.endsWith(QLatin1Char('\n')) || item->text.contains(QStringLiteral("\n\n")))
            std::abort();
        if (item->my_sub_list.isEmpty())
            std::abort();
        // Order is only checked when both ends are numeric.
        if (item->in_time.is_numeric() && item->out_time.is_numeric() && item->out_time < item->in_time)
            std::abort();
    }
    (void)make_srt_text(*items);
    return 0;
}
