// A tiny whisper.cpp model made at test time, in the ggml file layout that
// whisper.cpp's loader reads (51865 tokens, 80 mels, 1500 audio contexts, f16
// weights, width 64, 2 heads, one encoder and one decoder layer).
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

// The model file's bytes.
QByteArray model_bytes();
// The model written once per test program run (under the build's test-tmp).
QString model_path();

} // namespace synth
