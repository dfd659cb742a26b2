/*
 * Points the settings at a defaults file in the object's own temporary folder.
 */
#include "own_settings.h"

#include "platform/user_defaults.h"

namespace bench {

OwnSettings::OwnSettings()
{
    user_defaults::use_file(dir_.filePath("defaults.ini"));
}

} // namespace bench
