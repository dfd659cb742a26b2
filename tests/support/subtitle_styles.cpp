#include "subtitle_styles.h"

#include "ass_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace kivtest {

namespace {

// ASS styles: colours are &HAABBGGRR (AA 00 opaque). Fields after the name:
// font, size, primary, secondary, outline, back, bold, italic, underline,
// strike-out, scale x, scale y, spacing, angle, border style (1 outline and
// shadow, 3 opaque box), outline, shadow, alignment, margins, encoding.
struct StyleRow {
    const char* name;
    const char* primary;
    const char* outline_colour;
    const char* back_colour;
    int border_style;
    int outline;
    int shadow;
};

const StyleRow style_rows[] = {
    {"white_outline", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 3, 0},
    {"yellow_outline", "&H0000FFFF", "&H00000000", "&H00000000", 1, 3, 0},
    {"white_plain", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 0, 0},
    {"white_shadow", "&H00FFFFFF", "&H00000000", "&H00000000", 1, 0, 3},
    {"yellow_shadow", "&H0000FFFF", "&H00000000", "&H60000000", 1, 0, 2},
    {"black_on_white_box", "&H00000000", "&H00FFFFFF", "&H00FFFFFF", 3, 8, 0},
    {"cyan_outline", "&H00FFFF00", "&H00000000", "&H00000000", 1, 3, 0},
    {"light_green_outline", "&H0090EE90", "&H00000000", "&H00000000", 1, 3, 0},
    {"pink_outline", "&H00C1B6FF", "&H00000000", "&H00000000", 1, 3, 0},
    {"light_blue_outline", "&H00E6D8AD", "&H00000000", "&H00000000", 1, 3, 0},
    {"light_grey_outline", "&H00D3D3D3", "&H00000000", "&H00000000", 1, 2, 1},
};
constexpr int style_count = int(sizeof(style_rows) / sizeof(style_rows[0]));

// Four cues per style: Chinese one line, Chinese two lines with a short second
// line, English one line, English two lines with a short second line.
const char* const chinese_long[] = {
    "我们明天早上八点在车站见面吧", "别担心，一切都会好起来的", "这件事情我已经考虑很久了", "你今天晚上还回来吃饭吗？",
    "他说他再也不会离开这里了", "我从来没有见过这么美的地方", "谢谢你一直陪在我身边", "这个城市的夜晚总是很安静",
    "我们必须在天黑之前找到他", "请把门关上，外面很冷", "他们已经等了整整三个小时", "我想和你谈谈关于未来的计划",
    "这本书是我爷爷留给我的", "时间不多了，我们走吧", "我一直相信你会回来的", "医生说他需要好好休息",
    "今年冬天好像特别冷", "你能帮我一个忙吗", "所有的人都在找你", "我们的船明天中午出发",
    "不要相信任何人说的话", "老师让我们明天交作业",
};
const char* const chinese_short[] = {"好的", "走吧", "是的", "谢谢你", "不要", "没问题", "等一下", "真的吗？", "快跑", "我知道", "再见"};
const char* const english_long[] = {
    "We will meet at the station at eight.", "Don't worry, everything will be fine.",
    "I have been thinking about this for a long time.", "Are you coming home for dinner tonight?",
    "He said he would never leave this place.", "I have never seen such a beautiful place.",
    "Thank you for staying by my side.", "The nights in this city are always quiet.",
    "We have to find him before dark.", "Please close the door, it's cold outside.",
    "They have been waiting for three hours.", "I want to talk to you about our plans.",
    "My grandfather left this book to me.", "There is no time left, let's go.",
    "I always believed you would come back.", "The doctor says he needs some rest.",
    "This winter seems to be especially cold.", "Can you do me a favor?",
    "Everyone is looking for you.", "Our ship leaves tomorrow at noon.",
    "Don't trust anything anyone tells you.", "Why didn't you tell me earlier?",
};
const char* const english_short[] = {"OK.", "Let's go.", "Yes.", "Thanks.", "No way.", "Sure.", "Wait!", "Really?", "Run!", "I know.", "Bye."};

// Moving pictures under the text; a cue's picture is its index modulo 3. They
// are dimmed to the brightness of film footage, under which text without a
// border is still legible. The gradients' colours are given: left to
// ffmpeg they are drawn at random, whatever the seed, and each rendering made
// other pictures.
const char* const pictures[] = {
    "testsrc2=size=1920x1080:rate=5",
    "mandelbrot=size=1920x1080:rate=5:maxiter=300",
    "gradients=size=1920x1080:rate=5:c0=0x204080:c1=0xe0c020:speed=0.05:seed=1",
};
constexpr int picture_count = 3;
const int font_sizes[] = {52, 60, 46, 66};

// The band that holds two lines of the largest size above the bottom margin.
constexpr int band_top = 820;
constexpr int band_height = 260;

struct Cue {
    int style;
    QStringList lines;
    bool chinese;
    int size;
    bool bold;
};

QList<Cue> table()
{
    QList<Cue> cues;
    for (int s = 0; s < style_count; ++s) {
        const int a = (2 * s) % 22, b = (2 * s + 1) % 22;
        cues.append({s, {QString::fromUtf8(chinese_long[a])}, true, font_sizes[s % 4], s % 3 == 1});
        cues.append({s, {QString::fromUtf8(chinese_long[b]), QString::fromUtf8(chinese_short[s])}, true,
                     font_sizes[(s + 1) % 4], s % 3 == 2});
        cues.append({s, {QString::fromUtf8(english_long[a])}, false, font_sizes[(s + 2) % 4], s % 3 == 0});
        cues.append({s, {QString::fromUtf8(english_long[b]), QString::fromUtf8(english_short[s])}, false,
                     font_sizes[(s + 3) % 4], s % 3 == 1});
    }
    return cues;
}

// The script of the cues on one picture: cue k of them shown from k to k + 1 s.
QString ass_script(const QList<Cue>& cues)
{
    QString s = ass_script_head(1920, 1080);
    for (int k = 0; k < cues.size(); ++k) {
        const Cue& c = cues[k];
        const StyleRow& r = style_rows[c.style];
        s += ass_style_line({QString("c%1").arg(k), c.size, r.primary, r.outline_colour, r.back_colour, c.bold,
                             r.border_style, QString::number(r.outline), QString::number(r.shadow), 40, 40});
    }
    s += ass_events_head();
    for (int k = 0; k < cues.size(); ++k)
        s += QString("Dialogue: 0,%1,%2,c%3,,0,0,0,,%4\n")
                 .arg(ass_time(k * 100), ass_time(k * 100 + 100))
                 .arg(k)
                 .arg(cues[k].lines.join("\\N"));
    return s;
}

bool run_ffmpeg(const QStringList& args, QString* error)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = "ffmpeg failed: " + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

QString band_file(int index)
{
    return QString("band_%1.png").arg(index, 3, 10, QChar('0'));
}

// Renders every cue into `dir`: per picture one ffmpeg run that burns its cues
// in and keeps the frame in the middle of each (frame 2 of 5 per second),
// after 4:2:0 chroma subsampling as in decoded video.
bool render(const QList<Cue>& cues, const QString& dir, QString* error)
{
    for (int pic = 0; pic < picture_count; ++pic) {
        QList<Cue> mine;
        QList<int> index;
        for (int i = pic; i < cues.size(); i += picture_count) {
            mine.append(cues[i]);
            index.append(i);
        }
        const QString ass = QString("%1/picture%2.ass").arg(dir).arg(pic);
        QFile f(ass);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = "cannot write " + ass;
            return false;
        }
        f.write(ass_script(mine).toUtf8());
        f.close();
        const QString filter = QString("format=yuv420p,lutyuv=y=val*0.7,ass=filename=%1,format=yuv420p,select=eq(mod(n\\,5)\\,2),crop=1920:%2:0:%3")
                                   .arg(ass)
                                   .arg(band_height)
                                   .arg(band_top);
        const QString pattern = QString("%1/picture%2_%03d.png").arg(dir).arg(pic);
        if (!run_ffmpeg({"-f", "lavfi", "-i", QString(pictures[pic]), "-vf", filter, "-frames:v",
                         QString::number(mine.size()), "-fps_mode", "passthrough", pattern},
                        error))
            return false;
        for (int k = 0; k < mine.size(); ++k) {
            const QString from = QString("%1/picture%2_%3.png").arg(dir).arg(pic).arg(k + 1, 3, 10, QChar('0'));
            if (!QFile::rename(from, dir + "/" + band_file(index[k]))) {
                *error = "ffmpeg made no frame " + from;
                return false;
            }
        }
    }
    return true;
}

} // namespace

