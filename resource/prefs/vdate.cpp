// Date formats: the calendar arithmetic (day of year, weekday, days
// between dates), the vdateFormat class with its stored form, the name
// lists of the toolkit's "vdate" dictionary, and the printed-date scribe.
#include "resource/prefs/vdate.h"

#include <cstring>

#include "resource/objects/vregexp.h"
#include "resource/prefs/vinst.h"
#include "resource/prefs/vnum.h"
#include "runtime/varray.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

// ---- vocabulary ---------------------------------------------------------------------------

const char *const kKindNames[] = {"Number", "Name", "Text", "WhiteSpace"};
// Each position is the number a loaded component keeps in `which`, so the order must match
// vdateNumberWhich: "24Hour" stands at index 3, which is vdateHOUR_24.
const char *const kNumberWhichNames[] = {"Second", "Minute",     "12Hour",     "24Hour",  "Date",
                                         "DayOfYear", "Month", "AbbrevYear", "FullYear"};
// The order must match vdateNameWhich for the same reason; a name inserted in the middle would
// change what loaded formats print.
const char *const kNameWhichNames[] = {"Meridian", "Weekday", "Month", "TimeZone"};
// The value equals vdateUNKNOWN, so a kind below this count is one with a stored name and a slot
// in kindNames.
constexpr int kKindCount = 4;
constexpr int kNumberWhichCount = 9;
constexpr int kNameWhichCount = 4;

// The interned forms are filled by internNames and are null before it runs. Loading compares names
// with them by pointer, and storing writes them back.
const vname *kindNames[kKindCount];
const vname *numberWhichNames[kNumberWhichCount];
const vname *nameWhichNames[kNameWhichCount];

const vname *nameComponents = nullptr;
const vname *nameType = nullptr;
const vname *nameWhich = nullptr;
const vname *nameFormat = nullptr;
const vname *nameAbbreviated = nullptr;
const vname *nameRequired = nullptr;
const vname *nameShown = nullptr;
const vname *namePrint = nullptr;
const vname *nameMatch = nullptr;
const vname *nameVdate = nullptr;

void internNames() {
  // nameVdate is assigned last and so marks the whole vocabulary as complete. If interning raises
  // part of the way through, the next call starts again from the first name.
  if (nameVdate) return;
  for (int i = 0; i < kKindCount; ++i) kindNames[i] = vnameInternLiteral(kKindNames[i]);
  for (int i = 0; i < kNumberWhichCount; ++i) numberWhichNames[i] = vnameInternLiteral(kNumberWhichNames[i]);
  for (int i = 0; i < kNameWhichCount; ++i) nameWhichNames[i] = vnameInternLiteral(kNameWhichNames[i]);
  nameComponents = vnameInternLiteral("Components");
  nameType = vnameInternLiteral("Type");
  nameWhich = vnameInternLiteral("Which");
  nameFormat = vnameInternLiteral("Format");
  nameAbbreviated = vnameInternLiteral("Abbreviated");
  nameRequired = vnameInternLiteral("Required");
  nameShown = vnameInternLiteral("Shown");
  namePrint = vnameInternLiteral("Print");
  nameMatch = vnameInternLiteral("Match");
  nameVdate = vnameInternLiteral("vdate");
}

// The index of `name` among `names`, or -1.
int indexOfName(const vname *name, const vname *const *names, int count) {
  // Comparing pointers is enough because both sides are interned names, where equal text means the
  // same pointer.
  for (int i = 0; i < count; ++i)
    if (names[i] == name) return i;
  return -1;
}

// ---- start-up and the name lists ----------------------------------------------------------

bool started = false;
// Kept apart from `started`, which shutdown clears: a start-up after a shutdown must not register
// the handler a second time.
bool exitHandlerSet = false;
vresource vdateDictionary = 0;

