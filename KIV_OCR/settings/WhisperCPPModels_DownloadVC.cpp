/*
 * Runs the speech-model pane. The constructor reads the stored model name and language, then fills
 * the model pop-up from every path below the models folder, the download list from
 * scan_voice_models, and the language pop-up from the engine's key list. Choosing a model or a
 * language writes it to user defaults at once. Testing or loading a model reads the file on a
 * serial background queue; then, on the main thread, it stores the choice if the file loaded,
 * enables the buttons again and shows an alert. A QPointer lets that last step run after the pane
 * has closed.
 */
#include "settings/WhisperCPPModels_DownloadVC.h"

#include "platform/dispatch.h"
#include "platform/stdout_log.h"
#include "platform/user_defaults.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/WhisperContext.h"
#include "recognition/recognition_keys.h"
#include "settings/WhisperCPPModels_DownloadListView.h"
#include "settings/alert_presenter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString tr_pane(const char* text)
{
    return QCoreApplication::translate("LocaliZablee_SettingSpanel", text);
}

// The failure text shown when the pop-up has no selection, so there is no file to read.
const QString kNoModel = QStringLiteral("Could not locate model ");

// Reading a large model takes seconds: one read at a time, off the main
// thread; the pane may be closed before it ends.
dispatch::Queue& model_reads()
{
    // A function-local static, shared by every pane and outliving each of them; being serial, it
    // runs the reads one after another.
    static dispatch::Queue reads(QStringLiteral("com.kivocr.speech.modelload"), dispatch::Queue::Kind::Serial);
    return reads;
}

// Every file and folder below `root`, relative to it, sorted (a folder before
// what it holds); none when `root` is not a readable folder.
std::optional<QStringList> sub_paths(const QString& root)
{
    const QFileInfo info(root);
    // A missing folder, a file or an unreadable folder yields nullopt rather than an empty list.
    if (!info.isDir() || !info.isReadable())
        return std::nullopt;
    QStringList out;
    const QDir base(root);
    // Hidden and System entries are included, which is how files such as ".DS_Store" reach the
    // list.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << base.relativeFilePath(it.next());
    // A plain string sort puts a folder before its contents, because "base" sorts before
    // "base/model.bin".
    std::sort(out.begin(), out.end());
    return out;
}

void report(const WhisperCPPModels_DownloadVC::Check& check, const char* ok_text, const char* failed_text)
{
    SettingsAlert alert;
    alert.buttons = {QStringLiteral("OK")};
    // A success shows only its message; a failure also carries the Check's info as the informative
    // text.
    if (check.ok) {
        alert.icon = QMessageBox::Information;
        alert.message = tr_pane(ok_text);
    } else {
        alert.icon = QMessageBox::Critical;
        alert.message = tr_pane(failed_text);
        alert.informative = check.info;
    }
    present_alert(alert);
}

QPushButton* add_button(QWidget* parent, QBoxLayout* layout, const char* name, const char* title)
{
    auto* b = new QPushButton(tr_pane(title), parent);
    // set_loading finds the test and load buttons by this object name.
    b->setObjectName(name);
    layout->addWidget(b);
    return b;
}

} // namespace

