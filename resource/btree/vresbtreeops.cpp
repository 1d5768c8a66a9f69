// The b-tree format's operation table: the value operations (slots 13 to 100)
// on the records of resource/btree/vresbtree_int.h, and the table itself.
//
// A value operation that takes a tag finds the child through the dictionary
// entry (parent ID, tag number); a null tag acts on the handle itself.
// Changes to a read-only file raise "Resource file is not writable" before
// anything is written. Freeing a resource frees everything below it; a
// damaged file whose dictionaries or arrays lead back to a resource being
// freed raises "Cycle in resource tree" instead of recursing forever.
#define vexMODULE_NAME "vresource"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "resource/btree/vresbtree_int.h"
#include "resource/btree/vresscrap.h"
#include "runtime/vcharset.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

namespace {

typedef _vresBTreeBytes Bytes;
typedef _vresBTreeInfo Info;
// A record where it lies in the file's result buffer: valid until the next
// operation on the file.
typedef std::span<const unsigned char> View;

[[noreturn]] void argError(const char *message) { _vresBTreeRaise(&vexArgClass, message); }
[[noreturn]] void rangeError(const char *message) { _vresBTreeRaise(&vexArgRangeClass, message); }
[[noreturn]] void moduleError(const char *message) { _vresBTreeRaise(&vexModuleClass, message); }

[[noreturn]] void rootError() { argError("Cannot perform operation on root"); }

struct At {
  _vresBTreeFile *file;
  uint32_t id;
};

At at(vresource h) { return {_vresBTreeFileOf(h), vresourceIDOf(h)}; }

// ---- types -----------------------------------------------------------------------

bool isStringType(int type) {
  return type == vresSTRING || type == _vresBTREE_TYPE_MAC_STRING || type == _vresBTREE_TYPE_WIDE_STRING;
}
bool isCharacterType(int type) {
  return type == vresCHARACTER || type == _vresBTREE_TYPE_MAC_CHARACTER || type == _vresBTREE_TYPE_WIDE_CHARACTER;
}
// What a stored type reads as.
int reportedType(int type) {
  if (isStringType(type)) return vresSTRING;
  if (isCharacterType(type)) return vresCHARACTER;
  return type;
}
bool typeMatches(int stored, int wanted) { return reportedType(stored) == wanted; }
// Element types whose elements are IDs of records of their own.
bool holdsRecords(int elementType) {
  return elementType == vresDICTIONARY || elementType == vresARRAY || elementType == vresOPAQUE ||
         isStringType(elementType);
}

uint32_t floatBits(double value) {
  float single;
  if (value != value)
    single = static_cast<float>(value);
  else if (value > FLT_MAX)
    single = FLT_MAX * 2.0f;
  else if (value < -FLT_MAX)
    single = -FLT_MAX * 2.0f;
  else
    single = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &single, 4);
  return bits;
}
double floatOf(uint32_t bits) {
  float single;
  std::memcpy(&single, &bits, 4);
  return single;
}

int characterOf(int type, uint32_t value) {
  if (type == _vresBTREE_TYPE_MAC_CHARACTER) return vcharFromMacRoman((int)(value & 0xFF));
  if (type == _vresBTREE_TYPE_WIDE_CHARACTER) return vcharFromUnicode((int)(value & 0xFFFF));
  return (int)value;
}

// ---- values of records --------------------------------------------------------------

// A string record's characters in the internal set.
std::string textOf(View record, const Info &info) {
  size_t size = record.size();
  size_t header = info.header;
  std::string text;
  if (info.type == _vresBTREE_TYPE_WIDE_STRING) {
    size_t units = size > header ? (size - header) / 2 : 0;
    if (units > 0) units--;
    text.resize(units);
    for (size_t i = 0; i < units; i++) {
      uint16_t unit;
      std::memcpy(&unit, record.data() + header + 2 * i, 2);
      text[i] = (char)vcharFromUnicode(unit);
    }
    return text;
  }
  size_t count = size > header + 1 ? size - header - 1 : 0;
  text.assign(reinterpret_cast<const char *>(record.data() + header), count);
  if (info.type == _vresBTREE_TYPE_MAC_STRING)
    for (char &c : text) c = (char)vcharFromMacRoman((unsigned char)c);
  return text;
}

vstr *vstrOf(const std::string &text) {
  vstr *copy = vstrCreate(text.size());
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return copy;
}

vscribe *scribeOf(const std::string &text) { return vstrScribe(vstrOf(text)); }

// Bytes of an opaque record: its data less the header and, in the short
// form, the 4-byte trailer.
size_t opaqueSize(View record, const Info &info) {
  size_t less = info.header + (info.form == _vresBTREE_FORM_LONG ? 0 : 4);
  return record.size() > less ? record.size() - less : 0;
}

void *copyBytes(const unsigned char *bytes, size_t count) {
  if (count == 0) return nullptr;
  void *copy = vmemAlloc(count);
  std::memcpy(copy, bytes, count);
  return copy;
}

// min(maximum - 1, length - start) characters from start; none for a
// maximum of 0 (no room for anything).
uint32_t copyRange(const std::string &text, uint32_t start, char *buffer, uint32_t maximum) {
  if (maximum == 0 || start >= text.size()) return 0;
  size_t count = std::min<size_t>(maximum - 1, text.size() - start);
  if (count) std::memcpy(buffer, text.data() + start, count);
  return (uint32_t)count;
}

// Reads a scribe out whole (consuming it) into text; room is made for its
// bytes, so a scribe of 16-bit characters cannot overrun the buffer.
std::string drainScribe(vscribe *scribe) {
  if (!scribe) return std::string();
  std::string text;
  try {
    text.resize(vscribeByteLength(scribe));
  } catch (...) {
    vscribeDestroy(scribe);
    throw;
  }
  char *end = static_cast<char *>(vscribeCopyOut(scribe, text.data()));
  text.resize((size_t)(end - text.data()));
  return text;
}

// ---- children ------------------------------------------------------------------------

[[noreturn]] void mislinked() { argError("Damaged resource tree (a child does not name its parent)"); }

// Every child's record names the container that holds it. Handing out only
// children that do keeps a walk from the root out of any cycle a damaged
// file may hold (a cycle's members name each other, never an outsider),
// and the root is never anyone's child. Answers whether the child is a
// dictionary (its record read and found sound).
bool checkLink(_vresBTreeFile *file, uint32_t parent, uint32_t child) {
  if (child == 0) mislinked();
  Info info;
  if (!_vresBTreeReadInfo(file, child, &info)) return false;
  if (info.parent != parent) mislinked();
  return info.type == vresDICTIONARY;
}

// The child under tag (null: the resource itself). The tag's number is
// created in a writable file; a file without a number for it has no child.
// With `verify`, a child whose record names another parent raises, and a
// dictionary found is remembered until the file changes (a tag that has a
// number and a link that was checked stay so while nothing changes).
// Lookups without `verify` are those of typed values, never dictionaries:
// they search.
bool findChild(_vresBTreeFile *file, uint32_t id, const vname *tag, uint32_t *child, bool verify = true) {
  if (!tag) {
    *child = id;
    return true;
  }
  if (verify && _vresBTreeRecallLink(file, id, tag, child)) return true;
  uint32_t number = _vresBTreeTagNumber(file, tag, 1);
  if (!number || !_vresBTreeGetEntry(file, id, number, child)) return false;
  if (verify && checkLink(file, id, *child)) _vresBTreeRememberLink(file, id, tag, *child);
  return true;
}

