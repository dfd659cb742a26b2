// The one way to open the settings window: a new window per call, at the given
// tab (0 speech models, 1 general, 2 PP-OCR). Main thread only.
#pragma once

void show_settingPanel(int tab);
