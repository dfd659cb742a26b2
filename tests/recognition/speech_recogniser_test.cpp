// The speech recogniser over whisper.cpp, with a synthetic model that decodes
// one fixed segment per 30-second window.
#include "recognition/FileToWav.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "platform/user_defaults.h"
#include "recognition/recognition_keys.h"
#include "recognition/whisper_model_check.h"

#include "synthetic_whisper_model.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// PCM data (header area + samples) of `seconds` of a quiet tone.
QByteArray pcm_of_seconds(double seconds)
{
    // Rounds seconds times the sample rate to a whole sample count; 95 s gives 95 × kSampleRate
    // samples.
    const qsizetype n = qsizetype(std::llround(seconds * FileToWav::kSampleRate));
    // The header area stays zeroed, followed by two bytes per 16-bit sample.
    QByteArray data(FileToWav::kHeaderBytes + 2 * n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(data.data()) + FileToWav::kHeaderBytes;
    for (qsizetype i = 0; i < n; ++i) {
        // A 440 Hz sine at amplitude 3000 out of 32767: quiet but not silent.
        const auto s = int16_t(std::lround(3000 * std::sin(2 * M_PI * 440.0 * double(i) / FileToWav::kSampleRate)));
        // Stored little-endian, low byte first; going through uint16_t keeps the two's-complement
        // bits of negative samples.
        p[2 * i] = uchar(uint16_t(s) & 0xff);
        p[2 * i + 1] = uchar(uint16_t(s) >> 8);
    }
    return data;
}

// An item's start and end in milliseconds. Defaulted == and operator<< let EXPECT_EQ compare and
// print whole vectors.
struct Span {
    int64_t in_ms, out_ms;
    friend bool operator==(const Span&, const Span&) = default;
};
std::ostream& operator<<(std::ostream& os, const Span& s)
{
    return os << "[" << s.in_ms << "," << s.out_ms << "]";
}

// Turns items into spans while checking every item: millisecond timescale on both ends, the
// synthetic model's fixed text, and no sub-items.
std::vector<Span> spans_of(const My_sub_ok_list_t& items)
{
    std::vector<Span> out;
    for (const auto& it : items) {
        EXPECT_EQ(it->in_time.timescale, 1000);
        EXPECT_EQ(it->out_time.timescale, 1000);
        EXPECT_EQ(it->text, QString(synth::kFixedText));
        EXPECT_TRUE(it->my_sub_list.isEmpty());
        out.push_back({it->in_time.value, it->out_time.value});
    }
    return out;
}

class Recogniser : public ::testing::Test {
protected:
    // Loads the synthetic model once into one MyWhisperObj shared by every Recogniser test. The
    // thread variable is set before any run, which is why the parameter check later expects
    // n_threads of 2.
    static void SetUpTestSuite()
    {
        // Fewer worker threads: whisper.cpp's threads spin, which is slow on a busy machine.
        qputenv("KIV_WHISPER_THREADS", "2");
        obj_ = new MyWhisperObj;
        obj_->load_whisper_model(synth::model_path());
    }
    static void TearDownTestSuite()
    {
        delete obj_;
        obj_ = nullptr;
    }
    static MyWhisperObj* obj_;
};
MyWhisperObj* Recogniser::obj_ = nullptr;

TEST_F(Recogniser, GivesOneItemPerWindowWithTimesInMillisecondsLimitedToTheAudio)
{
    // Fails early if the suite-level load left no model.
    ASSERT_TRUE(obj_->has_model());
    std::atomic<bool> cancelled{false};
    std::atomic<float> progress{0};
    // 95 s of audio gives four 30-second windows. The last window's item is clipped from 120 s to
    // 95 s, so its span ends at 95000.
    const auto r = obj_->transcribe_wav_data(pcm_of_seconds(95), &progress, "en", cancelled);
    EXPECT_EQ(r.outcome, SpeechOutcome::done);
    ASSERT_TRUE(r.items);
    // whisper.cpp's last window reaches to 120 s; the item ends with the audio.
    EXPECT_EQ(spans_of(*r.items), (std::vector<Span>{{0, 30000}, {30000, 60000}, {60000, 90000}, {90000, 95000}}));
    // The progress cell must end at exactly 1.
    EXPECT_FLOAT_EQ(progress.load(), 1.0f);
}

TEST_F(Recogniser, ProgressStaysWithinZeroAndOneAndRises)
{
    std::atomic<bool> cancelled{false};
    std::vector<float> seen;
    const auto r = obj_->transcribe_wav_data(
        pcm_of_seconds(65), MyWhisperObj::ProgressCallback([&seen](float f) { seen.push_back(f); }), "en", cancelled);
    ASSERT_EQ(r.outcome, SpeechOutcome::done);
    // 65 s spans three windows, giving at least four reports, for example 0 followed by one after
    // each window.
    ASSERT_GE(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 0.0f);
        EXPECT_LE(seen[i], 1.0f);
        if (i > 0) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
    }
    EXPECT_EQ(seen.front(), 0.0f);
    EXPECT_EQ(seen.back(), 1.0f); // whisper.cpp reports 138 here
}

