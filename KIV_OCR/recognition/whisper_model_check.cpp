#include "recognition/whisper_model_check.h"

#include "ggml.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr uint32_t kGgmlMagic = 0x67676d6c; // "ggml"
constexpr int32_t kFftBins = 201;           // 1 + 400 / 2: the filters whisper.cpp multiplies with
constexpr int32_t kAudioCtx = 1500;         // 30 s of mel frames after the stride-2 convolution

// Little-endian reader over the file that records the first failure.
class FileReader {
public:
    explicit FileReader(QFile& f) : f_(f), size_(f.size()) {}

    qint64 pos() const { return f_.pos(); }
    qint64 remaining() const { return size_ - f_.pos(); }
    bool failed() const { return failed_; }

    bool read(void* dst, qint64 n)
    {
        if (failed_ || n < 0 || remaining() < n || f_.read(static_cast<char*>(dst), n) != n) {
            failed_ = true;
            return false;
        }
        return true;
    }
    bool skip(qint64 n)
    {
        if (failed_ || n < 0 || remaining() < n || !f_.seek(f_.pos() + n)) {
            failed_ = true;
            return false;
        }
        return true;
    }
    template <typename T>
    bool value(T& out)
    {
        unsigned char b[sizeof(T)];
        if (!read(b, sizeof(T)))
            return false;
        std::make_unsigned_t<T> v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= std::make_unsigned_t<T>(b[i]) << (8 * i);
        out = T(v);
        return true;
    }

private:
    QFile& f_;
    qint64 size_;
    bool failed_ = false;
};

struct Expected {
    ggml_type type;
    std::array<int64_t, 3> ne;
    bool conv_bias = false;
    bool seen = false;
};

// Weight type of the model file's type code; GGML_TYPE_COUNT for codes the
// loader would abort on.
ggml_type weight_type_of(int32_t ftype)
{
    switch (ftype) {
    case 0: return GGML_TYPE_F32;
    case 1: return GGML_TYPE_F16;
    case 2: return GGML_TYPE_Q4_0;
    case 3: return GGML_TYPE_Q4_1;
    case 7: return GGML_TYPE_Q8_0;
    case 8: return GGML_TYPE_Q5_0;
    case 9: return GGML_TYPE_Q5_1;
    case 10: return GGML_TYPE_Q2_K;
    case 11: return GGML_TYPE_Q3_K;
    case 12: return GGML_TYPE_Q4_K;
    case 13: return GGML_TYPE_Q5_K;
    case 14: return GGML_TYPE_Q6_K;
    default: return GGML_TYPE_COUNT;
    }
}

// Bytes of a contiguous tensor of this type and shape, or -1 when rows do not
// fill whole blocks.
int64_t tensor_bytes(ggml_type type, const std::array<int64_t, 3>& ne)
{
    const int64_t blck = ggml_blck_size(type);
    if (blck <= 0 || ne[0] % blck != 0)
        return -1;
    return (ne[0] / blck) * int64_t(ggml_type_size(type)) * ne[1] * ne[2];
}