// The values index nameLists, so both must keep the same order.
enum ListIndex { kMeridians, kWeekdays, kAbbrevWeekdays, kMonths, kAbbrevMonths, kListCount };

// A list of names from the "vdate" dictionary, read on first use. Entries
// the file does not hold stay null (and print nothing); entries beyond the
// count are not kept.
struct NameList {
  // The key of the list in the "vdate" dictionary.
  const char *tag;
  // The number of entries kept, at most 12, the size of `entries`. Shorter lists leave the tail
  // null.
  int count;
  // Set only after a complete read, so a failed read is tried again at the next use.
  bool loaded;
  vstr *entries[12];
};

NameList nameLists[kListCount] = {
    {"Meridians", 2, false, {}},      {"Weekdays", 7, false, {}}, {"AbbrevWeekdays", 7, false, {}},
    {"Months", 12, false, {}},        {"AbbrevMonths", 12, false, {}},
};

void freeEntries(vstr **entries, int count) {
  for (int i = 0; i < count; ++i) {
    vstrDestroy(entries[i]);
    // Clearing the pointer keeps a later pass over the same list from destroying the string twice.
    entries[i] = nullptr;
  }
}

// Puts everything back to the state before the first start-up, except for the interned names and
// the handler flag. A later listEntry call finds the list unloaded and goes through vdateStartup
// again.
void shutdown(void) {
  for (NameList &list : nameLists) {
    freeEntries(list.entries, list.count);
    list.loaded = false;
  }
  // The toolkit file closes at exit too: the handle must not outlive it.
  vdateDictionary = 0;
  started = false;
}

void loadList(NameList &list) {
  vresource array = vresourceGet(vdateDictionary, vnameInternLiteral(list.tag));
  uint32_t count = vresourceCount(array);
  // A stored "Weekdays" of 9 entries is cut to 7; one of 5 entries leaves indexes 5 and 6 null.
  if (count > static_cast<uint32_t>(list.count)) count = static_cast<uint32_t>(list.count);
  // The strings are gathered here first, so that a failure in the middle can free them and leave
  // the list itself untouched and unloaded.
  vstr *entries[12] = {};
  try {
    for (uint32_t i = 0; i < count; ++i) entries[i] = vstrFromScribe(vresourceGetElementScribe(array, i), nullptr);
  } catch (...) {
    freeEntries(entries, list.count);
    throw;
  }
  // Ownership of the strings passes to the list. Both arrays hold 12 pointers, so the unused tail
  // is copied as nulls.
  std::memcpy(list.entries, entries, sizeof entries);
  list.loaded = true;
}

// Entry `index` of a list (index checked by the caller), or null.
const vstr *listEntry(ListIndex which, int index) {
  NameList &list = nameLists[which];
  if (!list.loaded) {
    // Loading needs the dictionary handle, which is zero before the first start-up and again after
    // shutdown.
    vdateStartup();
    loadList(list);
  }
  return list.entries[index];
}

// ---- calendar -----------------------------------------------------------------------------

constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Rounds toward minus infinity, where C++ division rounds toward zero. For -1 / 4 the quotient is
// 0 with remainder -1; the signs differ, so the answer becomes -1. The leap-day count needs this
// for years below 1.
int64_t floorDivide(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// Leap days of the years 1 to n (negative for n below 0: minus those of the
// years n + 1 to 0), so that L(y - 1) - L(x - 1) counts the leap years from
// x up to y - 1 whatever their sign.
int64_t leapDaysThrough(int64_t n) { return floorDivide(n, 4) - floorDivide(n, 100) + floorDivide(n, 400); }

// `position` is the argument's place in the public function's parameter list, counted from 1, and
// is reported with the exception.
void checkDate(const vdate *date, const char *procedure, int position) {
  if (!date)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null date", vexSetProcedureName, procedure, vexSetArgPosition,
                 position, vexEND);
}