TEST_F(Recogniser, StopAfterTheFirstWindowKeepsItsItemAndSaysCancelled)
{
    std::atomic<bool> cancelled{false};
    // The first report above zero comes after the first window is decoded, so setting the flag
    // there must stop the run before the second window.
    const auto r = obj_->transcribe_wav_data(
        pcm_of_seconds(65), MyWhisperObj::ProgressCallback([&cancelled](float f) {
            if (f > 0)
                cancelled = true; // the job's stop, seen before the second window
        }),
        "en", cancelled);
    EXPECT_EQ(r.outcome, SpeechOutcome::cancelled);
    ASSERT_TRUE(r.items);
    // The item already decoded is kept, not discarded.
    EXPECT_EQ(spans_of(*r.items), (std::vector<Span>{{0, 30000}}));
}

TEST_F(Recogniser, StopThroughTheKeepRunningCellEndsTheCurrentRun)
{
    std::atomic<bool> cancelled{false};
    const auto r = obj_->transcribe_wav_data(
        pcm_of_seconds(65), MyWhisperObj::ProgressCallback([&cancelled](float f) {
            if (f > 0)
                obj_->stop_transcription(cancelled);
        }),
        "en", cancelled);
    EXPECT_EQ(r.outcome, SpeechOutcome::cancelled);
    ASSERT_TRUE(r.items);
    EXPECT_EQ(r.items->size(), 1);
    // The cell is set again by the next run.
    const auto next = obj_->transcribe_wav_data(pcm_of_seconds(40), static_cast<std::atomic<float>*>(nullptr), "en", cancelled);
    EXPECT_EQ(next.outcome, SpeechOutcome::done);
    ASSERT_TRUE(next.items);
    EXPECT_EQ(spans_of(*next.items), (std::vector<Span>{{0, 30000}, {30000, 40000}}));
}

TEST_F(Recogniser, StopBeforeTheStartRunsNothing)
{
    // With the flag already true, nothing is decoded and no progress is reported, yet the result
    // is an empty list rather than no list.
    std::atomic<bool> cancelled{true};
    std::vector<float> seen;
    const auto r = obj_->transcribe_wav_data(
        pcm_of_seconds(65), MyWhisperObj::ProgressCallback([&seen](float f) { seen.push_back(f); }), "en", cancelled);
    EXPECT_EQ(r.outcome, SpeechOutcome::cancelled);
    ASSERT_TRUE(r.items);
    EXPECT_TRUE(r.items->isEmpty());
    EXPECT_TRUE(seen.empty());
}

TEST_F(Recogniser, NoSamplesGiveNoItemsEvenAfterAnotherRun)
{
    std::atomic<bool> cancelled{false};
    // A run first: whisper.cpp would decode its audio again for empty input.
    ASSERT_EQ(obj_->transcribe_wav_data(pcm_of_seconds(35), static_cast<std::atomic<float>*>(nullptr), "en", cancelled).items->size(), 2);
    // No bytes, 44 and 45 zero bytes, and half a second of tone: each must give an empty,
    // successful result.
    for (const QByteArray& data : {QByteArray(), QByteArray(44, '\0'), QByteArray(45, '\0'), pcm_of_seconds(0.5)}) {
        SCOPED_TRACE(data.size());
        const auto r = obj_->transcribe_wav_data(data, static_cast<std::atomic<float>*>(nullptr), "en", cancelled);
        EXPECT_EQ(r.outcome, SpeechOutcome::done);
        ASSERT_TRUE(r.items);
        EXPECT_TRUE(r.items->isEmpty());
    }
}

