/*
 * Builds and caches a matrix of burnt-in subtitle bands. cues_of derives a fixed list of cues for
 * each background and band format. ass_script turns those cues into an ASS script, and graph_of
 * turns the background into an ffmpeg source graph. render runs ffmpeg to burn, encode and decode
 * them into one PNG per cue. matrix_bands renders only backgrounds whose folder lacks a complete
 * marker, publishes each, then reads the PNGs back beside cue data recomputed by cues_of, so
 * cues_of must give the same list at render time and at read time.
 */
#include "subtitle_matrix.h"

#include "ass_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

namespace kivtest {

namespace {

// ASS colours are &HAABBGGRR (AA 00 opaque). Sizes are for 1080p and scaled
// with the band, except `fixed_outline` ones (a thin outline stays thin).
struct StyleRow {
    const char* name;
    const char* primary;
    const char* outline_colour;
    const char* back_colour;
    int border_style; // 1 outline and shadow, 3 opaque box
    // Outline width and shadow depth in 1080p pixels. ass_script multiplies the shadow by height /
    // 1080, and the outline too unless fixed_outline is set.
    double outline;
    double shadow;
    bool fixed_outline;
    const char* tags; // override tags before the text
    // Decides how cues_of shapes a cue's lines. usual gives one line for even k, and a long plus a
    // short line for odd k. short_second always gives long then short, with the short line shrunk
    // by an \fs override. one_char_first puts a one-word line above the long one.
    enum Lines { usual, short_second, one_char_first } lines;
};

// The row index is the style number kept in Cue::style, and cues_of mixes it into its text picks.
// Reordering rows therefore changes every cue's text and size, and so every cached picture.
const StyleRow style_rows[] = {
    {"white_plain", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 0, 0, false, "", StyleRow::usual},
    {"white_outline", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 3, 0, false, "", StyleRow::usual},
    {"yellow_thin_outline", "&H0000FFFF", "&H00101010", "&H00000000", 1, 2, 0, true, "", StyleRow::usual},
    {"cyan_outline", "&H00FFFF00", "&H00000000", "&H00000000", 1, 3, 0, false, "", StyleRow::usual},
    {"green_outline", "&H0090EE90", "&H00000000", "&H00000000", 1, 3, 0, false, "", StyleRow::usual},
    {"white_shadow", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 0, 3, false, "", StyleRow::usual},
    {"opaque_box", "&H00000000", "&H00FFFFFF", "&H00FFFFFF", 3, 8, 0, false, "", StyleRow::usual},
    {"translucent_box", "&H00FFFFFF", "&H80000000", "&H80000000", 3, 8, 0, false, "", StyleRow::usual},
    {"grey_outline", "&H00D3D3D3", "&H00000000", "&H00000000", 1, 2, 1, false, "", StyleRow::usual},
    {"grey_box", "&H00B0B0B0", "&H60404040", "&H60404040", 3, 6, 0, false, "", StyleRow::usual},
    {"low_contrast", "&H00707070", "&H00000000", "&H00000000", 1, 0, 0, false, "", StyleRow::usual},
    // A frame in the middle of a fade of text without outline.
    {"fade", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 0, 0, false, "{\\1a&H60&}", StyleRow::usual},
    {"short_second_line", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 2, 0, false, "", StyleRow::short_second},
    {"one_char_first_line", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 2, 0, false, "", StyleRow::one_char_first},
};
constexpr int style_count = int(sizeof(style_rows) / sizeof(style_rows[0]));

// Band-sized pictures ({W}, {H}), five frames a second. Still pictures are one
// frame looped. Seeds are fixed; gradients get their colours (left to ffmpeg
// they are random whatever the seed).
struct Background {
    const char* name;
    // An ffmpeg filter graph whose {W}, {H} and scaled placeholders graph_of fills in from the
    // band's size.
    const char* graph;
    // Only reported by matrix_background_held_out; rendering and reading treat held-out
    // backgrounds like the others.
    bool held_out;
};
// Placeholders with a factor are integer sizes. For example, {W12} is 1280 / 12 = 106 for the 720p
// band, so noise drawn that small and scaled up bicubically becomes coarse structure rather than
// per-pixel grain.
const Background backgrounds[] = {
    {"flat", "color=c=0x505050:s={W}x{H}:r=5", false},
    {"photo",
     "color=c=0x607080:s={W12}x{H12}:r=5,noise=alls=90:allf=u:all_seed=7,scale={W}:{H}:flags=bicubic,"
     "eq=contrast=1.4:saturation=0.9,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/5/TB",
     false},
    {"pan",
     "color=c=0x806050:s={W6}x{H4}:r=5,noise=alls=100:allf=u:all_seed=11,scale={W2}:{H3}:flags=bicubic,"
     "eq=contrast=1.4:saturation=0.9,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/5/TB,"
     "crop={W}:{H}:x='mod(t*60\\,{W})':y='mod(t*9\\,{H2})'",
     false},
    // Colourful, grainy and moving, with yellow patches near the colour of
    // yellow text.
    {"busy",
     "mandelbrot=s={W}x{H}:r=5:maxiter=200:start_x=-0.7436:start_y=0.1318:start_scale=0.02:end_scale=0.005:"
     "end_pts=400[m];life=s={W6}x{H6}:r=5:ratio=0.3:seed=5:life_color=#e8e030:death_color=#000000:mold=0,"
     "scale={W}:{H}:flags=bicubic[l];[m][l]blend=all_mode=lighten,noise=alls=16:allf=t+u:all_seed=3",
     false},
    {"grain", "gradients=s={W}x{H}:r=5:c0=0x305070:c1=0x907050:speed=0.02:seed=2,noise=alls=22:allf=t+u:all_seed=9",
     false},
    {"dark", "color=c=0x141414:s={W}x{H}:r=5,noise=alls=10:allf=t+u:all_seed=4", false},
    // Not looked at while tuning.
    {"testsrc", "testsrc2=s={W}x{H}:r=5", true},
    {"busy2",
     "gradients=s={W}x{H}:r=5:c0=0xf0e070:c1=0x2040c0:c2=0xe03030:c3=0xf0f0f0:n=4:speed=0.08:seed=5[g];"
     "cellauto=s={W8}x{H8}:r=5:rule=30:seed=8:random_fill_ratio=0.5,format=rgb24,"
     "lutrgb=r=val*0.95:g=val*0.95:b=val*0.85,scale={W}:{H}:flags=neighbor,gblur=sigma=1.5[c];"
     "[g][c]blend=all_mode=average,noise=alls=14:allf=t+u:all_seed=6",
     true},
};
constexpr int background_count = int(sizeof(backgrounds) / sizeof(backgrounds[0]));

struct Format {
    int height;      // of the video
    int band_width;  // the band is the video's width
    int band_height; // cut from the bottom
};
// Index 0 is 720p and index 1 is 1080p, so scale = height / 1080 is 0.667 and 1.0. The band keeps
// the video's width but only its bottom rows, so a 720p band is 1280x150.
const Format formats[] = {{720, 1280, 150}, {1080, 1920, 220}};

// Text pools read through pick, which wraps the index, so each pool can have any length: 29 long
// Chinese lines, 13 short and 5 single-character ones.
const char* const chinese_long[] = {
    "今天的天气真不错", "我们明天早上八点在车站见面吧", "别担心，一切都会好起来的", "这件事情我已经考虑很久了",
    "你今天晚上还回来吃饭吗？", "他说他再也不会离开这里了", "我从来没有见过这么美的地方", "谢谢你一直陪在我身边",
    "这个城市的夜晚总是很安静", "我们必须在天黑之前找到他", "请把门关上，外面很冷", "他们已经等了整整三个小时",
    "我想和你谈谈关于未来的计划", "这本书是我爷爷留给我的", "时间不多了，我们走吧", "我一直相信你会回来的",
    "医生说他需要好好休息", "今年冬天好像特别冷", "你能帮我一个忙吗", "所有的人都在找你", "我们的船明天中午出发",
    "不要相信任何人说的话", "老师让我们明天交作业", "下午两点在门口等我", "妈妈做的饭最好吃了",
    "外面下着大雨，别出去了", "这条路一直走就到海边", "他的电话一直打不通", "你为什么不早点告诉我",
};
const char* const chinese_short[] = {"行", "睡不着", "好的", "走吧", "是的", "谢谢你", "不要", "没问题", "等一下",
                                     "真的吗？", "快跑", "我知道", "再见"};
const char* const chinese_one[] = {"嗯", "啊", "哦", "好", "喂"};
const char* const english_long[] = {
    "The weather is really nice today.", "We will meet at the station at eight.",
    "Don't worry, everything will be fine.", "I have been thinking about this for a long time.",
    "Are you coming home for dinner tonight?", "He said he would never leave this place.",
    "I have never seen such a beautiful place.", "Thank you for staying by my side.",
    "The nights in this city are always quiet.", "We have to find him before dark.",
    "Please close the door, it's cold outside.", "They have been waiting for three hours.",
    "I want to talk to you about our plans.", "My grandfather left this book to me.",
    "There is no time left, let's go.", "I always believed you would come back.",
    "The doctor says he needs some rest.", "This winter seems to be especially cold.",
    "Can you do me a favor?", "Everyone is looking for you.", "Our ship leaves tomorrow at noon.",
    "Don't trust anything anyone tells you.", "Why didn't you tell me earlier?", "Wait for me at the gate at two.",
    "It is raining hard, stay inside.", "His phone has been busy all day.",
};
const char* const english_short[] = {"OK.", "Let's go.", "Yes.", "Thanks.", "No way.", "Sure.", "Wait!",
                                     "Really?", "Run!", "I know.", "Bye."};
const char* const english_one[] = {"Oh.", "Ah.", "Hm.", "No.", "So?"};

template <size_t N>
QString pick(const char* const (&list)[N], int i)
{
    // The modulo keeps any nonnegative index inside the array. For example, index 50 into the 26
    // long English lines picks entry 24.
    return QString::fromUtf8(list[size_t(i) % N]);
}

struct Cue {
    int style = -1; // -1: no subtitle
    QStringList lines;
    bool chinese = false;
    int size = 0;  // in band pixels
    bool bold = false;
};

// Four cues per style (Chinese and English, one line and two lines), then two
// slots without a subtitle. Texts and sizes differ from band to band.
QList<Cue> cues_of(int background, int format)
{
    QList<Cue> cues;
    // Base sizes for 1080p, rotated by style, cue and background, then scaled to the band.
    const int sizes[] = {52, 60, 46, 66};
    const double scale = formats[format].height / 1080.0;
    for (int s = 0; s < style_count; ++s) {
        const StyleRow& r = style_rows[s];
        for (int k = 0; k < 4; ++k) {
            Cue c;
            c.style = s;
            // k 0 and 1 are Chinese, k 2 and 3 English. With usual rows, odd k adds a second line,
            // giving one and two lines in each language.
            c.chinese = k < 2;
            // Mixing in background and format with different multipliers gives each band its own
            // texts. For style 2, background 1, format 0 and k 3: i = 14 + 3 + 0 + 33 = 50, so the
            // long English line is entry 50 % 26 = 24.
            const int i = s * 7 + background * 3 + format * 5 + k * 11;
            const QString long_line = c.chinese ? pick(chinese_long, i) : pick(english_long, i);
            // Halving i makes the short pick step differently from the long one. In the example
            // above, 25 % 11 = 3 picks "Thanks.".
            const QString short_line = c.chinese ? pick(chinese_short, i / 2) : pick(english_short, i / 2);
            switch (r.lines) {
            case StyleRow::usual:
                c.lines = {long_line};
                if (k % 2)
                    c.lines << short_line;
                break;
            case StyleRow::short_second:
                c.lines = {long_line, short_line};
                break;
            case StyleRow::one_char_first:
                c.lines = {c.chinese ? pick(chinese_one, i) : pick(english_one, i), long_line};
                break;
            }
            // Rounded to the nearest pixel. In the example, sizes[(2 + 3 + 1) % 4] = 46 times 720
            // / 1080 is 30.67, plus 0.5 truncates to 31.
            c.size = int(sizes[(s + k + background) % 4] * scale + 0.5);
            if (r.lines == StyleRow::short_second)
                c.size = int(60 * scale + 0.5);
            // Makes one cue in three bold, and which one shifts from style to style.
            c.bold = (s + k) % 3 == 1;
            cues.append(c);
        }
    }
    // Two cues with style -1. ass_script writes no dialogue for them, but the video still runs
    // through their seconds, so their frames show the bare background. With 14 styles a band has
    // 58 cues.
    cues.append(Cue{});
    cues.append(Cue{});
    return cues;
}

// Cue k is shown from k to k + 1 s. The script's resolution is the band's, so
// sizes are in band pixels.
QString ass_script(const QList<Cue>& cues, int format)
{
    const Format& f = formats[format];
    const double scale = f.height / 1080.0;
    QString s = ass_script_head(f.band_width, f.band_height);
    QString events = ass_events_head();
    for (int k = 0; k < cues.size(); ++k) {
        const Cue& c = cues[k];
        // Skipped cues keep their index k, so cue numbers stay aligned with seconds and frame
        // files.
        if (c.style < 0)
            continue;
        const StyleRow& r = style_rows[c.style];
        // fixed_outline rows keep their width at both formats. For example, 2 px stays 2 px at
        // 720p, where a scaled outline would be 1.3.
        const double outline = r.fixed_outline ? r.outline : r.outline * scale;
        // Each cue has its own style named c<k>, because size and boldness differ from cue to cue
        // and the dialogue line takes them from its style. Outline and shadow are written with one
        // decimal.
        s += ass_style_line({QString("c%1").arg(k), c.size, r.primary, r.outline_colour, r.back_colour, c.bold,
                             r.border_style, QString::number(outline, 'f', 1), QString::number(r.shadow * scale, 'f', 1),
                             20, int(40 * scale)});
        QStringList lines = c.lines;
        if (r.lines == StyleRow::short_second)
            lines[1] = QString("{\\fs%1}").arg(int(44 * scale + 0.5)) + lines[1];
        // Start and end are k and k + 1 seconds, passed to ass_time in hundredths. The row's tags
        // come first, and lines are joined with \N, the ASS hard line break. The chained arg calls
        // fill %1 and %2, then %3, then %4 and %5.
        events += QString("Dialogue: 0,%1,%2,c%3,,0,0,0,,%4%5\n")
                      .arg(ass_time(k * 100), ass_time(k * 100 + 100))
                      .arg(k)
                      .arg(QString::fromUtf8(r.tags), lines.join("\\N"));
    }
    return s + events;
}

QString graph_of(int background, int format)
{
    const Format& f = formats[format];
    QString g = QString::fromUtf8(backgrounds[background].graph);
    const int w = f.band_width, h = f.band_height;
    // Keys include their braces, so {W} never matches inside {W2} and the replacement order does
    // not matter. Factors use integer division; for example, {H6} for the 720p band is 150 / 6 =
    // 25.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, int>>{
             {"{W}", w}, {"{H}", h}, {"{W2}", w * 2}, {"{H2}", h * 2}, {"{H3}", h * 3}, {"{W6}", w / 6},
             {"{H4}", h / 4}, {"{H6}", h / 6}, {"{W8}", w / 8}, {"{H8}", h / 8}, {"{W12}", w / 12},
             {"{H12}", h / 12}})
        g.replace(key, QString::number(value));
    return g;
}