[[noreturn]] void raiseArg(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// ---- components ---------------------------------------------------------------------------

vdateFormat *asFormat(void *object) { return static_cast<vdateFormat *>(object); }

// Frees what the record owns and nulls the pointers, so releasing it again finds nothing to free.
// storedName is left alone: it is an interned name that the component does not own.
void releaseComponent(vdateComponent &component) {
  if (component.format) vinstanceDestroy(&component.format->object.instance);
  if (component.match) vregexpDestroy(component.match);
  vstrDestroy(component.print);
  component.format = nullptr;
  component.match = nullptr;
  component.print = nullptr;
}

// The range is half open: `from` is released, `to` is not.
void releaseComponents(vdateComponent *components, int from, int to) {
  for (int i = from; i < to; ++i) releaseComponent(components[i]);
}

// Accepts null, which is what a released ArrayGuard and a format already taken apart hold.
void destroyArray(vdateComponent *components) {
  if (!components) return;
  releaseComponents(components, 0, varrayCount(components));
  varrayDestroy(components);
}

// An array that frees its components and itself unless released.
class ArrayGuard {
 public:
  explicit ArrayGuard(vdateComponent *array) : array_(array) {}
  ~ArrayGuard() { destroyArray(array_); }
  ArrayGuard(const ArrayGuard &) = delete;
  ArrayGuard &operator=(const ArrayGuard &) = delete;
  // The address is handed out, not the pointer, because appending can replace the array; the guard
  // then still holds the current one.
  vdateComponent **variable() { return &array_; }
  // Passes ownership to the caller; the destructor then sees null and frees nothing.
  vdateComponent *release() {
    vdateComponent *array = array_;
    array_ = nullptr;
    return array;
  }

 private:
  vdateComponent *array_;
};

constexpr int kFirstRoom = 10;

// `room` is only reserved space: the array starts with no components. A request for 3 reserves 10,
// one for 25 reserves 25.
vdateComponent *createArray(int room) {
  return static_cast<vdateComponent *>(varrayCreate(sizeof(vdateComponent), 0, room > kFirstRoom ? room : kFirstRoom));
}

// A new array of deep copies of the source's components.
vdateComponent *copyComponents(const vdateComponent *source) {
  int count = varrayCount(source);
  ArrayGuard guard(createArray(count));
  for (int i = 0; i < count; ++i) {
    const vdateComponent &from = source[i];
    // An empty record is appended first and filled afterwards. If a clone below raises, the guard
    // releases a record whose unset pointers are null and whose set ones are its own.
    vdateComponent empty{};
    auto *to = static_cast<vdateComponent *>(
        varrayAppend(reinterpret_cast<void **>(guard.variable()), &empty, sizeof(vdateComponent)));
    to->kind = from.kind;
    to->which = from.which;
    to->abbreviated = from.abbreviated;
    to->required = from.required;
    to->shown = from.shown;
    // The pointer is shared, not copied, as names are interned and no component frees them.
    to->storedName = from.storedName;
    if (from.format) to->format = reinterpret_cast<vnumFormat *>(vobjectClone(&from.format->object));
    if (from.match) to->match = reinterpret_cast<vregexp *>(vobjectClone(&from.match->object));
    if (from.print) to->print = vstrCopy(from.print);
  }
  return guard.release();
}

// The "Which" of a stored component: its index among `names`, else
// vdateWHICH_UNKNOWN with the name kept.
void loadWhich(vdateComponent &component, vresource element, const vname *const *names, int count) {
  // Needs a zeroed component: storedName is written only for an unknown name and must otherwise
  // stay null.
  const vname *which = vresourceGetTag(element, nameWhich);
  int index = indexOfName(which, names, count);
  if (index < 0) {
    component.which = vdateWHICH_UNKNOWN;
    component.storedName = which;
  } else {
    component.which = static_cast<uint8_t>(index);
  }
}

uint8_t loadFlag(vresource element, const vname *tag) { return vresourceGetBoolean(element, tag) ? 1 : 0; }

// Fills a zeroed record in place. Each owned object is put in the record as soon as it is loaded,
// so when a later step raises, the caller can release the record and lose nothing.
void loadComponent(vdateComponent &component, vresource element) {
  const vname *type = vresourceGetTag(element, nameType);
  int kind = indexOfName(type, kindNames, kKindCount);
  if (kind < 0) {
    component.kind = vdateUNKNOWN;
    component.storedName = type;
    // The meaning of the other entries depends on the type, so none of them is read.
    return;
  }
  component.kind = static_cast<uint8_t>(kind);
  vresource stored = 0;
  switch (kind) {
    case vdateNUMBER:
      loadWhich(component, element, numberWhichNames, kNumberWhichCount);
      // Without a stored "Format" the pointer stays null, and layOut then takes the normal number
      // format.
      if (vresourceTestGet(element, nameFormat, &stored)) component.format = vnumFormatLoad(stored);
      component.required = loadFlag(element, nameRequired);
      component.shown = loadFlag(element, nameShown);
      break;
    case vdateNAME:
      loadWhich(component, element, nameWhichNames, kNameWhichCount);
      component.abbreviated = loadFlag(element, nameAbbreviated);
      component.required = loadFlag(element, nameRequired);
      component.shown = loadFlag(element, nameShown);
      break;
    case vdateTEXT:
      component.print = vstrFromScribe(vresourceGetScribe(element, namePrint), nullptr);
      if (vresourceTestGet(element, nameMatch, &stored)) component.match = vregexpLoad(stored);
      break;
    // Unknown types returned above, so white space is the only kind that comes here.
    default:  // vdateWHITE_SPACE
      component.required = loadFlag(element, nameRequired);
      component.shown = loadFlag(element, nameShown);
      break;
  }
}

// The stored "Which", when it has a name.
void storeWhich(const vdateComponent &component, vresource element, const vname *const *names, int count) {
  // vdateWHICH_UNKNOWN is 255, beyond both counts (9 and 4), so it selects the name kept at
  // loading and never indexes the table.
  const vname *which = component.which < count ? names[component.which] : component.storedName;
  if (which) vresourceSetTag(element, nameWhich, which);
}

void storeComponent(const vdateComponent &component, vresource element) {
  // This test must come before kindNames is indexed: vdateUNKNOWN is 4, one past its last entry.
  if (component.kind >= kKindCount) {
    if (component.storedName) vresourceSetTag(element, nameType, component.storedName);
    return;
  }
  vresourceSetTag(element, nameType, kindNames[component.kind]);
  switch (component.kind) {
    case vdateNUMBER:
      storeWhich(component, element, numberWhichNames, kNumberWhichCount);
      // A null format writes no entry, so a component using the normal format loads back as one.
      if (component.format)
        vobjectStore(&component.format->object, vresourceCreate(element, nameFormat, vresDICTIONARY));
      vresourceSetBoolean(element, nameRequired, component.required);
      vresourceSetBoolean(element, nameShown, component.shown);
      break;
    case vdateNAME:
      storeWhich(component, element, nameWhichNames, kNameWhichCount);
      vresourceSetBoolean(element, nameAbbreviated, component.abbreviated);
      vresourceSetBoolean(element, nameRequired, component.required);
      vresourceSetBoolean(element, nameShown, component.shown);
      break;
    case vdateTEXT: {
      // A component without a text is stored as an empty string of length 0, so the "Print" entry
      // is written in either case.
      const vstr *print = component.print ? component.print : "";
      vresourceSetString(element, namePrint, print, static_cast<uint32_t>(component.print ? vstrLength(print) : 0));
      if (component.match)
        vobjectStore(&component.match->object, vresourceCreate(element, nameMatch, vresDICTIONARY));
      break;
    }
    default:  // vdateWHITE_SPACE
      vresourceSetBoolean(element, nameRequired, component.required);
      vresourceSetBoolean(element, nameShown, component.shown);
      break;
  }
}

// ---- class slots --------------------------------------------------------------------------

vclass *formatClass = nullptr;

void formatInit(vinstance *instance) {
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  // Every initialised format has an array, even with no components, so counting and appending need
  // no null test.
  asFormat(instance)->components = createArray(kFirstRoom);
}

void formatDestroy(vinstance *instance) {
  vdateFormat *format = asFormat(instance);
  // The format's own parts go first, while the object is still whole; the superclass's destroy
  // comes last.
  destroyArray(format->components);
  format->components = nullptr;
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_DESTROY)(instance);
}

void formatCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  // The copy is made whole before the destination's components go, so a
  // failure leaves the destination as it was.
  vdateComponent *copy = copyComponents(asFormat(source)->components);
  vdateFormat *target = asFormat(destination);
  destroyArray(target->components);
  target->components = copy;
}

vobject *formatCopyInit(vobject *source, vobject *memory) {
  vobject *result = vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
  // The memory is new and holds no earlier components, so unlike formatCopy nothing is destroyed
  // before the assignment.
  asFormat(memory)->components = copyComponents(asFormat(source)->components);
  return result;
}

void formatLoadInit(vobject *memory, vresource resource) {
  // The superclass reads the tag back: the store writes it, and a format
  // that lost it on every reload would not be the object that was stored.
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  vdateFormat *format = asFormat(memory);
  // vdateFormatLoadComponents counts and grows an existing array, so one has to be in place before
  // it is called.
  format->components = createArray(kFirstRoom);
  try {
    vdateFormatLoadComponents(format, resource);
  } catch (...) {
    destroyArray(format->components);
    // Nulled so that the memory is not left pointing to a destroyed array.
    format->components = nullptr;
    throw;
  }
}

void formatStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  const vdateComponent *components = asFormat(object)->components;
  uint32_t count = static_cast<uint32_t>(varrayCount(components));
  // The array is made at its full length first; each component then fills the element of its own
  // index, which keeps the printing order.
  vresource array = vresourceCreateArray(resource, nameComponents, vresDICTIONARY, count);
  for (uint32_t i = 0; i < count; ++i)
    storeComponent(components[i], vresourceCreateArrayElement(array, i, vresDICTIONARY));
}