bool readRecord(_vresBTreeFile *file, uint32_t id, Bytes &record, Info &info) {
  if (!_vresBTreeRead(file, id, record)) return false;
  info = _vresBTreeParse(record.data(), record.size());
  return true;
}

// The record of `id` where it lies, and its fixed part; false when there is none.
bool viewRecord(_vresBTreeFile *file, uint32_t id, View &record, Info &info) {
  const unsigned char *data;
  size_t length;
  if (!_vresBTreeReadInPlace(file, id, &data, &length)) return false;
  record = View(data, length);
  info = _vresBTreeParse(data, length);
  return true;
}

// The child under tag when it exists with the wanted type: its record where
// it lies. The Get form raises "Non-existent resource" where the TestGet
// form answers false.
bool typedChild(vresource h, const vname *tag, int wanted, bool test, View &record, Info &info, At *where = nullptr) {
  At a = at(h);
  uint32_t child;
  if (findChild(a.file, a.id, tag, &child, false) && viewRecord(a.file, child, record, info) &&
      typeMatches(info.type, wanted)) {
    if (tag && (child == 0 || info.parent != a.id)) mislinked();
    if (where) *where = {a.file, child};
    return true;
  }
  if (test) return false;
  argError("Non-existent resource");
}

// Visits the dictionary entries of `id` in tag-number order from tag
// number `from` on, (tag number, child) each, until `visit` answers false;
// answers whether it did.
template <class Visit>
bool visitEntries(_vresBTreeFile *file, uint32_t id, Visit visit, uint32_t from = 0) {
  struct Walk {
    unsigned char prefix[8];
    Visit &visit;
    bool stopped;
  } walk{{}, visit, false};
  _vresBTreeRecordKey(walk.prefix, id);
  vbytePutBig32(walk.prefix + 4, from);
  auto step = [](void *context, const unsigned char *key, uint32_t keyLength, const unsigned char *data,
                 uint32_t dataLength) -> int {
    Walk &w = *static_cast<Walk *>(context);
    if (keyLength < 4 || std::memcmp(key, w.prefix, 4) != 0 || (keyLength != 4 && keyLength != 8)) return 0;
    if (keyLength == 4) return 1;  // the record itself
    if (dataLength < 4) argError("Damaged dictionary entry");
    if (w.visit(vbyteGetBig32(key + 4), vbyteGetBig32(data) & _vresBTREE_MAX_ID)) return 1;
    w.stopped = true;
    return 0;
  };
  file->nthValid = 0;
  _vbtreeVisit(file->tree, walk.prefix, from ? 8 : 4, step, &walk);
  return walk.stopped;
}

// The dictionary entries of `id`, in tag-number order: (tag number, child).
std::vector<std::pair<uint32_t, uint32_t>> entriesOf(_vresBTreeFile *file, uint32_t id) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  visitEntries(file, id, [&](uint32_t number, uint32_t child) {
    entries.emplace_back(number, child);
    return true;
  });
  return entries;
}

// One resource whose contents are being freed: its children (tag number and
// ID for a dictionary's entries; 0 and ID for an array's element records),
// the next child to free, and how the resource itself goes once they are
// gone (its record and its entry under `number` in dictionary `holder`).
struct FreeFrame {
  uint32_t id;
  bool dictionary;
  std::vector<std::pair<uint32_t, uint32_t>> children;
  size_t next;
  bool unlink;  // false for the resource the walk started at
  bool inDictionary;
  uint32_t holder;
  uint32_t number;
};

// Deletes a freed child's record (and its dictionary entry) and frees its ID.
void dropChild(_vresBTreeFile *file, uint32_t child, bool inDictionary, uint32_t holder, uint32_t number) {
  if (inDictionary) {
    if (!_vresBTreeDelete(file, child) || !_vresBTreeDeleteEntry(file, holder, number))
      moduleError("Cannot delete key");
  } else {
    _vresBTreeDelete(file, child);
  }
  _vresBTreeFreeID(file, child);
}

// Frees everything below the resource whose record is given: a dictionary's
// entries and their values, an array's element records (only records that
// name the array as their parent are its elements). `parent` holds the
// resource. The walk keeps its own stack, so a damaged file nesting
// resources ever deeper cannot exhaust the machine stack; a resource met
// again below itself raises "Cycle in resource tree".
void freeContents(_vresBTreeFile *file, uint32_t id, const Bytes &record, uint32_t parent) {
  std::vector<FreeFrame> stack;
  std::unordered_set<uint32_t> path{parent};
  // Answers whether the resource has children (then its frame is pushed).
  auto enter = [&](uint32_t resource, const Bytes &bytes, FreeFrame frame) {
    Info info = _vresBTreeParse(bytes.data(), bytes.size());
    if (info.type == vresDICTIONARY) {
      frame.dictionary = true;
      frame.children = entriesOf(file, resource);
    } else if (info.type == vresARRAY) {
      _vresBTreeArray array;
      if (_vresBTreeParseArray(bytes.data(), bytes.size(), &array) && holdsRecords(array.elementType))
        for (uint32_t i = 0; i < array.count; i++) {
          uint32_t element = _vresBTreeElement(bytes.data(), array, i) & _vresBTREE_MAX_ID;
          if (element) frame.children.emplace_back(0, element);
        }
    }
    if (frame.children.empty()) return false;
    path.insert(resource);
    stack.push_back(std::move(frame));
    return true;
  };
  if (path.count(id)) argError("Cycle in resource tree");
  enter(id, record, FreeFrame{id, false, {}, 0, false, false, 0, 0});
  while (!stack.empty()) {
    FreeFrame &top = stack.back();
    if (top.next == top.children.size()) {
      FreeFrame done = std::move(top);
      stack.pop_back();
      path.erase(done.id);
      if (done.unlink) dropChild(file, done.id, done.inDictionary, done.holder, done.number);
      continue;
    }
    auto [number, child] = top.children[top.next++];
    uint32_t holder = top.id;
    bool dictionary = top.dictionary;
    if (path.count(child)) argError("Cycle in resource tree");
    Bytes childRecord;
    Info childInfo;
    if (!readRecord(file, child, childRecord, childInfo)) {
      if (dictionary) moduleError("Missing child");
      continue;
    }
    if (!dictionary && childInfo.parent != holder) continue;
    if (!enter(child, childRecord, FreeFrame{child, false, {}, 0, true, dictionary, holder, number}))
      dropChild(file, child, dictionary, holder, number);
  }
}

// Frees a resource entirely (what is below it, its record, its ID); for
// array elements, which have no dictionary entry. A record that does not
// name `parent` as its parent is not the element's and is left alone.
void freeResource(_vresBTreeFile *file, uint32_t id, uint32_t parent) {
  Bytes record;
  Info info;
  if (!readRecord(file, id, record, info) || info.parent != parent) return;
  freeContents(file, id, record, parent);
  _vresBTreeDelete(file, id);
  _vresBTreeFreeID(file, id);
}

// A dictionary record with its count changed by `delta`.
Bytes withCount(const Bytes &record, const Info &info, int delta) {
  Bytes changed = record;
  uint32_t count = info.value;
  if (delta < 0 && count == 0) return changed;
  count = delta < 0 ? count - 1 : count + 1;
  if (info.form == _vresBTREE_FORM_SHORT) {
    if (count > _vresBTREE_SHORT_MAX) _vresBTreeRaise(&vexModuleLimitClass, "Too many dictionary entries");
    vbytePutBig32(changed.data(), (count << 8) | (vbyteGetBig32(record.data()) & 0xFF));
  } else if (info.form == _vresBTREE_FORM_LONG && changed.size() >= 16) {
    vbytePutBig32(changed.data() + 12, count);
  } else {
    argError("Unknown dictionary type");
  }
  return changed;
}

