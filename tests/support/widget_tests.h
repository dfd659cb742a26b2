// main() of a widget test program: offscreen unless the environment says
// otherwise (test discovery runs the program without the test environment).
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace kivtest {

inline int run_widget_tests(int argc, char** argv, bool quit_on_last_window_closed = true)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(quit_on_last_window_closed);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace kivtest
