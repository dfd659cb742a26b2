// The player pane, the crop overlay and when the window's settings reach the job.
#include "editor_fixtures.h"

#include "burnt_subtitles.h"
#include "editor/My_srtedit_vc.h"
#include "editor/My_tilmlinView.h"
#include "editor/OCRTooleViewController.h"
#include "editor/crop_mapping.h"
#include "editor/ScaledImageView.h"
#include "recognition_runs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <limits>

using namespace edtest;

namespace {

// Traced: in "letter-boxed" the picture is drawn at y 50 and 400 wide for 1920 pixels, a factor of
// 4.8. The view rect's y of 60 therefore becomes (60 − 50)·4.8 = 48, and its 200×50 size becomes
// 960×240. "pillar-boxed" subtracts its x offset of 100 the same way at factor 2.
TEST(CropMapping, ViewAndPixelsTable)
{
    struct Case {
        const char* name;
        QRectF view, bounds;
        QSizeF picture;
        QRectF pixels;
        bool round_trip;
    };
    const Case cases[] = {
        {"double size", {64, 36, 320, 90}, {0, 0, 640, 360}, {1280, 720}, {128, 72, 640, 180}, true},
        {"pillar-boxed", {150, 30, 100, 60}, {100, 0, 400, 300}, {800, 600}, {100, 60, 200, 120}, true},
        {"letter-boxed", {0, 60, 200, 50}, {0, 50, 400, 225}, {1920, 1080}, {0, 48, 960, 240}, true},
        {"upright portrait", {180, 540, 360, 100}, {180, 0, 360, 640}, {360, 640}, {0, 540, 360, 100}, true},
        {"fractions kept", {1, 1, 1, 1}, {0, 0, 3, 3}, {10, 10}, {10.0 / 3, 10.0 / 3, 10.0 / 3, 10.0 / 3}, true},
        // A frame with a negative size keeps its stored origin with the absolute size.
        {"negative size", {200, 50, -100, -20}, {0, 0, 100, 100}, {100, 100}, {200, 50, 100, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto px = crop_view_to_video(c.view, c.bounds, c.picture);
        ASSERT_TRUE(px);
        EXPECT_NEAR(px->x(), c.pixels.x(), 1e-9);
        EXPECT_NEAR(px->y(), c.pixels.y(), 1e-9);
        EXPECT_NEAR(px->width(), c.pixels.width(), 1e-9);
        EXPECT_NEAR(px->height(), c.pixels.height(), 1e-9);
        // The negative-size row is checked one way only, because its mapped rect has a positive
        // size and would not map back to the stored one.
        if (c.round_trip) {
            const auto back = crop_video_to_view(*px, c.bounds, c.picture);
            ASSERT_TRUE(back);
            EXPECT_NEAR(back->x(), c.view.x(), 1e-9);
            EXPECT_NEAR(back->y(), c.view.y(), 1e-9);
            EXPECT_NEAR(back->width(), c.view.width(), 1e-9);
            EXPECT_NEAR(back->height(), c.view.height(), 1e-9);
        }
    }
    // An empty bounds or an empty picture size gives no mapping at all.
    EXPECT_FALSE(crop_view_to_video({0, 0, 1, 1}, {}, {100, 100}));
    EXPECT_FALSE(crop_video_to_view({0, 0, 1, 1}, {0, 0, 10, 10}, {}));
    // fit_video_bounds scales the picture to fit the area and centres it. 360×640 in 720×640 keeps
    // factor 1 and is offset (720 − 360)/2 = 180. 1280×720 in 640×640 is halved to 640×360 and
    // offset (640 − 360)/2 = 140 down.
    EXPECT_EQ(fit_video_bounds({720, 640}, {360, 640}), QRectF(180, 0, 360, 640));
    EXPECT_EQ(fit_video_bounds({640, 640}, {1280, 720}), QRectF(0, 140, 640, 360));
}

// --- the overlay on its own

struct HintCounter : OCRCropView_Delegate {
    // Counts the overlay's calls back to its delegate; in these tests that is one per mouse
    // release that ends a press.
    int calls = 0;
    void update_crop_hint() override { ++calls; }
};

// As a base listed after ::testing::Test, AppFirst is constructed before the members, so the
// application object exists before the overlay widget is made.
struct AppFirst {
    AppFirst() { app(); }
};

class CropOverlay : public ::testing::Test, AppFirst {
protected:
    My_OCRCropView view;
    HintCounter hint;
    void SetUp() override
    {
        view.resize(600, 400);
        view.delegate = &hint;
    }
    // A drag with a single move step, so the frame is updated once before the release.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QTest::mouseMove(&view, to);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }
};

TEST_F(CropOverlay, DrawsInAnyDirection)
{
    // Dragging up and to the left still gives a normalised frame: corners (100,100) and (40,70)
    // make (40,70,60,30). No handle is left selected afterwards.
    drag({100, 100}, {40, 70});
    EXPECT_EQ(view.myRect->frame_rect(), QRectF(40, 70, 60, 30));
    EXPECT_EQ(hint.calls, 1);
    EXPECT_EQ(view.selected_Rect, -1);
    // A click, or a drag along a line, draws no frame: the one there stays,
    // and the pane is told.
    drag({300, 300}, {360, 300});
    // The horizontal drag has zero height and the click has zero size, so the earlier frame stays.
    // Each of them still calls the delegate, bringing the count to 3.
    EXPECT_EQ(view.myRect->frame_rect(), QRectF(40, 70, 60, 30));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(500, 20));
    EXPECT_EQ(view.myRect->frame_rect(), QRectF(40, 70, 60, 30));
    EXPECT_EQ(hint.calls, 3);
    // A sliver a point wide is no frame either.
    drag({100, 100}, {101, 300});
    // A drag 1 wide and 200 high is refused as well.
    EXPECT_EQ(view.myRect->frame_rect(), QRectF(40, 70, 60, 30));
}

TEST_F(CropOverlay, PressInsideMovesAndHandlesResize)
{
    drag({100, 100}, {300, 200}); // (100, 100, 200, 100)
    // A press inside the frame, away from the handles, moves it. The drag is (+30, −20), so
    // (100,100) goes to (130,80) with the size kept.
    drag({200, 150}, {230, 130}); // inside, on no handle: a move
    EXPECT_EQ(view.myRect->frame_rect(), QRectF(130, 80, 200, 100));

    // Each handle, dragged by (+10, +20) from its centre, moves its own edges
    // (y grows downwards: the bottom edge is y + height).
    struct Case {
        int handle;
        QRectF want;
    };
    // Traced: handle 10 is bottom-left, so +10 moves the left edge (x 110, width 190) and +20 the
    // bottom edge (height 120). Handle 40 is top-middle, so only y moves, to 120, and the height
    // drops to 80. Handles 60 and 80 move only the right and bottom edges.
    const QRectF o(100, 100, 200, 100);
    const Case cases[] = {
        {10, {110, 100, 190, 120}}, {20, {110, 100, 190, 100}}, {30, {110, 120, 190, 80}},
        {40, {100, 120, 200, 80}},  {50, {100, 120, 210, 80}},  {60, {100, 100, 210, 100}},
        {70, {100, 100, 210, 120}}, {80, {100, 100, 200, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        view.myRect->set_frame_rect(o);
        // handle_rect is relative to the frame's top-left, so the frame origin is added to get
        // view coordinates.
        const QPointF centre = cropView::handle_rect(c.handle, o.size()).center() + o.topLeft();
        const QPoint from = centre.toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        EXPECT_EQ(view.selected_Rect, c.handle);
        QTest::mouseMove(&view, from + QPoint(10, 20));
        EXPECT_EQ(view.myRect->frame_rect(), c.want);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(10, 20));
    }
}

// The cases show that the handles are 5 wide when either side of the frame is under 60, and 10
// otherwise.
TEST_F(CropOverlay, HandleSizeAndOverlap)
{
    EXPECT_EQ(cropView::handle_size({59, 100}), 5);
    EXPECT_EQ(cropView::handle_size({100, 59}), 5);
    EXPECT_EQ(cropView::handle_size({60, 60}), 10);
    // On a frame 8 wide the bottom-left and bottom-right handles overlap: the
    // bottom-left one, first in order, is taken.
    EXPECT_EQ(My_OCRCropView::handle_at({4, 38}, {8, 40}), 10);
    // On an 8×40 frame the 5-wide bottom-left and bottom-right handles overlap at x 4, and the
    // bottom-left one (10) wins. At x 7 only the bottom-right one (70) is hit. Halfway up the left
    // edge is handle 20.
    EXPECT_EQ(My_OCRCropView::handle_at({7, 38}, {8, 40}), 70);
    EXPECT_EQ(My_OCRCropView::handle_at({4, 20}, {8, 40}), 20);
}

// The right-middle handle is moved from x 195 to 45, so the right edge goes from 200 to 50, past
// the left edge at 100. On release the frame is normalised to x 50, width 50.
TEST_F(CropOverlay, HandleDraggedPastTheOppositeEdgeSettlesNormalised)
{
    view.myRect->set_frame_rect(QRectF(100, 100, 100, 100));
    const QPoint right_mid(195, 150); // handle 60
    QTest::mousePress(&view, Qt::LeftButton, {}, right_mid);
    ASSERT_EQ(view.selected_Rect, 60);
    QTest::mouseMove(&view, QPoint(45, 150));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(45, 150));
    EXPECT_EQ(view.myRect->frame_rect(), QRectF(50, 100, 50, 100));
}

// --- the pane on real media

class PaneTest : public ::testing::Test {
protected:
    // Tests on real media. The window is kept in the fixture so that TearDown destroys it before
    // the model folders are restored.
    PanelRecorder panels;
    std::unique_ptr<My_split_VC_SRT> window;

    // Every pane test runs on scratch settings that point at the built-in model directory.
    void SetUp() override { kivtest::use_scratch_settings(kivtest::scratch_dir(), KIV_BUILTIN_MODEL_DIR); }
    void TearDown() override
    {
        window.reset();
        kivtest::restore_model_folders();
    }
    // Opens the window and waits until the pane has filled its controls. It then pins the player
    // view to a fixed size, so the picture bounds, and with them the crop coordinates, are known
    // exactly. processEvents lets the layout apply that size before it is checked.
    My_OCRViewController* open(const std::shared_ptr<My_video_subORC>& job, QSize pane_size = QSize(720, 640))
    {
        window = std::make_unique<My_split_VC_SRT>(job, nullptr);
        window->resize(1400, 900);
        window->show();
        My_OCRViewController* pane = window->my_ocr_vc;
        EXPECT_TRUE(wait_ready(pane));
        pane->avpview->setMinimumSize(pane_size);
        pane->avpview->setMaximumSize(pane_size);
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->avpview->size(), pane_size);
        return pane;
    }
};

TEST_F(PaneTest, CropOfARotatedVideoShowsAndCommitsInUprightPixels)
{
    // The stored 640×360 track carries a quarter-turn rotation, so the player presents it as
    // 360×640.
    const QString path = kivtest::make_media("editor_rot90.mp4",
        {"-i", kivtest::make_media("editor_rot_src.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1",
                                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"}),
         "-c", "copy", "-metadata:s:v", "rotate=90"});
    auto job = job_of(path);
    job->set_cropRect(QRectF(0, 540, 360, 100));
    My_OCRViewController* pane = open(job);
    EXPECT_EQ(pane->player()->presentation_size(), QSizeF(360, 640));
    // At factor 1 the upright picture is centred in the 720×640 view at x 180. The job's crop
    // (0,540,360,100) therefore shows at x 180, and the hint is hidden because a crop exists.
    EXPECT_EQ(pane->avpview->videoBounds(), QRectF(180, 0, 360, 640));
    // The job's rectangle was placed when the controls were filled; the pane
    // was resized since, so the overlay followed the picture.
    EXPECT_EQ(pane->myview->myRect->frame_rect(), QRectF(180, 540, 360, 100));
    EXPECT_TRUE(pane->ts_NSTextField->isHidden());
    EXPECT_EQ(*pane->view_rect_to_video(), QRectF(0, 540, 360, 100));

    // Drawn over the top quarter of the picture.
    QTest::mousePress(pane->myview, Qt::LeftButton, {}, QPoint(180, 0));
    // The drag from (180,0) to (360,160) starts at the picture's left edge, so subtracting the
    // offset of 180 gives pixels (0,0,180,160). The job only receives it when commit_settings
    // runs.
    QTest::mouseMove(pane->myview, QPoint(360, 160));
    QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, QPoint(360, 160));
    EXPECT_EQ(*pane->view_rect_to_video(), QRectF(0, 0, 180, 160));
    EXPECT_EQ(job->cropRect(), QRectF(0, 540, 360, 100)); // not committed yet
    pane->commit_settings();
    EXPECT_EQ(job->cropRect(), QRectF(0, 0, 180, 160));

    // The picture doubles: the frame keeps its place on it.
    pane->avpview->setMinimumSize(QSize(720, 1280));
    // Pinning the view to 720×1280 makes the picture fill it at factor 2, so the same pixel rect
    // now shows at (0,0,360,320).
    pane->avpview->setMaximumSize(QSize(720, 1280));
    window->resize(1400, 1500);
    QCoreApplication::processEvents();
    ASSERT_EQ(pane->avpview->videoBounds(), QRectF(0, 0, 720, 1280));
    EXPECT_EQ(pane->myview->myRect->frame_rect(), QRectF(0, 0, 360, 320));
    EXPECT_EQ(*pane->view_rect_to_video(), QRectF(0, 0, 180, 160));
}

TEST_F(PaneTest, HintShowsWithoutACropAndHidesForTheSpeechEngine)
{
    // The cases show that a frame with zero width or zero height counts as not drawn and shows the
    // hint, while a 1×1 frame hides it.
    My_OCRViewController* pane = open(job_of(small_video())); // with sound: speech is offered
    const struct {
        QRectF frame;
        bool hint;
    } cases[] = {{{10, 10, 0, 0}, true}, {{10, 10, 10, 0}, true}, {{10, 10, 1, 1}, false}, {{10, 10, 0, 5}, true}};
    for (const auto& c : cases) {
        pane->myview->myRect->set_frame_rect(c.frame);
        pane->update_crop_hint();
        EXPECT_EQ(pane->ts_NSTextField->isVisible(), c.hint) << c.frame.width() << "x" << c.frame.height();
    }
    OCRTooleViewController* tools = window->OCRToole_vc;
    ASSERT_GE(tools->mainType_pop->findData(1), 0);
    pane->myview->myRect->set_frame_rect(QRectF(10, 10, 0, 0)); // the hint is up
    pane->update_crop_hint();
    ASSERT_TRUE(pane->ts_NSTextField->isVisible());
    // Choosing engine 1 hides the overlay and the hint, and a later update_crop_hint keeps the
    // hint hidden. Choosing engine 0 brings both back.
    tools->mainType_pop->setCurrentIndex(tools->mainType_pop->findData(1));
    tools->mainType_pop_action();
    ASSERT_EQ(tools->mainType_pop->currentData().toInt(), 1);
    EXPECT_FALSE(pane->myview->isVisible());
    EXPECT_FALSE(pane->ts_NSTextField->isVisible());
    pane->update_crop_hint(); // a drag end or a load on the speech engine leaves it hidden
    EXPECT_FALSE(pane->ts_NSTextField->isVisible());
    // Back on a text engine the hint follows the frame again.
    tools->mainType_pop->setCurrentIndex(tools->mainType_pop->findData(0));
    tools->mainType_pop_action();
    EXPECT_TRUE(pane->myview->isVisible());
    EXPECT_TRUE(pane->ts_NSTextField->isVisible());
}

// A new job's crop is the whole 320×240 picture, which the hint treats as nothing drawn. A first
// drag inside it draws a new band instead of moving the frame.
TEST_F(PaneTest, FirstDragOverTheDefaultFullFrameDrawsTheSubtitleBand)
{
    auto job = job_of(small_video()); // a new task: the crop is the whole picture
    ASSERT_EQ(job->cropRect(), QRectF(0, 0, 320, 240));
    My_OCRViewController* pane = open(job, QSize(640, 480));
    ASSERT_EQ(pane->myview->myRect->frame_rect(), QRectF(0, 0, 640, 480));
    // Nothing drawn yet: the hint asks for the band.
    EXPECT_TRUE(pane->ts_NSTextField->isVisible());

    QTest::mousePress(pane->myview, Qt::LeftButton, {}, QPoint(40, 380));
    QTest::mouseMove(pane->myview, QPoint(600, 460));
    QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, QPoint(600, 460));
    // The band (40,380,560,80) in the 640×480 view is pixels (20,190,280,40) at factor 2. The
    // inside drag then moves it up by 20 to y 360, so the committed crop is (20,180,280,40).
    EXPECT_EQ(pane->myview->myRect->frame_rect(), QRectF(40, 380, 560, 80));
    EXPECT_FALSE(pane->ts_NSTextField->isVisible());
    // A band once drawn moves with a drag inside it.
    QTest::mousePress(pane->myview, Qt::LeftButton, {}, QPoint(300, 420));
    QTest::mouseMove(pane->myview, QPoint(300, 400));
    QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, QPoint(300, 400));
    EXPECT_EQ(pane->myview->myRect->frame_rect(), QRectF(40, 360, 560, 80));
    // Choosing a text engine keeps the hint away while a band is drawn.
    OCRTooleViewController* tools = window->OCRToole_vc;
    tools->mainType_pop->setCurrentIndex(tools->mainType_pop->findData(4));
    tools->mainType_pop_action();
    EXPECT_FALSE(pane->ts_NSTextField->isVisible());
    pane->commit_settings();
    EXPECT_EQ(job->cropRect(), QRectF(20, 180, 280, 40));

    // The handles of a whole-picture frame still resize it.
    pane->myview->myRect->set_frame_rect(QRectF(0, 0, 640, 480));
    // Reset to the whole picture, the hint returns. The top-middle handle at y 3 is still found,
    // and dragging it to y 400 moves the top edge by 397, leaving a height of 480 − 397 = 83.
    pane->myview->oldRect = QRectF(0, 0, 640, 480);
    pane->update_crop_hint();
    EXPECT_TRUE(pane->ts_NSTextField->isVisible());
    QTest::mousePress(pane->myview, Qt::LeftButton, {}, QPoint(320, 3)); // the top-middle handle
    EXPECT_EQ(pane->myview->selected_Rect, 40);
    QTest::mouseMove(pane->myview, QPoint(320, 400));
    QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, QPoint(320, 400));
    EXPECT_EQ(pane->myview->myRect->frame_rect(), QRectF(0, 397, 640, 83));
    EXPECT_FALSE(pane->ts_NSTextField->isVisible());
}