// Removes the entry under tag number `number` of dictionary `parent` and
// frees its child.
void removeEntry(_vresBTreeFile *file, uint32_t parent, uint32_t number, uint32_t child) {
  Bytes childRecord;
  if (!_vresBTreeRead(file, child, childRecord)) moduleError("Missing tag");
  freeContents(file, child, childRecord, parent);
  if (!_vresBTreeDelete(file, child) || !_vresBTreeDeleteEntry(file, parent, number)) moduleError("Cannot delete key");
  _vresBTreeFreeID(file, child);
  Bytes record;
  Info info;
  if (readRecord(file, parent, record, info) && info.type == vresDICTIONARY)
    _vresBTreeWrite(file, parent, withCount(record, info, -1));
}

// The dictionary record of `parent` ready to take one more entry (an
// untyped parent becomes a dictionary).
Bytes parentWithOneMore(_vresBTreeFile *file, uint32_t parent) {
  Bytes record;
  Info info;
  if (!readRecord(file, parent, record, info)) moduleError("Non-existent resource");
  if (info.type == vresUNTYPED) {
    record = _vresBTreeEmptyRecord(vresDICTIONARY, info.parent);
    info = _vresBTreeParse(record.data(), record.size());
  } else if (info.type != vresDICTIONARY) {
    argError("Not a dictionary");
  }
  if (info.form != _vresBTREE_FORM_SHORT && info.form != _vresBTREE_FORM_LONG) argError("Unknown dictionary type");
  return withCount(record, info, +1);
}

bool sameFamily(int stored, int wanted) { return reportedType(stored) == reportedType(wanted); }

// Stores a value under tag of h (null: into h itself) and answers the ID
// holding it. `build` makes the record for a given parent. With `keep`, a
// child of the same type keeps its ID and place; otherwise any old value
// is freed first and the child gets a new ID (a null tag keeps h's).
template <class Build>
uint32_t putValue(vresource h, const vname *tag, int type, bool keep, Build build) {
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  _vresBTreeFile *file = a.file;
  if (!tag) {
    if (a.id == 0) rootError();
    Bytes record;
    Info info;
    if (!readRecord(file, a.id, record, info)) argError("Non-existent resource");
    if (!(keep && sameFamily(info.type, type))) {
      freeContents(file, a.id, record, info.parent);
    }
    _vresBTreeWrite(file, a.id, build(info.parent));
    return a.id;
  }
  uint32_t number = _vresBTreeTagNumber(file, tag, 1);
  uint32_t child;
  if (_vresBTreeGetEntry(file, a.id, number, &child)) {
    Info info;
    if (!_vresBTreeReadInfo(file, child, &info)) moduleError("Missing tag");
    // An untyped child takes its first value in place, so handles to it
    // (from vresourceMake) stay valid.
    if (keep && (sameFamily(info.type, type) || info.type == vresUNTYPED)) {
      _vresBTreeWrite(file, child, build(info.parent));
      return child;
    }
    removeEntry(file, a.id, number, child);
  }
  // Link: the parent is checked before anything is written.
  Bytes parent = parentWithOneMore(file, a.id);
  child = _vresBTreeNewID(file);
  _vresBTreeWrite(file, child, build(a.id));
  _vresBTreeWrite(file, a.id, parent);
  _vresBTreePutEntry(file, a.id, number, child);
  return child;
}

void setScalar(vresource h, const vname *tag, int type, uint32_t value) {
  putValue(h, tag, type, true, [&](uint32_t parent) { return _vresBTreeScalarRecord(type, parent, value); });
}

void setString(vresource h, const vname *tag, const char *characters, size_t count) {
  putValue(h, tag, vresSTRING, true,
           [&](uint32_t parent) { return _vresBTreeStringRecord(parent, characters, count); });
}

void setOpaque(vresource h, const vname *tag, const void *bytes, size_t count) {
  putValue(h, tag, vresOPAQUE, true, [&](uint32_t parent) { return _vresBTreeOpaqueRecord(parent, bytes, count); });
}

// The record of a fresh resource: an empty string or opaque value, an
// empty untyped array, else a scalar record holding `value` (0: an empty
// dictionary or an untyped record).
Bytes freshRecord(int type, uint32_t parent, uint32_t value = 0) {
  switch (type) {
    case vresSTRING:
      return _vresBTreeStringRecord(parent, nullptr, 0);
    case vresOPAQUE:
      return _vresBTreeOpaqueRecord(parent, nullptr, 0);
    case vresARRAY:
      return _vresBTreeArrayRecord(parent, vresUNTYPED, 0);
    default:
      return _vresBTreeScalarRecord(type, parent, value);
  }
}

uint32_t tagValue(_vresBTreeFile *file, const vname *name) {
  if (!name) return 0;
  _vresBTreeRequireWritable(file);
  return _vresBTreeTagNumber(file, name, 1);
}

// ---- structure (13-19) ---------------------------------------------------------------

vresource create(vresource h, const vname *tag, vresourceType type);
vresource createArray(vresource h, const vname *tag, vresourceType type, uint32_t count);

vresource make(vresource h, const vname *tag) {
  if (!tag) return h;
  At a = at(h);
  uint32_t child;
  if (findChild(a.file, a.id, tag, &child)) return _vresBTreeHandle(a.file, child);
  return create(h, tag, vresUNTYPED);
}

vresource create(vresource h, const vname *tag, vresourceType type) {
  At a = at(h);
  if (!tag && a.id == 0) rootError();
  if (type < 0 || type == vresARRAY || type > vresOPAQUE) argError("Unknown resource type");
  _vresBTreeRequireWritable(a.file);
  uint32_t value = 0;
  if (type == vresTAG) value = _vresBTreeTagNumber(a.file, vnameInternLiteral("<none>"), 1);
  uint32_t id = putValue(h, tag, type, false, [&](uint32_t parent) { return freshRecord(type, parent, value); });
  return _vresBTreeHandle(a.file, id);
}

vresource makeArray(vresource h, const vname *tag, vresourceType type, uint32_t count) {
  if (!tag) return h;
  At a = at(h);
  uint32_t child;
  if (findChild(a.file, a.id, tag, &child)) return _vresBTreeHandle(a.file, child);
  return createArray(h, tag, type, count);
}

vresource createArray(vresource h, const vname *tag, vresourceType type, uint32_t count) {
  At a = at(h);
  if (!tag && a.id == 0) rootError();
  if (type < 0 || type > vresOPAQUE) argError("Unknown resource type");
  if (count > _vresBTREE_SHORT_MAX) argError("Illegal array size");
  uint32_t id =
      putValue(h, tag, vresARRAY, false, [&](uint32_t parent) { return _vresBTreeArrayRecord(parent, type, count); });
  return _vresBTreeHandle(a.file, id);
}

// The held array record of h for a change: "Missing array" when absent,
// "Malformed array" when it is no array of the element type.
_vresBTreeArraySlot *arrayForChange(At a, int elementType, _vresBTreeArray *array) {
  _vresBTreeArraySlot *slot = _vresBTreeHoldArray(a.file, a.id);
  if (!slot) argError("Missing array");
  if (!_vresBTreeParseArray(slot->record, slot->length, array) || array->elementType != elementType)
    argError("Malformed array");
  return slot;
}

// The count word of an array record set to `count`.
void setArrayCount(unsigned char *record, const _vresBTreeArray &array, uint32_t count) {
  if (array.form == _vresBTREE_FORM_LONG)
    vbytePutBig32(record + 12, count);
  else
    vbytePutBig32(record, (count << 8) | (vbyteGetBig32(record) & 0xFF));
}

