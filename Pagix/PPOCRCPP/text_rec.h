// The CRNN text recogniser: one line image scaled to the network's height, best
// class per time step, greedy CTC decoding through the character list.
#pragma once

#include "session_settings.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pagix {

struct OrtNetwork;

// Narrowest line width the recognition network is run at (the v4 network
// refuses widths of 4 and below), and the widest, in multiples of the line height.
inline constexpr int kRecMinWidth = 16;
inline constexpr int kRecMaxWidthPerHeight = 100;

// Width of a w x h crop scaled to line height `imgH`: ceil(imgH * (w / h)) in
// single precision, kept within [kRecMinWidth, kRecMaxWidthPerHeight * imgH].
int rec_input_width(int width, int height, int imgH);
// Character list of a file's bytes: one entry per line ("\n"; one trailing "\r"
// dropped; empty lines kept; no entry after a final "\n"), then one " " entry.
// No lines at all give an empty list.
std::vector<std::string> parse_dictionary(const QByteArray& bytes);
// Why the bytes of a character list cannot serve a network with `classes`
// output classes (0: not known), or empty when they can: the list must be
// UTF-8 text whose lines, with the blank class before them and the space class
// after, are exactly the network's classes.
QString dictionary_problem(const QByteArray& bytes, int64_t classes);
// Best class of each of T steps of K scores (first strictly greater wins,
// starting from class 0 at -10000).
std::vector<int> argmax_steps(const float* scores, size_t steps, size_t classes);
// Greedy CTC: class k != 0 emitted unless the step before had k too; class k is
// dictionary[k - 1]; classes beyond the list are skipped.
std::string ctc_decode(const std::vector<int>& classes, const std::vector<std::string>& dictionary);

class TextRecognizer {
public:
    // Loads the network and the character list; never throws. `loaded()` tells
    // whether the network loaded, `dictionaryLoaded()` whether the list did.
    TextRecognizer(const QString& modelPath, const QString& dictPath, bool useGpu,
                   const SessionSettings& settings = {});
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    bool loaded() const { return loaded_; }
    const QString& info() const { return info_; }
    bool dictionaryLoaded() const { return !dictionary_.empty(); }
    const QString& dictionaryInfo() const { return dictionaryInfo_; }
    int imgH() const { return imgH_; }

    // UTF-8 text of one line image; "" for an empty image, without running the
    // network. Needs loaded(); throws Ort::Exception or std::exception on failure.
    // Safe to call from several threads at once.
    std::string predict_text(const QImage& image) const;
    // The line image scaled to rec_input_width x imgH with smooth scaling.
    QImage preprocess(const QImage& image) const;
    // Planar float input (`channels` planes of H x W) of a line image: (v/255 - 0.5) * 2.
    static void normalize_(const QImage& image, int channels, std::vector<float>& buffer);

private:
    void initLoad(const QString& modelPath, const QString& dictPath, bool useGpu, const SessionSettings& settings);
    void loadDictionary(const QString& dictPath, int64_t classes);

    bool useGpu_ = false;
    int imgH_ = 48;
    int channels_ = 3;
    std::vector<std::string> dictionary_;
    std::unique_ptr<OrtNetwork> ort_;
    bool loaded_ = false;
    QString info_;
    QString dictionaryInfo_;
};

} // namespace pagix