void checkFormat(const vdateFormat *format, const char *procedure, int position) {
  if (!format)
    _vexGenerate(&vexArgNullClass, vexSetMessage, "null date format", vexSetProcedureName, procedure,
                 vexSetArgPosition, position, vexEND);
}

// ---- printing -----------------------------------------------------------------------------

// What a printed-date scribe holds: its own copy of the record (weekday and
// day of year are computed into it) and the caller's format.
struct PrintState {
  // Being a copy, it can take the computed fields although vdateScribe receives a const date. The
  // second of two readings, length and then text, finds them already computed.
  vdate date;
  // Borrowed: printDestroy frees the state but not the format.
  vdateFormat *format;
};

int64_t numberValue(vdate &date, int which) {
  switch (which) {
    case vdateSECOND: return date.seconds;
    case vdateMINUTE: return date.minutes;
    case vdateHOUR_12:
      // Hours 13 to 23 become 1 to 11, hour 0 becomes 12, and 12 stays: 15 prints as 3, midnight
      // and noon both as 12.
      if (date.hours > 12) return date.hours - 12;
      return date.hours == 0 ? 12 : date.hours;
    case vdateHOUR_24: return date.hours;
    // The record counts days from 0 and people from 1, so 0 prints as 1. Day of year and month
    // below are shifted in the same way.
    case vdateDATE: return date.dayOfMonth + 1;
    case vdateDAY_OF_YEAR: return vdateGetDayOfYear(&date) + 1;
    case vdateMONTH_NUMBER: return date.month + 1;
    // 1999 gives 99 and 2004 gives 4, so a leading zero can come only from the number format. The
    // remainder keeps the sign: year -45 gives -45.
    case vdateABBREV_YEAR: return date.year % 100;
    case vdateFULL_YEAR: return date.year;
    // Reached for vdateWHICH_UNKNOWN and any other value outside the enum.
    default: return -1;
  }
}

