// Finding the toolkit's installation: the candidate order of the file
// search, candidates that are not resource files, and the toolkit resource
// file (the first of the three names found, else a scratch file).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testing.h"
#include "resource/prefs/vinst.h"
#include "resource/prefs/vinst_testing.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vfspath_testing.h"
#include "runtime/vmain.h"
#include "runtime/vscribe.h"
#include "runtime/vscribe_testing.h"
#include "runtime/vstr.h"

namespace {

using restest::N;
using restest::Path;

const char *const kRegistryKey = "Software\\Morvane\\Nembra C\\2.6";

std::string printed(const vfsPath *path) {
  vstr *text = vfsPathToString(path);
  std::string result(text, vstrLength(text));
  vstrDestroy(text);
  return result;
}

std::string native(std::string host) {
  for (char &c : host)
    if (c == '/') c = '\\';
  return host;
}

// Every candidate examined, printed (a leaked vector: no global destructor).
std::vector<std::string> &tried() {
  static std::vector<std::string> *list = new std::vector<std::string>;
  return *list;
}
void recordCandidate(const vfsPath *candidate) { tried().push_back(printed(candidate)); }

// What a placed file is.
enum Kind { kGarbage, kBTree, kChunk };

struct Placement {
  const char *where;  // relative to the test directory
  Kind kind;
  int marker;         // stored as the integer "marker" of a resource file
};

// The test directory holds the program at apps/tool/bin/prog, the home
// directory "home" and is itself the start-up directory; NEMBRAHOME and the
// registry value are unset unless a test sets them.
class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[1024];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    top = buffer;
    std::filesystem::create_directories(top + "/apps/tool/bin");
    std::filesystem::create_directories(top + "/home");
    unsetenv("NEMBRAHOME");
    setenv("HOME", (top + "/home").c_str(), 1);
    platformTestSetModuleFileName((top + "/apps/tool/bin/prog").c_str());
    static char name[] = "prog";
    char *arguments[] = {name, nullptr};
    vfsStartup(1, arguments);
    vfsFindHomeDirectory();  // the shared directories are made before the count
    paths = vfsPathCountInUse();
    tried().clear();
    _vinstCandidateHook = recordCandidate;
  }
  void TearDown() override { _vinstCandidateHook = nullptr; }

  std::string at(const std::string &relative) const { return top + "/" + relative; }

  void place(const Placement &p) {
    std::string host = at(p.where);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    if (p.kind == kGarbage) {
      restest::writeBytes(host.c_str(), std::string(2048, 'x'));
      return;
    }
    uint32_t old = vresourceSetDefaultFormat(p.kind == kChunk ? vresourceFLAG_CHUNK : 0);
    Path path(vfsPathCreateFromHost(host.c_str()));
    vresource root = vresourceCreateFile(path, 0600);
    vresourceSetInteger(root, N("marker"), p.marker);
    vresourceCloseFile(root);
    vresourceSetDefaultFormat(old);
  }

  // The candidates of a search up from the directory: the name in it, in
  // its lib directory, then in each ancestor's lib directory up to the root.
  std::vector<std::string> searchUp(std::string directory, const std::string &name) const {
    std::vector<std::string> list{native(directory + "/" + name), native(directory + "/lib/" + name)};
    while (directory.size() > 1) {
      directory = directory.substr(0, directory.rfind('/'));
      list.push_back(native(directory + "/lib/" + name));
    }
    return list;
  }

  // Paths in use after start-up: the manager's shared directories.
  size_t paths = 0;
  size_t pathsMade() const { return vfsPathCountInUse() - paths; }
  std::string top;
};

// ---- the search ----------------------------------------------------------------

TEST_F(Installation, SearchUpFromTheProgramTriesEachAncestorsLibDirectory) {
  place({"apps/lib/vnembra6.vr", kChunk, 6});
  Path found(vinstFindFile("vnembra6.vr"));
  EXPECT_EQ(printed(found), native(at("apps/lib/vnembra6.vr")));
  EXPECT_EQ(tried(), (std::vector<std::string>{
                         native(at("apps/tool/bin/vnembra6.vr")),
                         native(at("apps/tool/bin/lib/vnembra6.vr")),
                         native(at("apps/tool/lib/vnembra6.vr")),
                         native(at("apps/lib/vnembra6.vr")),
                     }));
  EXPECT_EQ(pathsMade(), 1u) << "every rejected candidate is freed";
}