// The bytes of an array record of `count` elements: no more than its
// elements take.
size_t arrayLength(const _vresBTreeArray &array, uint32_t count) {
  return array.data + ((size_t)count * (size_t)array.width + 7) / 8;
}

// Stores `value` into element n of the array of element type `elementType`
// (inserting a new element there with `insert`), widening the array when
// needed; answers the element's old value. The held record is changed in
// place: an insert moves only the elements after n.
uint32_t storeElement(At a, int elementType, uint32_t n, uint32_t value, bool insert) {
  _vresBTreeArray array;
  _vresBTreeArraySlot *slot = arrayForChange(a, elementType, &array);
  if (insert ? n > array.count : n >= array.count) argError("Illegal array index");
  if (insert && array.count >= _vresBTREE_SHORT_MAX) argError("Illegal array size");
  uint32_t old = insert ? 0 : _vresBTreeElement(slot->record, array, n);
  if (_vresBTreeWidthFor(value) > array.width) {
    Bytes wider = _vresBTreeRebuildArray(slot->record, array, array.count, _vresBTreeWidthFor(value), 0xFFFFFFFFu);
    _vresBTreeReplaceHeld(slot, wider.data(), wider.size());
    _vresBTreeParseArray(slot->record, slot->length, &array);
  }
  if (insert) {
    // Bytes past the elements are dropped, as a rebuild would.
    _vresBTreeResizeHeld(slot, arrayLength(array, array.count));
    _vresBTreeResizeHeld(slot, arrayLength(array, array.count + 1));
    setArrayCount(slot->record, array, array.count + 1);
    array.count++;
    for (uint32_t i = array.count - 1; i > n; i--)
      _vresBTreeSetElementValue(slot->record, array, i, _vresBTreeElement(slot->record, array, i - 1));
  }
  _vresBTreeSetElementValue(slot->record, array, n, value);
  _vresBTreeChangedHeld(slot);
  return old;
}

// Sets or inserts a scalar element value.
void putElement(vresource h, uint32_t n, int elementType, bool insert, uint32_t value) {
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  storeElement(a, elementType, n, value, insert);
}

// Sets a string or opaque element: a new record for the value, the old
// element record freed.
template <class Build>
void putElementRecord(vresource h, uint32_t n, int elementType, Build build) {
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  _vresBTreeArray array;
  arrayForChange(a, elementType, &array);
  if (n >= array.count) argError("Illegal array index");
  uint32_t id = _vresBTreeNewID(a.file);
  _vresBTreeWrite(a.file, id, build(a.id));
  uint32_t old = storeElement(a, elementType, n, id, false) & _vresBTREE_MAX_ID;
  if (old && old != id) freeResource(a.file, old, a.id);
}

vresource createArrayElement(vresource h, uint32_t n, vresourceType type) {
  if (type < 0 || type > vresOPAQUE) argError("Unknown resource type");
  if (!holdsRecords(type) && type != vresUNTYPED) return 0;
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  _vresBTreeArray array;
  _vresBTreeArraySlot *slot = arrayForChange(a, type, &array);
  if (n >= array.count) argError("Illegal array index");
  uint32_t old = _vresBTreeElement(slot->record, array, n) & _vresBTREE_MAX_ID;
  if (type == vresSTRING || type == vresOPAQUE) {
    Bytes fresh = freshRecord(type, a.id);
    Bytes oldRecord;
    Info oldInfo;
    if (old && readRecord(a.file, old, oldRecord, oldInfo) && oldInfo.parent == a.id) {
      freeContents(a.file, old, oldRecord, a.id);
      _vresBTreeWrite(a.file, old, fresh);
      return _vresBTreeHandle(a.file, old);
    }
    uint32_t id = _vresBTreeNewID(a.file);
    _vresBTreeWrite(a.file, id, fresh);
    storeElement(a, type, n, id, false);
    return _vresBTreeHandle(a.file, id);
  }
  // A new untyped, dictionary or (empty, untyped) array record replaces
  // whatever the element held.
  uint32_t id = _vresBTreeNewID(a.file);
  _vresBTreeWrite(a.file, id, freshRecord(type, a.id));
  storeElement(a, type, n, id, false);
  if (old && old != id) freeResource(a.file, old, a.id);
  return _vresBTreeHandle(a.file, id);
}

// The tag number under which `child` is first stored in dictionary
// `parent`, and its position among the entries. The entries are read in
// order only until the match, and kept (_vresBTreeScan): a later search in
// the same dictionary looks through what was read before and reads on
// from there, so removing its children one by one reads its entries once.
bool findInDictionary(_vresBTreeFile *file, uint32_t parent, uint32_t child, uint32_t *number, uint32_t *position) {
  _vresBTreeScan &scan = file->scan;
  if (!scan.valid || scan.parent != parent) scan = {1, parent, 0, scan.pairs, 0, scan.capacity};
  for (uint32_t i = 0; i < scan.count; i++)
    if (scan.pairs[2 * i + 1] == child) {
      *number = scan.pairs[2 * i];
      *position = i;
      return true;
    }
  if (scan.complete) return false;
  uint32_t index = scan.count;
  uint32_t from = scan.count ? scan.pairs[2 * scan.count - 2] + 1 : 0;
  if (scan.count && from == 0) return false;  // the last tag number there is
  bool keeping = true;
  bool found = visitEntries(
      file, parent,
      [&](uint32_t tagNumber, uint32_t id) {
        if (keeping && scan.count == scan.capacity) {
          // Without memory for more, the search goes on without keeping.
          keeping = !vexDiscardingOnly(&vexMemoryClass, [&] {
            uint32_t capacity = std::max<uint32_t>(64, scan.capacity * 2);
            scan.pairs = static_cast<uint32_t *>(vmemRealloc(scan.pairs, sizeof(uint32_t) * 2 * capacity));
            scan.capacity = capacity;
          });
          if (!keeping) scan.valid = 0;
        }
        if (keeping) {
          scan.pairs[2 * scan.count] = tagNumber;
          scan.pairs[2 * scan.count + 1] = id;
          scan.count++;
        }
        if (id != child) {
          index++;
          return true;
        }
        *number = tagNumber;
        *position = index;
        return false;
      },
      from);
  if (!found && keeping) scan.complete = 1;
  return found;
}

void removeResource(vresource h, const vname *tag) {
  _vresBTreeFile *file = _vresBTreeFindFile(h);
  if (!file) return;
  _vresBTreeRequireWritable(file);
  uint32_t id = vresourceIDOf(h);
  uint32_t parent = id;
  uint32_t number = 0;
  uint32_t child = 0;
  if (!tag) {
    if (id == 0) rootError();
    Info info;
    if (!_vresBTreeReadInfo(file, id, &info)) return;
    parent = info.parent;
    Info parentInfo;
    uint32_t position;
    if (!_vresBTreeReadInfo(file, parent, &parentInfo) || parentInfo.type != vresDICTIONARY) return;
    if (!findInDictionary(file, parent, id, &number, &position)) return;
    child = id;
  } else {
    Info parentInfo;
    if (!_vresBTreeReadInfo(file, parent, &parentInfo) || parentInfo.type != vresDICTIONARY) return;
    number = _vresBTreeTagNumber(file, tag, 1);
    if (!number || !_vresBTreeGetEntry(file, parent, number, &child)) return;
  }
  removeEntry(file, parent, number, child);
}

