// The program's start: the application object named as the settings store
// expects, then the delegate's menus, the welcome window and, once the event
// loop runs, the delegate's end of launching.
#pragma once

class AppDelegate;

// Organisation and application name, short version, quit on last window closed.
void configure_application();
// Shows the welcome window with the application menu and queues the
// delegate's end of launching (the update check) for when the event loop runs.
void start_shell(AppDelegate& delegate);
