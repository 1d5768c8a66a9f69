// Dates: day of year, weekdays and days between dates against an
// independent proleptic Gregorian count (negative years included); date
// formats built in a scratch resource file and printed (numbers, names,
// texts, white space, the cut to the room left); copies, the stored form,
// and the name lists of the toolkit's "vdate" dictionary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "resource/objects/vobject.h"
#include "resource/objects/vregexp.h"
#include "resource/prefs/vdate.h"
#include "resource/prefs/vinst.h"
#include "resource/prefs/vnum.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vex.h"
#include "runtime/vfs.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

using restest::N;
using restest::Path;

// Numbered as the toolkit numbers them, from Saturday = 0, so the values compare directly with the
// weekday stored in a record.
enum Weekday { kSat, kSun, kMon, kTue, kWed, kThu, kFri };

// A record of a calendar date (month and day counted from 1 here), with
// weekday and day of year not yet computed.
vdate dateOf(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0) {
  // Zeroes the remaining fields too, among them the time zone, which then prints as nothing.
  vdate date{};
  date.year = static_cast<int16_t>(year);
  // No range check is made here: month 13 becomes index 12 and month 14 becomes index 13, and
  // several tests pass these on purpose.
  date.month = static_cast<uint8_t>(month - 1);
  date.dayOfMonth = static_cast<uint8_t>(day - 1);
  date.hours = static_cast<uint8_t>(hours);
  date.minutes = static_cast<uint8_t>(minutes);
  date.seconds = static_cast<uint8_t>(seconds);
  // The value -1 means not computed yet. The getters fill in the field on first use, while any
  // other value is taken as it stands.
  date.weekday = -1;
  date.dayOfYear = -1;
  return date;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, counted by
// eras of 400 years (an independent count to check the toolkit's against).
int64_t civilDays(int64_t year, int month, int day) {
  // January and February are counted with the year before, so that a year starts in March and the
  // leap day falls at its very end.
  year -= month <= 2;
  // Integer division rounds towards zero, so negative years are shifted first to round down. Year
  // -1 gives -400 / 400 = -1, where a plain division would give era 0.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  // Days since 1 March. The fraction 153/5 reproduces the run of 31- and 30-day months: April
  // gives (153 + 2) / 5 = 31, and January, month 10 of the shifted year, gives 1532 / 5 = 306.
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and
  // 1970-01-01. For that last date the year is 1969, era 4, year of era 369 and day of era 135080,
  // so 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// 1970-01-01 was a Thursday.
int civilWeekday(int64_t days) { return static_cast<int>(((days + kThu) % 7 + 7) % 7); }

// ---- calendar -----------------------------------------------------------------------------

TEST(DateCalendar, DaysOfYear) {
  // The first of March shows whether the leap day was counted: 31 + 29 = 60 in a leap year, 59
  // otherwise. The centuries 1900 and -100 are no leap years, while 2000 and -400 are.
  struct Case {
    int year, month, day;
    int expected;  // 0-based
  } cases[] = {
      {1996, 1, 1, 0},    {1996, 3, 1, 60},   {2000, 3, 1, 60},  {1900, 3, 1, 59},  {1999, 12, 31, 364},
      {1996, 12, 31, 365}, {-4, 3, 1, 60},    {-100, 3, 1, 59},  {-400, 3, 1, 60},  {2026, 12, 12, 345},
      // Month index 12 counts the whole year before the day.
      {1996, 13, 1, 366}, {1997, 13, 2, 366},
  };
  for (const Case &c : cases) {
    vdate date = dateOf(c.year, c.month, c.day);
    EXPECT_EQ(vdateGetDayOfYear(&date), c.expected) << c.year << "-" << c.month << "-" << c.day;
    // The getter writes its result back into the record, so a second call need not compute it
    // again.
    EXPECT_EQ(date.dayOfYear, c.expected) << "stored in the record";
  }
  // The rule runs through zero into negative years without a gap: year 0 divides by 400 and is a
  // leap year, and -4 follows the same pattern as 1996.
  for (int year : {2000, 1996, -4, -400, 0}) EXPECT_TRUE(vdateIsLeapYear(year)) << year;
  for (int year : {1900, 1997, -1, -100, 2100}) EXPECT_FALSE(vdateIsLeapYear(year)) << year;
}

TEST(DateCalendar, KnownWeekdays) {
  struct Case {
    int year, month, day;
    Weekday expected;
  } cases[] = {
      {2026, 12, 12, kSat}, {1970, 1, 1, kThu}, {2000, 2, 29, kTue}, {2000, 3, 1, kWed}, {1900, 3, 1, kThu},
      // The reference date and the day before it.
      {0, 1, 1, kSat},      {-1, 12, 31, kFri},
  };
  for (const Case &c : cases) {
    vdate date = dateOf(c.year, c.month, c.day);
    EXPECT_EQ(vdateGetWeekday(&date), c.expected) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(date.weekday, c.expected) << "stored in the record";
  }
}

TEST(DateCalendar, AgreesWithTheProlepticGregorianCalendarOnEveryYear) {
  // The dates at both ends of the year and on either side of the leap day, where a slip in the
  // count would show first.
  const int probes[][2] = {{1, 1}, {2, 28}, {3, 1}, {12, 31}};
  vdate epoch = dateOf(1970, 1, 1);
  // The range spans ten whole 400-year cycles and crosses year 0, so rounding of negative years is
  // exercised as well.
  for (int year = -1200; year <= 2800; ++year) {
    for (const auto &probe : probes) {
      vdate date = dateOf(year, probe[0], probe[1]);
      int64_t days = civilDays(year, probe[0], probe[1]);
      ASSERT_EQ(vdateGetDaysBetween(&epoch, &date), days) << year << "-" << probe[0] << "-" << probe[1];
      // Swapping the two dates changes only the sign.
      ASSERT_EQ(vdateGetDaysBetween(&date, &epoch), -days) << year;
      ASSERT_EQ(vdateGetWeekday(&date), civilWeekday(days)) << year << "-" << probe[0] << "-" << probe[1];
    }
    // A year holds 366 days exactly when it is a leap year.
    vdate first = dateOf(year, 1, 1), next = dateOf(year + 1, 1, 1);
    // The leap year result is added as a number, which needs it to be exactly 0 or 1.
    ASSERT_EQ(vdateGetDaysBetween(&first, &next), 365 + vdateIsLeapYear(year)) << year;
  }
}

// The stored values are wrong on purpose, since 2026-12-12 is a Saturday and day 345. Getting them
// back shows that nothing is recomputed, so code that changes the date in a record has to set both
// fields to -1 again.
TEST(DateCalendar, KeepsValuesTheRecordAlreadyHolds) {
  vdate date = dateOf(2026, 12, 12);
  date.weekday = kMon;
  date.dayOfYear = 7;
  EXPECT_EQ(vdateGetWeekday(&date), kMon);
  EXPECT_EQ(vdateGetDayOfYear(&date), 7);
}

TEST(DateCalendar, RejectsBadRecords) {
  // Index 12 is still accepted as the end of the year, which makes 13 the first index that is
  // refused.
  vdate badMonth = dateOf(2026, 14, 1);  // month index 13
  vdate good = dateOf(2026, 1, 1);
  struct Case {
    const char *what;
    std::function<void()> call;
    const vexClass *expected;
  } cases[] = {
      {"day of year, month 13", [&] { vdateGetDayOfYear(&badMonth); }, &vexArgClass},
      {"weekday, month 13", [&] { vdateGetWeekday(&badMonth); }, &vexArgClass},
      {"days between, month 13", [&] { vdateGetDaysBetween(&good, &badMonth); }, &vexArgClass},
      {"day of year, null", [] { vdateGetDayOfYear(nullptr); }, &vexArgNullClass},
      {"weekday, null", [] { vdateGetWeekday(nullptr); }, &vexArgNullClass},
      {"days between, null", [&] { vdateGetDaysBetween(nullptr, &good); }, &vexArgNullClass},
  };
  for (const Case &c : cases) EXPECT_EQ(raised(c.call), c.expected) << c.what;
}

// ---- formats ------------------------------------------------------------------------------

// One stored component, as the tests write it.
struct Piece {
  const char *type;         // "Number", "Name", "Text", "WhiteSpace" or any other name
  const char *which;        // Number, Name: the which; Text: the print text
  bool shown = true;
  bool abbreviated = false;
  int pad = 0;              // Number: > 0 stores a number format padding with '0' to this width
  const char *match = nullptr;  // Text: a stored match pattern
};

// These helpers fill Piece by position, so a new field placed in the middle of the struct would
// silently shift their values.
Piece number(const char *which, int pad = 0) { return {"Number", which, true, false, pad}; }
Piece name(const char *which, bool abbreviated = false) { return {"Name", which, true, abbreviated}; }
Piece text(const char *print, const char *match = nullptr) { return {"Text", print, true, false, 0, match}; }
// White space has no name to select, and writeComponents does not read the null pointer for this
// type.
Piece space() { return {"WhiteSpace", nullptr}; }
// Works on its own copy, so it can wrap the result of any other helper. It has no effect on a
// text, for which the shown flag is never stored.
Piece hidden(Piece piece) {
  piece.shown = false;
  return piece;
}

// Stores a number format of two components, first the padding with zeros and then the digits. With
// a pad of 2 the number 5 prints as "05".
void writeNumberFormat(vresource dict, int pad) {
  vresource components = vresourceCreateArray(dict, N("Components"), vresDICTIONARY, 2);
  vresource padding = vresourceCreateArrayElement(components, 0, vresDICTIONARY);
  vresourceSetTag(padding, N("Type"), N("Padding"));
  vresourceSetCharacter(padding, N("Character"), '0');
  vresourceSetInteger(padding, N("Count"), pad);
  vresource digits = vresourceCreateArrayElement(components, 1, vresDICTIONARY);
  vresourceSetTag(digits, N("Type"), N("Digits"));
  vresourceSetInteger(digits, N("Count"), -1);
  vresourceSetInteger(digits, N("Grouping"), 0);
  vresourceSetCharacter(digits, N("Character"), ',');
}

// Writes the pieces in the form the format loader reads. Which keys an element gets depends on its
// type, and a type outside the four known ones gets its "Type" tag and nothing else.
void writeComponents(vresource dict, const std::vector<Piece> &pieces) {
  vresource array = vresourceCreateArray(dict, N("Components"), vresDICTIONARY, static_cast<uint32_t>(pieces.size()));
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    const Piece &piece = pieces[i];
    vresource element = vresourceCreateArrayElement(array, i, vresDICTIONARY);
    vresourceSetTag(element, N("Type"), N(piece.type));
    std::string type = piece.type;
    if (type == "Number" || type == "Name") vresourceSetTag(element, N("Which"), N(piece.which));
    if (type == "Name") vresourceSetBoolean(element, N("Abbreviated"), piece.abbreviated);
    // Without a pad the element has no "Format" entry at all, and the number prints in its plain
    // form.
    if (type == "Number" && piece.pad > 0)
      writeNumberFormat(vresourceCreate(element, N("Format"), vresDICTIONARY), piece.pad);
    if (type == "Number" || type == "Name" || type == "WhiteSpace") {
      // The loader insists on these entries: a name without "Shown" makes the whole load fail, as
      // AFailedLoadKeepsWhatTheFormatHad relies on.
      vresourceSetBoolean(element, N("Required"), true);
      vresourceSetBoolean(element, N("Shown"), piece.shown);
    }
    // A text stores neither "Required" nor "Shown", so there is no way to hide one.
    if (type == "Text") {
      // The length is passed separately, so an empty text is stored as a string of length 0.
      vresourceSetString(element, N("Print"), piece.which, static_cast<uint32_t>(std::strlen(piece.which)));
      if (piece.match) {
        vresource match = vresourceCreate(element, N("Match"), vresDICTIONARY);
        vresourceSetString(match, N("RegularExpression"), piece.match, static_cast<uint32_t>(std::strlen(piece.match)));
        vresourceSetBoolean(match, N("CaseSensitive"), false);
        vresourceSetInteger(match, N("Direction"), 0);
      }
    }
  }
}

std::string printed(const vdate &date, vdateFormat *format) { return drain(vdateScribe(&date, format)); }

// "Saturday, 12 December 2026 01:05 PM" style.
const std::vector<Piece> kLongFormat = {
    name("Weekday"), text(", "), number("Date"), space(), name("Month"), space(), number("FullYear"), space(),
    number("12Hour", 2), text(":", ":"), number("Minute", 2), space(), name("Meridian")};

// Formats loaded from a scratch resource file in the test directory; the
// name lists come from the toolkit's resource file of the build.
class DateFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set up before any format is made, because the date module reads its name lists from the
    // toolkit file when it starts.
    restest::useToolkitFile();
    Path path(kFile);
    root = vresourceCreateFile(path, 0600);
  }
  void TearDown() override {
    for (vdateFormat *format : formats) vdateFormatDestroy(format);
    // The root is 0 when SetUp or reopen failed to get a file, and then there is nothing to close.
    if (root) vresourceCloseFile(root);
  }
  // A new dictionary holding the components.
  vresource stored(const std::vector<Piece> &pieces) {
    // The running number gives each dictionary its own key, "format0", "format1" and so on, so a
    // test can store several formats side by side.
    vresource dict = vresourceCreate(root, N(("format" + std::to_string(next++)).c_str()), vresDICTIONARY);
    writeComponents(dict, pieces);
    return dict;
  }
  // A format loaded from them, destroyed at the end of the test.
  vdateFormat *load(const std::vector<Piece> &pieces) { return keep(vdateFormatLoad(stored(pieces))); }
  // Hands the format to the fixture, which destroys it in TearDown. A test that destroys a format
  // itself must not pass it here.
  vdateFormat *keep(vdateFormat *format) {
    formats.push_back(format);
    return format;
  }
  // Forces the next reads to come from the file on disk. Resources obtained before this call
  // belong to the closed file and have to be looked up again from the new root.
  void reopen() {
    vresourceCloseFile(root);
    // Cleared before the file is opened again, so that TearDown does not close the old root a
    // second time if opening raises.
    root = 0;
    Path path(kFile);
    root = vresourceOpenFile(path, vfsOPEN_READ_WRITE);
  }

  static constexpr const char *kFile = "formats.vr";
  vresource root = 0;
  int next = 0;
  std::vector<vdateFormat *> formats;
};

