// Boxes drawn behind subtitle lines and blended with the picture (a grey box
// at part opacity): inside one the picture shows only faintly, so the text in
// it stands out against the box's own, nearly even level, whatever the picture
// does around it. Over a grainy picture, whose noise joins the glyphs to
// itself in every other way of finding them, a box is where the grain is
// dimmed. Over a smooth picture the box dims too little texture to tell, but
// its edges stand out: straight steps with the picture smooth on both sides
// and dimmed on the box's side.
#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

struct SeeThroughBox {
    QRect inside; // the box less its edges
    int level = 0; // the box's typical luma
    int text = 0;  // the luma of the brightest things in it: light text
    // Found by its edges (all round over a smooth picture, at its top and
    // bottom over grain): a box drawn there, not a quiet part of the picture.
    bool edged = false;
};

// Boxes in a luma plane of w × h (row after row), top to bottom; only those
// holding something clearly brighter than the box.
std::vector<SeeThroughBox> find_see_through_boxes(const uint8_t* luma, int w, int h);
