// The dialog tests' shared fixture (native layers, looks, virtual-time
// runs, screen pixels), compiled into this program only: the view
// folder's shared support is not for one sub-folder's needs.
#include "dialog/tests/support/dialog_test.cpp"
