// Helpers shared by the help document and document set tests: documents
// written by the writer in either format, files opened for the length of a
// scope, what a call raised, and a count of everything the modules hand out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vfsfile_testing.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr_testing.h"
#include "text/vtext.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "window/raster/vimage.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/tests/app/app_test.h"
#include "window/tests/support/test_font.h"

namespace helpdoctest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// Starts the application (a home and an installation of its own, the
// toolkit's resource file) with the test font and the native image driver.
class HelpdocTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    apptest::AppTest::SetUp();
    beforeStart();
    testfont::install();
    startAs("helpdoctest");
    // The look draws its stipple into an image.
    vdrawRegisterImageDriver(&vdrawMSWDriver, vdrawTargetIMAGE);
    // Started before any count is taken: the modules' own images and
    // styles live as long as the program.
    vtextInitModule();
    helpdocStartModule();
  }
  // Runs before the application starts (its installation is looked up then).
  virtual void beforeStart() {}
};

// The same for each resource file format.
class HelpdocFormatTest : public HelpdocTest, public testing::WithParamInterface<int> {};

inline const char *formatName(int format) { return format == vresourceFORMAT_CHUNK ? "Chunk" : "BTree"; }

// Writes the source to the file in the format; the test fails on an error.
inline void write(const std::string &source, const std::string &path, int format = vresourceFORMAT_CHUNK) {
  std::string error;
  ASSERT_TRUE(mkhelpdoc::buildText(source, path + ".txt", path, format, &error)) << error;
}

// A resource file open for the scope.
struct Opened {
  vresource root = 0;
  explicit Opened(const std::string &path, int mode = vfsOPEN_READ_ONLY) {
    vfsPathGuard p(vfsPathCreateFromHost(path.c_str()));
    root = vresourceOpenFile(p.get(), mode);
  }
  ~Opened() { vresourceCloseFile(root); }
  Opened(const Opened &) = delete;
};

// The message of what the body raised ("" when it raised nothing), and its
// class through `raisedClass`.
template <class Body>
std::string raisedMessage(Body body, const vexClass **raisedClass = nullptr) {
  std::string message;
  const vexClass *got = nullptr;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexException *exception = vexGetCurrentException();
    got = exception->exClass;
    message = exception->message ? exception->message : "(no message)";
    vexDISCARD();
  } vexEND_HANDLING;
  if (raisedClass) *raisedClass = got;
  return message;
}

inline size_t instancesOf(vclass *cls) {
  vpool *pool = vclassGetInstancePool(cls);
  return pool ? vpoolCountInUse(pool) : 0;
}

// Everything the modules hand out, to compare before and after.
struct Live {
  size_t strings = 0, scribes, paths, files, images, styles, documents, sets, entries, held;
  Live()
      : scribes(vscribeCountInUse()), paths(vfsPathCountInUse()), files(size_t(vfsFileCountOpen())),
        images(instancesOf(vimageGetClass())), styles(instancesOf(vtextStyleGetClass())),
        documents(helpdocCountDocuments()), sets(helpdsCountSets()), entries(helpdsCountEntries()),
        held(helpdsCountHeldFiles()) {
    for (int i = 0; i < vstrPOOL_COUNT; i++) strings += vstrCountInPool(i);
  }
  bool operator==(const Live &) const = default;
};

inline void PrintTo(const Live &live, std::ostream *out) {
  *out << "strings " << live.strings << " scribes " << live.scribes << " paths " << live.paths << " files "
       << live.files << " images " << live.images << " styles " << live.styles << " documents " << live.documents
       << " sets " << live.sets << " entries " << live.entries << " held " << live.held;
}

}  // namespace helpdoctest
