/*
 * Builds a complete model file in memory: an integer header, an all-zero mel filter bank, a
 * vocabulary, then every named tensor with its shape and data. Writer appends raw values in host
 * byte order, and layer adds one block's tensors through it. make_model_bytes drives both through
 * a fixed tensor order. embedding_rows supplies the only nonzero token embeddings, and the final
 * norm tensors turn these into fixed next-token scores. model_bytes caches each weight form in a
 * function-local static, and model_path writes the f16 form to disk once per process.
 */
#include "synthetic_whisper_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace synth {
namespace {

// These values go into the file header and into every tensor shape below, so each must agree with
// the rest; kState serves as both encoder and decoder width.
constexpr int32_t kVocab = 51865;
constexpr int32_t kAudioCtx = 1500;
constexpr int32_t kState = 384;
constexpr int32_t kHeads = 6;
constexpr int32_t kLayers = 4;
constexpr int32_t kTextCtx = 448;
constexpr int32_t kMels = 80;
constexpr int32_t kFft = 201;

// Token ids of a multilingual vocabulary of this size.
constexpr int kEot = 50256;
constexpr int kTranscribe = 50359;
constexpr int kTsBegin = 50364;          // <|0.00|>
// 50364 + 1500 = 51864, the last id in a vocabulary of 51865.
constexpr int kTsEnd = kTsBegin + 1500;  // <|30.00|>
constexpr int kText = 1000;              // " kiv"
constexpr int kSpace = 220;              // " "

// Two codes are needed for the quantised form: tensors carry 8 while the header's weight type
// field carries 7.
constexpr int kF32 = 0;
constexpr int kF16 = 1;
constexpr int kQ8_0 = 8;       // tensor type code
constexpr int kQ8_0Model = 7;  // the header's weight type code for it
constexpr int kQ8Block = 32;

// Rebases the float exponent from bias 127 to bias 15 and keeps the top 10 mantissa bits. For
// example, 1.0f has exponent 127 → 15, giving 0x3C00. Zero is returned early, because rebasing its
// exponent of 0 would give -112.
uint16_t to_f16(float f)
{
    if (f == 0.0f)
        return 0;
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const int32_t exp = int32_t((x >> 23) & 0xff) - 127 + 15;
    const uint32_t mant = (x >> 13) & 0x3ffu; // the values used here are exact in f16
    return uint16_t(sign | (uint32_t(exp) << 10) | mant);
}

// out accumulates the whole file. Each tensor record is written as: dimension count, name length,
// type code, dimensions, name, then data.
class Writer {
public:
    QByteArray out;
    void i32(int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    void u32(uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    void bytes(const std::string& s) { out.append(s.data(), qsizetype(s.size())); }

    // A tensor of `ne` (ggml order) whose values come from `value(flat index)`.
    template <typename F>
    void tensor(const std::string& name, int type, std::vector<int32_t> ne, F value)
    {
        i32(int32_t(ne.size()));
        i32(int32_t(name.size()));
        i32(type);
        // n is the element count. The Q8 loop reads whole 32-value blocks, and every quantised
        // tensor here is a multiple of 32 (384 is 12 blocks).
        int64_t n = 1;
        for (int32_t d : ne) {
            i32(d);
            n *= d;
        }
        bytes(name);
        if (type == kQ8_0) {
            // Blocks of 32 values: a 16-bit float scale, then the values as 8-bit multiples of it.
            for (int64_t b = 0; b < n; b += kQ8Block) {
                float amax = 0;
                for (int64_t i = b; i < b + kQ8Block; ++i)
                    amax = std::max(amax, std::abs(value(i)));
                // The scale maps the block's largest magnitude to ±127; for example, amax 30 gives
                // d ≈ 0.236, and 30/d rounds to 127. An all-zero block gets d = 0, and each byte
                // is written as 0 so nothing is divided by zero.
                const float d = amax / 127.0f;
                const uint16_t h = to_f16(d);
                out.append(reinterpret_cast<const char*>(&h), 2);
                for (int64_t i = b; i < b + kQ8Block; ++i)
                    out.append(char(d == 0 ? 0 : int(std::lround(value(i) / d))));
            }
            return;
        }
        for (int64_t i = 0; i < n; ++i) {
            const float v = value(i);
            if (type == kF16) {
                const uint16_t h = to_f16(v);
                out.append(reinterpret_cast<const char*>(&h), 2);
            } else {
                f32(v);
            }
        }
    }
    void zeros(const std::string& name, int type, std::vector<int32_t> ne)
    {
        tensor(name, type, std::move(ne), [](int64_t) { return 0.0f; });
    }
};

// Appends one block's tensors under prefix p, all zero: MLP, self-attention, and for decoder
// blocks also cross-attention. Matrices use the given type, while norms and biases stay f32. key
// has a weight but no bias.
void layer(Writer& w, const std::string& p, bool cross, int matrix)
{
    const int32_t s = kState;
    w.zeros(p + "mlp_ln.weight", kF32, {s});
    w.zeros(p + "mlp_ln.bias", kF32, {s});
    w.zeros(p + "mlp.0.weight", matrix, {s, 4 * s});
    w.zeros(p + "mlp.0.bias", kF32, {4 * s});
    w.zeros(p + "mlp.2.weight", matrix, {4 * s, s});
    w.zeros(p + "mlp.2.bias", kF32, {s});
    const std::vector<std::string> kinds = cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"};
    for (const auto& k : kinds) {
        w.zeros(p + k + "_ln.weight", kF32, {s});
        w.zeros(p + k + "_ln.bias", kF32, {s});
        w.zeros(p + k + ".query.weight", matrix, {s, s});
        w.zeros(p + k + ".query.bias", kF32, {s});
        w.zeros(p + k + ".key.weight", matrix, {s, s});
        w.zeros(p + k + ".value.weight", matrix, {s, s});
        w.zeros(p + k + ".value.bias", kF32, {s});
        w.zeros(p + k + ".out.weight", matrix, {s, s});
        w.zeros(p + k + ".out.bias", kF32, {s});
    }
}

// Token embedding rows (one value per width; all other rows are zero). Dimensions
// 0-3 carry "after the prompt comes <|0.00|>", dimensions 4-7 "after the text
// comes <|30.00|>", dimensions 8-9 a fixed bias per token through the final
// layer norm's bias (text 20, end of text 12).
std::map<int, std::vector<float>> embedding_rows()
{
    // Makes a width-384 row of zeros with only the listed positions set.
    auto row = [](std::initializer_list<std::pair<int, float>> v) {
        std::vector<float> r(kState, 0.0f);
        for (auto [i, x] : v)
            r[size_t(i)] = x;
        return r;
    };
    return {
        {kTranscribe, row({{0, 1}, {1, -1}, {2, 1}, {3, -1}})},
        {kTsBegin, row({{0, 1}, {1, -1}, {2, -1}, {3, 1}})},
        {kText, row({{4, 1}, {5, -1}, {6, 1}, {7, -1}, {8, 10}, {9, -10}})},
        {kTsEnd, row({{4, 1}, {5, -1}, {6, -1}, {7, 1}})},
        {kEot, row({{8, 6}, {9, -6}})},
    };
}

} // namespace

namespace {

QByteArray make_model_bytes(Weights weights)
{
    // Only layer matrices and the token embedding follow the chosen form; the conv weights stay
    // f16 either way.
    const int matrix = weights == Weights::q8_0 ? kQ8_0 : kF16;
    Writer w;
    // File magic, then eleven header integers in the loader's order, the last one telling how the
    // weights are stored.
    w.u32(0x67676d6c);
    const int32_t ftype = weights == Weights::q8_0 ? kQ8_0Model : kF16;
    for (int32_t v : {kVocab, kAudioCtx, kState, kHeads, kLayers, kTextCtx, kState, kHeads, kLayers, kMels, ftype})
        w.i32(v);
    // Mel filter bank: 80 by 201 floats, all zero.
    w.i32(kMels);
    w.i32(kFft);
    for (int i = 0; i < kMels * kFft; ++i)
        w.f32(0.0f);
    w.i32(kVocab);
    // Vocabulary entries are a byte length then the bytes: id 220 is a space, id 1000 the fixed
    // text, ids from kEot upward bracketed names, all others "t" plus the id.
    for (int i = 0; i < kVocab; ++i) {
        std::string tok = i == kSpace ? std::string(" ") : i == kText ? std::string(kFixedText) : "t" + std::to_string(i);
        if (i >= kEot)
            tok = "[s" + std::to_string(i) + "]";
        w.u32(uint32_t(tok.size()));
        w.bytes(tok);
    }

    const int32_t s = kState;
    w.zeros("encoder.positional_embedding", kF32, {s, kAudioCtx});
    w.zeros("encoder.conv1.weight", kF16, {3, kMels, s});
    w.zeros("encoder.conv1.bias", kF32, {1, s});
    w.zeros("encoder.conv2.weight", kF16, {3, s, s});
    w.zeros("encoder.conv2.bias", kF32, {1, s});
    w.zeros("encoder.ln_post.weight", kF32, {s});
    w.zeros("encoder.ln_post.bias", kF32, {s});
    for (int i = 0; i < kLayers; ++i)
        layer(w, "encoder.blocks." + std::to_string(i) + ".", false, matrix);

    w.zeros("decoder.positional_embedding", kF32, {s, kTextCtx});
    const auto rows = embedding_rows();
    // Flat index i is token i / 384, dimension i % 384; for example, i = 1000*384 + 8 is kText's
    // dimension 8, value 10.
    w.tensor("decoder.token_embedding.weight", matrix, {s, kVocab}, [&rows](int64_t i) {
        const auto it = rows.find(int(i / kState));
        return it == rows.end() ? 0.0f : it->second[size_t(i % kState)];
    });
    // Final layer norm: weight +-30 on the two feature groups, bias +-1 on the bias pair.
    constexpr float kW = 30.0f;
    // Example: the prompt token's dimensions 0-3 are +,-,+,-, and multiplying by +30,+30,-30,-30
    // gives +,-,-,+. That matches <|0.00|>'s row on all four dimensions and gives the prompt's own
    // row a net zero.
    w.tensor("decoder.ln.weight", kF32, {s}, [](int64_t i) {
        switch (i) {
        case 0: case 1: case 4: case 5: return kW;
        case 2: case 3: case 6: case 7: return -kW;
        default: return 0.0f;
        }
    });
    w.tensor("decoder.ln.bias", kF32, {s}, [](int64_t i) { return i == 8 ? 1.0f : i == 9 ? -1.0f : 0.0f; });
    for (int i = 0; i < kLayers; ++i)
        layer(w, "decoder.blocks." + std::to_string(i) + ".", true, matrix);
    return w.out;
}

} // namespace

QByteArray model_bytes(Weights weights)
{
    // Made once each, shared, and copied only when a test alters them.
    static const QByteArray f16 = make_model_bytes(Weights::f16);
    if (weights == Weights::f16)
        return f16;
    // Built only on the first q8_0 request, so programs using only f16 never pay for it.
    static const QByteArray q8_0 = make_model_bytes(Weights::q8_0);
    return q8_0;
}

QString model_path()
{
    static const QString path = [] {
        QDir dir(QString(KIV_TEST_TMP) + "/models");
        dir.mkpath(".");
        const QString p = dir.absoluteFilePath("synthetic.bin");
        const QByteArray bytes = model_bytes();
        // A file of equal size is taken as already written, by this or an earlier run; its
        // contents are not compared.
        if (QFileInfo(p).size() == bytes.size())
            return p;
        // Several test programs may write it at once: each its own file, then an atomic rename.
        const QString tmp = QString("%1.%2.part").arg(p).arg(QCoreApplication::applicationPid());
        // The process id keeps concurrent programs from writing the same temporary file.
        QFile f(tmp);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) {
            f.close();
            // rename replaces the target in one step, so readers see either no file or a complete
            // one. If opening or writing fails, nothing is renamed and the path is still returned.
            std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(p).constData());
        }
        // After a successful rename the temporary name no longer exists; otherwise this clears the
        // partial file.
        QFile::remove(tmp);
        return p;
    }();
    return path;
}

} // namespace synth