// Each row uses a fresh job and window. The band (0,360,640,100) is the job's crop (0,180,320,50)
// at factor 2. Neither a click nor a drag along a line replaces it, so closing either way commits
// the same crop.
TEST_F(PaneTest, AClickOnThePictureKeepsTheCropAndClosingEitherWayKeepsIt)
{
    enum class Close { SaveAndClose, CloseButton };
    const struct {
        const char* name;
        QPoint from, to; // the press and the release on the picture
        Close close;
    } rows[] = {
        {"click, save and close", {300, 100}, {300, 100}, Close::SaveAndClose},
        {"click, window closed", {300, 100}, {300, 100}, Close::CloseButton},
        {"a line, save and close", {100, 100}, {400, 100}, Close::SaveAndClose},
        {"a line, window closed", {100, 100}, {100, 300}, Close::CloseButton},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto job = job_of(text_video(1));
        job->set_cropRect(QRectF(0, 180, 320, 50));
        My_OCRViewController* pane = open(job, QSize(640, 480)); // the picture at twice its size
        const QRectF band(0, 360, 640, 100);
        ASSERT_EQ(pane->myview->myRect->frame_rect(), band);
        QTest::mousePress(pane->myview, Qt::LeftButton, {}, row.from);
        QTest::mouseMove(pane->myview, row.to);
        QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, row.to);
        EXPECT_EQ(pane->myview->myRect->frame_rect(), band);
        EXPECT_TRUE(pane->ts_NSTextField->isHidden());
        if (row.close == Close::SaveAndClose)
            QTest::mouseClick(window->OCRToole_vc->saveclose_button, Qt::LeftButton);
        else
            window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(job->cropRect(), QRectF(0, 180, 320, 50));
        window.reset();
    }
}

