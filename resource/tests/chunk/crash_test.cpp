// Chunk resource files against a failing disk and a crash. One batch of
// changes, a flush, more changes and a close is run again and again: with
// the n-th write, flush or sync failing (a full disk or an I/O error, for a
// few calls or for good, after which the program closes the file as usual),
// and with every write after the n-th lost, as when the process is killed
// there. Reopened, the file either reads as properly closed and holds the
// tree as it stood before the batch or after one of its flushes, or is
// refused as not properly closed: never properly closed and wrong.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "resource/tests/support/resource_test.h"
#include "resource/tests/support/tree_text.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfsfile.h"

namespace {

using restest::N;
using restest::Path;
using restest::treeText;

constexpr const char *kName = "batch.vr";
constexpr int kDictionaries = 20;

std::string tagOf(const char *prefix, int i) { return prefix + std::to_string(i); }

// Enough dictionaries with values of several blocks that changed runs leave
// the run cache between flushes.
void buildBase() {
  vresource root = vresourceCreateFile(Path(kName), 0600);
  for (int i = 0; i < kDictionaries; i++) {
    vresource dictionary = vresourceCreate(root, N(tagOf("D", i).c_str()), vresDICTIONARY);
    vresourceSetInteger(dictionary, N("Number"), i);
    std::string blob(2500, static_cast<char>('a' + i % 26));
    vresourceSetOpaque(dictionary, N("Blob"), blob.data(), static_cast<uint32_t>(blob.size()));
  }
  vresourceCloseFile(root);
}

// New tags in every dictionary (new shapes), replaced values, a removal.
void firstChanges(vresource root) {
  for (int i = 0; i < kDictionaries; i++) {
    vresource dictionary = vresourceGet(root, N(tagOf("D", i).c_str()));
    vresourceSetInteger(dictionary, N(tagOf("Added", i % 3).c_str()), 1000 + i);
    std::string blob(2600, static_cast<char>('A' + i % 26));
    vresourceSetOpaque(dictionary, N("Blob"), blob.data(), static_cast<uint32_t>(blob.size()));
  }
  vresourceRemove(root, N("D3"));
}

// A new dictionary with an array, strings, and renamed entries.
void secondChanges(vresource root) {
  vresource fresh = vresourceCreate(root, N("Fresh"), vresDICTIONARY);
  vresource list = vresourceCreateArray(fresh, N("List"), vresINTEGER, 40);
  for (uint32_t i = 0; i < 40; i++) vresourceSetElementInteger(list, i, static_cast<int32_t>(i * i));
  for (int i = 0; i < kDictionaries; i += 2) {
    if (i == 3) continue;
    vresource dictionary = vresourceGet(root, N(tagOf("D", i).c_str()));
    vresourceSetString(dictionary, N("Note"), "changed twice", 13);
    vresourceRemove(dictionary, N("Number"));
  }
}

// Everything an exception raised on the way told, for the checks.
struct Outcome {
  bool raised = false;
  std::string problems;  // exceptions that do not name the file
};

template <class Body>
void step(Outcome *run, Body body) {
  auto [cls, message] = raisedWithMessage(body);
  if (!cls) return;
  run->raised = true;
  if (message.find(kName) == std::string::npos)
    run->problems += std::string("a raise without the file in its message: \"") + message + "\"\n";
}

// The batch: open, first changes, flush, second changes, close. Each step
// goes on after a failure of the one before, as a program would.
Outcome runBatch() {
  Outcome run;
  vresource root = 0;
  step(&run, [&] { root = vresourceOpenFile(Path(kName), vfsOPEN_READ_WRITE); });
  if (!root) return run;
  step(&run, [&] { firstChanges(root); });
  step(&run, [&] { vresourceFlushFile(root); });
  step(&run, [&] { secondChanges(root); });
  step(&run, [&] { vresourceCloseFile(root); });
  return run;
}

// The tree the file holds, or "refused" when it is refused as not properly
// closed. Anything else raised at the open is a failure of the test.
std::string reopened() {
  vresource root = 0;
  const vexClass *cls = raised([&] { root = vresourceOpenFile(Path(kName), vfsOPEN_READ_ONLY); });
  if (cls == &vresourceFileNotProperlyClosedClass) return "refused";
  if (cls || !root) return "raised at the open";
  std::string text = treeText(root);
  vresourceCloseFile(root);
  return text;
}

class ChunkBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    oldFlags = vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
    buildBase();
    base = readFile(kName);
    before = reopened();
    // The tree after each flush, from a run that nothing disturbs.
    vresource root = vresourceOpenFile(Path(kName), vfsOPEN_READ_WRITE);
    int64_t writes = platformTestWriteCount();
    firstChanges(root);
    // The marker, and changed runs that left the run cache before the flush.
    ASSERT_GT(platformTestWriteCount() - writes, 4);
    afterFirst = treeText(root);
    secondChanges(root);
    afterSecond = treeText(root);
    vresourceCloseFile(root);
    ASSERT_EQ(reopened(), afterSecond);
    ASSERT_NE(afterFirst, before);
    ASSERT_NE(afterSecond, afterFirst);
  }
  void TearDown() override { vresourceSetDefaultFormat(oldFlags); }

  // Puts the file back as it was before the batch.
  void restore() const { restest::writeBytes(kName, base); }

  bool consistent(const std::string &tree) const {
    return tree == "refused" || tree == before || tree == afterFirst || tree == afterSecond;
  }

  uint32_t oldFlags = 0;
  std::string base, before, afterFirst, afterSecond;
};