void removeArrayElement(vresource h, uint32_t n) {
  At a = at(h);
  if (a.id == 0) rootError();
  _vresBTreeRequireWritable(a.file);
  _vresBTreeArray array;
  _vresBTreeArraySlot *slot = _vresBTreeHoldArray(a.file, a.id);
  if (!slot || !_vresBTreeParseArray(slot->record, slot->length, &array)) return;
  if (n >= array.count) argError("Illegal array index");
  if (holdsRecords(array.elementType)) {
    uint32_t element = _vresBTreeElement(slot->record, array, n) & _vresBTREE_MAX_ID;
    if (element) {
      freeResource(a.file, element, a.id);
      slot = _vresBTreeHoldArray(a.file, a.id);
      if (!slot) argError("Missing array");
    }
  }
  // The elements after n move down in place; the last place is cleared
  // and the record cut to the elements, as a rebuild would leave it.
  for (uint32_t i = n; i + 1 < array.count; i++)
    _vresBTreeSetElementValue(slot->record, array, i, _vresBTreeElement(slot->record, array, i + 1));
  _vresBTreeSetElementValue(slot->record, array, array.count - 1, 0);
  setArrayCount(slot->record, array, array.count - 1);
  _vresBTreeResizeHeld(slot, arrayLength(array, array.count - 1));
  _vresBTreeChangedHeld(slot);
}

// ---- get and test-get (20-44) ---------------------------------------------------------

vresource get(vresource h, const vname *tag) {
  At a = at(h);
  uint32_t child;
  if (!findChild(a.file, a.id, tag, &child)) argError("Non-existent resource");
  return _vresBTreeHandle(a.file, child);
}

int testGet(vresource h, const vname *tag, vresource *value) {
  At a = at(h);
  uint32_t child;
  if (!findChild(a.file, a.id, tag, &child)) return 0;
  if (value) *value = _vresBTreeHandle(a.file, child);
  return 1;
}

template <class T, class Read>
bool readValue(vresource h, const vname *tag, int type, bool test, T *out, Read read) {
  View record;
  Info info;
  At where{};
  if (!typedChild(h, tag, type, test, record, info, &where)) return false;
  *out = read(where, record, info);
  return true;
}

const vname *tagOf(At where, View, const Info &info) { return _vresBTreeTagName(where.file, info.value); }
int32_t intOf(At, View, const Info &info) { return (int32_t)info.value; }
double doubleOf(At, View, const Info &info) { return floatOf(info.value); }
int charOf(At, View, const Info &info) { return characterOf(info.type, info.value); }
std::string stringOf(At, View record, const Info &info) { return textOf(record, info); }

// What `read` makes of a value.
template <class Read>
using ReadType = std::invoke_result_t<Read, At, View, const Info &>;

// The value of (h, tag), which must be of the type.
template <class Read>
ReadType<Read> getValue(vresource h, const vname *tag, int type, Read read) {
  ReadType<Read> value{};
  readValue(h, tag, type, false, &value, read);
  return value;
}

// 0 when (h, tag) holds no value of the type; else 1, with the value, made
// into what the caller asked for, in *out when out is not null.
template <class T, class Read, class Make>
int testGetValue(vresource h, const vname *tag, int type, T *out, Read read, Make make) {
  ReadType<Read> value{};
  if (!readValue(h, tag, type, true, &value, read)) return 0;
  if (out) *out = make(value);
  return 1;
}
template <class T, class Read>
int testGetValue(vresource h, const vname *tag, int type, T *out, Read read) {
  return testGetValue(h, tag, type, out, read, [](const ReadType<Read> &value) { return (T)value; });
}

const vname *getTag(vresource h, const vname *tag) { return getValue(h, tag, vresTAG, tagOf); }
int32_t getInteger(vresource h, const vname *tag) { return getValue(h, tag, vresINTEGER, intOf); }
vfixed getFixed(vresource h, const vname *tag) { return (vfixed)getValue(h, tag, vresFIXED, intOf); }
double getFloat(vresource h, const vname *tag) { return getValue(h, tag, vresFLOAT, doubleOf); }
vscribe *getScribe(vresource h, const vname *tag) { return scribeOf(getValue(h, tag, vresSTRING, stringOf)); }
void getStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum, uint32_t *count) {
  uint32_t copied = copyRange(getValue(h, tag, vresSTRING, stringOf), start, buffer, maximum);
  if (count) *count = copied;
}
int getBoolean(vresource h, const vname *tag) { return getValue(h, tag, vresBOOLEAN, intOf); }
void *getOpaque(vresource h, const vname *tag, uint32_t *length) {
  View record;
  Info info;
  typedChild(h, tag, vresOPAQUE, false, record, info);
  size_t size = opaqueSize(record, info);
  if (length) *length = (uint32_t)size;
  return copyBytes(record.data() + info.header, size);
}
int getCharacter(vresource h, const vname *tag) { return getValue(h, tag, vresCHARACTER, charOf); }

// The elements of an array record as 32-bit words: the values themselves,
// the handles of element records (0 for none). Tag numbers mean nothing
// outside the file and names do not fit into 32 bits, so tag arrays raise.
uint32_t *arrayWords(At where, View record, uint32_t *count) {
  _vresBTreeArray array;
  if (!_vresBTreeParseArray(record.data(), record.size(), &array)) argError("Non-existent resource");
  if (array.elementType == vresTAG) argError("Tag arrays cannot be returned as 32-bit words");
  uint32_t *words = static_cast<uint32_t *>(vmemAlloc(array.count ? array.count * sizeof(uint32_t) : 1));
  for (uint32_t i = 0; i < array.count; i++) {
    uint32_t value = _vresBTreeElement(record.data(), array, i);
    if (holdsRecords(array.elementType))
      value = value ? _vresBTreeHandle(where.file, value) : 0;
    else if (isCharacterType(array.elementType))
      value = (uint32_t)characterOf(array.elementType, value);
    words[i] = value;
  }
  if (count) *count = array.count;
  return words;
}

uint32_t *getArray(vresource h, const vname *tag, uint32_t *count) {
  View record;
  Info info;
  At where{};
  typedChild(h, tag, vresARRAY, false, record, info, &where);
  return arrayWords(where, record, count);
}

int testGetTag(vresource h, const vname *tag, const vname **value) {
  return testGetValue(h, tag, vresTAG, value, tagOf);
}
int testGetInteger(vresource h, const vname *tag, int32_t *value) {
  return testGetValue(h, tag, vresINTEGER, value, intOf);
}
int testGetFixed(vresource h, const vname *tag, vfixed *value) {
  return testGetValue(h, tag, vresFIXED, value, intOf);
}
int testGetFloat(vresource h, const vname *tag, double *value) {
  return testGetValue(h, tag, vresFLOAT, value, doubleOf);
}
int testGetString(vresource h, const vname *tag, vstr **value) {
  return testGetValue(h, tag, vresSTRING, value, stringOf, vstrOf);
}
int testGetScribe(vresource h, const vname *tag, vscribe **value) {
  return testGetValue(h, tag, vresSTRING, value, stringOf, scribeOf);
}
int testGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum, uint32_t *count) {
  std::string text;
  if (!readValue(h, tag, vresSTRING, true, &text, stringOf)) return 0;
  uint32_t copied = copyRange(text, start, buffer, maximum);
  if (count) *count = copied;
  return 1;
}
int testGetBoolean(vresource h, const vname *tag, int *value) {
  return testGetValue(h, tag, vresBOOLEAN, value, intOf);
}
int testGetOpaque(vresource h, const vname *tag, uint32_t *length, void **value) {
  View record;
  Info info;
  if (!typedChild(h, tag, vresOPAQUE, true, record, info)) return 0;
  size_t size = opaqueSize(record, info);
  void *copy = copyBytes(record.data() + info.header, size);
  if (length) *length = (uint32_t)size;
  if (value)
    *value = copy;
  else
    vmemFree(copy);
  return 1;
}
int testGetCharacter(vresource h, const vname *tag, int *value) {
  return testGetValue(h, tag, vresCHARACTER, value, charOf);
}
int testGetArray(vresource h, const vname *tag, uint32_t *count, uint32_t **value) {
  View record;
  Info info;
  At where{};
  if (!typedChild(h, tag, vresARRAY, true, record, info, &where)) return 0;
  uint32_t n = 0;
  uint32_t *words = arrayWords(where, record, &n);
  if (count) *count = n;
  if (value)
    *value = words;
  else
    vmemFree(words);
  return 1;
}

