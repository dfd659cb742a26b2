/*
 * Builds the PP-OCR model pane: a combo box listing the built-in model, a separator and every
 * folder under the models folder, plus buttons to refresh the list, check the chosen model, open
 * the folder and open a help page. The chosen name is kept in the user defaults under
 * ppocr_model_name. reload_model_list and save_model_choice keep that value and the combo box in
 * step, storing the built-in marker for the first item. verify_isok loads the stored choice into
 * an adapter of its own and reports the result in an alert.
 */
#include "settings/PPOCRSettingsVC.h"

#include "platform/stdout_log.h"
#include "platform/user_defaults.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/recognition_keys.h"
#include "settings/alert_presenter.h"

#include <Pagix/PagixOCRWrapper.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString tr_pane(const char* text)
{
    return QCoreApplication::translate("LocaliZablee_SettingSpanel", text);
}

// The stored value that stands for the built-in model, built once from the key's UTF-8 text.
const QString kBuiltinMarker = QString::fromUtf8(recognition_keys::ppocr_builtin_model);

// Every folder below `root` at any depth, relative to it, sorted (a parent
// before its children); none when `root` is not a readable folder.
std::optional<QStringList> model_folders(const QString& root)
{
    const QFileInfo info(root);
    if (!info.isDir() || !info.isReadable())
        return std::nullopt;
    QStringList out;
    const QDir base(root);
    // Links to folders are listed but not entered (no loops).
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << base.relativeFilePath(it.next());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

QString PPOCRSettingsVC::builtin_item_title()
{
    return tr_pane("软件自带轻量简体中文和英文模型");
}

PPOCRSettingsVC::PPOCRSettingsVC(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr_pane("PP-OCR模型"), this));

    auto* row = new QHBoxLayout;
    selection_model_pop = new QComboBox(this);
    selection_model_pop->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on the user's choice, not on setCurrentIndex during a reload.
    connect(selection_model_pop, &QComboBox::activated, this, [this] { selection_model(); });
    row->addWidget(selection_model_pop, 1);
    auto* refresh = new QPushButton(tr_pane("刷新"), this);
    refresh->setObjectName("refresh_selection");
    connect(refresh, &QPushButton::clicked, this, [this] { refresh_selection(); });
    row->addWidget(refresh);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* name;
        const char* title;
        void (PPOCRSettingsVC::*action)();
    } actions[] = {
        {"verify_isok", "验证模型", &PPOCRSettingsVC::verify_isok},
        {"show_save_path", "打开模型文件夹", &PPOCRSettingsVC::show_save_path},
        {"to_web_dow_model", "下载模型帮助", &PPOCRSettingsVC::to_web_dow_model},
    };
    for (const auto& a : actions) {
        auto* b = new QPushButton(tr_pane(a.title), this);
        b->setObjectName(a.name);
        // Each button captures its handler's member pointer by value, because the table is gone
        // once the constructor returns.
        connect(b, &QPushButton::clicked, this, [this, f = a.action] { (this->*f)(); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // Read before the first reload so the reload can select the stored folder again; an absent
    // value gives an empty name.
    selection_model_fileName = user_defaults::string_for(recognition_keys::ppocr_model_name).value_or(QString());
    log_line(selection_model_fileName);
    reload_model_list();
}

void PPOCRSettingsVC::refresh_selection()
{
    reload_model_list();
}

void PPOCRSettingsVC::selection_model()
{
    save_model_choice();
}

void PPOCRSettingsVC::show_save_path()
{
    reveal_folder(ppocr_models_folder());
}

void PPOCRSettingsVC::to_web_dow_model()
{
    open_help_page("PPOCRDownloadModel");
}

void PPOCRSettingsVC::reload_model_list()
{
    // The list is rebuilt from scratch: index 0 is the built-in item, index 1 is the separator,
    // and folders start at index 2.
    selection_model_pop->clear();
    selection_model_pop->addItem(builtin_item_title());
    selection_model_pop->insertSeparator(1);

    const QString folder = ppocr_models_folder();
    int index = 0;
    if (const auto folders = model_folders(folder)) {
        // A stored name at position 0 among the folders selects index 2; a name no longer present,
        // or an empty one, falls back to index 0.
        const qsizetype at = folders->indexOf(selection_model_fileName);
        if (at >= 0)
            index = int(2 + at);
        selection_model_pop->addItems(*folders);
        log_line("Folder Names: " + folders->join(", "));
    } else {
        log_line("Failed to get subpaths at " + QUrl::fromLocalFile(folder).toString());
    }
    selection_model_pop->setCurrentIndex(index);
    // Writing back after every reload means a folder that has vanished replaces the stored name
    // with the built-in marker.
    save_model_choice();
}

void PPOCRSettingsVC::save_model_choice()
{
    const int index = selection_model_pop->currentIndex();
    // For the built-in item this keeps the item's title in selection_model_fileName, although the
    // store gets the marker.
    selection_model_fileName = selection_model_pop->currentText();
    // The built-in item, and the separator should it ever be current, store the marker.
    user_defaults::set_value(recognition_keys::ppocr_model_name, index <= 1 ? kBuiltinMarker : selection_model_fileName);
    log_line(QString::number(index));
    log_line(selection_model_fileName);
}

void PPOCRSettingsVC::verify_isok()
{
    // A check adapter of its own, released after the alert. It loads the files
    // as they are now, whatever pipeline the jobs share.
    auto adapter = std::make_shared<PagixOCRAdapter>(PagixOCRAdapter::Sharing::own);
    // Reads the stored choice rather than the combo box; save_model_choice keeps the two equal
    // after each reload or choice.
    const QString name = user_defaults::string_for(recognition_keys::ppocr_model_name).value_or(QString());
    if (name.isEmpty() || name == kBuiltinMarker)
        adapter->load_builtin_model();
    else
        adapter->load_model_files(PPOCRModelFiles::in_folder(QDir(ppocr_models_folder()).filePath(name)));

    // The wrapper can be absent after a failed load, in which case the alert carries no details.
    const auto wrapper = adapter->pagixOCRWrapper();
    SettingsAlert alert;
    alert.buttons = {QStringLiteral("OK")};
    if (wrapper && wrapper->getIsOK()) {
        alert.icon = QMessageBox::Information;
        alert.message = tr_pane("模型文件可用");
    } else {
        alert.icon = QMessageBox::Critical;
        alert.message = tr_pane("模型文件不可用");
        alert.informative = wrapper ? wrapper->getOutInfo() : QString();
    }
    present_alert(alert);
}
