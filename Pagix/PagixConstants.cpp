/*
 * Defines the values libPagix exports: HOME as read at load, the organisation and application
 * names that open the settings store, the store's key strings, help-link strings, a colour, and a
 * version string and number. All are namespace-scope objects initialised when the library loads.
 */
#include "Pagix/PagixConstants.h"

#include <cstdlib>

// Read once at load, so the pointer is not refreshed afterwards.
const char* _HOMEDir = std::getenv("HOME");
const std::string MAC_INIT_PATH_mkdir;
const std::string MAC_INIT_PATH;

// TextRecognizer opens QSettings with this pair, so changing either name moves every stored key.
const QString ORGANIZATION_Name = QStringLiteral("trelk");
const QString APPLICATION_Name = QStringLiteral("kivocr");

// QSettings treats the part before "/" as a group, so these keys fall into two groups.
const QString QSettings_KEY_model_save_path = QStringLiteral("WhisperSetting/model_save_path");
const QString QSettings_KEY_selection_name = QStringLiteral("WhisperSetting/model_selection_name");
const QString QSettings_KEY_selection_language = QStringLiteral("WhisperSetting/model_selection_language");
const QString QSettings_KEY_is_MAX_LEN = QStringLiteral("WhisperSetting/is_max_len");
const QString QSettings_KEY_MAX_LEN_NUM = QStringLiteral("WhisperSetting/max_len_num");
const QString QSettings_KEY_WhisperSetting_IsRunGPU = QStringLiteral("WhisperSetting/IsRunGPU");
const QString QSettings_KEY_PPmodel_save_path = QStringLiteral("PPOCRSetting/model_save_path");
const QString QSettings_KEY_PPselection_rec_name = QStringLiteral("PPOCRSetting/model_selection_rec_name");
const QString QSettings_KEY_PPselection_det_name = QStringLiteral("PPOCRSetting/model_selection_det_name");
const QString QSettings_KEY_PPselection_cls_name = QStringLiteral("PPOCRSetting/model_selection_cls_name");
const QString QSettings_KEY_PPselection_language = QStringLiteral("PPOCRSetting/model_selection_language");
const QString QSettings_KEY_PPselection_IsRunGPU = QStringLiteral("PPOCRSetting/model_selection_IsRunGPU");
const QString QSettings_KEY_PPselection_Optimize_Region_w = QStringLiteral("PPOCRSetting/model_selection_Optimize_Region_w");
const QString QSettings_KEY_PPselection_Optimize_Region_h = QStringLiteral("PPOCRSetting/model_selection_Optimize_Region_h");
// Read by TextRecognizer::initLoad, with a default of 0, only when the GPU is requested.
const QString QSettings_KEY_PPselection_gpu_Device_location = QStringLiteral("PPOCRSetting/gpu_Device_location");
const QString QSettings_KEY_PPselection_MaxThreadCount = QStringLiteral("PPOCRSetting/PPselection_MaxThreadCount");
const QString QSettings_KEY_PPselection_frameNumber_orc = QStringLiteral("PPOCRSetting/PPselection_frameNumber_orc");
const QString QSettings_KEY_PPselection_IsSystemModel = QStringLiteral("PPOCRSetting/model_selection_IsSystemModel");
const QString QSettings_KEY_PPselection_modelFolder_name = QStringLiteral("PPOCRSetting/modelFolder_name");

const std::string TO_URL_MoreAPP = "https://kivocr.app/apps";
const std::string TO_URL_ABOUTUS = "https://kivocr.app/contact";
const std::string TO_URL_AddLanguageHelp = "https://kivocr.app/kivocrhelp#PPOCRDownloadModel";

// A "#RRGGBB" colour string.
const QString MY_DIY_Color_MAIN = QStringLiteral("#24A5DE");

const unsigned char PagixVersionString[] = "@(#)PROGRAM:Pagix  PROJECT:KIV_OCR-1\n";
const double PagixVersionNumber = 1.0;