// ---- get element (45-55) ----------------------------------------------------------------

// Messages of a failed element read.
struct ElementMessages {
  const char *noArray;  // no array record of the element type
  const char *pastEnd;  // index at or past the count
  const vexClass *pastEndClass;
};
constexpr ElementMessages commonMessages{"Fell off end of world", "Illegal array index", &vexArgClass};

// Element n of array h, of an element type accepted as `wanted`; the
// element type in *elementType.
uint32_t readElement(vresource h, uint32_t n, int wanted, int *elementType,
                     const ElementMessages &messages = commonMessages) {
  At a = at(h);
  if (a.id == 0) rootError();
  uint32_t length = 0;
  const unsigned char *record = _vresBTreeCachedRecord(a.file, a.id, &length);
  _vresBTreeArray array;
  if (!record || !_vresBTreeParseArray(record, length, &array) || !typeMatches(array.elementType, wanted))
    argError(messages.noArray);
  if (n >= array.count) _vresBTreeRaise(messages.pastEndClass, messages.pastEnd);
  if (elementType) *elementType = array.elementType;
  return _vresBTreeElement(record, array, n);
}

vresource getElement(vresource h, uint32_t n) {
  At a = at(h);
  if (a.id == 0) rootError();
  uint32_t length = 0;
  const unsigned char *record = _vresBTreeCachedRecord(a.file, a.id, &length);
  _vresBTreeArray array;
  if (!record || !_vresBTreeParseArray(record, length, &array)) argError("Fell off end of world");
  if (array.elementType > vresOPAQUE) argError("Unknown resource type");
  if (n >= array.count) argError("Illegal array index");
  uint32_t value = _vresBTreeElement(record, array, n);
  if (!holdsRecords(array.elementType)) return value;
  // An element without a record names no resource; its ID 0 would be the root.
  if ((value & _vresBTREE_MAX_ID) == 0) argError("Non-existent array resource");
  checkLink(a.file, a.id, value & _vresBTREE_MAX_ID);
  return _vresBTreeHandle(a.file, value);
}

const vname *getElementTag(vresource h, uint32_t n) {
  uint32_t number = readElement(h, n, vresTAG, nullptr);
  return number ? _vresBTreeTagName(at(h).file, number) : nullptr;
}
int32_t getElementInteger(vresource h, uint32_t n) { return (int32_t)readElement(h, n, vresINTEGER, nullptr); }
vfixed getElementFixed(vresource h, uint32_t n) { return (vfixed)readElement(h, n, vresFIXED, nullptr); }
double getElementFloat(vresource h, uint32_t n) { return floatOf(readElement(h, n, vresFLOAT, nullptr)); }

// The record of element n of an array of `wanted` elements, checked to be of
// that type.
void elementRecord(vresource h, uint32_t n, int wanted, const char *noID, Bytes &record, Info &info) {
  uint32_t element = readElement(h, n, wanted, nullptr) & _vresBTREE_MAX_ID;
  if (element == 0) argError(noID);
  if (!readRecord(at(h).file, element, record, info)) argError("Non-existent resource");
  if (info.parent != vresourceIDOf(h)) mislinked();
  if (!typeMatches(info.type, wanted)) argError("Non-existent array resource");
}

vscribe *getElementScribe(vresource h, uint32_t n) {
  Bytes record;
  Info info;
  elementRecord(h, n, vresSTRING, "Missing array", record, info);
  return scribeOf(textOf(record, info));
}

void getElementStringRange(vresource h, uint32_t n, uint32_t start, char *buffer, uint32_t maximum, uint32_t *count) {
  Bytes record;
  Info info;
  elementRecord(h, n, vresSTRING, "Missing array", record, info);
  uint32_t copied = copyRange(textOf(record, info), start, buffer, maximum);
  if (count) *count = copied;
}

int getElementBoolean(vresource h, uint32_t n) {
  static constexpr ElementMessages messages{"Non-existent array resource", "Malformed array", &vexArgClass};
  return (int)readElement(h, n, vresBOOLEAN, nullptr, messages);
}

void getElementOpaque(vresource h, uint32_t n, uint32_t start, void **bytes, uint32_t maximum, uint32_t *count) {
  Bytes record;
  Info info;
  elementRecord(h, n, vresOPAQUE, "Non-existent array resource", record, info);
  size_t size = opaqueSize(record, info);
  size_t copied = start < size ? std::min<size_t>(maximum, size - start) : 0;
  void *copy = copyBytes(record.data() + info.header + start, copied);
  if (bytes)
    *bytes = copy;
  else
    vmemFree(copy);
  if (count) *count = (uint32_t)copied;
}

int getElementCharacter(vresource h, uint32_t n) {
  static constexpr ElementMessages messages{"Non-existent array resource", "Illegal array index", &vexArgRangeClass};
  int type = vresCHARACTER;
  uint32_t value = readElement(h, n, vresCHARACTER, &type, messages);
  return characterOf(type, value);
}

// ---- set (56-64) --------------------------------------------------------------------------

void setTag(vresource h, const vname *tag, const vname *value) {
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  uint32_t number = value ? _vresBTreeTagNumber(a.file, value, 1) : 0;
  setScalar(h, tag, vresTAG, number);
}
void setInteger(vresource h, const vname *tag, int32_t value) { setScalar(h, tag, vresINTEGER, (uint32_t)value); }
void setFixed(vresource h, const vname *tag, vfixed value) { setScalar(h, tag, vresFIXED, (uint32_t)value); }
void setFloat(vresource h, const vname *tag, double value) { setScalar(h, tag, vresFLOAT, floatBits(value)); }
void setScribe(vresource h, const vname *tag, vscribe *value) {
  std::string text = drainScribe(value);
  setString(h, tag, text.data(), text.size());
}
void setStringSlot(vresource h, const vname *tag, const char *characters, uint32_t count) {
  setString(h, tag, characters, count);
}
void setBoolean(vresource h, const vname *tag, int value) { setScalar(h, tag, vresBOOLEAN, (uint32_t)value); }
void setOpaqueSlot(vresource h, const vname *tag, const void *bytes, uint32_t count) {
  setOpaque(h, tag, bytes, count);
}
void setCharacter(vresource h, const vname *tag, int value) { setScalar(h, tag, vresCHARACTER, (uint32_t)value); }

// ---- set and insert element (66-82) --------------------------------------------------------