WhisperCPPModels_DownloadVC::WhisperCPPModels_DownloadVC(QWidget* parent)
    : QWidget(parent)
{
    getModels = scan_voice_models();

    auto* layout = new QVBoxLayout(this);

    auto* model_row = new QHBoxLayout;
    model_row->addWidget(new QLabel(tr_pane("语音模型"), this));
    selection_model_pop = new QComboBox(this);
    selection_model_pop->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on a user's choice and not on setCurrentIndex, so filling the pop-up
    // writes no setting.
    connect(selection_model_pop, &QComboBox::activated, this, [this] { selection_model(); });
    model_row->addWidget(selection_model_pop, 1);
    connect(add_button(this, model_row, "refresh_selection", "刷新"), &QPushButton::clicked, this,
            [this] { refresh_selection(); });
    layout->addLayout(model_row);

    auto* actions = new QHBoxLayout;
    connect(add_button(this, actions, "verify_isok", "验证模型"), &QPushButton::clicked, this, [this] { verify_isok(); });
    connect(add_button(this, actions, "load_model_action", "加载模型"), &QPushButton::clicked, this,
            [this] { load_model_action(); });
    connect(add_button(this, actions, "show_save_path", "打开模型文件夹"), &QPushButton::clicked, this,
            [this] { show_save_path(); });
    connect(add_button(this, actions, "to_web_dow_model", "手动下载模型帮助"), &QPushButton::clicked, this,
            [this] { to_web_dow_model(); });
    actions->addStretch(1);
    layout->addLayout(actions);

    auto* language_row = new QHBoxLayout;
    language_row->addWidget(new QLabel(tr_pane("语音语言"), this));
    languagePopUpButton = new QComboBox(this);
    connect(languagePopUpButton, &QComboBox::activated, this, [this] { languagesPopAction(); });
    language_row->addWidget(languagePopUpButton, 1);
    layout->addLayout(language_row);

    myNSView = new QWidget(this);
    auto* container = new QVBoxLayout(myNSView);
    container->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(myNSView, 1);

    // A missing setting becomes an empty string, which reload_model_popup and fill_language_popup
    // treat as no choice.
    selection_model_fileName = user_defaults::string_for(recognition_keys::whisper_model_name).value_or(QString());
    selection_language_keyname = user_defaults::string_for(recognition_keys::whisper_language).value_or(QString());
    // Runs after the stored values are read, because the pop-ups select from them.
    reload_model_popup();
    rebuild_model_list();
    fill_language_popup();
}

void WhisperCPPModels_DownloadVC::reload_model_popup()
{
    selection_model_pop->clear();
    const auto paths = sub_paths(models_folder_url().toLocalFile());
    // When the models folder is missing or unreadable, the pop-up stays empty.
    if (!paths) {
        selection_model_pop->setCurrentIndex(0);
        return;
    }
    QStringList titles = *paths;
    titles.removeAll(QStringLiteral(".DS_Store")); // only at the top: a longer path stays
    selection_model_pop->addItems(titles);
    // The stored choice, or nothing: showing another file would look like a
    // chosen model while the recogniser has none.
    const qsizetype at = selection_model_fileName.isEmpty() ? -1 : titles.indexOf(selection_model_fileName);
    // If the stored name "base/model.bin" is fourth in the list, item 3 is selected; if it is
    // absent or empty, the index is -1 and nothing is selected.
    selection_model_pop->setCurrentIndex(int(at));
}