QString job_name(int background, int format)
{
    // Names the script, the video and the frame files alike, e.g. busy_720p. matrix_bands later
    // moves a background's files by this prefix.
    return QString("%1_%2p").arg(backgrounds[background].name).arg(formats[format].height);
}

// Each job: burn the cues into the background and encode with x264, then
// decode and keep the frame 0.4 s into each cue.
struct Job {
    // ffmpeg argument lists run in order; the second reads the video the first wrote.
    QList<QStringList> steps;
    // Index into steps of the step running now, or of the one to start next.
    int next = 0;
    std::unique_ptr<QProcess> running;
};

// Renders the given backgrounds in both formats into dir, with two ffmpeg steps per job and up to
// four jobs at once. Returns false with *error on the first failed write or ffmpeg run.
bool render(const QList<int>& which, const QString& dir, QString* error)
{
    std::vector<Job> jobs;
    for (const int b : which)
        for (int f = 0; f < 2; ++f) {
            const QList<Cue> cues = cues_of(b, f);
            const QString name = job_name(b, f);
            const QString ass = QString("%1/%2.ass").arg(dir, name);
            QFile file(ass);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = "cannot write " + ass;
                return false;
            }
            // The script is written before any ffmpeg starts, because the burn step's ass filter
            // reads it by path.
            file.write(ass_script(cues, f).toUtf8());
            file.close();
            const QString video = QString("%1/%2.mp4").arg(dir, name);
            Job job;
            // Burns the subtitles after a yuv420p conversion, then converts again so x264 gets
            // 4:2:0 input. Five frames per cue at 5 fps means 58 cues give 290 frames.
            job.steps.append({"-filter_complex",
                              graph_of(b, f) + QString(",format=yuv420p,ass=filename=%1,format=yuv420p[v]").arg(ass),
                              "-map", "[v]", "-frames:v", QString::number(cues.size() * 5), "-c:v", "libx264",
                              "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", video});
            // Keeps frames whose number mod 5 is 2, which is 0.4 s into each cue's second.
            // Passthrough stops ffmpeg from duplicating or dropping frames to hold a rate, so PNG
            // number n is cue n - 1, since the %03d numbering starts at 001.
            job.steps.append({"-i", video, "-vf", "select=eq(mod(n\\,5)\\,2)", "-fps_mode", "passthrough",
                              QString("%1/%2_%03d.png").arg(dir, name)});
            jobs.push_back(std::move(job));
        }
    // A few jobs at once.
    const int at_once = 4;
    int started = 0, finished = 0;
    QList<Job*> active;
    // Starts the job's current step. Assigning the new QProcess destroys the one left from the
    // finished step.
    auto start_step = [&](Job& j) {
        j.running = std::make_unique<QProcess>();
        j.running->start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + j.steps[j.next]);
    };
    while (finished < int(jobs.size())) {
        // Tops the active set up to at_once; jobs start in the order they were built.
        while (active.size() < at_once && started < int(jobs.size())) {
            active.append(&jobs[size_t(started++)]);
            start_step(*active.back());
        }
        for (qsizetype i = 0; i < active.size(); ++i) {
            Job& j = *active[i];
            // Waits at most 50 ms per job, so one slow job does not hold up noticing that others
            // ended.
            if (!j.running->waitForFinished(50))
                continue;
            // A crash or nonzero exit ends the whole run. Every active job's process is killed and
            // waited for before returning.
            if (j.running->exitStatus() != QProcess::NormalExit || j.running->exitCode() != 0) {
                *error = "ffmpeg failed: " + QString::fromUtf8(j.running->readAllStandardError());
                for (Job* other : active)
                    if (other->running)
                        other->running->kill(), other->running->waitForFinished();
                return false;
            }
            // Steps of one job run one after another; only the success of the last step finishes
            // the job.
            if (++j.next < j.steps.size()) {
                start_step(j);
                continue;
            }
            j.running.reset();
            // Decrementing i keeps the loop on the job that moved into this slot.
            active.removeAt(i--);
            ++finished;
        }
    }
    return true;
}

} // namespace