// Each row opens a fresh job with its own recorder as delegate and changes the interval, crop,
// range and engine in the window. It then checks that none of these reach the job before the
// trigger, and all of them after.
TEST_F(PaneTest, SettingsReachTheJobOnRunPreviewAndClosing)
{
    enum class Trigger { Run, Preview, SaveAndClose, CloseButton };
    const struct {
        const char* name;
        Trigger trigger;
        bool commits;
    } rows[] = {
        {"run", Trigger::Run, true},
        {"preview", Trigger::Preview, true},
        {"save and close", Trigger::SaveAndClose, true},
        {"window closed", Trigger::CloseButton, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto job = job_of(text_video(1));
        kivtest::RunRecorder recorder;
        recorder.job = job.get();
        job->set_delegate(&recorder);
        // The 10-pixel crop sits in the corner, so the press at (0,360) falls outside it and draws
        // a new frame rather than moving the old one.
        job->set_cropRect(QRectF(0, 0, 10, 10)); // so that a press below it draws a new one
        const QRectF crop0 = job->cropRect();
        const auto range0 = job->timeRange();
        My_OCRViewController* pane = open(job, QSize(640, 480)); // the picture at twice its size
        OCRTooleViewController* tools = window->OCRToole_vc;

        tools->zjgSlider->setValue(9);
        // The drag covers (0,360)–(640,460) in a view showing the picture at factor 2, which
        // commits as (0,180,320,50).
        QTest::mousePress(pane->myview, Qt::LeftButton, {}, QPoint(0, 360));
        QTest::mouseMove(pane->myview, QPoint(640, 460));
        QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, QPoint(640, 460));
        // The range is given as fractions of the duration: 0 to 0.6 of the 1 s video is 0.6 s,
        // committed as 360 units at timescale 600.
        pane->set_time_range_from_view(0.0, 0.6);
        tools->mainType_pop->setCurrentIndex(tools->mainType_pop->findData(4));
        tools->mainType_pop_action();

        // Nothing has reached the job yet, apart from its engine object.
        EXPECT_EQ(job->frameNumber_orc(), 5);
        EXPECT_EQ(job->cropRect(), crop0);
        EXPECT_EQ(job->timeRange(), range0);
        EXPECT_EQ(job->Identification_engine(), 0);
        EXPECT_EQ(job->recognitionLanguages(), QStringList{"zh-Hans"});

        switch (row.trigger) {
        case Trigger::Run:
            QTest::mouseClick(tools->run_button, Qt::LeftButton);
            // The run is asynchronous, so the recorder waits for its completion before the job is
            // checked.
            ASSERT_TRUE(recorder.wait_complete(1));
            break;
        case Trigger::Preview:
            QTest::mouseClick(tools->preview_button, Qt::LeftButton);
            EXPECT_TRUE(tools->yl_NSProgressIndicator->isVisible());
            ASSERT_TRUE(QTest::qWaitFor([tools] { return tools->yl_NSProgressIndicator->isHidden(); }, 60000));
            break;
        case Trigger::SaveAndClose:
            QTest::mouseClick(tools->saveclose_button, Qt::LeftButton);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(pane->avpview->player(), nullptr);
            break;
        case Trigger::CloseButton:
            window->close();
            break;
        }
        if (row.commits) {
            EXPECT_EQ(job->frameNumber_orc(), 9);
            EXPECT_EQ(job->cropRect(), QRectF(0, 180, 320, 50));
            ASSERT_TRUE(job->timeRange());
            EXPECT_EQ(job->timeRange()->start, MediaTime::zero());
            EXPECT_EQ(job->timeRange()->duration, MediaTime::make(360, 600));
            EXPECT_EQ(job->Identification_engine(), 4);
            EXPECT_EQ(job->recognitionLanguages(), QStringList{"跟模型有关联"});
        } else {
            EXPECT_EQ(job->frameNumber_orc(), 5);
            EXPECT_EQ(job->cropRect(), crop0);
            EXPECT_EQ(job->Identification_engine(), 0);
        }
        if (row.trigger == Trigger::Run) {
            // Frames 0 and 9 lie in the range of 0.6 s, read in the committed crop.
            EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
            // The 0.6 s range holds 15 frames at 25 fps, numbered 0–14. With an interval of 9,
            // frames 0 and 9 are read, so two results are expected, each reading "KIV42" once
            // spaces are removed.
            const my_sub_list_t frames = job->sub_list();
            ASSERT_EQ(frames.size(), 2);
            for (const my_sub_ptr& f : frames)
                EXPECT_EQ(kivtest::without_space(f->text_list.join("")), "KIV42");
        }
        if (row.trigger == Trigger::Preview) {
            // The preview image is the committed crop at pixel size, 320×50, and its recognised
            // text begins with a newline.
            EXPECT_EQ(kivtest::without_space(tools->test_sub_TextField->toPlainText()), "KIV42");
            EXPECT_TRUE(tools->test_sub_TextField->toPlainText().startsWith('\n'));
            EXPECT_EQ(tools->testimage->image().size(), QSize(320, 50));
        }
        window.reset();
        // The delegate is cleared before the recorder, a local of this iteration, goes away.
        job->set_delegate(nullptr);
        EXPECT_TRUE(panels.alerts.empty());
    }
}