void setElementTag(vresource h, uint32_t n, const vname *value) {
  putElement(h, n, vresTAG, false, tagValue(at(h).file, value));
}
void setElementInteger(vresource h, uint32_t n, int32_t value) {
  putElement(h, n, vresINTEGER, false, (uint32_t)value);
}
void setElementFixed(vresource h, uint32_t n, vfixed value) { putElement(h, n, vresFIXED, false, (uint32_t)value); }
void setElementFloat(vresource h, uint32_t n, double value) { putElement(h, n, vresFLOAT, false, floatBits(value)); }
void setElementString(vresource h, uint32_t n, const char *characters, uint32_t count) {
  putElementRecord(h, n, vresSTRING,
                   [&](uint32_t parent) { return _vresBTreeStringRecord(parent, characters, count); });
}
void setElementScribe(vresource h, uint32_t n, vscribe *value) {
  std::string text = drainScribe(value);
  setElementString(h, n, text.data(), (uint32_t)text.size());
}
void setElementBoolean(vresource h, uint32_t n, int value) { putElement(h, n, vresBOOLEAN, false, (uint32_t)value); }
void setElementOpaque(vresource h, uint32_t n, const void *bytes, uint32_t count) {
  putElementRecord(h, n, vresOPAQUE, [&](uint32_t parent) { return _vresBTreeOpaqueRecord(parent, bytes, count); });
}
void setElementCharacter(vresource h, uint32_t n, int value) {
  putElement(h, n, vresCHARACTER, false, (uint32_t)value);
}

vresource insertElement(vresource h, uint32_t n, vresourceType type) {
  if (type < 0 || type > vresOPAQUE) argError("Unknown resource type");
  if (!holdsRecords(type) && type != vresUNTYPED) return 0;
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  _vresBTreeArray array;
  arrayForChange(a, type, &array);
  if (n > array.count) argError("Illegal array index");
  if (array.count >= _vresBTREE_SHORT_MAX) argError("Illegal array size");
  uint32_t id = _vresBTreeNewID(a.file);
  _vresBTreeWrite(a.file, id, freshRecord(type, a.id));
  storeElement(a, type, n, id, true);
  return _vresBTreeHandle(a.file, id);
}

void insertElementTag(vresource h, uint32_t n, const vname *value) {
  putElement(h, n, vresTAG, true, tagValue(at(h).file, value));
}
void insertElementInteger(vresource h, uint32_t n, int32_t value) {
  putElement(h, n, vresINTEGER, true, (uint32_t)value);
}
void insertElementFixed(vresource h, uint32_t n, vfixed value) { putElement(h, n, vresFIXED, true, (uint32_t)value); }
void insertElementFloat(vresource h, uint32_t n, double value) { putElement(h, n, vresFLOAT, true, floatBits(value)); }
void insertElementBoolean(vresource h, uint32_t n, int value) { putElement(h, n, vresBOOLEAN, true, (uint32_t)value); }
void insertElementCharacter(vresource h, uint32_t n, int value) {
  putElement(h, n, vresCHARACTER, true, (uint32_t)value);
}

// ---- navigation and queries (83-97) ----------------------------------------------------

uint32_t findIndex(vresource h, vresource *parentOut, const vname **tagOut, uint32_t *positionOut) {
  At a = at(h);
  if (a.id == 0) rootError();
  Info info;
  if (!_vresBTreeReadInfo(a.file, a.id, &info)) argError("Non-existent resource");
  Bytes parentRecord;
  Info parentInfo;
  if (!readRecord(a.file, info.parent, parentRecord, parentInfo)) argError("Missing parent");
  const vname *tag = nullptr;
  uint32_t position = 0;
  bool found = false;
  if (parentInfo.type == vresDICTIONARY) {
    uint32_t number = 0;
    found = findInDictionary(a.file, info.parent, a.id, &number, &position);
    if (found) tag = _vresBTreeTagName(a.file, number);
  } else if (parentInfo.type == vresARRAY) {
    _vresBTreeArray array;
    if (_vresBTreeParseArray(parentRecord.data(), parentRecord.size(), &array) && holdsRecords(array.elementType))
      for (uint32_t i = 0; i < array.count && !found; i++)
        if ((_vresBTreeElement(parentRecord.data(), array, i) & _vresBTREE_MAX_ID) == a.id) {
          found = true;
          position = i;
        }
  }
  if (!found) argError("Missing child");
  if (parentOut) *parentOut = _vresBTreeHandle(a.file, info.parent);
  if (tagOut) *tagOut = tag;
  if (positionOut) *positionOut = position;
  return position;
}

const vname *find(vresource h, vresource *parent, const vname **tag) {
  const vname *found = nullptr;
  findIndex(h, parent, &found, nullptr);
  if (tag) *tag = found;
  return found;
}

uint32_t count(vresource h) {
  At a = at(h);
  View record;
  Info info;
  if (viewRecord(a.file, a.id, record, info)) {
    if (info.type == vresDICTIONARY) return info.value;
    _vresBTreeArray array;
    if (_vresBTreeParseArray(record.data(), record.size(), &array)) return array.count;
  }
  argError("Neither array nor dictionary");
}

vresource getNth(vresource h, uint32_t n, const vname **tag) {
  At a = at(h);
  _vresBTreeFile *file = a.file;
  Info info;
  if (!_vresBTreeReadInfo(file, a.id, &info)) argError("Non-existent resource");
  if (info.type != vresDICTIONARY) argError("Not a dictionary");
  if (n >= info.value) rangeError("Illegal array index");
  unsigned char prefix[4];
  _vresBTreeRecordKey(prefix, a.id);
  const unsigned char *key = prefix;
  long keyLength = 4;
  const unsigned char *data = nullptr;
  long dataLength = 0;
  uint32_t steps;
  // Walking a dictionary in order steps once per entry.
  if (file->nthValid && file->nthParent == a.id && file->nthIndex + 1 == n) {
    steps = 1;
  } else {
    if (!_vresBTreeStep(file, &key, &keyLength, &data, &dataLength, vbtreeSTEP_SEEK)) argError("Non-existent resource");
    steps = n + 1;
  }
  file->nthValid = 0;
  for (uint32_t i = 0; i < steps; i++) {
    if (!vbtreeStep(file->tree, &key, &keyLength, &data, &dataLength, vbtreeSTEP_NEXT) || keyLength != 8 ||
        std::memcmp(key, prefix, 4) != 0 || dataLength < 4)
      argError("Damaged dictionary (fewer entries than its count)");
  }
  uint32_t number = vbyteGetBig32(key + 4);
  uint32_t child = vbyteGetBig32(data) & _vresBTREE_MAX_ID;
  const vname *name = _vresBTreeTagName(file, number);
  checkLink(file, a.id, child);
  file->nthValid = 1;
  file->nthParent = a.id;
  file->nthIndex = n;
  if (tag) *tag = name;
  return _vresBTreeHandle(file, child);
}

const vname *getNthTag(vresource h, uint32_t n) {
  const vname *tag = nullptr;
  getNth(h, n, &tag);
  return tag;
}

void renameTag(vresource h, const vname *oldTag, const vname *newTag) {
  if (oldTag == newTag) return;
  At a = at(h);
  _vresBTreeRequireWritable(a.file);
  if (!oldTag || !newTag) argError("Old tag does not exist");
  uint32_t oldNumber = _vresBTreeTagNumber(a.file, oldTag, 1);
  uint32_t child;
  if (!_vresBTreeGetEntry(a.file, a.id, oldNumber, &child)) argError("Old tag does not exist");
  uint32_t newNumber = _vresBTreeTagNumber(a.file, newTag, 1);
  uint32_t existing;
  if (_vresBTreeGetEntry(a.file, a.id, newNumber, &existing)) rangeError("New tag already exists");
  _vresBTreePutEntry(a.file, a.id, newNumber, child);
  if (!_vresBTreeDeleteEntry(a.file, a.id, oldNumber)) moduleError("Cannot delete key");
}

