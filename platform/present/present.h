// Showing the platform's screen to a person: the screen's pixels in one
// window of an X display, and that window's pointer and keyboard input fed
// to the platform as input. Nothing of X is seen outside platform/.
#pragma once

// Starts showing the screen when the environment has DISPLAY and
// NEMBRA_PRESENT is not "off" (upper or lower case); without them, or when
// the display cannot be used (a message on the standard error says why),
// the program goes on without one. While the screen is shown the platform
// runs on the real clock. True when the screen is shown.
bool platformPresentFromEnvironment(void);
