// The reference file: where it is, what it holds, how it is written and
// read, and when it is deleted.
#include <cerrno>

#include "platform/file.h"

#include "session/tests/help/help_test.h"

namespace {

using namespace helptest;

vfsPath *pathOf(const std::string &text) { return vfsPathCreateFromHost(text.c_str()); }

class Reference : public HelpTest {};

// Whatever the umask and the storage format, the file is the owner's alone
// and holds the reference under "Help" and nothing else; no other file is
// left in the folder.
TEST_F(Reference, TheFileHoldsOnlyTheReferenceAndIsTheOwnersAlone) {
  EXPECT_EQ(drain(vhelpprocessGetReferenceFileName()), "vmarlok.tmp");
  vinstanceGuard published(serviceReference());
  Attributes expected = attributesOf(published.get());
  ASSERT_EQ(expected.size(), 4u);
  for (int format : {vresourceFORMAT_CHUNK, vresourceFORMAT_BTREE}) {
    for (mode_t mask : {0000, 0022, 0077, 0277, 0777}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", umask " + std::to_string(mask));
      uint32_t flags = vresourceSetDefaultFormat(format == vresourceFORMAT_CHUNK ? 1 : 0);
      mode_t saved = umask(mask);
      EXPECT_EQ(vhelpprocessPublishReference(published.get()), 1);
      umask(saved);
      vresourceSetDefaultFormat(flags);

      struct stat status;
      ASSERT_EQ(lstat(reference().c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_mode & 07777, 0600u);
      EXPECT_EQ(namesIn(home()), std::set<std::string>{"vmarlok.tmp"});
      vfsPathGuard path(pathOf(reference()));
      EXPECT_EQ(vresourceTestFile(path.get()), format == vresourceFORMAT_CHUNK ? 2 : 1);
      vresource root = vresourceOpenFileInMemory(path.get());
      EXPECT_EQ(vresourceCount(root), 1u);
      EXPECT_EQ(vresourceGetNthTag(root, 0), vnameGetPredefined(vnameINDEX_Help));
      vresourceCloseMemoryFile(root);

      EXPECT_EQ(vhelpprocessReferenceExists(), 1);
      vinstance *read = vhelpprocessReadReference();
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(attributesOf(read), expected);
      vinstanceDestroy(read);
      vhelpprocessRemoveReference();
      EXPECT_FALSE(exists(reference()));
      EXPECT_EQ(vhelpprocessReferenceExists(), 0);
    }
  }
}

// A symbolic link planted at the name is replaced by the file; what it
// points at is neither written nor made.
TEST_F(Reference, APlantedLinkIsReplacedNeverFollowed) {
  writeBytes(home() + "/victim", "kept");
  for (const char *target : {"victim", "absent"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(symlink(target, reference().c_str()), 0);
    vinstanceGuard published(serviceReference());
    EXPECT_EQ(vhelpprocessPublishReference(published.get()), 1);
    struct stat status;
    ASSERT_EQ(lstat(reference().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(readBytes(home() + "/victim"), "kept");
    EXPECT_FALSE(exists(home() + "/absent"));
    vhelpprocessRemoveReference();
  }
}

// A publication that cannot be written leaves no file of its own, and the
// file that was there before whole.
TEST_F(Reference, AFailedPublicationLeavesNothingOfItsOwn) {
  vinstanceGuard published(serviceReference());
  platformTestFailNext("crtStorage", 1000, ENOSPC);
  EXPECT_EQ(vhelpprocessPublishReference(published.get()), 0);
  platformTestClearFaults();
  EXPECT_EQ(namesIn(home()), std::set<std::string>{});

  ASSERT_EQ(vhelpprocessPublishReference(published.get()), 1);
  std::string before = readBytes(reference());
  platformTestFailNext("crtStorage", 1000, ENOSPC);
  EXPECT_EQ(vhelpprocessPublishReference(published.get()), 0);
  platformTestClearFaults();
  EXPECT_EQ(namesIn(home()), std::set<std::string>{"vmarlok.tmp"});
  EXPECT_EQ(readBytes(reference()), before);
}

TEST_F(Reference, PublishingIntoAMissingHomeFails) {
  setenv("HOME", (home() + "/missing").c_str(), 1);
  vinstanceGuard published(serviceReference());
  EXPECT_EQ(vhelpprocessPublishReference(published.get()), 0);
  EXPECT_EQ(vhelpprocessReferenceExists(), 0);
  EXPECT_EQ(vhelpprocessReadReference(), nullptr);
}

// A file that opens but holds no reference can never be read: it is
// deleted, so that the next client starts a server.
TEST_F(Reference, AFileWithoutAReferenceIsDeleted) {
  struct Row {
    const char *name;
    std::function<void()> make;
  };
  const Row rows[] = {
      {"empty", [&] { writeBytes(reference(), ""); }},
      {"no resource file", [&] { writeBytes(reference(), std::string(3000, 'x')); }},
      {"a resource file without \"Help\"",
       [&] {
         vfsPathGuard path(pathOf(reference()));
         vresource root = vresourceCreateFile(path.get(), 0600);
         vresourceSetInteger(root, N("Other"), 5);
         vresourceCloseFile(root);
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    row.make();
    EXPECT_EQ(vhelpprocessReferenceExists(), 1);
    EXPECT_EQ(vhelpprocessReadReference(), nullptr);
    EXPECT_FALSE(exists(reference()));
  }
}

// A file the host refuses to open may be sound: it stays. Without read
// permission it also counts as absent.
TEST_F(Reference, AFileTheHostRefusesToOpenStays) {
  EXPECT_EQ(vhelpprocessReadReference(), nullptr);
  vinstanceGuard published(serviceReference());
  ASSERT_EQ(vhelpprocessPublishReference(published.get()), 1);
  // Every descriptor the cap allows is taken, by the reference itself (open
  // files are not removed) or by another file (which leaves the reference
  // free to be removed).
  const std::string other = home() + "/other";
  writeBytes(other, "x");
  for (const std::string &holder : {reference(), other}) {
    SCOPED_TRACE(holder);
    int taken = crtOpen(holder.c_str(), _O_RDONLY, _SH_DENYNO, 0);
    ASSERT_GE(taken, 0);
    platformTestLimitDescriptors(platformTestOpenDescriptorCount());
    EXPECT_EQ(vhelpprocessReadReference(), nullptr);
    platformTestLimitDescriptors(0);
    crtClose(taken);
    EXPECT_TRUE(exists(reference()));
  }
  if (geteuid() == 0) return;  // the superuser reads any file
  ASSERT_EQ(chmod(reference().c_str(), 0), 0);
  EXPECT_EQ(vhelpprocessReferenceExists(), 0);
  EXPECT_EQ(vhelpprocessReadReference(), nullptr);
  EXPECT_TRUE(exists(reference()));
}

// What was read stays in memory until the next read or the removal, which
// close it.
struct FileCounts {
  int opened = 0;
  int closed = 0;
};
FileCounts counts;

TEST_F(Reference, AReadReferenceIsHeldInMemoryUntilTheNextReadOrRemoval) {
  vinstanceGuard published(serviceReference());
  ASSERT_EQ(vhelpprocessPublishReference(published.get()), 1);
  vresourceFileHook = [](vresource, int code) { (code == 0 ? counts.opened : counts.closed)++; };
  vinstance *first = vhelpprocessReadReference();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(counts.opened, 1);
  EXPECT_EQ(counts.closed, 0);
  EXPECT_EQ(attributesOf(first).size(), 4u);
  vinstanceDestroy(first);
  vinstance *second = vhelpprocessReadReference();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(counts.opened, 2);
  EXPECT_EQ(counts.closed, 1);
  vinstanceDestroy(second);
  vhelpprocessRemoveReference();
  EXPECT_EQ(counts.closed, 2);
  EXPECT_FALSE(exists(reference()));
  vresourceFileHook = nullptr;
}

}  // namespace