QStringList subtitle_style_names()
{
    QStringList names;
    for (const StyleRow& r : style_rows)
        names << r.name;
    return names;
}

QList<StyledBand> styled_bands(const QString& folder, QString* error, const QString& style)
{
    const QList<Cue> cues = table();
    QDir().mkpath(folder);
    const QString done = folder + "/subtitle_styles";
    if (!QFileInfo::exists(done + "/complete")) {
        // Made aside and renamed in one step: programs running at once each
        // render their own and the first rename wins.
        const QString part = QString("%1.%2.part").arg(done).arg(QCoreApplication::applicationPid());
        QDir(part).removeRecursively();
        QDir().mkpath(part);
        if (!render(cues, part, error)) {
            QDir(part).removeRecursively();
            return {};
        }
        if (!publish_folder(part, done, error)) {
            QDir(part).removeRecursively();
            return {};
        }
    }
    QList<StyledBand> out;
    for (int i = 0; i < cues.size(); ++i) {
        const Cue& c = cues[i];
        if (!style.isEmpty() && style != style_rows[c.style].name)
            continue;
        StyledBand b;
        b.style = style_rows[c.style].name;
        b.lines = c.lines;
        b.languages = {c.chinese ? "zh-Hans" : "en-US"};
        b.image = QImage(done + "/" + band_file(i)).convertToFormat(QImage::Format_ARGB32);
        if (b.image.isNull()) {
            *error = "cannot read " + done + "/" + band_file(i);
            return {};
        }
        out.append(b);
    }
    return out;
}

} // namespace kivtest