// The text of a Name component, or null for none.
const char *nameText(vdate &date, const vdateComponent &component) {
  switch (component.which) {
    // Entry 0 serves hours 0 to 11 and entry 1 the hours from 12 on.
    case vdateMERIDIAN: return listEntry(kMeridians, date.hours < 12 ? 0 : 1);
    case vdateWEEKDAY: {
      int weekday = vdateGetWeekday(&date);
      // A computed weekday lies in 0 to 6, so this catches a value the caller had already put in
      // the record, which vdateGetWeekday returns unchanged.
      if (weekday < 0 || weekday > 6) raiseArg("weekday out of range", "vdateScribe");
      return listEntry(component.abbreviated ? kAbbrevWeekdays : kWeekdays, weekday);
    }
    case vdateMONTH_NAME:
      // Stricter than vdateGetDayOfYear, which accepts month 12: the lists hold 12 entries, and
      // index 12 would read past them. The field is unsigned, so no lower test is needed.
      if (date.month > 11) raiseArg("month out of range", "vdateScribe");
      return listEntry(component.abbreviated ? kAbbrevMonths : kMonths, date.month);
    case vdateTIME_ZONE: return date.timeZone;
    default: return nullptr;
  }
}

// Lays the date out: into `out` when it is not null, else only counting.
// At most `room` characters; each piece is cut to the room left. Answers
// the characters laid out.
size_t layOut(PrintState &state, char *out, size_t room) {
  // `used` never exceeds `room`; each `room - used` below relies on that, since the unsigned
  // difference would otherwise wrap to a huge value.
  size_t used = 0;
  auto put = [&](const char *text, size_t length) {
    // With room 10 and 8 used, a piece of 5 characters is cut to 2. Once the room is full, later
    // pieces add nothing.
    size_t n = length < room - used ? length : room - used;
    if (out && n) std::memcpy(out + used, text, n);
    used += n;
  };
  const vdateComponent *components = state.format->components;
  int count = varrayCount(components);
  for (int i = 0; i < count; ++i) {
    const vdateComponent &component = components[i];
    switch (component.kind) {
      case vdateNUMBER: {
        if (!component.shown) break;
        int64_t value = numberValue(state.date, component.which);
        vnumDigitSet *digits = vnumGetDecimalDigits();
        vnumFormat *format = component.format ? component.format : vnumGetNormalFormat();
        vscribeGuard number(vnumPrintInteger(value, digits, format, nullptr, 0, -1));
        // Counting has to follow the same cuts as copying, or the length announced would differ
        // from the text delivered; hence the bound by the room left.
        if (!out) {
          used += vscribeLengthBounded(number.get(), room - used);
          break;
        }
        size_t length = vscribeLength(number.get());
        // With 3 characters left, "2024" needs 4 and takes the path below, where put copies "202".
        if (length <= room - used) {
          // release() hands the scribe over to the copying call, so the guard does not destroy it
          // as well.
          char *end = static_cast<char *>(vscribeCopyOutBounded(number.release(), out + used, length));
          used = static_cast<size_t>(end - out);
          break;
        }
        // A number refuses a room smaller than itself: it is printed whole
        // aside and cut like any other piece.
        vmemGuard<char> whole(static_cast<char *>(vmemAlloc(length)));
        char *end = static_cast<char *>(vscribeCopyOutBounded(number.release(), whole.get(), length));
        put(whole.get(), static_cast<size_t>(end - whole.get()));
        break;
      }
      case vdateNAME: {
        if (!component.shown) break;
        // A null text, such as a list entry the file lacks or a date without a time zone, prints
        // nothing and is not an error.
        if (const char *text = nameText(state.date, component)) put(text, std::strlen(text));
        break;
      }
      case vdateTEXT:
        if (component.print) put(component.print, vstrLength(component.print));
        break;
      case vdateWHITE_SPACE:
        if (component.shown) put(" ", 1);
        break;
      default:
        break;
    }
  }
  return used;
}

