// A tiny whisper.cpp model made at test time, in the ggml file layout that
// whisper.cpp's loader reads, in the shape of the published "tiny" model
// (51865 tokens, 80 mels, 1500 audio contexts, f16 weights, width 384, 6 heads,
// 4 encoder and 4 decoder layers): the model check accepts no other shape.
//
// All layer weights are zero, so the decoder's output depends only on the
// current token; the token embeddings and the final layer norm are chosen so
// that every 30-second window decodes <|0.00|> " kiv" <|30.00|> <|endoftext|>:
// one segment per window whatever the audio is.
#pragma once

#include <QByteArray>
#include <QString>

namespace synth {

inline constexpr char kFixedText[] = " kiv";

// How the weight matrices are stored: 16-bit floats, or 8-bit blocks with a
// 16-bit float scale each (the quantised form, for the model check only).
enum class Weights { f16, q8_0 };

// The model file's bytes.
QByteArray model_bytes(Weights weights = Weights::f16);
// The model written once per test program run (under the build's test-tmp).
QString model_path();

} // namespace synth
