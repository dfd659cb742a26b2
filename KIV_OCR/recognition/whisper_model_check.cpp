/*
 * Checks a whisper.cpp model stream front to back in one pass, through a FileReader that refuses
 * any read or skip past the end of the device and remembers its first failure. check_whisper_model
 * reads the magic and the eleven header fields, has unsupported_configuration accept only the
 * listed shapes, then checks the mel filters and the vocabulary. It then builds with
 * expected_tensors a map from every tensor name to its type and shape. Each tensor record must
 * name an entry of that map not seen before, match it, and hold finite data as scanned by
 * read_finite. At the end every entry must have been seen, and the first problem ends the check
 * with its reason.
 */
#include "recognition/whisper_model_check.h"

#include "ggml.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGgmlMagic = 0x67676d6c; // "ggml"
constexpr int32_t kFftBins = 201;           // 1 + 400 / 2: the filters whisper.cpp multiplies with
constexpr int32_t kAudioCtx = 1500;         // 30 s of mel frames after the stride-2 convolution

// Little-endian reader over the file that records the first failure.
class FileReader {
public:
    // The size is taken once and remaining() measures from the device's current position, so a
    // check that starts mid-device counts only the bytes after that position.
    explicit FileReader(QIODevice& f) : f_(f), size_(f.size()) {}

    qint64 pos() const { return f_.pos(); }
    qint64 remaining() const { return size_ - f_.pos(); }
    bool failed() const { return failed_; }

    // Fails without reading when fewer than n bytes remain, so a length read from the file is
    // bounded by the file size before anything is read; after one failure every later call fails
    // as well.
    bool read(void* dst, qint64 n)
    {
        if (failed_ || n < 0 || remaining() < n || f_.read(static_cast<char*>(dst), n) != n) {
            failed_ = true;
            return false;
        }
        return true;
    }
    // Seeks instead of reading, with the same bound and the same lasting failure as read.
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
        // Assembles the bytes least significant first in the unsigned type and then converts: the
        // bytes 6c 6d 67 67 give 0x67676d6c.
        std::make_unsigned_t<T> v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= std::make_unsigned_t<T>(b[i]) << (8 * i);
        out = T(v);
        return true;
    }

    // Reads `n` bytes in pieces of whole `unit`s and hands each piece to `look`,
    // which returns false to stop.
    template <typename F>
    bool read_pieces(qint64 n, qint64 unit, F look)
    {
        // A piece is about 1 MiB rounded down to whole units, so no block straddles two pieces:
        // with unit 18, 1048576 / 18 = 58254 units, or 1048572 bytes. The buffer is only as large
        // as the first piece, and an n of zero reads nothing and succeeds.
        const qint64 piece = std::max<qint64>(1, (qint64(1) << 20) / unit) * unit;
        std::vector<unsigned char> buf(size_t(std::min(n, piece)));
        while (n > 0) {
            const qint64 k = std::min(n, piece);
            if (!read(buf.data(), k))
                return false;
            // A false from look ends the read early with false and leaves the rest of the n bytes
            // unread.
            if (!look(buf.data(), k))
                return false;
            n -= k;
        }
        return true;
    }

private:
    QIODevice& f_;
    qint64 size_;
    bool failed_ = false;
};

// One tensor as the loader expects it: its type, its shape with the first dimension innermost,
// whether it is a convolution bias stored shorter than that shape, and whether the table has named
// it yet.
struct Expected {
    ggml_type type;
    std::array<int64_t, 3> ne;
    bool conv_bias = false;
    bool seen = false;
};

// The shapes of the published models (tiny to large, their English-only and
// distilled variants). whisper.cpp's graphs, fixed special-token ids and
// buffer sizes are only exercised on these: a header outside them (one head
// where the width wants six, a width of 64) loads and then crashes in the
// encoder, so nothing else is accepted.
struct PublishedWidth {
    int32_t state;
    int32_t audio_layers;
};
constexpr PublishedWidth kPublishedWidths[] = {{384, 4}, {512, 6}, {768, 12}, {1024, 24}, {1280, 32}};
constexpr int32_t kHeadSize = 64;
constexpr int32_t kTextCtx = 448;
constexpr int32_t kDistilledTextLayers[] = {2, 4}; // distil-* and large-v3-turbo decoders
constexpr int32_t kVocabEnglish = 51864, kVocabMultilingual = 51865, kVocabV3 = 51866;

