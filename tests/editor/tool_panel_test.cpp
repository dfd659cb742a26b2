// The player pane, the crop overlay and the commit of the window's settings.
#include "editor_fixtures.h"
TEST(Placeholder, Builds) {}
