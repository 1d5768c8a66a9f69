// What the client context tests share: the documents "Alpha Guide" (Intro
// with Setup and Printing under it, then Reference; a link, a popup link
// and a link into "Beta Notes" in Intro), "Beta Notes" (Welcome) and a set
// of both, written into the test's folder, and the checks on files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile_testing.h"
#include "runtime/vfspath.h"
#include "runtime/vstr.h"
#include "server/client/hclient.h"
#include "server/tests/support/server_test.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"

namespace clienttest {

inline const char *kAlpha =
    "@document Alpha Guide\n"
    "@topic 1 intro Intro\n"
    "Read {link setup|the setup} first, see {popup printing|a note} and {link Beta Notes#welcome|the notes}.\n"
    "@topic 2 setup Setup\n"
    "Setting up.\n"
    "@topic 2 printing Printing\n"
    "Printing it.\n"
    "@topic 1 reference Reference\n"
    "Every command.\n";
inline const char *kBeta =
    "@document Beta Notes\n"
    "@topic 1 welcome Welcome\n"
    "Hello.\n";

inline std::string here(const std::string &name) { return std::filesystem::current_path().string() + "/" + name; }

// Writes the source to the file; the test fails on an error.
inline void write(const std::string &source, const std::string &path) {
  std::string error;
  ASSERT_TRUE(mkhelpdoc::buildText(source, path + ".txt", path, vresourceFORMAT_CHUNK, &error)) << error;
}

inline std::string text(const vstr *s) { return s ? std::string(s, vstrLength(s)) : std::string("(none)"); }

// A counted string for the scope.
struct Str {
  vstrGuard s;
  explicit Str(const std::string &t) : s(vstrFromBytes(t.data(), t.size())) {}
  operator const vstr *() const { return s.get(); }
};

struct Path {
  vfsPathGuard p;
  explicit Path(const std::string &file) : p(vfsPathCreateFromHost(here(file).c_str())) {}
  operator const vfsPath *() const { return p.get(); }
};

// The names of the client's documents in order.
inline std::vector<std::string> documentNames(hclientContext *client) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < hclientGetDocumentCount(client); i++) out.push_back(text(hclientGetDocumentName(client, i)));
  return out;
}

class ClientTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    write(kAlpha, "alpha.vhd");
    write(kBeta, "beta.vhd");
    write("@set Both\n@entry document path " + here("alpha.vhd") + "\n@entry document path " + here("beta.vhd") + "\n",
          "both.vhs");
    openFiles = vfsFileCountOpen();
    documents = helpdocCountDocuments();
  }
  // Clients a test leaves are destroyed, so their files close before the
  // next test of the program writes them again.
  void TearDown() override {
    while (!moduleEnded && hclientCount() > 0) {
      hclientIterator iterator;
      hclientIterate(&iterator);
      hclientNext(&iterator);
      hclientDestroy(iterator.current);
    }
    ServerTest::TearDown();
  }
  // Every file the clients opened is closed and every document closed.
  void expectAllClosed() {
    EXPECT_EQ(vfsFileCountOpen(), openFiles);
    EXPECT_EQ(helpdocCountDocuments(), documents);
  }
  bool moduleEnded = false;  // the test ended the main module: nothing left to destroy
  int openFiles = 0;
  size_t documents = 0;
};

}  // namespace clienttest