QStringList matrix_style_names()
{
    QStringList names;
    for (const StyleRow& r : style_rows)
        names << r.name;
    return names;
}

QStringList matrix_background_names()
{
    QStringList names;
    for (const Background& b : backgrounds)
        names << b.name;
    return names;
}

bool matrix_background_held_out(const QString& background)
{
    for (const Background& b : backgrounds)
        if (background == b.name)
            return b.held_out;
    // An unknown name gives false.
    return false;
}

QList<MatrixBand> matrix_bands(const QString& folder, QString* error, const QString& style, const QString& background)
{
    QDir().mkpath(folder);
    // Each background in its folder, rendered when first asked for: a test
    // that needs one picture does not wait for all of them.
    QList<int> which, missing;
    // An empty background takes every row. A name no row has takes none, which yields an empty
    // list with *error untouched.
    for (int b = 0; b < background_count; ++b)
        if (background.isEmpty() || background == backgrounds[b].name) {
            which.append(b);
            // The complete marker is checked per background, so only backgrounds without it get
            // rendered.
            if (!QFileInfo::exists(QString("%1/subtitle_matrix_%2/complete").arg(folder, backgrounds[b].name)))
                missing.append(b);
        }
    if (!missing.isEmpty()) {
        // Made aside and renamed in one step: programs running at once each
        // render their own and the first rename wins.
        const QString part = QString("%1/subtitle_matrix.%2.part").arg(folder).arg(QCoreApplication::applicationPid());
        QDir(part).removeRecursively();
        QDir().mkpath(part);
        if (!render(missing, part, error)) {
            QDir(part).removeRecursively();
            return {};
        }
        for (const int b : missing) {
            const QString dir = QString("%1/%2").arg(part, backgrounds[b].name);
            QDir().mkpath(dir);
            // Moves the background's script, video and frames into a folder of their own by name
            // prefix. The trailing underscore keeps busy from taking busy2's files.
            for (const QString& f : QDir(part).entryList({QString("%1_*").arg(backgrounds[b].name)}, QDir::Files))
                QFile::rename(part + "/" + f, dir + "/" + f);
            // On failure, the scratch folder and whatever is still in it are discarded, and the
            // call returns no bands.
            if (!publish_folder(dir, QString("%1/subtitle_matrix_%2").arg(folder, backgrounds[b].name), error)) {
                QDir(part).removeRecursively();
                return {};
            }
        }
        QDir(part).removeRecursively();
    }
    QList<MatrixBand> out;
    for (const int b : which) {
        const QString done = QString("%1/subtitle_matrix_%2").arg(folder, backgrounds[b].name);
        for (int f = 0; f < 2; ++f) {
            // Cues are rebuilt with cues_of; cue k of a band is read from frame file k + 1, so
            // this order must match the one render used.
            const QList<Cue> cues = cues_of(b, f);
            for (int k = 0; k < cues.size(); ++k) {
                const Cue& c = cues[k];
                MatrixBand band;
                band.style = c.style < 0 ? QStringLiteral("none") : QString::fromUtf8(style_rows[c.style].name);
                // A style filter of none keeps only the empty cues.
                if (!style.isEmpty() && style != band.style)
                    continue;
                band.background = backgrounds[b].name;
                band.height = formats[f].height;
                band.lines = c.lines;
                band.languages = {c.chinese ? "zh-Hans" : "en-US"};
                if (c.style < 0)
                    band.languages = {k % 2 ? "en-US" : "zh-Hans"};
                const QString file = QString("%1/%2_%3.png").arg(done, job_name(b, f)).arg(k + 1, 3, 10, QChar('0'));
                band.image = QImage(file).convertToFormat(QImage::Format_ARGB32);
                // A missing or unreadable file gives a null image, which ends the call with an
                // empty list and the file named in *error.
                if (band.image.isNull()) {
                    *error = "cannot read " + file;
                    return {};
                }
                out.append(band);
            }
        }
    }
    return out;
}

} // namespace kivtest
