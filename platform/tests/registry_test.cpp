// The registry and profile strings: lookup, enumeration with its size
// rules, seeding from a file, injected failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/testing.h"

namespace {

const char kKey[] = "Software\\Nembra\\Toolkit";

class Registry : public testing::Test {
 protected:
  // The values take enumeration indexes 0, 1 and 2 in this order, which the tests below count on:
  // index 0 is Home and index 3 is past the end. Storing under a name that exists keeps its place,
  // so a repeated run adds no fourth value.
  void SetUp() override {
    platformTestRegistrySetString(HKEY_CURRENT_USER, kKey, "Home", "C:\\nembra");
    DWORD number = 7;
    platformTestRegistrySet(HKEY_CURRENT_USER, kKey, "Count", REG_DWORD, &number, sizeof number);
    platformTestRegistrySetString(HKEY_CURRENT_USER, kKey, "a", "x");
  }
  HKEY open(const char *path = kKey) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS) << path;
    return key;
  }
};

TEST_F(Registry, KeysOpenByPathWithoutRegardToCase) {
  HKEY key = open("software\\NEMBRA\\toolkit");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  HKEY parent = open("Software\\Nembra\\");
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExA(parent, "Toolkit", 0, KEY_READ, &child), ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(parent);
  // Starts out non-null, so the null checks below prove that a failed open overwrites the caller's
  // handle.
  HKEY missing = reinterpret_cast<HKEY>(uintptr_t{1});
  // A key that was never stored, an empty part between two backslashes, and a value's name used as
  // a key all count as not found.
  for (const char *path : {"Software\\Nembra\\Other", "Software\\\\Nembra", "Software\\Nembra\\Toolkit\\Home"}) {
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND) << path;
    EXPECT_EQ(missing, nullptr);
  }
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(uintptr_t{0x1234}), kKey, 0, KEY_READ, &missing),
            ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ValuesEnumerateInInsertionOrder) {
  HKEY key = open();
  std::vector<std::string> names;
  char name[64];
  BYTE data[64];
  for (DWORD index = 0;; ++index) {
    // The sizes go in as capacities and come back as lengths, so they must be set again for each
    // index; otherwise the 4 left by "Home" would be too small for "Count".
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    LONG status = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    // On success the name's length leaves out its zero, while the data's size counts it: "Home"
    // gives 4, but its data of 9 characters gives 10.
    EXPECT_EQ(nameSize, std::strlen(name));
    names.push_back(name);
    if (names.back() == "Home") {
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(dataSize, 10u);  // with its zero
      EXPECT_STREQ(reinterpret_cast<char *>(data), "C:\\nembra");
    }
    if (names.back() == "Count") {
      EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
      EXPECT_EQ(dataSize, sizeof(DWORD));
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Home", "Count", "a"}));
  // Storing again keeps the place and replaces the data.
  platformTestRegistrySetString(HKEY_CURRENT_USER, kKey, "HOME", "D:\\");
  DWORD nameSize = sizeof name, dataSize = sizeof data;
  ASSERT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, data, &dataSize), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(data), "D:\\");
  RegCloseKey(key);
}