TEST_F(DateFormat, HoursUnderTheTwoClocksAndTheMeridians) {
  // On the 12-hour clock the hours 0 and 12 both print as 12, and 13 starts again at 1. The
  // meridian changes at hour 12, so noon is PM and midnight is AM.
  vdateFormat *format = load({number("12Hour"), space(), number("24Hour"), space(), name("Meridian")});
  struct Case {
    int hours;
    const char *expected;
  } cases[] = {{0, "12 0 AM"}, {1, "1 1 AM"}, {11, "11 11 AM"}, {12, "12 12 PM"}, {13, "1 13 PM"}, {23, "11 23 PM"}};
  for (const Case &c : cases) EXPECT_EQ(printed(dateOf(2026, 12, 12, c.hours), format), c.expected) << c.hours;
}

TEST_F(DateFormat, DayMonthAndYearNumbers) {
  // The short year is the remainder after division by 100, printed without padding: 2000 gives "0"
  // and -45 stays "-45". The day of the year prints one higher than the stored index, so 1 March
  // 1996, index 60, prints as 61.
  vdateFormat *format = load({number("Date"), text("/"), number("Month"), text("/"), number("FullYear"), text(" '"),
                              number("AbbrevYear"), text(" day "), number("DayOfYear"), text(" "), number("Minute"),
                              text(":"), number("Second")});
  struct Case {
    vdate date;
    const char *expected;
  } cases[] = {
      {dateOf(2026, 1, 1, 0, 0, 0), "1/1/2026 '26 day 1 0:0"},  // the first day and month print as 1
      {dateOf(1996, 3, 1, 9, 5, 59), "1/3/1996 '96 day 61 5:59"},
      {dateOf(2000, 3, 1), "1/3/2000 '0 day 61 0:0"},
      {dateOf(1900, 3, 1), "1/3/1900 '0 day 60 0:0"},
      {dateOf(1999, 12, 31), "31/12/1999 '99 day 365 0:0"},
      {dateOf(-45, 3, 15), "15/3/-45 '-45 day 74 0:0"},
  };
  for (const Case &c : cases) EXPECT_EQ(printed(c.date, format), c.expected);
}