// An audio file hides the overlay and has no view rect. The range is committed from fractions
// 0.25–0.75 of the duration, checked to within one tick of 1/600 for the start and two for the
// duration, and the crop stays as it was.
TEST_F(PaneTest, AudioFileCommitsItsRangeAndKeepsItsCrop)
{
    auto job = job_of(kivtest::make_media("editor_tone.m4a",
                                          {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"}));
    const QRectF crop0 = job->cropRect();
    My_OCRViewController* pane = open(job);
    EXPECT_FALSE(pane->myview->isVisible()); // the speech engine
    EXPECT_FALSE(pane->view_rect_to_video());
    pane->set_time_range_from_view(0.25, 0.75);
    pane->commit_settings();
    ASSERT_TRUE(job->timeRange());
    EXPECT_NEAR(job->timeRange()->start.seconds(), 0.25 * pane->player()->duration().seconds(), 1.0 / 600);
    EXPECT_NEAR(job->timeRange()->duration.seconds(), 0.5 * pane->player()->duration().seconds(), 2.0 / 600);
    EXPECT_EQ(job->cropRect(), crop0);
}

TEST_F(PaneTest, MediaThatDoesNotLoadKeepsTheJobsSettings)
{
    enum class Trigger { SaveAndClose, Run, Preview };
    const struct {
        const char* name;
        Trigger trigger;
    } rows[] = {{"save and close", Trigger::SaveAndClose}, {"run", Trigger::Run}, {"preview", Trigger::Preview}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 4096 bytes of one letter make a file the player cannot load, so its status ends as
        // Failed.
        auto job = job_of(kivtest::write_file("garbage.mp4", QByteArray(4096, 'x')));
        job->set_frameNumber_orc(12);
        job->set_recognitionLanguages({"en-US"});
        job->set_cropRect(QRectF(1, 2, 30, 40));
        job->set_timeRange(MediaTimeRange::make(MediaTime::zero(), MediaTime::make(600, 600)));
        kivtest::RunRecorder recorder;
        recorder.job = job.get();
        job->set_delegate(&recorder);
        window = std::make_unique<My_split_VC_SRT>(job, nullptr);
        window->show();
        My_OCRViewController* pane = window->my_ocr_vc;
        OCRTooleViewController* tools = window->OCRToole_vc;
        // The window shows the job's settings although the media failed.
        ASSERT_TRUE(wait_ready(pane, 3000));
        EXPECT_EQ(pane->player()->status(), VideoPlayer::ItemStatus::Failed);
        EXPECT_EQ(tools->zjgTextField->text(), "12");
        // A drawn crop and a range cannot be placed on a picture that is not there.
        QTest::mousePress(pane->myview, Qt::LeftButton, {}, QPoint(100, 100));
        // Each trigger below must leave every setting of the job unchanged, including the interval
        // of 12 and the languages set above.
        QTest::mouseMove(pane->myview, QPoint(150, 150));
        QTest::mouseRelease(pane->myview, Qt::LeftButton, {}, QPoint(150, 150));
        pane->set_time_range_from_view(0.5, 0.6);
        switch (row.trigger) {
        case Trigger::SaveAndClose:
            QTest::mouseClick(tools->saveclose_button, Qt::LeftButton);
            break;
        case Trigger::Run:
            QTest::mouseClick(tools->run_button, Qt::LeftButton);
            ASSERT_TRUE(recorder.wait_complete(1));
            break;
        case Trigger::Preview:
            QTest::mouseClick(tools->preview_button, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([tools] { return tools->yl_NSProgressIndicator->isHidden(); }, 10000));
            break;
        }
        EXPECT_EQ(job->frameNumber_orc(), 12);
        EXPECT_EQ(job->recognitionLanguages(), QStringList{"en-US"});
        EXPECT_EQ(job->Identification_engine(), 0);
        EXPECT_EQ(job->cropRect(), QRectF(1, 2, 30, 40));
        EXPECT_EQ(job->timeRange()->duration, MediaTime::make(600, 600));
        job->set_delegate(nullptr);
        window.reset();
    }

    // What the user changes from the shown values is committed.
    auto job = job_of(kivtest::write_file("garbage.mp4", QByteArray(4096, 'x')));
    // Only values changed in the controls are committed: moving the stepper to 3 reaches the job
    // even though the media failed.
    job->set_frameNumber_orc(12);
    window = std::make_unique<My_split_VC_SRT>(job, nullptr);
    window->show();
    ASSERT_TRUE(wait_ready(window->my_ocr_vc, 3000));
    window->OCRToole_vc->zjgStepper->setValue(3);
    QTest::mouseClick(window->OCRToole_vc->saveclose_button, Qt::LeftButton);
    EXPECT_EQ(job->frameNumber_orc(), 3);
}

TEST_F(PaneTest, MediaThatDoesNotLoadSaysWhatFailed)
{
    // Three kinds of failure: unreadable bytes, a path with no file, and a readable text file with
    // neither video nor audio. The label named media_failure must give the reason and the file's
    // name.
    const QString garbage = kivtest::write_file("garbage.mp4", QByteArray(4096, 'x'));
    const QString gone = QFileInfo(garbage).absolutePath() + "/gone.mp4";
    const QString silent = kivtest::write_file("empty.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
    const struct {
        QString path;
        const char* says;
    } rows[] = {
        {garbage, "无法读取这个文件"},
        {gone, "找不到媒体文件"},
        {silent, "没有视频或音频"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        window = std::make_unique<My_split_VC_SRT>(job_of(row.path), nullptr);
        window->resize(1200, 800);
        window->show();
        My_OCRViewController* pane = window->my_ocr_vc;
        ASSERT_TRUE(wait_ready(pane, 3000));
        ASSERT_EQ(pane->player()->status(), VideoPlayer::ItemStatus::Failed);
        auto* message = pane->findChild<QLabel*>("media_failure");
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->isVisible());
        EXPECT_TRUE(message->text().contains(row.says)) << message->text().toStdString();
        EXPECT_TRUE(message->text().contains(QFileInfo(row.path).fileName())) << message->text().toStdString();
        // Nothing to draw on: no drawing hint.
        EXPECT_FALSE(pane->ts_NSTextField->isVisible());
        window.reset();
    }
    // Media that loads shows no such message.
    My_OCRViewController* pane = open(job_of(small_video()));
    auto* message = pane->findChild<QLabel*>("media_failure");
    EXPECT_TRUE(!message || !message->isVisible());
}

TEST_F(PaneTest, SaveAndCloseBeforeTheJobIsShownCommitsNothing)
{
    auto job = job_of(small_video());
    job->set_frameNumber_orc(12);
    job->set_cropRect(QRectF(0, 180, 320, 50));
    job->set_timeRange(MediaTimeRange::make(MediaTime::from_seconds(1, 600), MediaTime::from_seconds(2, 600)));
    window = std::make_unique<My_split_VC_SRT>(job, nullptr);
    window->show();
    My_OCRViewController* pane = window->my_ocr_vc;
    // The media is ready; the controls are filled a moment later.
    ASSERT_TRUE(QTest::qWaitFor([pane] { return pane->player()->has_current_item(); }, 5000));
    // Waiting only for the player's current item, and not for wait_ready, lets save and close run
    // before the controls are filled. The job's settings must then stay as set above.
    QTest::mouseClick(window->OCRToole_vc->saveclose_button, Qt::LeftButton);
    EXPECT_EQ(job->frameNumber_orc(), 12);
    EXPECT_EQ(job->cropRect(), QRectF(0, 180, 320, 50));
    EXPECT_EQ(job->timeRange()->start, MediaTime::from_seconds(1, 600));
    EXPECT_EQ(job->timeRange()->duration, MediaTime::from_seconds(2, 600));
    EXPECT_EQ(job->recognitionLanguages(), QStringList{"zh-Hans"});
}

// An interval too big for int, 5e9, is shown as the int maximum, yet an unchanged control leaves
// the job's 64-bit value in place. Typing 250 into the stepper updates the slider and the text
// field and commits 250.
TEST_F(PaneTest, IntervalsAboveTheSlidersSpanAreShownAndKept)
{
    const struct {
        qint64 interval;
        int shown;
    } rows[] = {{500, 500}, {100000, 100000}, {qint64(5e9), std::numeric_limits<int>::max()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interval);
        auto job = job_of(small_video());
        job->set_frameNumber_orc(row.interval);
        open(job);
        OCRTooleViewController* tools = window->OCRToole_vc;
        EXPECT_EQ(tools->zjgStepper->value(), row.shown);
        EXPECT_EQ(tools->zjgSlider->value(), row.shown);
        EXPECT_EQ(tools->zjgTextField->text(), QString::number(row.shown));
        QTest::mouseClick(tools->saveclose_button, Qt::LeftButton); // unchanged: the job keeps its interval
        EXPECT_EQ(job->frameNumber_orc(), row.interval);
        // Typed into the stepper.
        open(job);
        tools = window->OCRToole_vc;
        ASSERT_TRUE(activate(window.get()));
        tools->zjgStepper->setFocus();
        // Keys go to the window handle, so they travel as real keyboard input to the focused
        // stepper. Ctrl+A selects its text so the new digits replace it.
        QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        for (Qt::Key k : {Qt::Key_2, Qt::Key_5, Qt::Key_0})
            QTest::keyClick(window->windowHandle(), k);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(tools->zjgSlider->value(), 250);
        EXPECT_EQ(tools->zjgTextField->text(), "250");
        QTest::mouseClick(tools->saveclose_button, Qt::LeftButton);
        EXPECT_EQ(job->frameNumber_orc(), 250);
        window.reset();
    }
}

// The minimum size hint must be at most 1024×700 and must stay the same after a preview of 720p or
// 1080p media, as must the window and player sizes, so a large preview image cannot grow the
// window.
TEST_F(PaneTest, PreviewFitsItsSpaceAndTheWindowsMinimumSizeNeverDependsOnTheMedia)
{
    const struct {
        const char* name;
        int width, height;
    } rows[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString size = QString("%1x%2").arg(row.width).arg(row.height);
        auto job = job_of(kivtest::make_media(
            QString("editor_text_%1.mp4").arg(row.height),
            {"-f", "lavfi", "-i", "color=black:size=" + size + ":rate=25:duration=1", "-vf",
             "drawtext=fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc:text='KIV 42':fontcolor=white:"
             "fontsize=h/8:x=(w-tw)/2:y=h*0.8",
             "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}));
        ASSERT_EQ(job->cropRect(), QRectF(0, 0, row.width, row.height)); // the whole picture
        window = std::make_unique<My_split_VC_SRT>(job, nullptr);
        window->resize(1200, 800);
        window->show();
        My_OCRViewController* pane = window->my_ocr_vc;
        ASSERT_TRUE(wait_ready(pane));
        OCRTooleViewController* tools = window->OCRToole_vc;
        QCoreApplication::processEvents();
        const QSize minimum = window->minimumSizeHint();
        const QSize player = pane->avpview->size();
        EXPECT_LE(minimum.width(), 1024);
        EXPECT_LE(minimum.height(), 700);

        QTest::mouseClick(tools->preview_button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([tools] { return tools->yl_NSProgressIndicator->isHidden(); }, 60000));
        QCoreApplication::processEvents();
        EXPECT_EQ(kivtest::without_space(tools->test_sub_TextField->toPlainText()), "KIV42");
        EXPECT_EQ(window->minimumSizeHint(), minimum);
        EXPECT_EQ(window->size(), QSize(1200, 800));
        EXPECT_EQ(pane->avpview->size(), player);
        // The picture is shown, inside the panel.
        EXPECT_TRUE(tools->rect().contains(tools->testimage->geometry()));
        // The preview must be visible inside the panel: the grabbed image must contain at least
        // one pixel with a grey level over 200, coming from the white text.
        const QImage shown = tools->testimage->grab().toImage();
        int bright = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                bright += qGray(shown.pixel(x, y)) > 200;
        EXPECT_GT(bright, 0);
        window.reset();
    }
    EXPECT_TRUE(panels.alerts.empty());
}

TEST_F(PaneTest, PreviewWithoutACropAlertsAndHidesTheSpinner)
{
    auto job = job_of(text_video(1));
    // A zero crop counts as not drawn, and the click on the picture draws none either, so the
    // preview must stop at the alert, hide its spinner and leave no text.
    job->set_cropRect(QRectF(0, 0, 0, 0)); // never drawn
    My_OCRViewController* pane = open(job);
    QTest::mouseClick(pane->myview, Qt::LeftButton, {}, QPoint(300, 300)); // a click draws none either
    window->OCRToole_vc->preview_action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->OCRToole_vc->yl_NSProgressIndicator->isHidden(); }, 10000));
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].icon, QMessageBox::Critical);
    EXPECT_EQ(panels.alerts[0].message, "错误");
    EXPECT_EQ(panels.alerts[0].informative, "请用鼠标在屏幕上绘制字幕区域\n没有绘制裁剪区域");
    EXPECT_EQ(panels.alerts[0].button, "OK");
    EXPECT_TRUE(window->OCRToole_vc->test_sub_TextField->toPlainText().isEmpty());
}

// The player opens at the job's resume time, 2.5 s. Items 1 (2–3.5 s) and 2 (2.4–3 s) both cover
// that time, and row 1 is selected. The time field shows whole seconds as minutes:seconds,
// "00:02".
TEST_F(PaneTest, OpensAtTheResumeTimeAndFollowsTheItems)
{
    auto job = job_of(small_video());
    job->set_log_nowtime(MediaTime::from_seconds(2.5, 600));
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "a"), item(2, 3.5, "b"), item(2.4, 3, "c")});
    My_OCRViewController* pane = open(job);
    EXPECT_EQ(pane->player()->current_time(), MediaTime::from_seconds(2.5, 600));
    EXPECT_EQ(pane->nowtime, MediaTime::from_seconds(2.5, 600));
    // Two items cover 2.5 s: the first in list order is selected.
    const auto selected = window->my_srtedit_vc->srt_edit_TableView->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 1);
    EXPECT_EQ(window->OCRToole_vc->now_time_TextField->text(), "00:02");
    // A tick at 0.5 s falls inside item 0 (0–1 s), which moves the selection to row 0.
    pane->time_tick(MediaTime::from_seconds(0.5, 600));
    EXPECT_EQ(window->my_srtedit_vc->srt_edit_TableView->selectionModel()->selectedRows().value(0).row(), 0);
}