void *printCopy(vscribe *scribe, void *destination, size_t maximum) {
  auto *state = static_cast<PrintState *>(scribe->data);
  char *out = static_cast<char *>(destination);
  // The answer is the position just after the last character written, not a count.
  return out + layOut(*state, out, maximum);
}

size_t printLength(vscribe *scribe, size_t maximum) {
  return layOut(*static_cast<PrintState *>(scribe->data), nullptr, maximum);
}

// Only the state record is freed; the format and the time-zone text in it belong to the caller.
void printDestroy(vscribe *scribe) {
  vmemFree(scribe->data);
  scribe->data = nullptr;
}

const vscribeOps printOps = {printCopy, printLength, printDestroy, 1};

}  // namespace

// ---- calendar -----------------------------------------------------------------------------

int vdateIsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int vdateGetDayOfYear(vdate *date) {
  checkDate(date, "vdateGetDayOfYear", 1);
  // A stored value is returned without a check against the other fields. Code that changes the
  // year, month or day must set dayOfYear, and weekday too, back to -1.
  if (date->dayOfYear != -1) return date->dayOfYear;
  if (date->month > 12) raiseArg("month out of range", "vdateGetDayOfYear");
  int days = date->dayOfMonth;
  for (int m = 0; m < date->month; ++m) days += kMonthLengths[m];
  // Months count from 0, so the leap day is added from March on. For March 1, 2024 the sum is 0 +
  // 31 + 28 = 59, and the leap day makes it 60; February 29 itself gets 31 + 28 = 59 with nothing
  // added.
  if (date->month > 1 && vdateIsLeapYear(date->year)) ++days;
  date->dayOfYear = static_cast<int16_t>(days);
  return days;
}

int32_t vdateGetDaysBetween(vdate *from, vdate *to) {
  checkDate(from, "vdateGetDaysBetween", 1);
  checkDate(to, "vdateGetDaysBetween", 2);
  // From December 31, 2023 to January 1, 2024 the days of year are 364 and 0. The year term gives
  // 365 and no leap day lies between, so the result is 365 + 0 - 364 = 1.
  int64_t fromDay = vdateGetDayOfYear(from);
  int64_t toDay = vdateGetDayOfYear(to);
  int64_t x = from->year;
  int64_t y = to->year;
  // The same expression serves both orders: swapping the years negates it.
  int64_t days = 365 * (y - x) + leapDaysThrough(y - 1) - leapDaysThrough(x - 1) + toDay - fromDay;
  // The years are 16-bit, so the difference stays near 24 million days at most and fits in 32
  // bits.
  return static_cast<int32_t>(days);
}

int vdateGetWeekday(vdate *date) {
  checkDate(date, "vdateGetWeekday", 1);
  if (date->weekday != -1) return date->weekday;
  // The reference: year 0, January 1 (every field zero), weekday 0.
  vdate reference{};
  int32_t days = vdateGetDaysBetween(&reference, date);
  // January 1, 2000 lies 730000 + 484 + 1 = 730485 days after the reference, a multiple of 7, so
  // it is weekday 0. The day before the reference gives -1, whose remainder -1 is raised to 6.
  int weekday = days % 7;
  if (weekday < 0) weekday += 7;
  date->weekday = static_cast<int8_t>(weekday);
  return weekday;
}

// ---- start-up and class -------------------------------------------------------------------