TEST_F(Installation, WithNothingInstalledEveryCandidateIsTriedInOrder) {
  setenv("NEMBRAHOME", at("inst").c_str(), 1);
  platformTestRegistrySetString(HKEY_LOCAL_MACHINE, kRegistryKey, "NEMBRAHOME", at("reg").c_str());

  EXPECT_EQ(raised([] { vinstFindFile("vnembra5.vr"); }), &vexFSAccessClass);

  std::vector<std::string> expected = searchUp(at("apps/tool/bin"), "vnembra5.vr");
  expected.push_back(native(at("inst/lib/vnembra5.vr")));
  expected.push_back(native(at("reg/lib/vnembra5.vr")));
  expected.push_back("\\lib\\vnembra5.vr");
  for (const std::string &s : searchUp(top, "vnembra5.vr")) expected.push_back(s);
  for (const std::string &s : searchUp(at("home"), "vnembra5.vr")) expected.push_back(s);
  EXPECT_EQ(tried(), expected) << "this host has no system directory";
  EXPECT_EQ(pathsMade(), 0u) << "every rejected candidate is freed";
}

struct SearchCase {
  const char *name;
  std::vector<Placement> files;
  const char *nembraHome;  // relative to the test directory, or null
  const char *registry;    // relative to the test directory, or null
  const char *expected;    // relative to the test directory; null: none qualifies
};

void PrintTo(const SearchCase &c, std::ostream *out) { *out << c.name; }

class Search : public Installation, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(Search, FirstQualifyingCandidateWins) {
  const SearchCase &c = GetParam();
  for (const Placement &p : c.files) place(p);
  if (c.nembraHome) setenv("NEMBRAHOME", at(c.nembraHome).c_str(), 1);
  if (c.registry) platformTestRegistrySetString(HKEY_LOCAL_MACHINE, kRegistryKey, "NEMBRAHOME", at(c.registry).c_str());

  vfsPath *found = nullptr;
  const vexClass *failure = raised([&] { found = vinstFindFile("vnembra5.vr"); });
  if (!c.expected) {
    EXPECT_EQ(failure, &vexFSAccessClass);
    EXPECT_EQ(found, nullptr);
  } else {
    ASSERT_EQ(failure, nullptr);
    EXPECT_EQ(printed(found), native(at(c.expected)));
    vfsPathDestroy(found);
  }
  EXPECT_EQ(pathsMade(), 0u);
}