// The tensors whisper.cpp's loader creates for these sizes, by name.
std::map<std::string, Expected> expected_tensors(int32_t n_vocab, int32_t n_audio_ctx, int32_t n_state, int32_t n_audio_layer,
                                                 int32_t n_text_ctx, int32_t n_text_layer, int32_t n_mels, ggml_type wtype)
{
    const ggml_type f32 = GGML_TYPE_F32;
    const ggml_type vtype = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const int64_t s = n_state;
    std::map<std::string, Expected> m;
    auto add = [&m](const std::string& name, ggml_type t, int64_t a, int64_t b = 1, int64_t c = 1) {
        m[name] = Expected{t, {a, b, c}};
    };
    add("encoder.positional_embedding", f32, s, n_audio_ctx);
    add("encoder.conv1.weight", vtype, 3, n_mels, s);
    add("encoder.conv1.bias", f32, 2 * int64_t(n_audio_ctx), s);
    add("encoder.conv2.weight", vtype, 3, s, s);
    add("encoder.conv2.bias", f32, n_audio_ctx, s);
    m["encoder.conv1.bias"].conv_bias = true;
    m["encoder.conv2.bias"].conv_bias = true;
    add("encoder.ln_post.weight", f32, s);
    add("encoder.ln_post.bias", f32, s);
    // One attention layer: its layer norm and the query, key, value and output
    // projections (the key has no bias).
    auto attention = [&](const std::string& a) {
        add(a + "_ln.weight", f32, s);
        add(a + "_ln.bias", f32, s);
        add(a + ".query.weight", wtype, s, s);
        add(a + ".query.bias", f32, s);
        add(a + ".key.weight", wtype, s, s);
        add(a + ".value.weight", wtype, s, s);
        add(a + ".value.bias", f32, s);
        add(a + ".out.weight", wtype, s, s);
        add(a + ".out.bias", f32, s);
    };
    auto block = [&](const std::string& p, bool cross) {
        add(p + "mlp_ln.weight", f32, s);
        add(p + "mlp_ln.bias", f32, s);
        add(p + "mlp.0.weight", wtype, s, 4 * s);
        add(p + "mlp.0.bias", f32, 4 * s);
        add(p + "mlp.2.weight", wtype, 4 * s, s);
        add(p + "mlp.2.bias", f32, s);
        attention(p + "attn");
        if (cross)
            attention(p + "cross_attn");
    };
    for (int i = 0; i < n_audio_layer; ++i)
        block("encoder.blocks." + std::to_string(i) + ".", false);
    add("decoder.positional_embedding", f32, s, n_text_ctx);
    add("decoder.token_embedding.weight", wtype, s, n_vocab);
    add("decoder.ln.weight", f32, s);
    add("decoder.ln.bias", f32, s);
    for (int i = 0; i < n_text_layer; ++i)
        block("decoder.blocks." + std::to_string(i) + ".", true);
    return m;
}

WhisperModelCheck fail(const QString& why)
{
    return {false, why};
}

} // namespace

