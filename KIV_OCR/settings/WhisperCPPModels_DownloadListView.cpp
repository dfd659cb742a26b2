/*
 * Draws one framed row per speech model and starts a download from its button. Each modelRow keeps
 * its own copy of a VoiceModel, and every change goes through set_model, which redraws through
 * update_view. The icon, progress bar and button therefore always follow downloadProgress and
 * isDownloading. A download first marks the row as downloading; its progress and completion
 * callbacks then edit the row's copy, guarded by a QPointer because the row may be deleted before
 * they run. The list view makes its rows once, from the models it is given.
 */
#include "settings/WhisperCPPModels_DownloadListView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The progress bar's resolution: a fraction of 0.4237 becomes the value 423 out of 1000.
constexpr int kProgressSteps = 1000;

bool present(const VoiceModel& m)
{
    return m.downloadProgress >= 1.0;
}

} // namespace

modelRow::modelRow(const VoiceModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* frame = new QFrame(this);
    frame->setObjectName("modelRowFrame");
    frame->setStyleSheet("#modelRowFrame { border: 1px solid gray; border-radius: 10px; }");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(16);

    icon = new QLabel(frame);
    icon->setStyleSheet("color: green; font-size: 20px;");
    // icon_opacity and update_view cast graphicsEffect() back to the QGraphicsOpacityEffect
    // installed here.
    icon->setGraphicsEffect(new QGraphicsOpacityEffect(icon));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    name_label = new QLabel(display_name(model.modelType), frame);
    caption_label = new QLabel(size_caption(model.modelType), frame);
    QFont caption = caption_label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption_label->setFont(caption);
    texts->addWidget(name_label);
    texts->addWidget(caption_label);
    row->addLayout(texts, 1);

    progress_bar = new QProgressBar(frame);
    progress_bar->setRange(0, kProgressSteps);
    progress_bar->setTextVisible(false);
    row->addWidget(progress_bar, 1, Qt::AlignVCenter);

    download_button = new QPushButton(QCoreApplication::translate("LocaliZablee_SettingSpanel", "下载"), frame);
    download_button->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    download_button->setStyleSheet("QPushButton { padding: 8px; border-radius: 8px; }");
    connect(download_button, &QPushButton::clicked, this, [this] { download_model(); });
    row->addWidget(download_button, 0, Qt::AlignVCenter);

    // Sets the icon, bar and button for the starting state; set_model cannot do this, because it
    // skips a model equal to the current one.
    update_view();
}

bool modelRow::icon_filled() const
{
    return present(model_);
}

double modelRow::icon_opacity() const
{
    return static_cast<QGraphicsOpacityEffect*>(icon->graphicsEffect())->opacity();
}

void modelRow::set_model(const VoiceModel& model)
{
    // A model that compares equal to the current one skips the redraw, so repeated reports of the
    // same fraction cost nothing.
    if (model == model_)
        return;
    model_ = model;
    update_view();
}

void modelRow::update_view()
{
    icon->setText(present(model_) ? QStringLiteral("\u2B07\uFE0E") : QStringLiteral("\u21E9"));
    static_cast<QGraphicsOpacityEffect*>(icon->graphicsEffect())->setOpacity(present(model_) ? 1.0 : 0.3);
    // The conversion truncates: 0.9996 gives 999, so the bar is full only at 1.0.
    progress_bar->setValue(int(model_.downloadProgress * kProgressSteps));
    progress_bar->setVisible(model_.isDownloading);
    // The button shows only for an absent model that is not downloading; a present model or a
    // running download hides it.
    download_button->setVisible(!model_.isDownloading && !present(model_));
}

void modelRow::download_model()
{
    // Returns without a second transfer while one is running.
    if (model_.isDownloading)
        return;
    VoiceModel downloading = model_;
    downloading.isDownloading = true;
    // Marks the row as downloading before the transfer starts, which shows the bar and hides the
    // button.
    set_model(downloading);
    QPointer<modelRow> self(this); // the window may close before the download ends
    // Copied out for the completion callback, which needs the type to find the model file through
    // model_file_url.
    const VoiceModelType type = model_.modelType;
    ::download_model(
        type,
        [self](double fraction) {
            if (!self)
                return;
            // Each report starts from the row's current copy, so isDownloading stays true and only
            // the fraction changes.
            VoiceModel m = self->model_;
            m.downloadProgress = fraction;
            self->set_model(m);
        },
        [self, type](bool ok, const QString&) {
            if (!self)
                return;
            VoiceModel m = self->model_;
            // Whatever the outcome, the row leaves its downloading state: the bar hides and, for
            // an absent model, the button shows again.
            m.isDownloading = false;
            // A failed transfer may have reported all of its bytes (a body that
            // was not a model): the row follows the file, not the fraction.
            if (!ok)
                m.downloadProgress = QFileInfo(model_file_url(type).toLocalFile()).isFile() ? 1.0 : 0.0;
            else
                m.downloadProgress = 1.0;
            self->set_model(m);
        });
}

WhisperCPPModels_DownloadListView::WhisperCPPModels_DownloadListView(const QList<VoiceModel>& models, QWidget* parent)
    : QWidget(parent)
    , getModels_(models)
{
    auto* layout = new QVBoxLayout(this);
    // Each row gets a copy of its model, so getModels() keeps the states as they were when the
    // list was made.
    for (const VoiceModel& m : getModels_) {
        auto* row = new modelRow(m, this);
        rows_ << row;
        layout->addWidget(row);
    }
    layout->addStretch(1);
}