TEST_F(ChunkBatch, AFailingDiskNeverLeavesTheFileProperlyClosedAndWrong) {
  struct Failure {
    int error;
    int calls;  // how many calls in a row fail
  } failures[] = {{ENOSPC, 1}, {ENOSPC, 100000}, {EIO, 2}};
  for (const Failure &failure : failures) {
    bool pastTheEnd = false;
    for (int n = 1; !pastTheEnd; n++) {
      SCOPED_TRACE("storage call " + std::to_string(n) + " fails " + std::to_string(failure.calls) +
                   " times with errno " + std::to_string(failure.error));
      restore();
      platformTestFailNext("crtStorage", failure.calls, static_cast<DWORD>(failure.error), n - 1);
      Outcome run = runBatch();
      pastTheEnd = platformTestFaultPending("crtStorage");  // the batch made fewer calls than n
      platformTestClearFaults();
      EXPECT_EQ(run.problems, "");
      std::string tree = reopened();
      EXPECT_TRUE(consistent(tree)) << tree;
      // A batch that reported nothing wrong kept everything.
      if (!run.raised) {
        EXPECT_EQ(tree, afterSecond);
      }
    }
  }
}

// A full disk at the close, which also keeps the stream from giving back
// its buffered bytes: the caller gets the first exception alone, and the
// file is closed all the same, refused or consistent.
TEST_F(ChunkBatch, AFullDiskAtTheCloseRaisesOnceAndClosesTheFile) {
  for (int n = 1;; n++) {
    SCOPED_TRACE("storage call " + std::to_string(n));
    restore();
    vresource root = vresourceOpenFile(Path(kName), vfsOPEN_READ_WRITE);
    firstChanges(root);
    platformTestFailNext("crtStorage", 100000, ENOSPC, n - 1);
    platformTestFailNext("crtFclose", 100000, ENOSPC);
    Reached got = reached([&] { vresourceCloseFile(root); });
    bool pastTheEnd = platformTestFaultPending("crtStorage");
    platformTestClearFaults();
    void *stillOpen = nullptr;  // a closed file's handle is refused
    raised([&] { stillOpen = vresourceGetFile(root); });
    EXPECT_EQ(stillOpen, nullptr) << "the file is still open";
    EXPECT_EQ(platformTestOpenDescriptorCount(), 0);
    if (pastTheEnd) break;
    ASSERT_NE(got.cls, nullptr);
    EXPECT_EQ(got.records, 1) << "a second exception on the way";
    EXPECT_NE(got.message.find(kName), std::string::npos) << got.message;
    std::string tree = reopened();
    EXPECT_TRUE(consistent(tree)) << tree;
  }
}

TEST_F(ChunkBatch, ACrashAfterAnyWriteLeavesTheFileRefusedOrConsistent) {
  restore();
  int64_t start = platformTestWriteCount();
  ASSERT_FALSE(runBatch().raised);
  int64_t writes = platformTestWriteCount() - start;
  int refusedRuns = 0;
  for (int64_t n = 0; n <= writes; n++) {
    SCOPED_TRACE("writes stop after the " + std::to_string(n) + "th");
    restore();
    platformTestStopWritesAfter(platformTestWriteCount() + n);
    runBatch();  // whatever it meets after the crash does not count
    platformTestStopWritesAfter(-1);
    std::string tree = reopened();
    EXPECT_TRUE(consistent(tree)) << tree;
    if (tree == "refused") refusedRuns++;
  }
  EXPECT_GT(refusedRuns, 0) << "a crash inside a flush leaves the file marked";
}

}  // namespace
