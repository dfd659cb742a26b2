/*
 * Builds the one-entry language list and the shown name from two translated parts.
 */
#include "MyPPOCRUtils.h"

#include <QCoreApplication>

MyPPOCRUtils::MyPPOCRUtils()
    : all_lang_list{QCoreApplication::translate("Localizable", "跟模型有关联")},
      name(QCoreApplication::translate("Localizable", "PaddleOCR")
           + QCoreApplication::translate("Localizable", "(光学识别)"))
{
}