TEST_F(DateFormat, LongAndAbbreviatedFormats) {
  vdateFormat *full = load(kLongFormat);
  // Here the short year is padded to two digits, which turns the 0 of the year 2000 into "00".
  vdateFormat *abbreviated = load({name("Weekday", true), space(), number("Date"), space(), name("Month", true),
                                   space(), number("AbbrevYear", 2)});
  struct Case {
    vdate date;
    const char *full, *abbreviated;
  } cases[] = {
      {dateOf(2026, 12, 12, 13, 5), "Saturday, 12 December 2026 01:05 PM", "Sat 12 Dec 26"},
      {dateOf(1970, 1, 1, 0, 0), "Thursday, 1 January 1970 12:00 AM", "Thu 1 Jan 70"},
      {dateOf(2000, 2, 29, 11, 59), "Tuesday, 29 February 2000 11:59 AM", "Tue 29 Feb 00"},
      {dateOf(2001, 9, 9, 12, 30), "Sunday, 9 September 2001 12:30 PM", "Sun 9 Sep 01"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(printed(c.date, full), c.full);
    EXPECT_EQ(printed(c.date, abbreviated), c.abbreviated);
  }
}

TEST_F(DateFormat, HiddenComponentsPrintNothingWhileTextsAlwaysPrint) {
  // Only the two texts are left to print. The last piece also has a number format, and its padding
  // must not appear either.
  vdateFormat *format = load({hidden(number("FullYear")), text("<"), hidden(name("Weekday")), hidden(space()),
                              hidden(name("Meridian")), text(">"), hidden(number("Date", 4))});
  EXPECT_EQ(printed(dateOf(2026, 12, 12), format), "<>");
}

TEST_F(DateFormat, EachPieceIsCutToTheRoomLeft) {
  vdateFormat *format = load(kLongFormat);
  vdate date = dateOf(2026, 12, 12, 13, 5);
  const std::string whole = "Saturday, 12 December 2026 01:05 PM";
  // Goes from no room at all to two characters more than needed, so the cut falls once at every
  // position, inside pieces as well as between them.
  for (size_t room = 0; room <= whole.size() + 2; ++room) {
    vscribe *scribe = vdateScribe(&date, format);
    // Asking for the length leaves the scribe usable, and the same one is copied out below.
    EXPECT_EQ(vscribeLengthBounded(scribe, room), std::min(room, whole.size())) << room;
    // The filler and the few spare characters make a write beyond the room visible instead of
    // letting it run past the buffer.
    std::string buffer(whole.size() + 4, '#');
    char *end = static_cast<char *>(vscribeCopyOutBounded(scribe, buffer.data(), room));
    EXPECT_EQ(std::string(buffer.data(), end), whole.substr(0, room)) << room;
    EXPECT_EQ(buffer.find_first_not_of('#', static_cast<size_t>(end - buffer.data())), std::string::npos)
        << "nothing written past the room " << room;
  }
}

TEST_F(DateFormat, TimeZonesAndStoredNamesNoOneKnows) {
  // An unknown number prints as -1, while an unknown name, an unknown component type and a missing
  // time zone print nothing. The pieces therefore join to "[", "]", " ", "-1" and " ".
  vdateFormat *format = load({text("["), name("TimeZone"), text("]"), {"Calendar", nullptr}, text(" "),
                              number("Fortnight"), text(" "), name("Phase")});
  vdate date = dateOf(2026, 12, 12);
  EXPECT_EQ(printed(date, format), "[] -1 ");
  date.timeZone = "CET";
  EXPECT_EQ(printed(date, format), "[CET] -1 ");
  // The unknown names are stored back as they were read.
  vresource copy = vresourceCreate(root, N("copy"), vresDICTIONARY);
  // Storing has to keep names the module cannot interpret, or a format would lose components by
  // being loaded and saved again.
  vobjectStore(&format->object, copy);
  vresource components = vresourceGet(copy, N("Components"));
  // Index 3 is the component of the unknown type and index 5 the unknown number, counting the
  // texts as components too.
  EXPECT_EQ(vresourceGetTag(vresourceGetElement(components, 3), N("Type")), N("Calendar"));
  EXPECT_EQ(vresourceGetTag(vresourceGetElement(components, 5), N("Which")), N("Fortnight"));
  EXPECT_EQ(printed(date, keep(vdateFormatLoad(copy))), "[CET] -1 ");
}

TEST_F(DateFormat, NamesOutsideTheirListsRaise) {
  // The text in front means that one component has already been handled when the weekday raises.
  vdateFormat *weekday = load({text("x"), name("Weekday")});
  vdateFormat *month = load({name("Month", true)});
  vdateFormat *dayOfYear = load({number("DayOfYear")});
  vdate badWeekday = dateOf(2026, 12, 12);
  badWeekday.weekday = 7;
  vdate negativeWeekday = dateOf(2026, 12, 12);
  // The value -2 is used because -1 would make the getter compute the proper weekday and nothing
  // would be raised.
  negativeWeekday.weekday = -2;
  vdate month12 = dateOf(2026, 13, 1);  // month index 12: a day of year, but no month name
  vdate month13 = dateOf(2026, 14, 1);
  struct Case {
    const char *what;
    const vdate *date;
    vdateFormat *format;
  } cases[] = {{"weekday 7", &badWeekday, weekday},    {"weekday -2", &negativeWeekday, weekday},
               {"month 12 by name", &month12, month},  {"month 13 by name", &month13, month},
               {"month 13 by number", &month13, dayOfYear}, {"month 13 weekday", &month13, weekday}};
  for (const Case &c : cases) {
    // A bad date is found only while the format is being printed. Creating the scribe succeeds, as
    // the separate call below shows.
    EXPECT_EQ(raised([&] { drain(vdateScribe(c.date, c.format)); }), &vexArgClass) << c.what;
    // The length raises as the copy does; the scribe stays the caller's.
    vscribe *scribe = vdateScribe(c.date, c.format);
    EXPECT_EQ(raised([&] { vscribeLength(scribe); }), &vexArgClass) << c.what;
    vscribeDestroy(scribe);
  }
  // Index 12 counts all 365 days of 2026 before the first day, and printing adds one. The same
  // record raised above when its month was asked for by name.
  EXPECT_EQ(printed(month12, dayOfYear), "366");
  vdate date = dateOf(2026, 12, 12);
  // Null arguments, unlike bad dates, are refused as soon as the scribe is created.
  EXPECT_EQ(raised([&] { vdateScribe(nullptr, weekday); }), &vexArgNullClass);
  EXPECT_EQ(raised([&] { vdateScribe(&date, nullptr); }), &vexArgNullClass);
}

TEST_F(DateFormat, CopiesOwnTheirNumberFormatsAndMatchExpressions) {
  // Not handed to keep, because the test destroys the source itself before it uses the copies.
  vdateFormat *source = vdateFormatLoad(stored(kLongFormat));
  vdate date = dateOf(2026, 12, 12, 13, 5);
  auto *clone = keep(reinterpret_cast<vdateFormat *>(vobjectClone(&source->object)));
  // The target starts with components and a number format of its own. Copying must replace them,
  // not append to them, for the counts below to match.
  vdateFormat *replaced = load({text("old"), number("FullYear", 6)});
  vobjectCopy(&source->object, &replaced->object);
  for (vdateFormat *copy : {clone, replaced}) {
    ASSERT_EQ(vdateFormatCount(copy), vdateFormatCount(source));
    for (int i = 0; i < vdateFormatCount(copy); ++i) {
      const vdateComponent &from = source->components[i], &to = copy->components[i];
      EXPECT_EQ(to.kind, from.kind);
      EXPECT_EQ(to.which, from.which);
      // Each copy needs its own objects and texts. A shared pointer would dangle once the source
      // is destroyed and would be freed again with the copy.
      if (from.format) { EXPECT_NE(to.format, from.format); }
      if (from.match) { EXPECT_NE(to.match, from.match); }
      if (from.print) { EXPECT_NE(to.print, from.print); }
    }
  }
  vdateFormatDestroy(source);
  for (vdateFormat *copy : {clone, replaced}) {
    EXPECT_EQ(printed(date, copy), "Saturday, 12 December 2026 01:05 PM");
    // Component 9 of the long format is the ":" between hours and minutes, the only one stored
    // with a match pattern.
    EXPECT_NE(vregexpSearch(copy->components[9].match, "a:b", -1, nullptr), nullptr);
  }
}

TEST_F(DateFormat, StoredAndLoadedAgain) {
  // Mixes shown and hidden pieces, a number format, a match pattern and an empty text, so that
  // each stored property has at least one component that would reveal its loss.
  vdateFormat *format = load({hidden(number("Second", 3)), text("at ", "at|@"), name("Month", true), space(),
                              hidden(space()), name("Meridian"), text("")});
  vobjectSetTag(&format->object, N("Stamp"));
  vresource dict = vresourceCreate(root, N("stored"), vresDICTIONARY);
  vobjectStore(&format->object, dict);
  reopen();
  dict = vresourceGet(root, N("stored"));
  EXPECT_EQ(vresourceGetTag(dict, N("Class")), N("vdateFormat"));
  // The general loader has to find the class from the "Class" tag in the dictionary, so the result
  // is checked before it is cast.
  vobject *object = vobjectLoadNew(dict);
  ASSERT_TRUE(vinstanceIsKindOf(&object->instance, vdateGetFormatClass()));
  auto *loaded = keep(reinterpret_cast<vdateFormat *>(object));
  // The tag comes back with the format, by either loader.
  EXPECT_EQ(vobjectGetTag(&loaded->object), N("Stamp"));
  EXPECT_EQ(vobjectGetTag(&keep(vdateFormatLoad(dict))->object), N("Stamp"));
  ASSERT_EQ(vdateFormatCount(loaded), vdateFormatCount(format));
  for (int i = 0; i < vdateFormatCount(format); ++i) {
    const vdateComponent &a = format->components[i], &b = loaded->components[i];
    EXPECT_EQ(b.kind, a.kind) << i;
    EXPECT_EQ(b.which, a.which) << i;
    EXPECT_EQ(b.abbreviated, a.abbreviated) << i;
    EXPECT_EQ(b.required, a.required) << i;
    EXPECT_EQ(b.shown, a.shown) << i;
    // Loading makes new objects, so only their presence is compared here. The texts and patterns
    // are compared by content below.
    EXPECT_EQ(b.format != nullptr, a.format != nullptr) << i;
    EXPECT_EQ(b.match != nullptr, a.match != nullptr) << i;
    if (a.print) { EXPECT_STREQ(b.print, a.print) << i; }
    if (a.match) { EXPECT_STREQ(b.match->pattern, a.match->pattern) << i; }
  }
  EXPECT_EQ(vdateFormatCount(loaded), 7);
  vdate date = dateOf(2026, 3, 4, 15, 0, 7);
  // The hidden second and the hidden space drop out and the empty text adds nothing, which leaves
  // "at ", "Mar", " " and "PM".
  EXPECT_EQ(printed(date, loaded), "at Mar PM");
  EXPECT_EQ(printed(date, loaded), printed(date, format));
  // The hidden second keeps its padded number format.
  loaded->components[0].shown = 1;
  // The second is 7 and its format pads to three digits. Being hidden only kept it from printing
  // and did not lose the format.
  EXPECT_EQ(printed(date, loaded), "007at Mar PM");
}

TEST_F(DateFormat, AFailedLoadKeepsWhatTheFormatHad) {
  vdateFormat *format = load({number("Date"), text("."), number("Month")});
  vresource broken = stored({text("!"), number("FullYear", 4), name("Weekday")});
  // The third stored component lacks "Shown": loading it fails after a
  // number format was already loaded for the second.
  vresourceRemove(vresourceGetElement(vresourceGet(broken, N("Components")), 2), N("Shown"));
  // Which exception arises is left open here. What counts is that the load fails.
  EXPECT_NE(raised([&] { vdateFormatLoadComponents(format, broken); }), nullptr);
  // Loading is all or nothing: the two components read before the failure must not have been added
  // to the format.
  EXPECT_EQ(vdateFormatCount(format), 3);
  EXPECT_EQ(printed(dateOf(2026, 12, 12), format), "12.12");
  EXPECT_NE(raised([&] { vdateFormatLoad(broken); }), nullptr);

  // Loading appends.
  vdateFormatLoadComponents(format, stored({text("."), number("FullYear")}));
  // The two new components follow the three old ones, so "12.12" is continued with ".2026".
  EXPECT_EQ(printed(dateOf(2026, 12, 12), format), "12.12.2026");

  // A stored object of another class is no date format.
  vresource other = vresourceCreate(root, N("other"), vresDICTIONARY);
  vregexp *regexp = vregexpCreate(vscribeLiteral("a"));
  // Storing records the object's own class in the dictionary, and the format loader refuses it for
  // that reason.
  vobjectStore(&regexp->object, other);
  vregexpDestroy(regexp);
  EXPECT_EQ(raised([&] { vdateFormatLoad(other); }), &vexArgClass);
}

// Starting up (the "vdate" dictionary, the class, the name lists), loading,
// copying and printing raise Memory on each failed allocation and work
// afterwards. What other modules start on first use is started beforehand,
// each recovering under its own tests: the toolkit file (the installation
// lookup), the number module with its normal format and a printed number,
// and the classes of number formats and regular expressions.
TEST_F(DateFormat, RecoversFromEachFailedAllocation) {
  // Stored in advance, so that building the test data is not itself hit by the failing
  // allocations.
  vresource dict = stored(kLongFormat);
  vinstGetResource();
  drain(vnumPrintInteger(1, vnumGetDecimalDigits(), vnumGetNormalFormat(), nullptr, 0, -1));
  vnumGetFormatClass();
  vregexpGetClass();
  struct Destroy {
    void operator()(vdateFormat *format) const { vdateFormatDestroy(format); }
  };
  expectRecoversFromEachFailedAllocationForked(
      [&] {
        // The owning pointers destroy whatever was already made when a later step raises, so a
        // failed attempt leaves no format behind.
        std::unique_ptr<vdateFormat, Destroy> source(vdateFormatLoad(dict));
        std::unique_ptr<vdateFormat, Destroy> copy(reinterpret_cast<vdateFormat *>(vobjectClone(&source->object)));
        // The source goes before the printing, so the text comes from the copy alone.
        source.reset();
        return printed(dateOf(2026, 12, 12, 13, 5), copy.get()) == "Saturday, 12 December 2026 01:05 PM";
      },
      48);
}

// ---- the name lists -----------------------------------------------------------------------

// A program at <test dir>/bin/prog, whose installation lookup finds a
// toolkit file at <test dir>/lib/vnembra5.vr when one is written there.
class DateNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[1024];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    std::string top = buffer;
    std::filesystem::create_directories(top + "/bin");
    std::filesystem::create_directories(top + "/lib");
    std::filesystem::create_directories(top + "/home");
    // With the variable set, the lookup could find another toolkit file. Without it, the lib
    // directory beside the program's own directory decides.
    unsetenv("NEMBRAHOME");
    setenv("HOME", (top + "/home").c_str(), 1);
    // The lookup starts from this program path, so it is set before the file system starts up.
    platformTestSetModuleFileName((top + "/bin/prog").c_str());
    static char name[] = "prog";
    char *arguments[] = {name, nullptr};
    vfsStartup(1, arguments);
  }
  // Writes the toolkit file with a "vdate" dictionary of these lists.
  static void writeToolkitFile(const std::vector<std::pair<const char *, std::vector<const char *>>> &lists) {
    // The path is relative to the test directory, which makes it the lib directory that SetUp
    // created. The file has to be written before the first use of a date format, when the name
    // lists are read.
    Path path("lib/vnembra5.vr");
    vresource root = vresourceCreateFile(path, 0600);
    vresource vdate = vresourceCreate(root, N("vdate"), vresDICTIONARY);
    for (const auto &[tag, names] : lists) {
      vresource array = vresourceCreateArray(vdate, N(tag), vresSTRING, static_cast<uint32_t>(names.size()));
      for (uint32_t i = 0; i < names.size(); ++i)
        vresourceSetElementString(array, i, names[i], static_cast<uint32_t>(std::strlen(names[i])));
    }
    vresourceCloseFile(root);
  }
};

