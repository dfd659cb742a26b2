#include "merge_frames.h"

#include "platform/stdout_log.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A text as a sequence of character keys: NFC-normalised, cut into extended
// grapheme clusters, each cluster mapped to a number so that equal clusters
// get equal numbers. Clusters of up to three UTF-16 units are packed into the
// number itself; longer ones are numbered through a table.
using Characters = std::vector<quint64>;

class CharacterKeys {
public:
    Characters of(const QString& text)
    {
        const QString n = text.normalized(QString::NormalizationForm_C);
        Characters out;
        out.reserve(size_t(n.size()));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, n);
        qsizetype prev = 0;
        for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
            if (p > prev)
                out.push_back(key(QStringView(n).mid(prev, p - prev)));
            prev = p;
        }
        return out;
    }

private:
    quint64 key(QStringView cluster)
    {
        if (cluster.size() <= 3) {
            quint64 k = quint64(cluster.size()) << 48;
            for (qsizetype i = 0; i < cluster.size(); ++i)
                k |= quint64(cluster[i].unicode()) << (16 * i);
            return k;
        }
        const QString s = cluster.toString();
        auto it = long_clusters_.constFind(s);
        if (it != long_clusters_.constEnd())
            return *it;
        const quint64 id = (quint64(1) << 63) | quint64(long_clusters_.size());
        long_clusters_.insert(s, id);
        return id;
    }

    QHash<QString, quint64> long_clusters_;
};

int lcs(const Characters& a, const Characters& b)
{
    if (a.empty() || b.empty())
        return 0;
    const Characters& rows = a.size() >= b.size() ? a : b;
    const Characters& cols = a.size() >= b.size() ? b : a;
    // Two rows of the (len(a)+1) x (len(b)+1) table are enough for its last cell.
    std::vector<int> prev(cols.size() + 1, 0), cur(cols.size() + 1, 0);
    for (quint64 r : rows) {
        for (size_t j = 0; j < cols.size(); ++j)
            cur[j + 1] = r == cols[j] ? prev[j] + 1 : std::max(prev[j + 1], cur[j]);
        std::swap(prev, cur);
    }
    return prev[cols.size()];
}

double ratio(const Characters& a, const Characters& b)
{
    const size_t longer = std::max(a.size(), b.size());
    return double(lcs(a, b)) / double(longer); // 0/0 gives NaN
}

bool grouping_alike(const Characters& a, const Characters& b)
{
    if (a.empty() && b.empty())
        return true;
    return ratio(a, b) >= 0.6;
}

bool extension_alike(const Characters& a, const Characters& b)
{
    if (a.empty() && b.empty())
        return false;
    return ratio(a, b) > 0.6;
}

QStringList normalized_lines(const QStringList& lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString& l : lines)
        out.append(l.normalized(QString::NormalizationForm_C));
    return out;
}

// What merging needs of one frame, worked out once.
struct FrameInfo {
    my_sub_ptr frame;
    Characters grouping;
    Characters extension;
    QString reading; // the exact reading, without white space (engines place spaces differently from frame to frame)
};

QString reading_of(const QStringList& lines)
{
    QString out;
    for (const QString& l : lines)
        for (const QChar c : l)
            if (!c.isSpace())
                out.append(c);
    return out.normalized(QString::NormalizationForm_C);
}

} // namespace

void sort_by_time(my_sub_list_t& frames)
{
    std::stable_sort(frames.begin(), frames.end(), [](const my_sub_ptr& a, const my_sub_ptr& b) {
        const double x = a ? a->time.seconds() : std::nan("");
        const double y = b ? b->time.seconds() : std::nan("");
        if (std::isnan(x))
            return false;
        if (std::isnan(y))
            return true;
        return x < y;
    });
}

int lcs_length(const QString& a, const QString& b)
{
    CharacterKeys keys;
    return lcs(keys.of(a), keys.of(b));
}