WhisperModelCheck check_whisper_model_file(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return fail("the file does not exist");
    if (!info.isFile())
        return fail("not a file");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail("the file cannot be read: " + f.errorString());
    FileReader r(f);

    uint32_t magic = 0;
    if (!r.value(magic) || magic != kGgmlMagic)
        return fail("not a ggml model file (bad magic)");

    int32_t hp[11] = {};
    for (int32_t& v : hp)
        if (!r.value(v))
            return fail("the header is cut short");
    const auto [n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state, n_text_head,
                n_text_layer, n_mels, ftype_raw] = hp;
    // whisper.cpp derives fixed special-token ids from the vocabulary size and
    // looks them up unchecked: only the sizes of the published models work.
    if (n_vocab < 51864 || n_vocab > 51866)
        return fail(QString("unsupported vocabulary size %1").arg(n_vocab));
    if (n_audio_ctx != kAudioCtx)
        return fail(QString("unsupported audio context %1").arg(n_audio_ctx));
    if (n_audio_state <= 0 || n_audio_state > 8192 || n_text_state != n_audio_state)
        return fail("inconsistent model width");
    if (n_audio_head <= 0 || n_text_head <= 0 || n_audio_state % n_audio_head != 0 || n_text_state % n_text_head != 0)
        return fail("inconsistent attention heads");
    if (n_audio_layer <= 0 || n_audio_layer > 128 || n_text_layer <= 0 || n_text_layer > 128)
        return fail("unsupported layer count");
    if (n_text_ctx < 16 || n_text_ctx > 4096)
        return fail(QString("unsupported text context %1").arg(n_text_ctx));
    if (n_mels != 80 && n_mels != 128)
        return fail(QString("unsupported mel band count %1").arg(n_mels));
    if (ftype_raw < 0)
        return fail("bad weight type");
    const ggml_type wtype = weight_type_of(ftype_raw % GGML_QNT_VERSION_FACTOR);
    if (wtype == GGML_TYPE_COUNT)
        return fail(QString("unknown weight type %1").arg(ftype_raw));
    if (wtype == GGML_TYPE_F32)
        return fail("32-bit float models are not supported; use a 16-bit or quantised model");

    int32_t filt_mel = 0, filt_fft = 0;
    if (!r.value(filt_mel) || !r.value(filt_fft))
        return fail("the mel filters are cut short");
    if (filt_mel != n_mels || filt_fft != kFftBins)
        return fail("the mel filters do not match the model");
    if (!r.skip(int64_t(filt_mel) * filt_fft * 4))
        return fail("the mel filters are cut short");

    int32_t vocab_count = 0;
    if (!r.value(vocab_count) || vocab_count < 0 || vocab_count > n_vocab)
        return fail("bad vocabulary size");
    bool has_space = false;
    for (int32_t i = 0; i < vocab_count; ++i) {
        uint32_t len = 0;
        if (!r.value(len) || len > 1024 || r.remaining() < qint64(len))
            return fail("the vocabulary is damaged or cut short");
        if (len == 1) {
            char c = 0;
            r.read(&c, 1);
            has_space = has_space || c == ' ';
        } else if (!r.skip(len)) {
            return fail("the vocabulary is cut short");
        }
    }
    if (!has_space)
        return fail("the vocabulary has no blank token");

    auto tensors = expected_tensors(n_vocab, n_audio_ctx, n_audio_state, n_audio_layer, n_text_ctx, n_text_layer, n_mels, wtype);
    size_t seen = 0;
    while (r.remaining() > 0) {
        int32_t n_dims = 0, name_len = 0, ttype = 0;
        if (!r.value(n_dims) || !r.value(name_len) || !r.value(ttype))
            return fail("trailing bytes after the last tensor");
        if (n_dims < 1 || n_dims > 4)
            return fail("bad tensor dimension count");
        if (name_len <= 0 || name_len > 256)
            return fail("bad tensor name length");
        if (ttype < 0 || ttype >= GGML_TYPE_COUNT)
            return fail("bad tensor type");
        int64_t ne[4] = {1, 1, 1, 1};
        int64_t nelements = 1;
        for (int i = 0; i < n_dims; ++i) {
            int32_t d = 0;
            if (!r.value(d) || d <= 0)
                return fail("bad tensor shape");
            ne[i] = d;
            nelements *= d;
        }
        std::string name(size_t(name_len), '\0');
        if (!r.read(name.data(), name_len))
            return fail("the tensor table is cut short");
        const auto it = tensors.find(name);
        if (it == tensors.end())
            return fail(QString("unknown tensor %1").arg(QString::fromStdString(name)));
        Expected& e = it->second;
        if (e.seen)
            return fail(QString("tensor %1 appears twice").arg(QString::fromStdString(name)));
        e.seen = true;
        ++seen;
        const int64_t bytes = tensor_bytes(e.type, e.ne);
        if (bytes < 0)
            return fail(QString("tensor %1 does not fit its type").arg(QString::fromStdString(name)));
        int64_t data_bytes = bytes;
        if (e.conv_bias) {
            // Stored as one value per channel and repeated along time on load.
            if (nelements != e.ne[1])
                return fail(QString("tensor %1 has the wrong size").arg(QString::fromStdString(name)));
            data_bytes = bytes / e.ne[0];
        } else {
            if (ne[0] != e.ne[0] || ne[1] != e.ne[1] || ne[2] != e.ne[2] || nelements != e.ne[0] * e.ne[1] * e.ne[2])
                return fail(QString("tensor %1 has the wrong shape").arg(QString::fromStdString(name)));
            const int64_t bpe = int64_t(ggml_type_size(ggml_type(ttype)));
            if ((nelements * bpe) / ggml_blck_size(e.type) != bytes)
                return fail(QString("tensor %1 has the wrong size").arg(QString::fromStdString(name)));
        }
        if (!r.skip(data_bytes))
            return fail(QString("the data of tensor %1 is cut short").arg(QString::fromStdString(name)));
    }
    if (seen != tensors.size())
        return fail(QString("%1 of %2 tensors are missing").arg(tensors.size() - seen).arg(tensors.size()));
    return {true, {}};
}