TEST_F(Recogniser, UnknownLanguageRunsAsAutoAndChineseGetsItsPrompt)
{
    // What whisper.cpp was handed, read back from its parameter record.
    const QString zh_prompt = QString::fromUtf8("以下是简体中文普通话的句子,roz");
    // For each requested language: what whisper.cpp was handed as language, prompt and max_len.
    // Only "zh" gets the Chinese prompt and a max_len of 20; "zh-Hans", "" and "auto" all run as
    // auto.
    const struct Row {
        const char* language;
        QString handed;
        QString prompt;
        int max_len;
    } rows[] = {
        {"zh-Hans", "auto", "", 0},
        {"zh", "zh", zh_prompt, 20},
        {"en", "en", "", 0},
        {"", "auto", "", 0},
        {"auto", "auto", "", 0},
    };
    std::atomic<bool> cancelled{false};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        const auto r = obj_->transcribe_wav_data(pcm_of_seconds(5), static_cast<std::atomic<float>*>(nullptr),
                                                 row.language, cancelled);
        EXPECT_EQ(r.outcome, SpeechOutcome::done);
        ASSERT_TRUE(r.items);
        EXPECT_EQ(spans_of(*r.items), (std::vector<Span>{{0, 5000}}));
        // Reads back the parameters of the latest run from the context.
        const WhisperDecodingParams p = obj_->whisperContext()->last_params();
        EXPECT_EQ(p.language, row.handed);
        EXPECT_EQ(p.initial_prompt, row.prompt);
        EXPECT_EQ(p.max_len, row.max_len);
        // These parameters are the same whatever the language.
        EXPECT_EQ(p.n_max_text_ctx, 32);
        EXPECT_TRUE(p.no_context);
        EXPECT_FALSE(p.translate);
        EXPECT_EQ(p.n_threads, 2); // KIV_WHISPER_THREADS
    }
}

TEST_F(Recogniser, OneJobsStopDoesNotEndAnotherJobsRun)
{
    // Two jobs, each with its own flag, on the shared object. B is started from A's first progress
    // report on another thread and has to wait behind A.
    std::atomic<bool> job_a{false};
    std::atomic<bool> job_b{false};
    std::atomic<bool> a_started{false};
    SpeechTranscription rb;
    std::thread waiting_b;
    // A runs; meanwhile B queues behind it and is stopped (its flag and the cell
    // through B's stop). A must run to its end; B must not start.
    const auto ra = obj_->transcribe_wav_data(
        pcm_of_seconds(65), MyWhisperObj::ProgressCallback([&](float f) {
            // exchange makes only the first zero report start B, even if A reports zero again.
            if (f == 0 && !a_started.exchange(true)) {
                waiting_b = std::thread([&] {
                    rb = obj_->transcribe_wav_data(pcm_of_seconds(40), static_cast<std::atomic<float>*>(nullptr), "en", job_b);
                });
                // Gives B time to start waiting before it is stopped. This relies on timing.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // B is stopped through its flag and through stop_transcription. A's flag stays
                // false, so A must still finish all three windows of 65 s.
                job_b = true;
                obj_->stop_transcription(job_b);
            }
        }),
        "en", job_a);
    // Joined before rb is read, since the other thread writes it.
    waiting_b.join();
    EXPECT_EQ(ra.outcome, SpeechOutcome::done);
    ASSERT_TRUE(ra.items);
    // 65 s gives three windows, so three items.
    EXPECT_EQ(ra.items->size(), 3);
    EXPECT_EQ(rb.outcome, SpeechOutcome::cancelled);
    ASSERT_TRUE(rb.items);
    // B never ran: it is cancelled with an empty list.
    EXPECT_TRUE(rb.items->isEmpty());
}

