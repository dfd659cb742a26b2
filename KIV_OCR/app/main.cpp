#include "app/AppDelegate.h"
#include "app/application.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    configure_application();
    AppDelegate delegate;
    start_shell(delegate);
    // Ends when the last window closes.
    return app.exec();
}
