// The dialog fixture (native layers, looks, scripted input, screen pixels)
// for the view test programs that put views on windows.
#include "dialog/tests/support/dialog_test.cpp"