TEST_F(Recogniser, AStoppedRunDoesNotStopTheJobQueuedBehindIt)
{
    std::atomic<bool> job_a{false};
    std::atomic<bool> job_b{false};
    SpeechTranscription rb;
    std::thread waiting_b;
    const auto ra = obj_->transcribe_wav_data(
        pcm_of_seconds(65), MyWhisperObj::ProgressCallback([&](float f) {
            // joinable() is true once B's thread exists, so B is started only once.
            if (f == 0 && !waiting_b.joinable()) {
                waiting_b = std::thread([&] {
                    rb = obj_->transcribe_wav_data(pcm_of_seconds(40), static_cast<std::atomic<float>*>(nullptr), "en", job_b);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // This time A is stopped. B, waiting behind it, must then run fully: 40 s gives
                // two items.
                job_a = true;
                obj_->stop_transcription(job_a);
            }
        }),
        "en", job_a);
    waiting_b.join();
    EXPECT_EQ(ra.outcome, SpeechOutcome::cancelled);
    EXPECT_EQ(rb.outcome, SpeechOutcome::done);
    ASSERT_TRUE(rb.items);
    EXPECT_EQ(rb.items->size(), 2);
}

TEST(SharedRecogniser, LoadsTheModelNamedInTheSettingsFromTheModelsFolder)
{
    // The settings name a model by its path relative to whisperModels, here inside a subfolder, so
    // the shared object must resolve that path under the documents folder.
    user_defaults::use_file(kivtest::scratch_dir() + "/settings.ini");
    const QString docs = kivtest::scratch_dir() + "/Documents";
    set_documents_folder(docs);
    QDir().mkpath(docs + "/whisperModels/sub");
    ASSERT_TRUE(QFile::copy(synth::model_path(), docs + "/whisperModels/sub/ggml-tiny.bin"));
    user_defaults::set_value(recognition_keys::whisper_model_name, "sub/ggml-tiny.bin");

    MyWhisperObj& obj = shared_whisper_obj();
    // Every call returns the same instance.
    EXPECT_EQ(&obj, &shared_whisper_obj());
    ASSERT_TRUE(obj.has_model());
    std::atomic<bool> cancelled{false};
    const auto r = obj.transcribe_wav_data(pcm_of_seconds(5), static_cast<std::atomic<float>*>(nullptr), "en", cancelled);
    ASSERT_TRUE(r.items);
    EXPECT_EQ(spans_of(*r.items), (std::vector<Span>{{0, 5000}}));
    // A model that replaces it takes effect for the next run; a bad one leaves it.
    EXPECT_THROW(obj.load_whisper_model(kivtest::write_file("bad.bin", "lmgg")), WhisperError);
    EXPECT_TRUE(obj.has_model());
    obj.unload_model();
    // After unloading there are no items at all, not even an empty list.
    EXPECT_FALSE(obj.transcribe_wav_data(pcm_of_seconds(5), static_cast<std::atomic<float>*>(nullptr), "en", cancelled).items);
    // Resets the global documents folder.
    set_documents_folder({});
}

TEST(RecogniserWithoutModel, GivesNoResult)
{
    // An object that never loaded a model gives no items and reports failure.
    MyWhisperObj obj;
    std::atomic<bool> cancelled{false};
    const auto r = obj.transcribe_wav_data(pcm_of_seconds(2), static_cast<std::atomic<float>*>(nullptr), "en", cancelled);
    EXPECT_FALSE(r.items);
    EXPECT_EQ(r.outcome, SpeechOutcome::failed);
}

// --- model files -------------------------------------------------------------

struct BadModel {
    // A named factory for one damaged model file; each one must fail both the check and a load.
    const char* name;
    QByteArray (*make)();
};

// A copy of the synthetic model with a 4-byte integer written at offset in native byte order.
QByteArray with_int_at(qsizetype offset, int32_t v)
{
    QByteArray b = synth::model_bytes();
    std::memcpy(b.data() + offset, &v, 4);
    return b;
}

// Offset of header field i (0 the vocabulary size ... 10 the weight type).
constexpr qsizetype header_field(int i)
{
    // Field i follows the 4-byte magic, so field 3 is at 16 and field 10 at 44.
    return 4 + 4 * i;
}

// Offset of the first dimension of a tensor's header in the model file.
qsizetype dims_of(const QByteArray& b, const char* tensor, int n_dims)
{
    // Steps back n_dims four-byte ints from the tensor's name, where the dimensions sit; for two
    // dimensions that is 8 bytes before the name.
    return b.indexOf(tensor) - 4 * n_dims;
}

QByteArray with_tensor_dim(const char* tensor, int n_dims, int dim, int32_t v)
{
    const QByteArray b = synth::model_bytes();
    // Overwrites dimension `dim` of that tensor with v.
    return with_int_at(dims_of(b, tensor, n_dims) + 4 * dim, v);
}

// The model with the first weight of `tensor` replaced by the bytes `value`.
QByteArray with_first_weight(const char* tensor, const QByteArray& value)
{
    QByteArray b = synth::model_bytes();
    // A tensor's data starts right after its name, so the first value.size() bytes there are
    // replaced.
    const qsizetype data = b.indexOf(tensor) + qsizetype(std::strlen(tensor));
    b.replace(data, value.size(), value);
    return b;
}

WhisperModelCheck check_bytes(QByteArray& bytes)
{
    // Checks the bytes in memory through a QBuffer instead of a file.
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    return check_whisper_model(buf);
}

const BadModel kBadModels[] = {
    {"empty", [] { return QByteArray(); }},
    {"random bytes", [] {
         // Deterministic filler computed from each byte's index.
         QByteArray b(4096, '\0');
         for (int i = 0; i < b.size(); ++i)
             b[i] = char((i * 2654435761u) >> 13);
         return b;
     }},
    {"magic then garbage", [] {
         // The magic, then about 100 KB of filler.
         QByteArray b("lmgg");
         for (int i = 0; i < 100000; ++i)
             b.append(char((i * 2246822519u) >> 11));
         return b;
     }},
    {"magic alone", [] { return QByteArray("lmgg"); }},
    {"cut in the header", [] { return synth::model_bytes().left(20); }},
    {"cut in the vocabulary", [] { return synth::model_bytes().left(200000); }},
    {"cut in the tensors", [] {
         // Drops the last 1000 bytes, so the final tensor's data is short.
         const QByteArray b = synth::model_bytes();
         return b.left(b.size() - 1000);
     }},
    {"trailing garbage", [] { return synth::model_bytes() + QByteArray(64, '\x7f'); }},
    {"unknown weight type", [] { return with_int_at(4 + 10 * 4, 5); }},
    {"32-bit float weights", [] { return with_int_at(4 + 10 * 4, 0); }},
    {"small vocabulary", [] { return with_int_at(4, 1000); }},
    {"other audio context", [] { return with_int_at(8, 1499); }},
    {"widths differ", [] { return with_int_at(4 + 6 * 4, 32); }},
    // Headers whisper.cpp loads and then cannot run (the encoder crashed on one
    // audio head), or sizes it multiplies past 32 bits.
    {"one audio head", [] { return with_int_at(header_field(3), 1); }},
    {"two audio heads", [] { return with_int_at(header_field(3), 2); }},
    {"one text head", [] { return with_int_at(header_field(7), 1); }},
    {"an unpublished width", [] {
         // Fields 2 and 6 are both set to 64, so the two widths still agree and only the width
         // value itself is unusual.
         QByteArray b = with_int_at(header_field(2), 64);
         // Writes 64 as little-endian bytes into field 6.
         std::memcpy(b.data() + header_field(6), "\x40\0\0\0", 4);
         return b;
     }},
    {"five encoder layers", [] { return with_int_at(header_field(4), 5); }},
    {"three decoder layers", [] { return with_int_at(header_field(8), 3); }},
    {"text context 449", [] { return with_int_at(header_field(5), 449); }},
    {"v3 vocabulary with 80 mel bands", [] { return with_int_at(header_field(0), 51866); }},
    {"token embedding dimension past 32 bits", [] {
         // ORs 1 << 30 into the dimension 51865, so multiplying the dimensions goes past 32 bits.
         return with_tensor_dim("decoder.token_embedding.weight", 2, 1, 51865 | (1 << 30));
     }},
    {"conv bias dimension past 32 bits", [] { return with_tensor_dim("encoder.conv1.bias", 2, 0, 1 << 30); }},
    {"four dimensions of a two-dimensional tensor", [] {
         QByteArray b = synth::model_bytes();
         // dims - 12 is 20 bytes before the name, the start of this tensor's five-int header; the
         // count of dimensions written there becomes 4.
         const qsizetype dims = dims_of(b, "encoder.positional_embedding", 2);
         const int32_t four = 4;
         std::memcpy(b.data() + dims - 12, &four, 4); // the name then reads as two more dimensions
         return b;
     }},
    {"NaN in a 16-bit weight", [] { return with_first_weight("encoder.conv1.weight", QByteArray("\x00\x7e", 2)); }},
    {"infinity in a 32-bit weight", [] {
         return with_first_weight("encoder.ln_post.weight", QByteArray("\x00\x00\x80\x7f", 4));
     }},
    {"NaN in the mel filters", [] { return with_int_at(header_field(11) + 8, 0x7fc00000); }},
    {"tensor table without tensors", [] {
         // header, filters and vocabulary only: whisper.cpp takes this as an
         // "empty model for testing" and runs on uninitialised weights
         const QByteArray b = synth::model_bytes();
         // The first tensor's header starts five ints before its name, so cutting there leaves the
         // tensor table empty.
         const qsizetype tensors = b.indexOf("encoder.positional_embedding") - 4 * 5;
         return b.left(tensors);
     }},
};

TEST(ModelFile, TheSyntheticModelPassesTheCheck)
{
    // The unaltered synthetic model must pass, or every refusal below would prove nothing.
    const auto c = check_whisper_model_file(synth::model_path());
    EXPECT_TRUE(c.ok) << c.reason.toStdString();
}

TEST(ModelFile, DamagedFilesFailWithAReasonAndTheCurrentModelStays)
{
    MyWhisperObj obj;
    // A good model is loaded first. Each rejected load must leave this exact context in place.
    obj.load_whisper_model(synth::model_path());
    const auto good = obj.whisperContext();
    ASSERT_TRUE(good);
    for (const auto& bad : kBadModels) {
        SCOPED_TRACE(bad.name);
        const QString path = kivtest::write_file("model.bin", bad.make());
        const auto c = check_whisper_model_file(path);
        EXPECT_FALSE(c.ok);
        EXPECT_FALSE(c.reason.isEmpty());
        try {
            obj.load_whisper_model(path);
            ADD_FAILURE() << "loaded";
        } catch (const WhisperError& e) {
            // Every refusal has the same kind, and its description names the file.
            EXPECT_EQ(e.kind, WhisperError::couldNotInitializeContext);
            EXPECT_TRUE(e.description.contains(path));
        }
        // Compares the pointers, so even an equal new context would not pass.
        EXPECT_EQ(obj.whisperContext(), good);
    }
}

// Every single flipped bit of the header, and of the header of a tensor, gives
// a file that whisper.cpp either cannot load or cannot run: all are refused
// (and none makes the check itself overflow).
TEST(ModelFile, EveryFlippedHeaderBitIsRefused)
{
    // A mutable copy; each bit is flipped in place and then restored.
    QByteArray b = synth::model_bytes();
    ASSERT_TRUE(check_bytes(b).ok);
    struct Span {
        const char* what;
        qsizetype from, to;
    };
    // Covers the model header from field 0 to field 11, 44 bytes or 352 single-bit flips, plus the
    // five-int headers of two tensors.
    const qsizetype pe = b.indexOf("encoder.positional_embedding");
    const qsizetype bias = b.indexOf("encoder.conv1.bias");
    const Span spans[] = {
        {"model header", header_field(0), header_field(11)},
        {"first tensor header", pe - 4 * 5, pe},
        {"conv bias header", bias - 4 * 5, bias},
    };
    for (const auto& span : spans) {
        for (qsizetype at = span.from; at < span.to; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                // Flipping back after the check means each case differs from the good file by
                // exactly one bit.
                b[at] = char(b[at] ^ (1 << bit));
                EXPECT_FALSE(check_bytes(b).ok) << span.what << " byte " << at - span.from << " bit " << bit;
                b[at] = char(b[at] ^ (1 << bit));
            }
        }
    }
}

// In quantised matrices only the blocks' 16-bit float scales can be NaN or
// infinite; the 8-bit values are always numbers.
TEST(ModelFile, QuantisedWeightsAreCheckedThroughTheirScales)
{
    // The same model with q8_0 weights must pass the check before being altered.
    QByteArray b = synth::model_bytes(synth::Weights::q8_0);
    const auto good = check_bytes(b);
    ASSERT_TRUE(good.ok) << good.reason.toStdString();
    const char* tensor = "decoder.blocks.3.attn.query.weight";
    const qsizetype data = b.indexOf(tensor) + qsizetype(std::strlen(tensor));
    // A q8_0 block is a 2-byte scale followed by 32 one-byte values, 34 bytes in all, so data + 34
    // is the second block's scale.
    const qsizetype second_block = data + 34;
    for (const auto& [name, offset, bytes, ok] : {
             // A NaN or infinite scale must fail with the tensor's name in the reason. The most
             // extreme 8-bit values placed after the scale must pass.
             std::tuple{"NaN scale", second_block, QByteArray("\x00\x7e", 2), false},
             std::tuple{"infinite scale", second_block, QByteArray("\x00\x7c", 2), false},
             std::tuple{"extreme 8-bit values", second_block + 2, QByteArray("\x80\x7f\xff", 3), true},
         }) {
        QByteArray altered = b;
        // Each case alters a fresh copy, so the cases do not add up.
        altered.replace(offset, bytes.size(), bytes);
        const auto c = check_bytes(altered);
        EXPECT_EQ(c.ok, ok) << name << ": " << c.reason.toStdString();
        if (!ok) {
            EXPECT_TRUE(c.reason.contains(tensor)) << name << ": " << c.reason.toStdString();
        }
    }
}

TEST(ModelFile, MissingFileOrFolderFails)
{
    // A path that does not exist and a path to a folder must both fail the check and context
    // creation.
    for (const QString& path : {kivtest::scratch_dir() + "/none.bin", kivtest::scratch_dir()}) {
        EXPECT_FALSE(check_whisper_model_file(path).ok);
        EXPECT_THROW(create_whisper_context(path), WhisperError);
    }
}

TEST(ModelFile, NoPathLoadsNothing)
{
    MyWhisperObj obj;
    // No path means no model and no exception.
    obj.load_whisper_model(std::nullopt);
    EXPECT_FALSE(obj.has_model());
}

TEST(ModelFile, TruncatedAtEveryTensorBoundaryFails)
{
    const QByteArray b = synth::model_bytes();
    // Cut right after each of several tensor names: the table then lacks data.
    for (const char* name : {"encoder.conv1.bias", "decoder.token_embedding.weight", "decoder.blocks.0.cross_attn.out.bias"}) {
        SCOPED_TRACE(name);
        // Cuts two bytes past the end of the name, so the table names a tensor whose data is
        // missing.
        const qsizetype at = b.indexOf(name) + qsizetype(std::strlen(name)) + 2;
        EXPECT_FALSE(check_whisper_model_file(kivtest::write_file("cut.bin", b.left(at))).ok);
    }
}

// --- helpers ------------------------------------------------------------------

TEST(SpeechHelpers, LanguageKeys)
{
    // Only exact lowercase codes pass through unchanged; "EN", "english", "zh-Hans" and "" all
    // become auto.
    const std::pair<const char*, const char*> rows[] = {
        {"en", "en"}, {"zh", "zh"}, {"ja", "ja"}, {"auto", "auto"}, {"zh-Hans", "auto"}, {"", "auto"}, {"english", "auto"}, {"EN", "auto"},
    };
    for (auto [in, out] : rows)
        EXPECT_EQ(WhisperContext::language_or_auto(in), QString(out)) << in;
}

TEST(SpeechHelpers, ThreadCount)
{
    // Up to 3 CPUs give 1 thread, 4 give 2, and 10 or 16 give 8, so 8 is the ceiling.
    const std::pair<int, int> rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}, {16, 8}};
    for (auto [cpus, threads] : rows)
        EXPECT_EQ(WhisperContext::thread_count(cpus), threads) << cpus;
}

TEST(SpeechHelpers, SamplesFromPcmData)
{
    struct Row {
        QByteArray tail; // bytes after the header area
        std::vector<float> samples;
    };
    // Little-endian int16 values divided by 32767, with a lone trailing byte ignored. -32768 gives
    // exactly -1.0, not -32768/32767.
    const Row rows[] = {
        {QByteArray(), {}},
        {QByteArray("\x01", 1), {}},
        {QByteArray("\x00\x80", 2), {-1.0f}},
        {QByteArray("\xff\x7f", 2), {1.0f}},
        {QByteArray("\x00\x00", 2), {0.0f}},
        {QByteArray("\x01\x00\xff\xff\x05", 5), {1.0f / 32767, -1.0f / 32767}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(load_wav_samples(QByteArray(44, 'x') + r.tail), r.samples) << r.tail.size();
    // Data shorter than the header gives no samples.
    EXPECT_TRUE(load_wav_samples(QByteArray(10, '\0')).empty());
}

} // namespace