// With the engine at index 4 and a crop over the text, the text view's context menu offers an
// action that inserts what is recognised at the current time. The inserted text starts with a
// newline and becomes the item's text as well.
TEST_F(PaneTest, TextMenuInsertsTheRecognisedLinesAtTheSelection)
{
    auto job = job_of(text_video(1));
    job->engine_type_obj().selected_engine = enumIdentification_engine::pp_OCRCPP;
    job->set_Identification_engine(4);
    job->set_cropRect(QRectF(0, 180, 320, 50));
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "old")});
    open(job);
    Text_NSTextView* text = window->my_srtedit_vc->cell_at(0)->text_nstextView;
    text->selectAll();
    // The menu is built on demand, and the unique_ptr deletes it when the test ends.
    std::unique_ptr<QMenu> menu(text->make_context_menu());
    ASSERT_TRUE(menu);
    QAction* insert = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "插入当前时间点识别文字内容")
            insert = a;
    ASSERT_TRUE(insert);
    insert->trigger();
    EXPECT_TRUE(text->toPlainText().startsWith('\n'));
    EXPECT_EQ(kivtest::without_space(text->toPlainText()), "KIV42");
    EXPECT_EQ(job->my_sub_ok_list()->first()->text, text->toPlainText()); // the item follows the text
}

