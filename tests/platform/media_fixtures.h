// Media files for the media layer tests, made with the ffmpeg command.
#pragma once

#include "test_media.h"

#include <QString>
#include <QStringList>

namespace media_fixtures {

// 320×240, 25 fps, 2 s H.264 with 2 s of AAC audio.
inline QString video_audio()
{
    return kivtest::make_media("av.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

inline QString audio_only()
{
    return kivtest::make_media("audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1",
                                             "-c:a", "aac"});
}

// MPEG-4 part 2 video, no audio, 160×120 at 10 fps.
inline QString video_only()
{
    return kivtest::make_media("video_only.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-t", "1",
                                                  "-c:v", "mpeg4"});
}

inline QString mp3_with_cover()
{
    return kivtest::make_media("cover.mp3", {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                                             "color=c=red:s=64x64:d=1", "-map", "0:a", "-map", "1:v", "-c:a",
                                             "libmp3lame", "-c:v", "mjpeg", "-frames:v", "1", "-disposition:v",
                                             "attached_pic"});
}

inline QString two_video_streams()
{
    return kivtest::make_media("two_video.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
                                                 "-i", "testsrc2=size=160x120:rate=25", "-map", "0", "-map", "1",
                                                 "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

// 12 frames at 25 fps, 64×48, lossless; frame N has luma N·20 everywhere.
inline QString twelve_frames()
{
    return kivtest::make_media("twelve.mp4", {"-f", "lavfi", "-i",
                                              "nullsrc=s=64x48:r=25,geq=lum='N*20':cb=128:cr=128", "-frames:v",
                                              "12", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"});
}

// Variable rate: frames 0-4 at 0..0.16 s, frames 5-9 at 0.32..0.48 s (a gap
// of three frame slots); luma N·20 as above.
inline QString variable_rate()
{
    return kivtest::make_media("vfr.mp4", {"-f", "lavfi", "-i",
                                           "nullsrc=s=64x48:r=25,geq=lum='N*20':cb=128:cr=128,"
                                           "setpts='if(lt(N,5),N,N+3)/(25*TB)'",
                                           "-frames:v", "10", "-fps_mode", "passthrough", "-c:v", "libx264", "-qp",
                                           "0", "-pix_fmt", "yuv420p"});
}

// 4 s at 25 fps with a key frame each second (only) and B-frames; frame N has luma
// 16 + (N·7 mod 200).
inline QString gop_video()
{
    return kivtest::make_media("gop25.mp4", {"-f", "lavfi", "-i",
                                             "nullsrc=s=64x48:r=25,geq=lum='16+mod(N*7\\,200)':cb=128:cr=128",
                                             "-frames:v", "100", "-g", "25", "-sc_threshold", "0", "-bf", "2",
                                             "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"});
}

// 320×240 black with 40×40 corners: red top left, lime top right, blue
// bottom left, white bottom right. Half a second at 25 fps.
inline QString corners()
{
    return kivtest::make_media(
        "corners.mp4",
        {"-f", "lavfi", "-i",
         "color=c=black:s=320x240:r=25:d=0.5,"
         "drawbox=x=0:y=0:w=40:h=40:c=red:t=fill,drawbox=x=280:y=0:w=40:h=40:c=lime:t=fill,"
         "drawbox=x=0:y=200:w=40:h=40:c=blue:t=fill,drawbox=x=280:y=200:w=40:h=40:c=white:t=fill",
         "-c:v", "libx264", "-crf", "5", "-pix_fmt", "yuv420p"});
}

// The corners video with a rotation tag (ffmpeg's "rotate" metadata: 90 turns
// the picture a quarter counter-clockwise for display, 270 clockwise).
inline QString corners_rotated(int degrees)
{
    const QString src = corners();
    return kivtest::make_media(QString("corners_rot%1.mp4").arg(degrees),
                               {"-i", src, "-c", "copy", "-metadata:s:v", QString("rotate=%1").arg(degrees)});
}

// 640×360, 4 s at 25 fps with the index at the front, so a damaged or cut
// file still opens.
inline QString faststart_video()
{
    return kivtest::make_media("faststart.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "4",
                                                 "-g", "25", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags",
                                                 "+faststart"});
}

} // namespace media_fixtures

namespace media_fixtures {

// Twelve frames with luma N·20 (as twelve_frames) in another pixel format or
// container: `name` is the file name, `codec` the encoder arguments.
inline QString twelve_frames_as(const QString& name, const QStringList& codec)
{
    return kivtest::make_media(name, QStringList{"-f", "lavfi", "-i",
                                                 "nullsrc=s=64x48:r=25,geq=lum='N*20':cb=128:cr=128", "-frames:v",
                                                 "12"} + codec);
}

} // namespace media_fixtures