// Why a header is not one of the published shapes; empty when it is.
QString unsupported_configuration(const int32_t (&hp)[11])
{
    const int32_t n_vocab = hp[0], n_audio_ctx = hp[1], n_audio_state = hp[2], n_audio_head = hp[3], n_audio_layer = hp[4],
                  n_text_ctx = hp[5], n_text_state = hp[6], n_text_head = hp[7], n_text_layer = hp[8], n_mels = hp[9];
    // The width is looked up by the encoder width, and the decoder must share it.
    const PublishedWidth* width = nullptr;
    for (const auto& w : kPublishedWidths)
        if (w.state == n_audio_state)
            width = &w;
    if (!width || n_text_state != n_audio_state)
        return QString("unsupported model width %1/%2").arg(n_audio_state).arg(n_text_state);
    // Heads are the width divided by 64: a width of 384 wants 6 heads, and a width of 1280 wants
    // 20.
    if (n_audio_head != n_audio_state / kHeadSize || n_text_head != n_text_state / kHeadSize)
        return QString("unsupported attention head count %1/%2 for width %3").arg(n_audio_head).arg(n_text_head).arg(n_audio_state);
    if (n_audio_layer != width->audio_layers)
        return QString("unsupported encoder layer count %1 for width %2").arg(n_audio_layer).arg(n_audio_state);
    // The decoder has as many layers as the encoder, or else 2 or 4: a width of 1280 with 32
    // encoder layers passes with 32, 4 or 2 decoder layers.
    if (n_text_layer != n_audio_layer && std::find(std::begin(kDistilledTextLayers), std::end(kDistilledTextLayers), n_text_layer) ==
                                             std::end(kDistilledTextLayers))
        return QString("unsupported decoder layer count %1").arg(n_text_layer);
    if (n_audio_ctx != kAudioCtx)
        return QString("unsupported audio context %1").arg(n_audio_ctx);
    if (n_text_ctx != kTextCtx)
        return QString("unsupported text context %1").arg(n_text_ctx);
    // whisper.cpp derives the special-token ids from the vocabulary size and
    // looks them up unchecked; the 128-band models come with the v3 vocabulary.
    const bool v3 = n_vocab == kVocabV3 && n_mels == 128 && n_audio_state == 1280;
    const bool classic = (n_vocab == kVocabEnglish || n_vocab == kVocabMultilingual) && n_mels == 80;
    if (!v3 && !classic)
        return QString("unsupported vocabulary size %1 with %2 mel bands").arg(n_vocab).arg(n_mels);
    return {};
}

// Where the 16-bit float scales of one block of a quantised type lie; whisper.cpp
// multiplies every weight of the block by them.
struct BlockScales {
    ggml_type type;
    int block_bytes;
    std::array<int, 2> at; // -1 where there is no second scale
};
constexpr BlockScales kBlockScales[] = {
    {GGML_TYPE_Q4_0, 18, {0, -1}},   {GGML_TYPE_Q4_1, 20, {0, 2}},    {GGML_TYPE_Q5_0, 22, {0, -1}},
    {GGML_TYPE_Q5_1, 24, {0, 2}},    {GGML_TYPE_Q8_0, 34, {0, -1}},   {GGML_TYPE_Q2_K, 84, {80, 82}},
    {GGML_TYPE_Q3_K, 110, {108, -1}}, {GGML_TYPE_Q4_K, 144, {0, 2}},   {GGML_TYPE_Q5_K, 176, {0, 2}},
    {GGML_TYPE_Q6_K, 210, {208, -1}},
};

// The two bytes form a little-endian half; an exponent of all ones (0x7c00) marks an infinity or a
// NaN.
bool f16_finite(const unsigned char* p)
{
    return ((p[1] << 8 | p[0]) & 0x7c00) != 0x7c00;
}
// Only the upper two bytes hold the exponent, so the lower two are not read.
bool f32_finite(const unsigned char* p)
{
    return ((uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16) & 0x7f800000u) != 0x7f800000u;
}