int character_count(const QString& text)
{
    CharacterKeys keys;
    return int(keys.of(text).size());
}

double text_similarity(const QString& a, const QString& b)
{
    CharacterKeys keys;
    return ratio(keys.of(a), keys.of(b));
}

bool grouping_alike(const QString& a, const QString& b)
{
    CharacterKeys keys;
    return grouping_alike(keys.of(a), keys.of(b));
}

bool extension_alike(const QString& a, const QString& b)
{
    CharacterKeys keys;
    return extension_alike(keys.of(a), keys.of(b));
}

QString grouping_text(const QStringList& lines)
{
    return lines.join(QLatin1Char(' ')).trimmed();
}

QString extension_text(const QStringList& lines)
{
    return lines.join(QString()).trimmed();
}

bool texts_equivalent(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QList<merge_candidate> merge_frames(const my_sub_list_t& input)
{
    my_sub_list_t sorted;
    sorted.reserve(input.size());
    for (const my_sub_ptr& f : input)
        if (f)
            sorted.append(f);
    sort_by_time(sorted);

    const qsizetype n = sorted.size();
    CharacterKeys keys;
    std::vector<FrameInfo> info;
    info.reserve(size_t(n));
    for (const my_sub_ptr& f : sorted)
        info.push_back({f, keys.of(grouping_text(f->text_list)), keys.of(extension_text(f->text_list)),
                        reading_of(f->text_list)});
    auto time_at = [&](qsizetype i) { return info[size_t(i)].frame->time; };
    auto ext_alike = [&](qsizetype i, qsizetype j) {
        return extension_alike(info[size_t(i)].extension, info[size_t(j)].extension);
    };

    QList<merge_candidate> candidates;
    // A stretch of frames [s, e] to group. `cut_before` / `cut_after`: the
    // stretch begins / ends where a run was split because its reading changed
    // for good; its first frame is then no transition frame and stays in the
    // group, and neither time walk crosses the cut.
    auto take_run = [&](qsizetype s, qsizetype e, bool cut_before, bool cut_after) {
        const qsizetype gs = s == 0 || cut_before ? s : s + 1;
        const qsizetype ge = e == n - 1 ? e - 1 : e;
        if (ge - gs + 1 < 3)
            return;

        bool any_text = false;
        for (qsizetype i = gs; i <= ge && !any_text; ++i)
            for (const QString& l : info[size_t(i)].frame->text_list)
                if (!l.isEmpty()) {
                    any_text = true;
                    break;
                }
        if (!any_text) {
            log_line(QStringLiteral("判断为空"));
            return;
        }

        // The line list that occurs most often; ties go to the earliest frame.
        QHash<QStringList, int> counts;
        std::vector<QStringList> keyed;
        keyed.reserve(size_t(ge - gs + 1));
        for (qsizetype i = gs; i <= ge; ++i) {
            keyed.push_back(normalized_lines(info[size_t(i)].frame->text_list));
            ++counts[keyed.back()];
        }
        int best = 0;
        QStringList lines;
        for (qsizetype i = gs; i <= ge; ++i) {
            const int c = counts.value(keyed[size_t(i - gs)]);
            if (c > best) {
                best = c;
                lines = info[size_t(i)].frame->text_list;
            }
        }

        const qsizetype first_allowed = cut_before ? s : 0;
        const qsizetype last_allowed = cut_after ? e : n - 1;
        qsizetype p = gs;
        while (p >= 1 && p > first_allowed && ext_alike(p, p - 1))
            --p;
        qsizetype q = ge;
        while (q < n - 2 && q < last_allowed && ext_alike(q, q + 1))
            ++q;

        merge_candidate c;
        c.start_time = time_at(p);
        c.end_time = time_at(q) + (time_at(q) - time_at(q - 1));
        c.lines = lines;
        c.frames = sorted.mid(gs, ge - gs + 1);
        candidates.append(std::move(c));
    };

    // The similarity rule joins frames that read the same subtitle slightly
    // differently; but two subtitles shown back to back that differ by one
    // character are alike too. Such a run is split where its reading changes
    // for good: where one exact reading held for at least `held` frames is
    // followed by a different exact reading that holds as long. Odd frames
    // and readings that alternate never hold that long, and stay merged.
    constexpr qsizetype held = 3;
    auto take_splitting = [&](qsizetype s, qsizetype e) {
        qsizetype piece_start = s;
        qsizetype stable = -1; // first frame of the last reading held long enough
        for (qsizetype i = s; i <= e;) {
            qsizetype j = i;
            while (j < e && info[size_t(j + 1)].reading == info[size_t(i)].reading)
                ++j;
            if (j - i + 1 >= held) {
                if (stable >= 0 && info[size_t(stable)].reading != info[size_t(i)].reading) {
                    take_run(piece_start, i - 1, piece_start != s, true);
                    piece_start = i;
                }
                stable = i;
            }
            i = j + 1;
        }
        take_run(piece_start, e, piece_start != s, false);
    };

    if (n > 0) {
        qsizetype run_start = 0;
        for (qsizetype i = 1; i < n; ++i) {
            if (!grouping_alike(info[size_t(i - 1)].grouping, info[size_t(i)].grouping)) {
                take_splitting(run_start, i - 1);
                run_start = i;
            }
        }
        take_splitting(run_start, n - 1);
    }

    return fix_overlaps(merge_adjacent_equal(std::move(candidates), 0.5));
}

QList<merge_candidate> merge_adjacent_equal(QList<merge_candidate> list, double gap)
{
    if (list.size() < 2)
        return list;
    qsizetype i = 0;
    while (i < list.size() - 1) {
        merge_candidate& a = list[i];
        const merge_candidate& b = list[i + 1];
        if (a.end_time > b.start_time)
            a.end_time = b.start_time;
        if (texts_equivalent(extension_text(a.lines), extension_text(b.lines))
            && b.start_time.seconds() - a.end_time.seconds() < gap) {
            a.end_time = b.end_time;
            a.frames.append(b.frames);
            list.removeAt(i + 1);
        } else {
            ++i;
        }
    }
    return list;
}

QList<merge_candidate> fix_overlaps(QList<merge_candidate> list)
{
    // Every item is checked, also the one that moves into the place of a
    // removed item and the last one.
    qsizetype i = 0;
    while (i < list.size()) {
        merge_candidate& a = list[i];
        const MediaTime end_before = a.end_time;
        if (i + 1 < list.size() && a.end_time > list[i + 1].start_time)
            a.end_time = list[i + 1].start_time;
        if (!(a.start_time < end_before))
            list.removeAt(i);
        else
            ++i;
    }
    return list;
}

QString item_text_of(const QStringList& lines)
{
    // A blank line inside a cue would end it for every SRT reader: lines that
    // are blank, and blank pieces of lines that hold line breaks, are left out.
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    QString text;
    for (const QString& line : lines) {
        const QStringList pieces = line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))
            ? line.split(line_break)
            : QStringList{line};
        for (const QString& piece : pieces) {
            if (piece.trimmed().isEmpty())
                continue;
            text += piece;
            text += QLatin1Char('\n');
        }
    }
    return text;
}

std::optional<My_sub_ok_list_t> build_sub_ok_list(const my_sub_list_t& frames)
{
    const QList<merge_candidate> candidates = merge_frames(frames);
    if (candidates.isEmpty())
        return std::nullopt;
    My_sub_ok_list_t items;
    for (const merge_candidate& c : candidates) {
        QString text = item_text_of(c.lines);
        if (text.isEmpty())
            continue;
        items.append(std::make_shared<My_sub_ok>(c.start_time, c.end_time, std::move(text), c.frames));
    }
    return items;
}
