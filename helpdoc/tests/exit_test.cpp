// A program that starts the native layers by hand and reads a help
// document with images exits cleanly whatever order its modules started
// in: at exit no module's shutdown frees an image (and its ring members)
// through a pool another module's shutdown has destroyed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "helpdoc/tests/support/helpdoc_test.h"
#include "runtime/vmain.h"
#include "window/app/vwindow.h"
#include "window/gdi/vfontmsw.h"
#include "window/look/vlaf.h"
#include "window/native/vwindowmsw.h"

namespace {

using namespace helpdoctest;

using HelpdocExitDeathTest = apptest::AppTest;

// The native window layer and the native driver, installed by hand.
void installNative() {
  vwindowMSWInstall();
  vdrawMSWInstallHooks();
}
// The window class and the native fonts started by hand.
void startNative() {
  vwindowGetClass();
  _vfontMSWStartup();
}

// A document with an image opened, the image read and the document
// closed, then the exit.
void readImageAndExit() {
  write("@document Pictures\n@image Default pic\npalette g #00ff00\ngg\n@end\n@topic 1 - Only\n", "pictures.vhd");
  {
    Opened file("pictures.vhd");
    helpdocDocument *document = helpdocOpen(file.root);
    const bool found = helpdocFindImage(document, N("pic")) != nullptr;
    helpdocClose(document);
    if (!found) vmainExit(2);
  }
  vmainExit(0);
}

TEST_F(HelpdocExitDeathTest, AProgramThatReadAnImageExitsCleanlyWhateverOrderItsModulesStartedIn) {
  struct Order {
    const char *what;
    std::function<void()> start;
  } orders[] = {
      {"the window class and the native fonts, then the document", [] { startNative(); }},
      {"the help documents, then the window class and the native fonts",
       [] {
         helpdocStartModule();
         startNative();
       }},
      {"the look, then the window class and the native fonts",
       [] {
         vlafGetCurrent();
         startNative();
       }},
      {"the text model and the help documents after the native fonts",
       [] {
         startNative();
         vtextInitModule();
         helpdocStartModule();
       }},
  };
  for (const Order &order : orders) {
    SCOPED_TRACE(order.what);
    EXPECT_EXIT(
        {
          startAs("helpexit");
          installNative();
          order.start();
          readImageAndExit();
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