// Reads `bytes` of values of `type` and tells whether all are finite: NaN or
// infinite weights trip whisper.cpp's assertions or run on into garbage.
bool read_finite(FileReader& r, ggml_type type, int64_t bytes, bool& finite)
{
    finite = true;
    if (type == GGML_TYPE_F32 || type == GGML_TYPE_F16) {
        const int unit = type == GGML_TYPE_F32 ? 4 : 2;
        // read_pieces gives false both when the read falls short and when look stops on a value
        // that is not finite. The trailing || !finite turns the second case into true with finite
        // false, so the caller can tell a cut-short file from bad values.
        return r.read_pieces(bytes, unit, [&](const unsigned char* p, qint64 n) {
            for (qint64 i = 0; i < n && finite; i += unit)
                finite = unit == 4 ? f32_finite(p + i) : f16_finite(p + i);
            return finite;
        }) || !finite;
    }
    // For quantised types only each block's 16-bit scales are tested, and only when the table's
    // block size agrees with ggml's; any other type, or a mismatch, is skipped unread.
    for (const auto& b : kBlockScales) {
        if (b.type != type || b.block_bytes != int(ggml_type_size(type)))
            continue;
        return r.read_pieces(bytes, b.block_bytes, [&](const unsigned char* p, qint64 n) {
            for (qint64 i = 0; i < n && finite; i += b.block_bytes)
                for (int at : b.at)
                    finite = finite && (at < 0 || f16_finite(p + i + at));
            return finite;
        }) || !finite;
    }
    return r.skip(bytes);
}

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
    // Rows are counted in blocks: an F16 tensor {384, 4, 1} takes 384 * 2 * 4 = 3072 bytes, and a
    // first dimension that is not a multiple of the block size gives -1.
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
    // Convolution weights are F16 under every quantised type; only an F32 model keeps them in F32.
    const ggml_type vtype = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const int64_t s = n_state;
    std::map<std::string, Expected> m;
    // add replaces any entry of the same name and leaves conv_bias and seen false, which is why
    // the two bias flags are set after their entries.
    auto add = [&m](const std::string& name, ggml_type t, int64_t a, int64_t b = 1, int64_t c = 1) {
        m[name] = Expected{t, {a, b, c}};
    };
    add("encoder.positional_embedding", f32, s, n_audio_ctx);
    add("encoder.conv1.weight", vtype, 3, n_mels, s);
    // The expected bias shapes include the time axis, 3000 and 1500 frames, although the file
    // stores only one value per channel.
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
    // Encoder blocks get self-attention only, while decoder blocks get both self and cross
    // attention, each block named by its layer number.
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

