// The window shown at start: new project, open project, recent projects.
// Main thread only.
#pragma once

void show_welcome_window();