// -g 600 puts only one key frame in the 500 frames of 20 s, so every picture shown while stepping
// backwards from 19.9 s must be decoded from the start.
TEST_F(PaneTest, PlayingBackwardsKeepsTheWindowResponsive)
{
    // 1080p with one key frame: every picture going back decodes from the start.
    auto job = job_of(kivtest::make_media(
        "player_1080p_20s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=20", "-c:v", "libx264",
                             "-preset", "veryfast", "-g", "600", "-pix_fmt", "yuv420p"}));
    My_OCRViewController* pane = open(job);
    ASSERT_TRUE(activate(window.get()));
    VideoPlayer* p = pane->player();
    p->seek(MediaTime::from_seconds(19.9, 600));
    // Decoding 500 pictures of 1080p takes a while in the sanitizer build on a
    // loaded machine; only what follows is measured.
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->current_frame_time() == p->current_time(); }, 60000));

    // The longest the event loop is kept from running while J plays backwards.
    QElapsedTimer clock;
    // Each firing of the 10 ms timer records the gap since the previous one, so longest ends as
    // the largest gap; the bound checked is 400 ms.
    qint64 last = 0, longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(10);
    clock.start();
    QTest::keyClick(window->windowHandle(), Qt::Key_J);
    ASSERT_EQ(p->rate(), -1.0);
    QTest::qWait(1500);
    QTest::keyClick(window->windowHandle(), Qt::Key_K);
    beat.stop();
    EXPECT_LT(longest, 400);
    // After 1.5 s of backward play the time must be below 19.0 s, more than 0.9 s back from where
    // it started.
    EXPECT_LT(p->current_time().seconds(), 19.0);
    // The picture catches up with the stopped player.
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->current_frame_time() == p->current_time(); }, 10000));
    // After stopping, the shown picture catches up with the player's time, and it is full
    // 1920×1080.
    EXPECT_EQ(p->current_frame().size(), QSize(1920, 1080));
}

