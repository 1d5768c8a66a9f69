// The dialog fixture (native layers, looks, scripted input, screen pixels)
// for the server test programs.
#include "dialog/tests/support/dialog_test.cpp"