vresource getParent(vresource h) {
  At a = at(h);
  if (a.id == 0) return 0;
  Info info;
  if (!_vresBTreeReadInfo(a.file, a.id, &info)) argError("Non-existent resource");
  return _vresBTreeHandle(a.file, info.parent);
}

vresource getRoot(vresource h) { return h & ~vresourceID_MASK; }

uint32_t getSize(vresource h) {
  At a = at(h);
  Bytes record;
  Info info;
  if (!readRecord(a.file, a.id, record, info)) return 0;
  size_t size = record.size();
  size_t less;
  if (info.type == vresSTRING || info.type == _vresBTREE_TYPE_MAC_STRING)
    less = info.header + 1;
  else if (info.type == _vresBTREE_TYPE_WIDE_STRING)
    less = info.header + 2;
  else if (info.type == vresOPAQUE)
    return (uint32_t)opaqueSize(record, info);
  else
    argError("Unknown resource type");
  return size > less ? (uint32_t)(size - less) : 0;
}

uint32_t getStringLength(vresource h) {
  At a = at(h);
  Bytes record;
  Info info;
  if (!readRecord(a.file, a.id, record, info)) return 0;
  if (!isStringType(info.type)) argError("Unknown resource type");
  return (uint32_t)textOf(record, info).size();
}

vresourceType getType(vresource h, const vname *tag) {
  At a = at(h);
  uint32_t child;
  if (!findChild(a.file, a.id, tag, &child)) argError("Non-existent resource");
  if (child == 0) return vresDICTIONARY;
  Info info;
  if (!_vresBTreeReadInfo(a.file, child, &info)) argError("Non-existent resource");
  return reportedType(info.type);
}

vresourceType getElementType(vresource h) {
  At a = at(h);
  uint32_t length = 0;
  const unsigned char *record = _vresBTreeCachedRecord(a.file, a.id, &length);
  _vresBTreeArray array;
  if (!record || !_vresBTreeParseArray(record, length, &array)) argError("Not an array");
  return reportedType(array.elementType);
}

void setArraySize(vresource h, uint32_t newCount) {
  At a = at(h);
  Bytes record;
  _vresBTreeArray array;
  if (newCount == 0 || newCount > _vresBTREE_SHORT_MAX || !_vresBTreeRead(a.file, a.id, record) ||
      !_vresBTreeParseArray(record.data(), record.size(), &array))
    argError("Illegal array size");
  if (newCount == array.count) return;
  _vresBTreeRequireWritable(a.file);
  if (newCount < array.count && holdsRecords(array.elementType)) {
    for (uint32_t i = newCount; i < array.count; i++) {
      uint32_t element = _vresBTreeElement(record.data(), array, i) & _vresBTREE_MAX_ID;
      if (element) freeResource(a.file, element, a.id);
    }
  }
  _vresBTreeWrite(a.file, a.id, _vresBTreeRebuildArray(record.data(), array, newCount, array.width, 0xFFFFFFFFu));
}

uint32_t getID(vresource h) { return vresourceIDOf(h); }

vresource makeHandle(vresource h, uint32_t id) {
  _vresBTreeFile *file = _vresBTreeFileOf(h);
  if (id > _vresBTREE_MAX_ID || !_vresBTreeExists(file, id)) return 0;
  return _vresBTreeHandle(file, id);
}

}  // namespace

// In slot order (designated initialisers must follow it).
const vresourceOperations _vresourceBTreeOperations = {
    .OpenFile = _vresBTreeOpenFile,
    .OpenData = _vresBTreeOpenData,
    .CreateFile = _vresBTreeCreateFile,
    .CreateScratch = _vresBTreeCreateScratch,
    .OpenFileInMemory = _vresBTreeOpenFileInMemory,
    .SaveFileAs = _vresBTreeSaveFileAs,
    .Copy = _vresBTreeCopy,
    .CloseFile = _vresBTreeCloseFile,
    .CloseMemoryFile = _vresBTreeCloseFile,
    .FlushFile = _vresBTreeFlushFile,
    .DumpFile = _vresBTreeDumpFile,
    .GetFile = _vresBTreeGetFile,
    .Reserved = _vresBTreeReserved,
    .Make = make,
    .Create = create,
    .MakeArray = makeArray,
    .CreateArray = createArray,
    .CreateArrayElement = createArrayElement,
    .Remove = removeResource,
    .RemoveArrayElement = removeArrayElement,
    .Get = get,
    .GetTag = getTag,
    .GetInteger = getInteger,
    .GetFixed = getFixed,
    .GetFloat = getFloat,
    .GetScribe = getScribe,
    .GetStringRange = getStringRange,
    .GetBoolean = getBoolean,
    .GetOpaque = getOpaque,
    .GetCharacter = getCharacter,
    .GetArray = getArray,
    .GetScrap = _vresScrapGet,
    .TestGet = testGet,
    .TestGetTag = testGetTag,
    .TestGetInteger = testGetInteger,
    .TestGetFixed = testGetFixed,
    .TestGetFloat = testGetFloat,
    .TestGetString = testGetString,
    .TestGetScribe = testGetScribe,
    .TestGetStringRange = testGetStringRange,
    .TestGetBoolean = testGetBoolean,
    .TestGetOpaque = testGetOpaque,
    .TestGetCharacter = testGetCharacter,
    .TestGetArray = testGetArray,
    .TestGetScrap = _vresScrapTestGet,
    .GetElement = getElement,
    .GetElementTag = getElementTag,
    .GetElementInteger = getElementInteger,
    .GetElementFixed = getElementFixed,
    .GetElementFloat = getElementFloat,
    .GetElementScribe = getElementScribe,
    .GetElementStringRange = getElementStringRange,
    .GetElementBoolean = getElementBoolean,
    .GetElementOpaque = getElementOpaque,
    .GetElementCharacter = getElementCharacter,
    .GetElementScrap = _vresScrapGetElement,
    .SetTag = setTag,
    .SetInteger = setInteger,
    .SetFixed = setFixed,
    .SetFloat = setFloat,
    .SetScribe = setScribe,
    .SetString = setStringSlot,
    .SetBoolean = setBoolean,
    .SetOpaque = setOpaqueSlot,
    .SetCharacter = setCharacter,
    .SetScrap = _vresScrapSet,
    .SetElementTag = setElementTag,
    .SetElementInteger = setElementInteger,
    .SetElementFixed = setElementFixed,
    .SetElementFloat = setElementFloat,
    .SetElementScribe = setElementScribe,
    .SetElementString = setElementString,
    .SetElementBoolean = setElementBoolean,
    .SetElementOpaque = setElementOpaque,
    .SetElementCharacter = setElementCharacter,
    .SetElementScrap = _vresScrapSetElement,
    .InsertElement = insertElement,
    .InsertElementTag = insertElementTag,
    .InsertElementInteger = insertElementInteger,
    .InsertElementFixed = insertElementFixed,
    .InsertElementFloat = insertElementFloat,
    .InsertElementBoolean = insertElementBoolean,
    .InsertElementCharacter = insertElementCharacter,
    .Find = find,
    .FindIndex = findIndex,
    .Count = count,
    .GetNth = getNth,
    .GetNthTag = getNthTag,
    .RenameTag = renameTag,
    .GetParent = getParent,
    .GetRoot = getRoot,
    .GetSize = getSize,
    .GetStringLength = getStringLength,
    .GetType = getType,
    .GetElementType = getElementType,
    .SetArraySize = setArraySize,
    .GetID = getID,
    .MakeHandle = makeHandle,
    .FromScrap = _vresScrapFrom,
    .FromElementScrap = _vresScrapFromElement,
    .GetElementScrapIndex = _vresScrapElementIndex,
};
