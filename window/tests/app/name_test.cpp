// The application name: "-name" on the command line, "RESOURCE_NAME", no
// arguments at all, the program's file name up to its first dot.
#include "window/tests/app/app_test.h"

namespace {

using namespace apptest;

struct NameCase {
  const char *label;
  const char *file;                     // the program file
  bool vector;                          // an argument vector at all
  std::vector<std::string> arguments;   // after the program
  const char *namePreference;           // "name" entered before the command line, or null
  const char *resourceName;             // "RESOURCE_NAME" entered, or null
  const char *expected;
};

void PrintTo(const NameCase &c, std::ostream *out) { *out << c.label; }

class ApplicationName : public AppTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ApplicationName, FollowsTheCommandLineThenResourceNameThenTheProgramFile) {
  const NameCase &c = GetParam();
  if (c.namePreference) vprefSetString(vprefGetRoot(), vscribeLiteral("name"), vscribeLiteral(c.namePreference));
  if (c.resourceName) vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral(c.resourceName));
  startAs(c.file, c.arguments, c.vector);
  EXPECT_STREQ(vapplicationGetName(), c.expected);
  EXPECT_STREQ(vapplicationGetCurrent()->name, c.expected);
}

const NameCase kNames[] = {
    {"EmptyVector", "apptest.exe", false, {}, nullptr, nullptr, ""},
    {"EmptyVectorWithResourceName", "apptest.exe", false, {}, nullptr, "res", "res"},
    {"ProgramOnly", "apptest.exe", true, {}, nullptr, nullptr, "apptest"},
    {"SeveralDots", "my.app.exe", true, {}, nullptr, nullptr, "my"},
    {"NoDot", "plain", true, {}, nullptr, nullptr, "plain"},
    {"DashName", "apptest.exe", true, {"-name", "other"}, "fromfile", nullptr, "other"},
    {"DashNameAfterOthers", "apptest.exe", true, {"doc.vhd", "-name", "other"}, "fromfile", nullptr, "other"},
    {"NamePreferenceWithoutDashName", "apptest.exe", true, {"doc.vhd"}, "fromfile", nullptr, "apptest"},
    {"DashNameUnknownPreference", "apptest.exe", true, {"-name", "other"}, nullptr, nullptr, "apptest"},
    {"ResourceName", "apptest.exe", true, {}, nullptr, "res", "res"},
    {"DashNameBeforeResourceName", "apptest.exe", true, {"-name", "other"}, "fromfile", "res", "other"},
    {"NamePreferenceIgnoredForResourceName", "apptest.exe", true, {}, "fromfile", "res", "res"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ApplicationName, ::testing::ValuesIn(kNames),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
