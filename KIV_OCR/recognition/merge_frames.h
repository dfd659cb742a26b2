// Turning a frame run's results into subtitle items: frames sorted by time,
// runs of alike neighbours grouped (and split where the exact reading changes
// for good, so that back-to-back subtitles differing by one character stay
// two items), short and textless groups dropped, each
// group's most frequent line list chosen, times widened over alike
// neighbours, equal neighbours joined and overlaps removed.
//
// Characters are user-perceived characters (extended grapheme clusters), and
// texts are compared up to canonical equivalence.
#pragma once

#include "recognition/My_sub_ok.h"
#include "recognition/merge_candidate.h"

#include <QList>
#include <QString>

#include <optional>

// Stable sort by the time in seconds; frames without a numeric time (and
// null entries) go last.
void sort_by_time(my_sub_list_t& frames);

// Length of the longest common subsequence of the two texts' characters.
int lcs_length(const QString& a, const QString& b);

// Number of characters of a text.
int character_count(const QString& text);

// lcs / longer length, in [0, 1]; 0/0 gives NaN.
double text_similarity(const QString& a, const QString& b);

// Grouping test: alike when the ratio is at least 0.6, or both are empty.
bool grouping_alike(const QString& a, const QString& b);
// Extension test: alike only when the ratio is above 0.6 (two empty texts are not).
bool extension_alike(const QString& a, const QString& b);

// The two text forms of a frame's lines: joined with a space, and joined with
// nothing, each trimmed of white space at both ends.
QString grouping_text(const QStringList& lines);
QString extension_text(const QStringList& lines);

// Equal up to canonical equivalence.
bool texts_equivalent(const QString& a, const QString& b);

// The whole chain over a copy of the frames; the input is not reordered.
QList<merge_candidate> merge_frames(const my_sub_list_t& frames);

// Joins neighbours with equal texts less than gap seconds apart, clipping an
// item that ends after the next one starts.
QList<merge_candidate> merge_adjacent_equal(QList<merge_candidate> list, double gap);

// Cuts an item that ends after the next one starts, and removes items that do
// not start before they end.
QList<merge_candidate> fix_overlaps(QList<merge_candidate> list);

// An item's text: each line that is not blank, followed by a line feed.
QString item_text_of(const QStringList& lines);

// The items built from frame results: none when merging yields no candidate
// at all (the caller keeps its list then); otherwise one item per candidate
// with a non-empty text, possibly none.
std::optional<My_sub_ok_list_t> build_sub_ok_list(const my_sub_list_t& frames);
