// Date formats: dates printed under the control of data.
//
// A date format (vdateFormat) is a stored object holding an ordered list of
// components, each a number (seconds, hours, day, year ...), a name
// (weekday, month, meridian, time zone), a literal text, or white space.
// The names of weekdays, months and meridians come from the "vdate"
// dictionary of the toolkit's resource file, so they can be localised
// without changing code. Printing makes a scribe over a date record and a
// format that lays the date out when it is read.
//
// Stored form: the object's dictionary with "Components", an array of
// dictionaries, one per component in order: "Type" (tag: "Number", "Name",
// "Text", "WhiteSpace"); Number: "Which" (tag), "Format" (a stored number
// format, absent for the normal one), "Required", "Shown"; Name: "Which",
// "Abbreviated", "Required", "Shown"; Text: "Print" (string), "Match" (a
// stored regular expression, absent when none); WhiteSpace: "Required",
// "Shown". The object's "Tag" is stored and loaded back with the rest.
//
// Calendar: the proleptic Gregorian calendar for every year, negative
// years included (year 0 is a leap year; weekday 0 is the weekday of year
// 0, January 1, a Saturday).
#pragma once

#include <cstddef>
#include <cstdint>

#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/varray.h"
#include "runtime/vport.h"

typedef struct vscribe vscribe;
typedef char vstr;
typedef struct vnumFormat vnumFormat;
typedef struct vregexp vregexp;

// ---- date records -------------------------------------------------------------------------

// A date. Day of month and month count from 0; weekday and day of year are
// -1 until computed (vdateGetWeekday, vdateGetDayOfYear, or printing).
typedef struct vdate {
  vword reserved[2];     // not used by anything here
  uint8_t seconds;       // 0-59
  uint8_t minutes;       // 0-59
  uint8_t hours;         // 0-23
  uint8_t dayOfMonth;    // 0 is the first day
  uint8_t month;         // 0 is January
  int8_t weekday;        // 0 Saturday ... 6 Friday, or -1
  int16_t year;          // the full year
  int16_t dayOfYear;     // 0 is January 1, or -1
  const char *timeZone;  // a zero-terminated time-zone name (the caller's), or null
} vdate;

// The day of year (0-based), computed and stored when the record holds -1:
// the lengths of the months before the record's month plus the day of
// month. Month 12 is accepted (it counts the whole year); a month outside
// 0-12 raises Arg, a null record Arg/Null.
int vdateGetDayOfYear(vdate *date);
// The weekday (0 Saturday ... 6 Friday), computed and stored when the
// record holds -1 (the day of year is computed on the way). Arg for a
// month outside 0-12, Arg/Null for a null record.
int vdateGetWeekday(vdate *date);
// Days from `from` to `to` (negative when `to` lies before), counting leap
// days as the proleptic Gregorian calendar does for every year. Computes
// the days of year of both records; raises as vdateGetDayOfYear does.
int32_t vdateGetDaysBetween(vdate *from, vdate *to);
// 1 when February of `year` has 29 days.
int vdateIsLeapYear(int year);

// ---- date formats -------------------------------------------------------------------------

enum vdateComponentKind : uint8_t {
  vdateNUMBER = 0,
  vdateNAME = 1,
  vdateTEXT = 2,
  vdateWHITE_SPACE = 3,
  vdateUNKNOWN = 4,  // a stored type no one knows: prints nothing, stores its type back
};

// "Which" of a Number component, in the order of the stored names.
enum vdateNumberWhich : uint8_t {
  vdateSECOND = 0,
  vdateMINUTE = 1,
  vdateHOUR_12 = 2,
  vdateHOUR_24 = 3,
  vdateDATE = 4,
  vdateDAY_OF_YEAR = 5,
  vdateMONTH_NUMBER = 6,
  vdateABBREV_YEAR = 7,
  vdateFULL_YEAR = 8,
};

// "Which" of a Name component, in the order of the stored names.
enum vdateNameWhich : uint8_t {
  vdateMERIDIAN = 0,
  vdateWEEKDAY = 1,
  vdateMONTH_NAME = 2,
  vdateTIME_ZONE = 3,
};

// A "Which" read from a file that names none of the above: a Number prints
// -1, a Name prints nothing; the stored name is kept and stored back.
inline constexpr uint8_t vdateWHICH_UNKNOWN = 0xFF;

// One component (the elements of vdateFormat::components). Only the fields
// of its kind are used; the others are zero.
typedef struct vdateComponent {
  uint8_t kind;             // vdateComponentKind
  uint8_t which;            // Number: vdateNumberWhich; Name: vdateNameWhich
  uint8_t abbreviated;      // Name: use the abbreviated name list
  uint8_t required;         // Number, Name, WhiteSpace: kept for matching; printing ignores it
  uint8_t shown;            // Number, Name, WhiteSpace: printed only when set
  vnumFormat *format;       // Number: owned, or null for the normal format
  vstr *print;              // Text: the literal printed (owned)
  vregexp *match;           // Text: owned, or null
  const vname *storedName;  // the unknown type or which as read, else null
} vdateComponent;

typedef struct vdateFormat {
  vobject object;             // class and tag
  vdateComponent *components; // a varray of component records, in order
} vdateFormat;

// The class (named "vdateFormat", superclass vobjectClass); the first call
// also runs vdateStartup.
vclass *vdateGetFormatClass(void);
// Once: interns the stored vocabulary and finds the "vdate" dictionary of
// the toolkit's resource file (its absence raises what vresourceGet
// raises; the next call tries again). The name lists are read from it on
// first use and freed at process exit.
void vdateStartup(void);

// A new format without components; the caller destroys it.
vdateFormat *vdateFormatCreate(void);
inline void vdateFormatDestroy(vdateFormat *format) { vinstanceDestroy(&format->object.instance); }
// A new object of the class named by "Class" (which must be vdateFormat or
// a subclass, else Arg), else a new vdateFormat filled from "Components".
vdateFormat *vdateFormatLoad(vresource resource);
// Appends the components stored under "Components" (the dictionary's).
// On a failure the format keeps the components it had before the call.
void vdateFormatLoadComponents(vdateFormat *format, vresource resource);
// The number of components.
inline int vdateFormatCount(const vdateFormat *format) { return varrayCount(format->components); }

// A scribe that prints the date under the format when it is read: each
// component in order, each piece cut to the room left. The record is
// copied (its time-zone name is not: it must stay valid, like the format,
// until the scribe is consumed). A null date or format raises Arg/Null.
// Reading raises Arg for a weekday outside 0-6 or a month outside 0-11
// under a Name component, or a month outside 0-12 when the day of year or
// weekday has to be computed.
vscribe *vdateScribe(const vdate *date, vdateFormat *format);
