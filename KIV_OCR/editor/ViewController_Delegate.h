// What the tool panel and the timeline ask of the player pane.
#pragma once

#include "recognition/enumIdentification_engine.h"

#include <memory>

class My_video_subORC;

class ViewController_Delegate {
public:
    virtual ~ViewController_Delegate() = default;
    // Writes the window's settings (interval, engine, languages, crop, range) into the job.
    virtual void commit_settings() = 0;
    virtual void toggle_play() = 0;
    virtual void engine_changed(enumIdentification_engine engine) = 0;
    virtual void save_and_close() = 0;
    virtual void start_preview() = 0;
    virtual void set_time_range_from_view(double start_fraction, double end_fraction) = 0;
    virtual void seek_to_fraction(double fraction) = 0;
    // The job shown in the window (none before it is loaded).
    virtual std::shared_ptr<My_video_subORC> job() const = 0;
};