void WhisperCPPModels_DownloadVC::rebuild_model_list()
{
    getModels = scan_voice_models();
    QLayout* container = myNSView->layout();
    // Deleting the old scroll area also deletes the list view it holds, which sets the model_list_
    // QPointer back to null until the assignment below.
    while (QLayoutItem* item = container->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* scroll = new QScrollArea(myNSView);
    scroll->setWidgetResizable(true);
    // Made without a parent: setWidget gives it to the scroll area, which the container layout
    // keeps.
    model_list_ = new WhisperCPPModels_DownloadListView(getModels);
    scroll->setWidget(model_list_);
    container->addWidget(scroll);
}

WhisperCPPModels_DownloadListView* WhisperCPPModels_DownloadVC::model_list() const
{
    return model_list_;
}

void WhisperCPPModels_DownloadVC::fill_language_popup()
{
    mainType_obj.selected_engine = enumIdentification_engine::whisperCPP;
    const QStringList keys = mainType_obj.whisper_obj.lang_key_list();
    languagePopUpButton->clear();
    for (qsizetype i = 0; i < keys.size(); ++i)
        languagePopUpButton->addItem(mainType_obj.display_name_of_language(keys[i]), int(i));
    const QString wanted = mainType_obj.display_name_of_language(selection_language_keyname);
    // By default this is the item tagged 0, the first key; with no keys at all findData gives -1
    // and nothing is selected. A stored key overrides it when some title matches its display name.
    int index = languagePopUpButton->findData(0);
    for (int i = 0; i < languagePopUpButton->count(); ++i)
        if (!selection_language_keyname.isEmpty() && languagePopUpButton->itemText(i) == wanted)
            index = i; // the last item with that title
    languagePopUpButton->setCurrentIndex(index);
}

void WhisperCPPModels_DownloadVC::languagesPopAction()
{
    const QVariant tag = languagePopUpButton->currentData();
    if (!tag.isValid())
        return;
    // An empty key from recognitionLanguage_at leaves both the field and the setting unchanged.
    const QString key = mainType_obj.recognitionLanguage_at(tag.toInt());
    if (key.isEmpty())
        return;
    selection_language_keyname = key;
    user_defaults::set_value(recognition_keys::whisper_language, key);
}

void WhisperCPPModels_DownloadVC::store_model_selection()
{
    // With no selection (index -1) an empty name is stored, which clears the setting.
    selection_model_fileName = selection_model_pop->currentIndex() >= 0 ? selection_model_pop->currentText() : QString();
    user_defaults::set_value(recognition_keys::whisper_model_name, selection_model_fileName);
}

void WhisperCPPModels_DownloadVC::selection_model()
{
    store_model_selection();
}

std::optional<QString> WhisperCPPModels_DownloadVC::selected_model_path() const
{
    if (selection_model_pop->currentIndex() < 0)
        return std::nullopt;
    // The pop-up text is a path relative to the models folder, so joining the two gives the file
    // to read.
    return QDir(models_folder_url().toLocalFile()).filePath(selection_model_pop->currentText());
}

namespace {

// The outcome of a model read that throws WhisperError when it fails.
template <class Read>
WhisperCPPModels_DownloadVC::Check checked_read(Read&& read)
{
    try {
        read();
    } catch (const WhisperError& e) {
        log_line(e.description);
        return {false, e.description};
    }
    return {true, {}};
}

} // namespace

WhisperCPPModels_DownloadVC::Check WhisperCPPModels_DownloadVC::verify_model_file(const QString& path)
{
    return checked_read([&] { create_whisper_context(path); }); // released at once
}

void WhisperCPPModels_DownloadVC::verify_isok()
{
    read_selected_model(&verify_model_file, "模型文件可用", "模型文件不可用");
}

void WhisperCPPModels_DownloadVC::load_model_action()
{
    // The lambda captures nothing, so it converts to the plain function pointer that
    // read_selected_model takes.
    read_selected_model(
        [](const QString& path) { return checked_read([&] { shared_whisper_obj().replace_whisper_model(path); }); },
        "加载模型成功", "加载模型失败");
}

void WhisperCPPModels_DownloadVC::read_selected_model(Check (*read)(const QString& path), const char* ok_text,
                                                      const char* failed_text)
{
    const auto path = selected_model_path();
    // With no selection, the failure alert appears at once and no background work starts.
    if (!path) {
        report({false, kNoModel}, ok_text, failed_text);
        return;
    }
    // Taken now: the user may change the pop-up during the read, and only the name actually read
    // may be stored.
    const QString chosen = selection_model_pop->currentText();
    set_loading(true);
    QPointer<WhisperCPPModels_DownloadVC> self(this);
    // Everything is captured by value, since the pane may be gone before the queue runs this.
    model_reads().async([self, read, path = *path, chosen, ok_text, failed_text] {
        const Check check = read(path);
        // Goes back to the main thread, which widgets and alerts require.
        dispatch::main_async([self, check, chosen, ok_text, failed_text] {
            finish_model_read(self, check, chosen);
            report(check, ok_text, failed_text);
        });
    });
}

void WhisperCPPModels_DownloadVC::finish_model_read(const QPointer<WhisperCPPModels_DownloadVC>& self,
                                                    const Check& check, const QString& chosen)
{
    if (check.ok)
        user_defaults::set_value(recognition_keys::whisper_model_name, chosen);
    if (self) {
        if (check.ok)
            self->selection_model_fileName = chosen;
        self->set_loading(false);
    }
}

void WhisperCPPModels_DownloadVC::set_loading(bool loading)
{
    // These names must match the object names that add_button gave the buttons in the constructor;
    // a button that is not found is skipped.
    for (const char* name : {"verify_isok", "load_model_action"})
        if (auto* button = findChild<QPushButton*>(QString::fromLatin1(name)))
            button->setEnabled(!loading);
}

void WhisperCPPModels_DownloadVC::refresh_selection()
{
    // Rescans the folder for the pop-up first, then the download catalogue.
    reload_model_popup();
    rebuild_model_list();
}

void WhisperCPPModels_DownloadVC::show_save_path()
{
    // Creates the models folder if it is missing and shows it in the file manager.
    reveal_folder(models_folder_url().toLocalFile());
}

void WhisperCPPModels_DownloadVC::to_web_dow_model()
{
    open_help_page("ManuallyDownloadModel");
}