const char *const kFirstName = "vnembra5.vr";
INSTANTIATE_TEST_SUITE_P(
    Candidates, Search,
    ::testing::Values(
        SearchCase{"ProgramDirectory", {{"apps/tool/bin/vnembra5.vr", kBTree, 1}, {"apps/tool/bin/lib/vnembra5.vr", kChunk, 2}},
                   nullptr, nullptr, "apps/tool/bin/vnembra5.vr"},
        SearchCase{"ProgramLibBeforeAncestors", {{"apps/tool/bin/lib/vnembra5.vr", kChunk, 1}, {"apps/tool/lib/vnembra5.vr", kChunk, 2}},
                   nullptr, nullptr, "apps/tool/bin/lib/vnembra5.vr"},
        SearchCase{"NearestAncestorFirst", {{"apps/tool/lib/vnembra5.vr", kBTree, 1}, {"apps/lib/vnembra5.vr", kBTree, 2}},
                   nullptr, nullptr, "apps/tool/lib/vnembra5.vr"},
        SearchCase{"AncestorsNameItselfIsNotACandidate", {{"apps/tool/vnembra5.vr", kChunk, 1}, {"home/vnembra5.vr", kChunk, 2}},
                   nullptr, nullptr, "home/vnembra5.vr"},
        SearchCase{"ProgramBeforeNembraHome", {{"apps/lib/vnembra5.vr", kChunk, 1}, {"inst/lib/vnembra5.vr", kChunk, 2}},
                   "inst", nullptr, "apps/lib/vnembra5.vr"},
        SearchCase{"NembraHomeBeforeRegistry", {{"inst/lib/vnembra5.vr", kBTree, 1}, {"reg/lib/vnembra5.vr", kChunk, 2}},
                   "inst", "reg", "inst/lib/vnembra5.vr"},
        SearchCase{"RegistryBeforeStartup", {{"reg/lib/vnembra5.vr", kChunk, 1}, {"vnembra5.vr", kChunk, 2}},
                   nullptr, "reg", "reg/lib/vnembra5.vr"},
        SearchCase{"StartupBeforeHome", {{"lib/vnembra5.vr", kBTree, 1}, {"home/vnembra5.vr", kChunk, 2}},
                   nullptr, nullptr, "lib/vnembra5.vr"},
        SearchCase{"HomeLibDirectory", {{"home/lib/vnembra5.vr", kChunk, 1}}, nullptr, nullptr, "home/lib/vnembra5.vr"},
        SearchCase{"NonResourceFilesArePassedOver",
                   {{"apps/tool/bin/vnembra5.vr", kGarbage, 0}, {"inst/lib/vnembra5.vr", kGarbage, 0}, {"home/vnembra5.vr", kBTree, 1}},
                   "inst", nullptr, "home/vnembra5.vr"},
        SearchCase{"NothingInstalled", {}, "inst", "reg", nullptr},
        SearchCase{"OnlyNonResourceFiles", {{"apps/tool/bin/vnembra5.vr", kGarbage, 0}, {"vnembra5.vr", kGarbage, 0}},
                   nullptr, nullptr, nullptr},
        SearchCase{"OtherNamesDoNotCount", {{"apps/lib/vnembra6.vr", kChunk, 1}}, nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(Installation, EmptyRegistryValueSkipsTheCandidate) {
  platformTestRegistrySetString(HKEY_LOCAL_MACHINE, kRegistryKey, "NEMBRAHOME", "");
  place({"home/lib/vnembra5.vr", kChunk, 1});
  Path found(vinstFindFile(kFirstName));
  EXPECT_EQ(printed(found), native(at("home/lib/vnembra5.vr")));
}

TEST_F(Installation, QuietlyConsumesTheScribeAndFreesItsStringEitherWay) {
  size_t scribes = vscribeCountInUse();
  place({"apps/lib/vnembra7.vr", kChunk, 7});
  Path found(vinstFindFileQuietly(vscribeString("vnembra7.vr")));
  EXPECT_EQ(printed(found), native(at("apps/lib/vnembra7.vr")));
  // A name too long for the string pools: its string is a heap block the
  // leak checker sees at exit.
  std::string missing = "vnembra" + std::string(80, 'x') + ".vr";
  EXPECT_EQ(raised([&] { vinstFindFileQuietly(vscribeString(missing.c_str())); }), &vexFSAccessClass)
      << "the search's exception is passed on";
  EXPECT_EQ(vscribeCountInUse(), scribes);
  EXPECT_EQ(pathsMade(), 1u);
}

TEST_F(Installation, QuietlyRecoversFromEachFailedAllocation) {
  place({"apps/lib/vnembra6.vr", kChunk, 6});
  std::string expected = native(at("apps/lib/vnembra6.vr"));
  expectRecoversFromEachFailedAllocation(
      [&] {
        vfsPath *found = vinstFindFileQuietly(vscribeString("vnembra6.vr"));
        bool right = printed(found) == expected;
        vfsPathDestroy(found);
        return right && pathsMade() == 0;
      },
      12);
}

// ---- the toolkit resource file ---------------------------------------------------

int32_t markerOf(vresource root) {
  int32_t marker = -1;
  if (!vresourceTestGetInteger(root, N("marker"), &marker)) return -1;
  return marker;
}

TEST_F(Installation, FirstNameFoundIsOpenedOnceReadOnly) {
  place({"apps/lib/vnembra7.vr", kChunk, 7});
  place({"home/vnembra5.vr", kBTree, 5});
  vresource root = vinstGetResource();
  ASSERT_NE(root, 0u);
  EXPECT_EQ(markerOf(root), 5) << "vnembra5.vr comes before vnembra7.vr wherever they lie";
  tried().clear();
  EXPECT_EQ(vinstGetResource(), root);
  EXPECT_TRUE(tried().empty()) << "no search on later calls";
  EXPECT_NE(raised([&] { vresourceSetInteger(root, N("marker"), 9); }), nullptr) << "opened read-only";
}

TEST_F(Installation, NonResourceFirstNameIsPassedOverForTheNextName) {
  place({"apps/tool/bin/vnembra5.vr", kGarbage, 0});
  place({"apps/tool/lib/vnembra6.vr", kBTree, 6});
  vresource root = vinstGetResource();
  EXPECT_EQ(markerOf(root), 6);
  // Every candidate of vnembra5.vr was tried after the rejected one.
  ASSERT_FALSE(tried().empty());
  EXPECT_EQ(tried().front(), native(at("apps/tool/bin/vnembra5.vr")));
  EXPECT_EQ(tried().back(), native(at("apps/tool/lib/vnembra6.vr")));
  std::vector<std::string> firstName = searchUp(at("apps/tool/bin"), kFirstName);
  ASSERT_GT(tried().size(), firstName.size());
  EXPECT_EQ(std::vector<std::string>(tried().begin(), tried().begin() + firstName.size()), firstName);
}

TEST_F(Installation, NothingInstalledGivesOneUsableEmptyScratchFile) {
  vresource root = vinstGetResource();
  ASSERT_NE(root, 0u);
  EXPECT_EQ(vresourceCount(root), 0u);
  EXPECT_EQ(markerOf(root), -1) << "readers simply find nothing";
  vresourceSetInteger(root, N("scratch"), 3);
  EXPECT_EQ(vinstGetResource(), root);
  int32_t value = 0;
  EXPECT_TRUE(vresourceTestGetInteger(vinstGetResource(), N("scratch"), &value));
  EXPECT_EQ(value, 3);
}

// Files that show a format's mark but are damaged: the open's exception
// decides. Return/Null (the b-tree format's answer) means "try the next
// name"; any other exception is passed on and nothing is remembered.
struct DamagedCase {
  const char *name;
  std::string bytes;
  const vexClass *raises;  // null: passed over for vnembra6.vr
};

void PrintTo(const DamagedCase &c, std::ostream *out) { *out << c.name; }

class Damaged : public Installation, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(Damaged, OpenFailureDecides) {
  const DamagedCase &c = GetParam();
  place({"apps/lib/vnembra5.vr", kGarbage, 0});
  restest::writeBytes(at("apps/lib/vnembra5.vr").c_str(), c.bytes);
  place({"apps/lib/vnembra6.vr", kChunk, 6});
  vresource root = 0;
  const vexClass *failure = raised([&] { root = vinstGetResource(); });
  EXPECT_EQ(failure, c.raises);
  if (!c.raises) {
    EXPECT_EQ(markerOf(root), 6);
  } else {
    EXPECT_EQ(raised([] { vinstGetResource(); }), c.raises) << "nothing was remembered";
    EXPECT_EQ(pathsMade(), 0u) << "the found path is freed on the raise";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Damaged,
    ::testing::Values(
        DamagedCase{"BTreeMarkPassedOver", "MRV\n" + std::string(2044, '\x7f'), nullptr},
        DamagedCase{"ChunkMarkPassedOn", std::string("\0\0\xD0\x0B\xED\0", 6) + std::string(2042, '\x7f'), &vexArgClass}),
    [](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

// The file hook reports each close.
void reportClose(vresource, int code) {
  if (code == 1) std::fputs("toolkit file closed\n", stderr);
}

class ExitCase : public Installation, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Installation::SetUp();
    if (GetParam()) place({"apps/lib/vnembra6.vr", kChunk, 6});
  }
};

// The formats close their open files among the process exit callbacks,
// before the module exit functions; the toolkit file's own exit function then
// finds it closed and stays quiet. Exactly one close, and a clean exit.
TEST_P(ExitCase, ProcessExitClosesTheFileOnceWithoutComplaint) {
  EXPECT_EXIT(
      {
        vresourceFileHook = reportClose;
        vinstGetResource();
        vmainExit(0);  // runs the exit callbacks
      },
      ::testing::ExitedWithCode(0), "^toolkit file closed\n$");
}

INSTANTIATE_TEST_SUITE_P(Files, ExitCase, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Installed" : "Scratch");
                         });

}  // namespace
