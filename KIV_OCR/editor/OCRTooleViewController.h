// The tool panel of the editing window: engine and language, frame interval,
// range and time labels, play / set in / set out / run / stop / preview /
// save-and-close, the timeline and the preview's picture and text. It holds
// no settings of its own besides the engine object it shares with the job;
// the player pane fills it and reads it back.
#pragma once

#include "recognition/MyIdentification_engine.h"

#include <QWidget>

#include <memory>

class My_tilmlinView;
class My_video_subORC;
class PlayerView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class ScaledImageView;
class ViewController_Delegate;

class OCRTooleViewController : public QWidget {
public:
    explicit OCRTooleViewController(QWidget* parent = nullptr);
    ~OCRTooleViewController() override;

    // Shows and from now on changes the job's own engine object.
    void load_from_job(const std::shared_ptr<My_video_subORC>& job);
    void fill_popups();
    void update_for_engine();
    MyIdentification_engine& mainType_obj() { return *engine_; }
    // The frame interval the controls show (the slider's value).
    qint64 interval() const;
    // Shows an interval in the slider, the stepper and the text; one beyond
    // what the controls hold shows as their largest value.
    void set_interval(qint64 n);

    // Actions.
    void mainType_pop_action();
    void languagePopUpButton_action();
    void zjg_action();
    void stepper_Action();
    void setInTime_action();
    void setOutTime();
    void play_Action();
    void run_action();
    void stop_action();
    void preview_action();
    void saveandclose();
    void copytest_sub_TextField();

    PlayerView* avpview = nullptr;
    QLabel* in_time_TextField = nullptr;
    QLabel* out_time_TextField = nullptr;
    QLabel* now_time_TextField = nullptr;
    QPushButton* playButton = nullptr;
    QComboBox* languagePopUpButton = nullptr;
    QComboBox* mainType_pop = nullptr;
    QPushButton* preview_button = nullptr;
    QLineEdit* zjgTextField = nullptr;
    QSlider* zjgSlider = nullptr;
    QSpinBox* zjgStepper = nullptr;
    QLabel* interval_warning = nullptr; // says why a typed interval was refused
    My_tilmlinView* mytimeview = nullptr;
    QProgressBar* yl_NSProgressIndicator = nullptr;
    ViewController_Delegate* my_vc_Delegate = nullptr;
    ScaledImageView* testimage = nullptr;
    QPlainTextEdit* test_sub_TextField = nullptr;
    QPushButton* setIn_button = nullptr;
    QPushButton* setOut_button = nullptr;
    QPushButton* run_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* saveclose_button = nullptr;

private:
    void rebuild_languages();
    void select_stored_language();
    std::unique_ptr<MyIdentification_engine> own_engine_;
    MyIdentification_engine* engine_ = nullptr;
    std::shared_ptr<My_video_subORC> engine_owner_; // keeps the job's engine object alive
};
