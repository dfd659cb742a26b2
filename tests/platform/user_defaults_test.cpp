/*
 * Checks that user_defaults reads back each value type it stores in a scratch settings file, and
 * that a boolean switch with no stored value reads as on.
 */
#include "platform/user_defaults.h"

#include "test_media.h"

#include <gtest/gtest.h>

TEST(UserDefaults, AbsentSwitchIsOnAndTypesAreChecked)
{
    // Points storage at the scratch file before any read or write, so the calls below use it.
    user_defaults::use_file(kivtest::scratch_dir() + "/settings.ini");
    EXPECT_TRUE(user_defaults::bool_switch("GeneralSettings_AutoSaveOutSrt_keyname"));
    user_defaults::set_value("GeneralSettings_AutoSaveOutSrt_keyname", false);
    EXPECT_FALSE(user_defaults::bool_switch("GeneralSettings_AutoSaveOutSrt_keyname"));
    // Removing the key, rather than setting it true, is what brings back the on default.
    user_defaults::remove("GeneralSettings_AutoSaveOutSrt_keyname");
    EXPECT_TRUE(user_defaults::bool_switch("GeneralSettings_AutoSaveOutSrt_keyname"));

    // An unset key gives a result that tests false, so this checks absence rather than content.
    EXPECT_FALSE(user_defaults::string_for("setting_whispercpp_model_name"));
    user_defaults::set_value("setting_whispercpp_model_name", "base");
    EXPECT_EQ(user_defaults::string_for("setting_whispercpp_model_name"), QString("base"));

    user_defaults::set_value("myHistoyList", QByteArray("\x01\x02", 2));
    EXPECT_EQ(user_defaults::data_for("myHistoyList"), QByteArray("\x01\x02", 2));
    user_defaults::set_value("AppleLanguages", QStringList{"en-US", "zh-Hans"});
    EXPECT_EQ(user_defaults::string_list_for("AppleLanguages"), QStringList({"en-US", "zh-Hans"}));
    user_defaults::set_value("requestReviewID", 7);
    EXPECT_EQ(user_defaults::integer_for("requestReviewID"), 7);
    // Same absence check for integers, using a key never written.
    EXPECT_FALSE(user_defaults::integer_for("absent"));
}