void vdateStartup(void) {
  if (started) return;
  internNames();
  // Looked up before any state is set: if this raises, `started` is still false and the next call
  // repeats the search.
  vresource dictionary = vresourceGet(vinstGetResource(), nameVdate);
  if (!exitHandlerSet) {
    vmoduleAddExitHandler(shutdown);
    exitHandlerSet = true;
  }
  vdateDictionary = dictionary;
  started = true;
}

vclass *vdateGetFormatClass(void) {
  // The date vocabulary first.
  auto superclass = [] {
    // Loading and storing compare and write interned names, so the vocabulary has to exist before
    // the class can be used.
    vdateStartup();
    return vobjectGetClass();
  };
  return vclassBuildOnce(
      &formatClass, superclass, vobjectRECORD_SIZE, sizeof(vdateFormat), "vdateFormat",
      vobjectStoredSlots({formatInit, formatDestroy, formatCopy, formatCopyInit, formatLoadInit, formatStore}));
}

vdateFormat *vdateFormatCreate(void) { return asFormat(vinstanceCreate(vdateGetFormatClass())); }

vdateFormat *vdateFormatLoad(vresource resource) {
  if (vobject *object = vobjectLoadIfClassNamed(resource, vdateGetFormatClass(), "resource object is not a date format",
                                                "vdateFormatLoad"))
    return asFormat(object);
  // The guard destroys the new format if loading its components raises; release() below hands it
  // to the caller.
  vinstanceGuard format(&vdateFormatCreate()->object.instance);
  vdateFormatLoadComponents(asFormat(format.get()), resource);
  return asFormat(format.release());
}

void vdateFormatLoadComponents(vdateFormat *format, vresource resource) {
  checkFormat(format, "vdateFormatLoadComponents", 1);
  // Called for its side effect: it makes sure nameComponents and the type names are interned
  // before they are used below.
  vdateGetFormatClass();
  vresource stored = vresourceGet(resource, nameComponents);
  uint32_t count = vresourceCount(stored);
  if (count == 0) return;
  // The test subtracts instead of adding, so it cannot overflow itself; it keeps the total within
  // an int, the type used for counts and indexes.
  if (count > static_cast<uint32_t>(INT32_MAX - varrayCount(format->components)))
    raiseArg("too many stored components", "vdateFormatLoadComponents");
  // Taken before the array grows, as it is both the index of the first new record and the count to
  // return to on failure.
  int first = varrayCount(format->components);
  auto *added = static_cast<vdateComponent *>(varrayGrowBy(reinterpret_cast<void **>(&format->components),
                                                            static_cast<int>(count), sizeof(vdateComponent)));
  // Zeroed before the first load, because the handler below releases all the new records,
  // including those not reached yet.
  std::memset(static_cast<void *>(added), 0, count * sizeof(vdateComponent));
  try {
    for (uint32_t i = 0; i < count; ++i)
      loadComponent(format->components[first + static_cast<int>(i)], vresourceGetElement(stored, i));
  } catch (...) {
    // Back to the components the format had before.
    releaseComponents(format->components, first, first + static_cast<int>(count));
    // The records are released before this, as shrinking only drops their space and would lose the
    // objects they own.
    varrayShrinkBy(reinterpret_cast<void **>(&format->components), static_cast<int>(count), sizeof(vdateComponent));
    throw;
  }
}

vscribe *vdateScribe(const vdate *date, vdateFormat *format) {
  checkDate(date, "vdateScribe", 1);
  checkFormat(format, "vdateScribe", 2);
  auto *state = static_cast<PrintState *>(vmemAlloc(sizeof(PrintState)));
  state->date = *date;
  state->format = format;
  vscribe *scribe;
  // Until the scribe holds the state, nothing else would free it, so a failure here has to.
  try {
    scribe = vscribeCreate(&printOps);
  } catch (...) {
    vmemFree(state);
    throw;
  }
  // From here on the scribe owns the state, and printDestroy frees it.
  scribe->data = state;
  return scribe;
}
