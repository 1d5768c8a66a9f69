// The Win32 directory calls: attributes, searches with "." and "..", the
// current directory and its error codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/testing.h"

namespace {

// Binary mode keeps the bytes as given, and the stream closes on return, so the file is complete
// when a test looks at it.
void writeFile(const char *path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A directory "d" holding a file, a hidden file, a text file and a
// directory.
class Tree : public testing::Test {
 protected:
  // Paths are relative, and mkdir must succeed, so each test has to start in a folder that holds
  // no "d" yet.
  void SetUp() override {
    ASSERT_EQ(mkdir("d", 0700), 0);
    ASSERT_EQ(mkdir("d/sub", 0700), 0);
    writeFile("d/a", "");
    writeFile("d/b.txt", "twelve bytes");
    writeFile("d/.hidden", "x");
  }

  // Every name a search hands out, in order; checks the end is sticky.
  static std::vector<std::string> list(const char *pattern, std::vector<WIN32_FIND_DATAA> *entries = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    // A search that cannot start gives an empty list, with its error code left for GetLastError.
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first entry, so it is taken before FindNextFileA
    // overwrites data.
    do {
      names.push_back(data.cFileName);
      if (entries) entries->push_back(data);
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_FALSE(FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
  }
};

TEST_F(Tree, SearchListsEveryEntryWithDotAndDotDotFirst) {
  std::vector<WIN32_FIND_DATAA> entries;
  // Six entries: the two dot names and the four that SetUp made. "*.*" also matches names without
  // a dot, such as "a" and "sub".
  std::vector<std::string> names = list("d\\*.*", &entries);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  // Compared as a set because the order after the dot names is not fixed; the repeated search
  // below must still give the same order as this one.
  EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end()),
            (std::set<std::string>{"a", "b.txt", ".hidden", "sub"}));
  for (const WIN32_FIND_DATAA &entry : entries) {
    std::string name = entry.cFileName;
    bool directory = name == "." || name == ".." || name == "sub";
    EXPECT_EQ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, directory) << name;
    // Only ".hidden" counts as hidden; "." and ".." begin with a dot too but must not carry the
    // bit.
    EXPECT_EQ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0, name == ".hidden") << name;
    if (name == "b.txt") {
      EXPECT_EQ(entry.nFileSizeLow, 12u);
      EXPECT_EQ(entry.nFileSizeHigh, 0u);
      // A FILETIME counts 100 ns steps from 1601, so its high half is above zero from about 430
      // seconds after that start. This shows the time was filled in.
      EXPECT_GT(entry.ftLastWriteTime.dwHighDateTime, 0u);
    }
  }
  // Both separators, and a trailing one with "*" alone.
  EXPECT_EQ(list("d/*.*"), names);
  // An empty directory still lists "." and "..".
  EXPECT_EQ(list("d\\sub\\*").size(), 2u);
}