TEST_F(DateNames, ComeFromTheVdateDictionaryAndMissingEntriesPrintNothing) {
  // The lengths are wrong on purpose: some lists are too long, some too short and one is empty.
  // Surplus entries such as "extra" and "x" are ignored, and an index past the end of a list
  // yields an empty name.
  writeToolkitFile({{"Meridians", {"vm", "nm", "extra"}},
                    {"Weekdays", {"za", "zo", "ma"}},
                    {"AbbrevWeekdays", {}},
                    {"Months", {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec", "x"}},
                    {"AbbrevMonths", {"j"}}});
  // Starts without components, and the load below appends the stored ones.
  vdateFormat *format = vdateFormatCreate();
  Path path("formats.vr");
  vresource root = vresourceCreateFile(path, 0600);
  vresource dict = vresourceCreate(root, N("f"), vresDICTIONARY);
  writeComponents(dict, {name("Weekday"), text("|"), name("Weekday", true), text("|"), name("Month"), text("|"),
                         name("Month", true), text("|"), name("Meridian")});
  vdateFormatLoadComponents(format, dict);
  // For Monday 14 December at 12 o'clock, weekday 2 gives "ma", the empty list gives nothing,
  // month index 11 gives "dec", the one-entry list has nothing for December, and noon gives "nm".
  // Only January finds its short name "j".
  struct Case {
    vdate date;
    const char *expected;
  } cases[] = {
      {dateOf(2026, 12, 12, 9), "za||dec||vm"},   // Saturday, weekday 0
      {dateOf(2026, 12, 14, 12), "ma||dec||nm"},  // Monday, weekday 2
      {dateOf(2026, 12, 15, 23), "||dec||nm"},    // Tuesday: the list holds no name for it
      {dateOf(2026, 1, 15), "||jan|j|vm"},
  };
  for (const Case &c : cases) EXPECT_EQ(printed(c.date, format), c.expected);
  vdateFormatDestroy(format);
  vresourceCloseFile(root);
}

TEST_F(DateNames, AToolkitFileWithoutThemStartsNothing) {
  // No toolkit file is installed: the lookup answers an empty scratch file.
  const vexClass *missing = raised([] { vresourceGet(vinstGetResource(), N("vdate")); });
  // This is the exception a lookup of an absent entry raises. The date module must pass on the
  // same one and not hide it behind an error of its own.
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(raised([] { vdateGetFormatClass(); }), missing);
  // The second call must raise as well. Returning a format here would mean that the failed start
  // had been recorded as complete.
  EXPECT_EQ(raised([] { vdateFormatCreate(); }), missing) << "a failed start-up is tried again";
}

}  // namespace