WhisperModelCheck check_whisper_model(QIODevice& f)
{
    FileReader r(f);

    uint32_t magic = 0;
    if (!r.value(magic) || magic != kGgmlMagic)
        return fail("not a ggml model file (bad magic)");

    // The eleven fields, in order: vocabulary size, audio context, audio width, audio heads, audio
    // layers, text context, text width, text heads, text layers, mel bands and weight type code.
    int32_t hp[11] = {};
    for (int32_t& v : hp)
        if (!r.value(v))
            return fail("the header is cut short");
    if (const QString why = unsupported_configuration(hp); !why.isEmpty())
        return fail(why);
    const int32_t n_vocab = hp[0], n_audio_ctx = hp[1], n_state = hp[2], n_audio_layer = hp[4], n_text_ctx = hp[5],
                  n_text_layer = hp[8], n_mels = hp[9], ftype_raw = hp[10];
    // A negative code is turned away before the remainder is taken, since that remainder would be
    // negative too.
    if (ftype_raw < 0)
        return fail("bad weight type");
    // The code carries a quantisation version as a multiple of GGML_QNT_VERSION_FACTOR, and only
    // the remainder picks the type.
    const ggml_type wtype = weight_type_of(ftype_raw % GGML_QNT_VERSION_FACTOR);
    if (wtype == GGML_TYPE_COUNT)
        return fail(QString("unknown weight type %1").arg(ftype_raw));
    if (wtype == GGML_TYPE_F32)
        return fail("32-bit float models are not supported; use a 16-bit or quantised model");

    int32_t filt_mel = 0, filt_fft = 0;
    if (!r.value(filt_mel) || !r.value(filt_fft))
        return fail("the mel filters are cut short");
    // The filters must be n_mels rows of 201 bins of 4 bytes each: 80 * 201 * 4 = 64320 bytes for
    // an 80-band model.
    if (filt_mel != n_mels || filt_fft != kFftBins)
        return fail("the mel filters do not match the model");
    bool finite = true;
    if (!read_finite(r, GGML_TYPE_F32, int64_t(filt_mel) * filt_fft * 4, finite))
        return fail("the mel filters are cut short");
    if (!finite)
        return fail("the mel filters hold values that are not numbers");

    int32_t vocab_count = 0;
    // A count of zero passes here but then fails the blank-token check below.
    if (!r.value(vocab_count) || vocab_count < 0 || vocab_count > n_vocab)
        return fail("bad vocabulary size");
    bool has_space = false;
    for (int32_t i = 0; i < vocab_count; ++i) {
        uint32_t len = 0;
        // Each token is a 32-bit length followed by its bytes; a length over 1024 or past the end
        // of the file fails before anything is read, so the one-byte read below always finds its
        // byte.
        if (!r.value(len) || len > 1024 || r.remaining() < qint64(len))
            return fail("the vocabulary is damaged or cut short");
        // Only one-byte tokens are looked at, and the file must hold one that is a single space.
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

    auto tensors = expected_tensors(n_vocab, n_audio_ctx, n_state, n_audio_layer, n_text_ctx, n_text_layer, n_mels, wtype);
    size_t seen = 0;
    // Tensor records must run to the exact end of the file; a record whose three leading fields do
    // not fit is reported as trailing bytes.
    while (r.remaining() > 0) {
        int32_t n_dims = 0, name_len = 0, ttype = 0;
        if (!r.value(n_dims) || !r.value(name_len) || !r.value(ttype))
            return fail("trailing bytes after the last tensor");
        if (n_dims < 1 || n_dims > 4)
            return fail("bad tensor dimension count");
        if (name_len <= 0 || name_len > 256)
            return fail("bad tensor name length");
        if (ttype < 0 || ttype >= GGML_TYPE_COUNT || ggml_blck_size(ggml_type(ttype)) <= 0)
            return fail("bad tensor type");
        // whisper.cpp multiplies the dimensions in 32 bits: the product must
        // stay small, and so must every step towards it.
        int64_t ne[4] = {1, 1, 1, 1};
        // nelements stays in 32 bits and each multiply is checked, so a shape of 65536 x 65536
        // fails at its second dimension.
        int32_t nelements = 1;
        for (int i = 0; i < n_dims; ++i) {
            int32_t d = 0;
            if (!r.value(d) || d <= 0 || __builtin_mul_overflow(nelements, d, &nelements))
                return fail("bad tensor shape");
            ne[i] = d;
        }
        std::string name(size_t(name_len), '\0');
        if (!r.read(name.data(), name_len))
            return fail("the tensor table is cut short");
        // Names are compared byte for byte with no trimming; a name outside the map, or one
        // already seen, stops the check.
        const auto it = tensors.find(name);
        if (it == tensors.end())
            return fail(QString("unknown tensor %1").arg(QString::fromStdString(name)));
        const QString qname = QString::fromStdString(name);
        Expected& e = it->second;
        if (e.seen)
            return fail(QString("tensor %1 appears twice").arg(qname));
        e.seen = true;
        ++seen;
        // The size comes from the expected type and shape, not from the record's own fields, and
        // the record's type is checked before any data is read.
        const int64_t bytes = tensor_bytes(e.type, e.ne);
        if (bytes < 0)
            return fail(QString("tensor %1 does not fit its type").arg(qname));
        int64_t data_bytes = bytes;
        if (e.conv_bias) {
            // Stored as one value per channel and repeated along time on load.
            if (nelements != e.ne[1])
                return fail(QString("tensor %1 has the wrong size").arg(qname));
            data_bytes = bytes / e.ne[0];
        } else {
            // Dimensions a record leaves out count as 1, so a record {384} and a record {384, 1}
            // both match an expected {384, 1, 1}.
            if (ne[0] != e.ne[0] || ne[1] != e.ne[1] || ne[2] != e.ne[2] || ne[3] != 1)
                return fail(QString("tensor %1 has the wrong shape").arg(qname));
        }
        if (ttype != e.type)
            return fail(QString("tensor %1 has the wrong type").arg(qname));
        if (!read_finite(r, e.type, data_bytes, finite))
            return fail(QString("the data of tensor %1 is cut short").arg(qname));
        if (!finite)
            return fail(QString("tensor %1 holds values that are not numbers").arg(qname));
    }
    // Duplicates were already rejected, so seen equals the map size only when every expected
    // tensor appeared.
    if (seen != tensors.size())
        return fail(QString("%1 of %2 tensors are missing").arg(tensors.size() - seen).arg(tensors.size()));
    return {true, {}};
}

WhisperModelCheck check_whisper_model_file(const QString& path)
{
    // Existence and kind are checked first, so the reason names the actual problem rather than a
    // failed open.
    const QFileInfo info(path);
    if (!info.exists())
        return fail("the file does not exist");
    if (!info.isFile())
        return fail("not a file");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail("the file cannot be read: " + f.errorString());
    return check_whisper_model(f);
}