TEST_F(PaneTest, PlayerKeysWorkWhereverTheFocusIsExceptWhileEditing)
{
    auto job = job_of(small_video());
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "a")});
    My_OCRViewController* pane = open(job);
    ASSERT_TRUE(activate(window.get()));
    My_srtedit_vc* ed = window->my_srtedit_vc;
    OCRTooleViewController* tools = window->OCRToole_vc;
    // Once the media is ready the list has the focus.
    ASSERT_EQ(QApplication::focusWidget(), ed->srt_edit_TableView);
    VideoPlayer* p = pane->player();
    QWindow* keys = window->windowHandle(); // as the keyboard: to the focus widget, shortcuts first
    auto key = [&](Qt::Key k) { QTest::keyClick(keys, k); };
    // Traced: L from a stop plays at rate 1 and a second L at 2. Two J presses bring it down to 0
    // and a third to −1. K stops, and Space plays at 1.
    key(Qt::Key_L);
    EXPECT_EQ(p->rate(), 1.0);
    key(Qt::Key_L);
    EXPECT_EQ(p->rate(), 2.0);
    key(Qt::Key_J);
    key(Qt::Key_J);
    EXPECT_EQ(p->rate(), 0.0);
    key(Qt::Key_J);
    EXPECT_EQ(p->rate(), -1.0);
    key(Qt::Key_K);
    EXPECT_EQ(p->rate(), 0.0);
    key(Qt::Key_Space);
    EXPECT_EQ(p->rate(), 1.0);
    key(Qt::Key_K);
    p->seek(MediaTime::from_seconds(1, 600));
    // From 1 s, Right asks for 6 s, but the 4 s video stops it at 4 s. Left then goes back 5 s,
    // clamped at zero.
    key(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(p->current_time().seconds(), 4.0); // 6 s asked, the player stops at the end
    key(Qt::Key_Left);
    EXPECT_NEAR(p->current_time().seconds(), 0.0 + (p->duration().seconds() - 5.0 > 0 ? p->duration().seconds() - 5.0 : 0), 1e-9);

    // Focus on the panel's controls: the keys still reach the player.
    for (QWidget* focus : std::initializer_list<QWidget*>{tools->run_button, tools->mainType_pop, tools->zjgSlider,
                                                          ed->cell_at(0)->link_seek}) {
        // With a button, a combo box, a slider or the row's seek control focused, Space and K
        // still drive the player.
        SCOPED_TRACE(focus->metaObject()->className());
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        key(Qt::Key_Space);
        EXPECT_EQ(p->rate(), 1.0);
        key(Qt::Key_K);
        EXPECT_EQ(p->rate(), 0.0);
    }

    // While a text or a time is edited the keys are typing.
    p->seek(MediaTime::from_seconds(2, 600));
    Text_NSTextView* text = ed->cell_at(0)->text_nstextView;
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // In the text view the keys type instead: Space, L, J and K add " ljk" after "a", and Left
    // only moves the cursor. The item's text follows the view.
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_L, Qt::Key_J, Qt::Key_K, Qt::Key_Left})
        key(k);
    EXPECT_EQ(text->toPlainText(), "a ljk");
    EXPECT_EQ(job->my_sub_ok_list()->first()->text, "a ljk");
    QLineEdit* time = ed->cell_at(0)->in_timeNSTextField;
    time->setFocus();
    time->setCursorPosition(3);
    // In a time field Right moves the cursor from 3 to 4, while the player keeps rate 0 and time 2
    // s.
    key(Qt::Key_Right);
    EXPECT_EQ(time->cursorPosition(), 4);
    EXPECT_EQ(p->rate(), 0.0);
    EXPECT_DOUBLE_EQ(p->current_time().seconds(), 2.0);
    // Back in the list, the keys are the player's again.
    ed->srt_edit_TableView->setFocus();
    key(Qt::Key_L);
    EXPECT_EQ(p->rate(), 1.0);
    key(Qt::Key_K);

    // Other keys are not the pane's.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
    EXPECT_FALSE(pane->handle_key(&other));
}

} // namespace