TEST_F(Tree, PatternsSelectNamesAndReportWhatIsMissing) {
  EXPECT_EQ(list("d\\*.txt"), (std::vector<std::string>{"b.txt"}));
  // "." matches "?" like any one-character name.
  EXPECT_EQ(list("d\\?"), (std::vector<std::string>{".", "a"}));
  EXPECT_EQ(list("d\\b.txt"), (std::vector<std::string>{"b.txt"}));
  // The first star takes "b.", then "t", "x" and "t" match with the other stars empty.
  EXPECT_EQ(list("d\\*t*x*t"), (std::vector<std::string>{"b.txt"}));

  // A folder that exists but has no match gives FILE_NOT_FOUND; a missing folder, or a file
  // standing where the folder should be, gives PATH_NOT_FOUND.
  struct Case {
    const char *pattern;
    DWORD error;
  } cases[] = {
      {"d\\zz*", ERROR_FILE_NOT_FOUND},
      {"missing\\*.*", ERROR_PATH_NOT_FOUND},
      {"d\\a\\*.*", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\*.*", ERROR_BAD_NETPATH},
  };
  for (const Case &c : cases) {
    WIN32_FIND_DATAA data;
    // Cleared each time, so a code left by the previous case cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(FindFirstFileA(c.pattern, &data), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
}

TEST_F(Tree, SearchHandlesAreCheckedAndFaultsReported) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("d\\*.*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The injected failure hits one call and leaves the search open: the next call with the same
  // handle goes on.
  platformTestFailNext("FindNextFileA", 1, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FindNextFileA(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(FindNextFileA(find, &data));
  EXPECT_TRUE(FindClose(find));
  // Closed: the handle is stale from now on.
  EXPECT_FALSE(FindNextFileA(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The pattern matches real entries, so only the armed fault can make this fail.
  platformTestFailNext("FindFirstFileA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(FindFirstFileA("d\\*.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Tree, AttributesOfFilesAndDirectories) {
  // Mode 0444 has no write bit for anyone, which shows as READONLY; b.txt, left writable, shows
  // ARCHIVE alone.
  ASSERT_EQ(chmod("d/a", 0444), 0);
  EXPECT_EQ(GetFileAttributesA("d"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // A trailing separator is accepted after a directory name.
  EXPECT_EQ(GetFileAttributesA("d\\sub\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA("d\\b.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA("d/a"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("d\\.hidden"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  // An exact comparison: "." is a plain directory and not hidden, despite its leading dot.
  EXPECT_EQ(GetFileAttributesA("."), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

  // Only the last part missing gives FILE_NOT_FOUND, an earlier part missing PATH_NOT_FOUND. The
  // empty path counts as the latter here, while SetCurrentDirectoryA answers it with INVALID_NAME.
  struct Case {
    const char *path;
    DWORD error;
  } cases[] = {
      {"d\\missing", ERROR_FILE_NOT_FOUND},
      {"missing\\x", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share", ERROR_BAD_NETPATH},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST_F(Tree, SetCurrentDirectoryReportsWin32Codes) {
  // Kept in a named string because the table below holds only a pointer into it.
  std::string tooLong(5000, 'n');
  struct Case {
    const char *path;
    DWORD error;
  } cases[] = {
      {"missing", ERROR_FILE_NOT_FOUND},
      {"missing\\deeper", ERROR_PATH_NOT_FOUND},
      {"d\\a\\deeper", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share", ERROR_BAD_NETPATH},
      {"d\\b.txt", ERROR_DIRECTORY},
      {"", ERROR_INVALID_NAME},
      {tooLong.c_str(), ERROR_FILENAME_EXCED_RANGE},
  };
  char start[4096];
  // Remembered to show later that the refused changes moved nothing.
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectoryA(c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // Access denied cannot happen to root: injected.
  platformTestFailNext("SetCurrentDirectoryA", 1, ERROR_ACCESS_DENIED);
  // "d" exists and can be entered, so the refusal comes from the armed fault.
  EXPECT_FALSE(SetCurrentDirectoryA("d"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // The seven refusals of the table and the injected one all left the process where it was.
  EXPECT_STREQ(now, start);
  EXPECT_TRUE(SetCurrentDirectoryA("d\\sub"));
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), std::string(start) + "/d/sub");
  // Two steps up from d/sub, with a trailing separator, lead back to the start.
  EXPECT_TRUE(SetCurrentDirectoryA("..\\..\\"));
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_STREQ(now, start);
}

TEST(CurrentDirectory, GetCurrentDirectoryAsksForRoomWhenTheBufferIsShort) {
  char start[4096];
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  DWORD length = static_cast<DWORD>(std::string(start).size());
  // The answer counts the zero when room is lacking and leaves it out on success: for "/tmp/t",
  // sizes 0 and 6 answer 7, and size 7 answers 6.
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1);
  // Filled with 'x' so that a partial copy by the short call would show.
  std::vector<char> buffer(length + 1, 'x');
  EXPECT_EQ(GetCurrentDirectoryA(length, buffer.data()), length + 1);
  EXPECT_EQ(buffer[0], 'x');  // nothing copied
  EXPECT_EQ(GetCurrentDirectoryA(length + 1, buffer.data()), length);
  EXPECT_STREQ(buffer.data(), start);

  platformTestFailNext("GetCurrentDirectoryA", 1, ERROR_ACCESS_DENIED);
  // The buffer is large enough, so 0 here means failure and not a request for room.
  EXPECT_EQ(GetCurrentDirectoryA(length + 1, buffer.data()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(CurrentDirectory, ThereIsNoWindowsDirectory) {
  // Starts with text, so the last check shows that the failing call itself emptied the buffer.
  char buffer[MAX_PATH] = "unchanged";
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_STREQ(buffer, "");
}

}  // namespace