TEST_F(Registry, TooSmallBuffersAnswerMoreDataWithTheSizesNeeded) {
  HKEY key = open();
  char name[3];
  BYTE data[4];
  DWORD nameSize = sizeof name, dataSize = sizeof data;
  // The name "Home" needs 5 characters with its zero; its data 10 bytes.
  EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
  // When the name does not fit, the size includes its zero (4 + 1), unlike the 4 reported on
  // success.
  EXPECT_EQ(nameSize, 5u);
  EXPECT_EQ(dataSize, 10u);

  char bigName[16];
  nameSize = sizeof bigName;
  dataSize = sizeof data;
  EXPECT_EQ(RegEnumValueA(key, 0, bigName, &nameSize, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_STREQ(bigName, "Home");
  EXPECT_EQ(dataSize, 10u);

  // No data buffer: only the size is asked for.
  nameSize = sizeof bigName;
  dataSize = 0;
  EXPECT_EQ(RegEnumValueA(key, 0, bigName, &nameSize, nullptr, nullptr, nullptr, &dataSize), ERROR_SUCCESS);
  EXPECT_EQ(dataSize, 10u);

  nameSize = sizeof bigName;
  EXPECT_EQ(RegEnumValueA(key, 3, bigName, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(Registry, OpenFailureInjection) {
  // With these arguments the first open passes, the second is refused and the third passes again,
  // so the failure is used up by one call.
  platformTestFailNext("RegOpenKeyExA", 1, ERROR_ACCESS_DENIED, 1);
  HKEY key = open();
  RegCloseKey(key);
  HKEY failed = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &failed), ERROR_ACCESS_DENIED);
  EXPECT_EQ(failed, nullptr);
  RegCloseKey(open());
}

TEST(Profile, StringsWithDefaultsAndTruncation) {
  platformTestProfileSet("Windows", "Device", "printer,driver,port");
  char buffer[8];
  // The stored string has 19 characters; 8 bytes hold 7 of them and the zero, and the answer
  // leaves out the zero.
  EXPECT_EQ(GetProfileStringA("windows", "DEVICE", "none", buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "printer");
  EXPECT_EQ(GetProfileStringA("Windows", "Missing", "none", buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "none");
  EXPECT_EQ(GetProfileStringA("Windows", "Missing", nullptr, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  // Without a key: the section's keys, each ended by a zero, then one more.
  platformTestProfileSet("Windows", "Load", "");
  char list[32];
  // "Device" and "Load" with a zero each make 7 + 5 = 12; the closing zero is written but not
  // counted. A key with an empty value is listed too.
  EXPECT_EQ(GetProfileStringA("Windows", nullptr, "", list, sizeof list), 12u);
  EXPECT_EQ(std::string(list, 13), std::string("Device\0Load\0\0", 13));
}

TEST(Profile, ATruncatedListStaysInsideTheBufferAndEndsInTwoZeros) {
  platformTestProfileSet("Windows", "ab", "1");
  platformTestProfileSet("Windows", "c", "2");
  // The full list "ab\0c\0\0" needs 6 bytes.
  const struct {
    DWORD size;
    // A list that was cut answers size - 2, a whole one its length without the last zero: with 5
    // bytes the answer is 3, with 6 it is 5.
    DWORD answer;
    std::string text;
  } cases[] = {
      {2, 0, std::string("\0\0", 2)},
      {3, 1, std::string("a\0\0", 3)},
      {4, 2, std::string("ab\0\0", 4)},  // the first name just fits; the next one has no room at all
      {5, 3, std::string("ab\0\0\0", 5)},
      {6, 5, std::string("ab\0c\0\0", 6)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    // A guard byte after the buffer shows a write past its end.
    std::string buffer(c.size + 1, '#');
    EXPECT_EQ(GetProfileStringA("Windows", nullptr, "", buffer.data(), c.size), c.answer);
    EXPECT_EQ(buffer.substr(0, c.size), c.text);
    EXPECT_EQ(buffer[c.size], '#');
  }
}

class SeedFile : public testing::Test {
 protected:
  void TearDown() override { unsetenv("NEMBRA_PLATFORM_REGISTRY"); }
  void seed(const std::string &text) {
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before the variable names it.
    std::ofstream("seed.txt", std::ios::binary) << text;
    setenv("NEMBRA_PLATFORM_REGISTRY", "seed.txt", 1);
  }
  // Answers "name=data" for one value, or a marker that tells a missing key from a value that
  // could not be read. The data must end in a zero, since it is appended as a C string.
  std::string value(HKEY root, const char *path, DWORD index) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char name[300];
    char data[5000];
    DWORD nameSize = sizeof name, dataSize = sizeof data;
    LONG status = RegEnumValueA(key, index, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE *>(data),
                                &dataSize);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "<none>";
    return std::string(name) + "=" + data;
  }
};

TEST_F(SeedFile, GoodLinesSeedAndBadLinesAreSkipped) {
  // Only the first two bars split a line, and a carriage return before the newline is dropped. The
  // skipped lines lack separators, name an unknown root, hold an empty path part, have a name or
  // data that is too long, or give no section.
  seed("# a comment\r\n"
       "HKEY_CURRENT_USER\\Software\\X\\Y|Path|C:\\a|b\r\n"
       "no separators here\n"
       "HKEY_NOWHERE\\Software|n|v\n"
       "HKEY_CURRENT_USER\\Software\\X\\\\Y|n|v\n"
       "HKEY_CURRENT_USER\\Software\\X\\Y|" + std::string(300, 'n') + "|v\n"
       "HKLM\\Software\\X|Long|" + std::string(5000, 'v') + "\n"
       "HKCU\\Software\\X\\Y|Second|2\n"
       "[profile]Intl|sLanguage|enu\n"
       "[profile]|key|no section\n"
       "HKLM\\Software\\Z|Last|no newline");
  EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\X\\Y", 0), "Path=C:\\a|b");
  // Index 1 shows that the line with the 300-character name left nothing between the two good
  // ones.
  EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\X\\Y", 1), "Second=2");
  EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\X\\Y", 2), "<none>");
  EXPECT_EQ(value(HKEY_LOCAL_MACHINE, "Software\\X", 0), "<no key>");  // its only line was too long
  EXPECT_EQ(value(HKEY_LOCAL_MACHINE, "Software\\Z", 0), "Last=no newline");
  char buffer[16];
  EXPECT_EQ(GetProfileStringA("intl", "slanguage", "", buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "enu");
  char sections[16];
  // "Intl" and its zero make 5: the line without a section name added no second section.
  EXPECT_EQ(GetProfileStringA(nullptr, nullptr, "", sections, sizeof sections), 5u);
}

TEST_F(SeedFile, AMissingFileLeavesTheRegistryEmpty) {
  setenv("NEMBRA_PLATFORM_REGISTRY", "does-not-exist.txt", 1);
  EXPECT_EQ(value(HKEY_CURRENT_USER, "Software", 0), "<no key>");
}

}  // namespace
