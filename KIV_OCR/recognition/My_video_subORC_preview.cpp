// The single-frame preview: what the selected engine reads in the cropped
// frame shown at a time.
#include "recognition/My_video_subORC.h"

#include "platform/image_generator.h"
#include "platform/text_recognizer.h"
#include "recognition/PagixOCRAdapter.h"

#include <Pagix/PagixOCRWrapper.h>

#include <cstdio>

FramePreview My_video_subORC::preview_frame_ocr(const MediaTime& t)
{
    const auto asset = in_assset();
    if (!asset)
        return {};
    const GeneratedImage generated = copy_image_at(*asset, t, cropRect());
    if (!generated.ok()) {
        std::fprintf(stdout, "%s\n", (QStringLiteral("获取视频封面截图失败 ") + generated.error).toUtf8().constData());
        std::fflush(stdout);
        return {};
    }
    set_new_sub(std::make_shared<const my_sub>(t, QStringList()));

    FramePreview out;
    out.image = generated.image;
    switch (engine_type_obj().selected_engine) {
    case enumIdentification_engine::apple_Vision: {
        // Appended to sub_list as a run does.
        const TextRecognitionResult result = vision_request(generated.image, t);
        // Only this frame's own result: a failed request shows nothing read.
        if (result.ok)
            out.sub = std::make_shared<const my_sub>(t, result.lines());
        break;
    }
    case enumIdentification_engine::whisperCPP:
        break;
    case enumIdentification_engine::pp_OCRCPP: {
        const auto adapter = ensure_pagixOCRAdapter();
        QStringList lines;
        if (adapter->is_ready()) {
            const GrayBuffer gray = cgimage_to_gray(generated.image);
            if (const auto w = adapter->pagixOCRWrapper())
                lines = w->ocrWithNSData(gray.data, std::uint64_t(gray.width), std::uint64_t(gray.height),
                                         std::uint64_t(gray.bytesPerRow));
        }
        out.sub = std::make_shared<const my_sub>(t, lines);
        break;
    }
    }
    return out;
}
