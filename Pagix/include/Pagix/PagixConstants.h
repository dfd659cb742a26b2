// Constants exported by libPagix, set when the library is loaded. The library
// itself reads the settings-store names only on its (unused) GPU path.
#pragma once

#include "Pagix/pagix_export.h"

#include <QString>

#include <string>

// HOME when the library was loaded; null when unset. The leading underscore is
// the exported symbol's established name.
extern PAGIX_EXPORT const char* _HOMEDir;
extern PAGIX_EXPORT const std::string MAC_INIT_PATH_mkdir;
extern PAGIX_EXPORT const std::string MAC_INIT_PATH;

// Organisation and application of the settings store.
extern PAGIX_EXPORT const QString ORGANIZATION_Name;
extern PAGIX_EXPORT const QString APPLICATION_Name;

extern PAGIX_EXPORT const QString QSettings_KEY_model_save_path;
extern PAGIX_EXPORT const QString QSettings_KEY_selection_name;
extern PAGIX_EXPORT const QString QSettings_KEY_selection_language;
extern PAGIX_EXPORT const QString QSettings_KEY_is_MAX_LEN;
extern PAGIX_EXPORT const QString QSettings_KEY_MAX_LEN_NUM;
extern PAGIX_EXPORT const QString QSettings_KEY_WhisperSetting_IsRunGPU;
extern PAGIX_EXPORT const QString QSettings_KEY_PPmodel_save_path;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_rec_name;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_det_name;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_cls_name;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_language;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_IsRunGPU;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_Optimize_Region_w;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_Optimize_Region_h;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_gpu_Device_location;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_MaxThreadCount;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_frameNumber_orc;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_IsSystemModel;
extern PAGIX_EXPORT const QString QSettings_KEY_PPselection_modelFolder_name;

extern PAGIX_EXPORT const std::string TO_URL_MoreAPP;
extern PAGIX_EXPORT const std::string TO_URL_ABOUTUS;
extern PAGIX_EXPORT const std::string TO_URL_AddLanguageHelp;

extern PAGIX_EXPORT const QString MY_DIY_Color_MAIN;

extern PAGIX_EXPORT const unsigned char PagixVersionString[];
extern PAGIX_EXPORT const double PagixVersionNumber;
