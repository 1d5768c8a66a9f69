// The resource operation table: the two formats' tables side by side, the
// format flag word, the file hook, and the public vresource... functions,
// each of which picks a table and calls one slot of it.
//
// The table is chosen by bit 31 of the handle for every operation on an
// existing resource, by the default format for creating a file, by the
// file's first bytes for opening one, and by the scrap's value objects for
// the scrap operations (vresourceGetScrapFormat).
#include "resource/vresource.h"

#include <cstddef>

#include "runtime/vex.h"

// Parent of the class below, so a handler that tests with vexClassIsSubclass for this one also
// accepts an improperly closed file. Both use the plain vexException size and so carry no fields
// of their own.
const vexClass vresourceBTreeManagerClass = {&vexRootClass, "B-Tree Manager", sizeof(vexException), nullptr};
const vexClass vresourceFileNotProperlyClosedClass = {&vresourceBTreeManagerClass, "File not properly closed",
                                                      sizeof(vexException), nullptr};

// b-tree first, so that a handle's bit 31 is its table's index.
const vresourceOperations *const vresourceTables[2] = {&_vresourceBTreeOperations, &_vresourceChunkOperations};

// Every slot sits at the word its number names: callers that reach the
// table by number (stored operation numbers, the two formats' own tables)
// and this struct must never drift apart.
static_assert(sizeof(vresourceOperations) == vresourceOPERATION_COUNT * sizeof(void *),
              "101 function slots and nothing else");

// Dividing the byte offset by the pointer size gives the slot number: with 8-byte pointers
// GetInteger lies at byte 176, and 176 / 8 = 22. A slot added, dropped or moved in the middle of
// the struct breaks the asserts from that point on, so the build stops instead of a numbered call
// landing on its neighbour.
static_assert(offsetof(vresourceOperations, OpenFile) / sizeof(void *) == 0);
static_assert(offsetof(vresourceOperations, OpenData) / sizeof(void *) == 1);
static_assert(offsetof(vresourceOperations, CreateFile) / sizeof(void *) == 2);
static_assert(offsetof(vresourceOperations, CreateScratch) / sizeof(void *) == 3);
static_assert(offsetof(vresourceOperations, OpenFileInMemory) / sizeof(void *) == 4);
static_assert(offsetof(vresourceOperations, SaveFileAs) / sizeof(void *) == 5);
static_assert(offsetof(vresourceOperations, Copy) / sizeof(void *) == 6);
static_assert(offsetof(vresourceOperations, CloseFile) / sizeof(void *) == 7);
static_assert(offsetof(vresourceOperations, CloseMemoryFile) / sizeof(void *) == 8);
static_assert(offsetof(vresourceOperations, FlushFile) / sizeof(void *) == 9);
static_assert(offsetof(vresourceOperations, DumpFile) / sizeof(void *) == 10);
static_assert(offsetof(vresourceOperations, GetFile) / sizeof(void *) == 11);
// This slot holds its number although the operation does nothing; taking it out would move all the
// slots after it down by one.
static_assert(offsetof(vresourceOperations, Reserved) / sizeof(void *) == 12);
static_assert(offsetof(vresourceOperations, Make) / sizeof(void *) == 13);
static_assert(offsetof(vresourceOperations, Create) / sizeof(void *) == 14);
static_assert(offsetof(vresourceOperations, MakeArray) / sizeof(void *) == 15);
static_assert(offsetof(vresourceOperations, CreateArray) / sizeof(void *) == 16);
static_assert(offsetof(vresourceOperations, CreateArrayElement) / sizeof(void *) == 17);
static_assert(offsetof(vresourceOperations, Remove) / sizeof(void *) == 18);
static_assert(offsetof(vresourceOperations, RemoveArrayElement) / sizeof(void *) == 19);
// The plain getters fill 20 to 31. There is no GetString among them: a caller that wants a whole
// string takes the scribe and reads it out, as vfsPathLoad does with vstrFromScribe.
static_assert(offsetof(vresourceOperations, Get) / sizeof(void *) == 20);
static_assert(offsetof(vresourceOperations, GetTag) / sizeof(void *) == 21);
static_assert(offsetof(vresourceOperations, GetInteger) / sizeof(void *) == 22);
static_assert(offsetof(vresourceOperations, GetFixed) / sizeof(void *) == 23);
static_assert(offsetof(vresourceOperations, GetFloat) / sizeof(void *) == 24);
static_assert(offsetof(vresourceOperations, GetScribe) / sizeof(void *) == 25);
static_assert(offsetof(vresourceOperations, GetStringRange) / sizeof(void *) == 26);
static_assert(offsetof(vresourceOperations, GetBoolean) / sizeof(void *) == 27);
static_assert(offsetof(vresourceOperations, GetOpaque) / sizeof(void *) == 28);
static_assert(offsetof(vresourceOperations, GetCharacter) / sizeof(void *) == 29);
static_assert(offsetof(vresourceOperations, GetArray) / sizeof(void *) == 30);
static_assert(offsetof(vresourceOperations, GetScrap) / sizeof(void *) == 31);
// The testing getters follow the order of the plain ones but add TestGetString at 37. The distance
// is therefore 12 up to the float (GetInteger 22, TestGetInteger 34) and 13 from the scribe on
// (GetScribe 25, TestGetScribe 38), so one number cannot be computed from the other with a single
// constant.
static_assert(offsetof(vresourceOperations, TestGet) / sizeof(void *) == 32);
static_assert(offsetof(vresourceOperations, TestGetTag) / sizeof(void *) == 33);
static_assert(offsetof(vresourceOperations, TestGetInteger) / sizeof(void *) == 34);
static_assert(offsetof(vresourceOperations, TestGetFixed) / sizeof(void *) == 35);
static_assert(offsetof(vresourceOperations, TestGetFloat) / sizeof(void *) == 36);
static_assert(offsetof(vresourceOperations, TestGetString) / sizeof(void *) == 37);
static_assert(offsetof(vresourceOperations, TestGetScribe) / sizeof(void *) == 38);
static_assert(offsetof(vresourceOperations, TestGetStringRange) / sizeof(void *) == 39);
static_assert(offsetof(vresourceOperations, TestGetBoolean) / sizeof(void *) == 40);
static_assert(offsetof(vresourceOperations, TestGetOpaque) / sizeof(void *) == 41);
static_assert(offsetof(vresourceOperations, TestGetCharacter) / sizeof(void *) == 42);
static_assert(offsetof(vresourceOperations, TestGetArray) / sizeof(void *) == 43);
static_assert(offsetof(vresourceOperations, TestGetScrap) / sizeof(void *) == 44);
// Element getters sit 25 above the plain getters as far as the character (GetTag 21, GetElementTag
// 46). There is no element form of GetArray, so the scrap is 24 above (31 and 55).
static_assert(offsetof(vresourceOperations, GetElement) / sizeof(void *) == 45);
static_assert(offsetof(vresourceOperations, GetElementTag) / sizeof(void *) == 46);
static_assert(offsetof(vresourceOperations, GetElementInteger) / sizeof(void *) == 47);
static_assert(offsetof(vresourceOperations, GetElementFixed) / sizeof(void *) == 48);
static_assert(offsetof(vresourceOperations, GetElementFloat) / sizeof(void *) == 49);
static_assert(offsetof(vresourceOperations, GetElementScribe) / sizeof(void *) == 50);
static_assert(offsetof(vresourceOperations, GetElementStringRange) / sizeof(void *) == 51);
static_assert(offsetof(vresourceOperations, GetElementBoolean) / sizeof(void *) == 52);
static_assert(offsetof(vresourceOperations, GetElementOpaque) / sizeof(void *) == 53);
static_assert(offsetof(vresourceOperations, GetElementCharacter) / sizeof(void *) == 54);
static_assert(offsetof(vresourceOperations, GetElementScrap) / sizeof(void *) == 55);
// The ten setters at 56 to 65 and the ten element setters at 66 to 75 run in the same order, each
// pair exactly 10 apart: SetOpaque is 63, SetElementOpaque 73.
static_assert(offsetof(vresourceOperations, SetTag) / sizeof(void *) == 56);
static_assert(offsetof(vresourceOperations, SetInteger) / sizeof(void *) == 57);
static_assert(offsetof(vresourceOperations, SetFixed) / sizeof(void *) == 58);
static_assert(offsetof(vresourceOperations, SetFloat) / sizeof(void *) == 59);
static_assert(offsetof(vresourceOperations, SetScribe) / sizeof(void *) == 60);
static_assert(offsetof(vresourceOperations, SetString) / sizeof(void *) == 61);
static_assert(offsetof(vresourceOperations, SetBoolean) / sizeof(void *) == 62);
static_assert(offsetof(vresourceOperations, SetOpaque) / sizeof(void *) == 63);
static_assert(offsetof(vresourceOperations, SetCharacter) / sizeof(void *) == 64);
static_assert(offsetof(vresourceOperations, SetScrap) / sizeof(void *) == 65);
static_assert(offsetof(vresourceOperations, SetElementTag) / sizeof(void *) == 66);
static_assert(offsetof(vresourceOperations, SetElementInteger) / sizeof(void *) == 67);
static_assert(offsetof(vresourceOperations, SetElementFixed) / sizeof(void *) == 68);
static_assert(offsetof(vresourceOperations, SetElementFloat) / sizeof(void *) == 69);
static_assert(offsetof(vresourceOperations, SetElementScribe) / sizeof(void *) == 70);
static_assert(offsetof(vresourceOperations, SetElementString) / sizeof(void *) == 71);
static_assert(offsetof(vresourceOperations, SetElementBoolean) / sizeof(void *) == 72);
static_assert(offsetof(vresourceOperations, SetElementOpaque) / sizeof(void *) == 73);
static_assert(offsetof(vresourceOperations, SetElementCharacter) / sizeof(void *) == 74);
static_assert(offsetof(vresourceOperations, SetElementScrap) / sizeof(void *) == 75);
// The insert group is shorter than the set group: it has no slot for strings, scribes, opaque
// values or scraps, so the fixed distance of the set groups does not carry on here.
static_assert(offsetof(vresourceOperations, InsertElement) / sizeof(void *) == 76);
static_assert(offsetof(vresourceOperations, InsertElementTag) / sizeof(void *) == 77);
static_assert(offsetof(vresourceOperations, InsertElementInteger) / sizeof(void *) == 78);
static_assert(offsetof(vresourceOperations, InsertElementFixed) / sizeof(void *) == 79);
static_assert(offsetof(vresourceOperations, InsertElementFloat) / sizeof(void *) == 80);
static_assert(offsetof(vresourceOperations, InsertElementBoolean) / sizeof(void *) == 81);
static_assert(offsetof(vresourceOperations, InsertElementCharacter) / sizeof(void *) == 82);
static_assert(offsetof(vresourceOperations, Find) / sizeof(void *) == 83);
static_assert(offsetof(vresourceOperations, FindIndex) / sizeof(void *) == 84);
static_assert(offsetof(vresourceOperations, Count) / sizeof(void *) == 85);
static_assert(offsetof(vresourceOperations, GetNth) / sizeof(void *) == 86);
static_assert(offsetof(vresourceOperations, GetNthTag) / sizeof(void *) == 87);
static_assert(offsetof(vresourceOperations, RenameTag) / sizeof(void *) == 88);
static_assert(offsetof(vresourceOperations, GetParent) / sizeof(void *) == 89);
static_assert(offsetof(vresourceOperations, GetRoot) / sizeof(void *) == 90);
static_assert(offsetof(vresourceOperations, GetSize) / sizeof(void *) == 91);
static_assert(offsetof(vresourceOperations, GetStringLength) / sizeof(void *) == 92);
static_assert(offsetof(vresourceOperations, GetType) / sizeof(void *) == 93);
static_assert(offsetof(vresourceOperations, GetElementType) / sizeof(void *) == 94);
static_assert(offsetof(vresourceOperations, SetArraySize) / sizeof(void *) == 95);
static_assert(offsetof(vresourceOperations, GetID) / sizeof(void *) == 96);
static_assert(offsetof(vresourceOperations, MakeHandle) / sizeof(void *) == 97);
static_assert(offsetof(vresourceOperations, FromScrap) / sizeof(void *) == 98);
static_assert(offsetof(vresourceOperations, FromElementScrap) / sizeof(void *) == 99);
// The last slot is 100, which with the size check above makes 101 slots from 0 on. A new operation
// added at the end needs the count raised and an assert of its own.
static_assert(offsetof(vresourceOperations, GetElementScrapIndex) / sizeof(void *) == 100);

// The format flag word (bit 0: new files in the chunk format; bit 1: no
// sharing restrictions when files are opened). Read and replaced through
// vreshelp.cpp's accessors.
uint32_t _vresourceFormatFlags = vresourceFLAG_CHUNK;

// There is one hook for both formats; setting it replaces whatever was set before.
vresourceFileHookFunc vresourceFileHook = nullptr;

// The null test lives here so that callers can announce an event without knowing whether a hook is
// set. Root and code are handed on unchanged.
void _vresourceCallFileHook(vresource root, int code) {
  if (vresourceFileHook) vresourceFileHook(root, code);
}

// For callers that want one format's table whatever the default or the handle says, such as
// opening a b-tree image through its OpenData slot.
const vresourceOperations *vresourceGetOperations(int format) {
  // The argument comes from outside and is about to index an array of two, so it is checked first.
  // The functions below index without a check because their number comes from a handle's top bit,
  // a format constant, or a helper that returns one of the two formats.
  if (format != vresourceFORMAT_BTREE && format != vresourceFORMAT_CHUNK)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "Unknown resource file format", vexSetProcedureName,
                 "vresourceGetOperations", vexEND);
  return vresourceTables[format];
}

namespace {

// The table of the format a handle belongs to.
inline const vresourceOperations &tableOf(vresource h) { return *vresourceTables[h >> 31]; }

}  // namespace

// ---- files ---------------------------------------------------------------------

vresource vresourceOpenFile(const vfsPath *path, int mode) {
  // The probe opens, reads and closes the file before the chosen table opens it again. A file
  // starting with the b-tree magic goes to the b-tree table even when the default is chunk. One
  // that is missing, too short or without either magic falls back to the default format, whose
  // OpenFile then deals with it. Running out of memory during the probe is passed on, and no table
  // is called.
  int format = vresourceGetFileFormat(path);
  return vresourceTables[format]->OpenFile(path, mode);
}
// Compiled-in images come from the chunk format's dump; a b-tree image is
// opened through the b-tree table's own OpenData.
vresource vresourceOpenData(const void *data) {
  // The table is fixed, so neither the default format nor the first bytes of data have a say:
  // handing in a b-tree image here does not redirect it.
  return vresourceTables[vresourceFORMAT_CHUNK]->OpenData(data);
}
vresource vresourceCreateFile(const vfsPath *path, int permissions) {
  // The flag word is read at each call, so vresourceSetDefaultFormat affects files created
  // afterwards; handles that already exist keep the format in their top bit. The path is not
  // probed: what a file there may already hold does not influence the choice.
  int format = vresourceGetDefaultFormat();
  return vresourceTables[format]->CreateFile(path, permissions);
}
vresource vresourceCreateScratch(void) {
  // A scratch file follows the default too. Code that depends on one format's abilities must take
  // that table itself, as vresourceCopyTree does with the chunk table to keep strings with zero
  // bytes whole.
  int format = vresourceGetDefaultFormat();
  return vresourceTables[format]->CreateScratch();
}
vresource vresourceOpenFileInMemory(const vfsPath *path) {
  // Same choice as in vresourceOpenFile, including the fallback to the default format for a file
  // that shows neither magic.
  int format = vresourceGetFileFormat(path);
  return vresourceTables[format]->OpenFileInMemory(path);
}
// From here on the handle decides. Shifting it right by 31 leaves 0 or 1: 0x00000005 gives 0, the
// b-tree table, and 0x80000005 gives 1, the chunk table. Saving therefore stays with the root's
// own format and ignores the default; to bring a tree into a file of the other format, use
// vresourceCopyTree.
vresource vresourceSaveFileAs(vresource root, const vfsPath *path, int permissions) {
  return tableOf(root).SaveFileAs(root, path, permissions);
}
// The source's format decides: the chunk format copies into a destination
// of either format, the b-tree format copies a whole b-tree file.
void vresourceCopy(vresource source, vresource destination) { tableOf(source).Copy(source, destination); }
// The caller must close on every way out, exceptions included: vresourceCopyTree closes its
// scratch file in the catch block as well as after the copy.
void vresourceCloseFile(vresource root) { tableOf(root).CloseFile(root); }
// The handle's top bit tells the format but not how the file was opened, so choosing between this
// and vresourceCloseFile is left to the caller.
void vresourceCloseMemoryFile(vresource root) { tableOf(root).CloseMemoryFile(root); }
void vresourceFlushFile(vresource root) { tableOf(root).FlushFile(root); }
void vresourceDumpFile(vresource root, vfsFile *output, const char *name) {
  tableOf(root).DumpFile(root, output, name);
}
void *vresourceGetFile(vresource root) { return tableOf(root).GetFile(root); }
// Does nothing in both formats.
void vresourceReserved(void) {}

// ---- structure --------------------------------------------------------------------

vresource vresourceMake(vresource h, const vname *tag) { return tableOf(h).Make(h, tag); }
// With a null tag this acts on h itself. A b-tree dictionary cannot be recreated in place that
// way, which is why copyEntry empties such a destination entry by entry instead of calling this.
vresource vresourceCreate(vresource h, const vname *tag, vresourceType type) { return tableOf(h).Create(h, tag, type); }
vresource vresourceMakeArray(vresource h, const vname *tag, vresourceType type, uint32_t count) {
  return tableOf(h).MakeArray(h, tag, type, count);
}
// The returned handle is the array, and elements are set through it: vfsPathStore creates "Elems"
// under a tag and then writes its strings through the result, not through h. With a null tag h
// itself becomes the array, as when a rectangle is stored into an untyped resource.
vresource vresourceCreateArray(vresource h, const vname *tag, vresourceType type, uint32_t count) {
  return tableOf(h).CreateArray(h, tag, type, count);
}
// For elements that are containers or opaque values. The element needs a resource of its own
// before anything can be put into it, so copyElements calls this first and then fills the handle
// it gets back.
vresource vresourceCreateArrayElement(vresource h, uint32_t n, vresourceType type) {
  return tableOf(h).CreateArrayElement(h, n, type);
}
// Removing while walking by index must go from the last entry down, as copyEntry does (2, 1, 0 for
// three entries), so that a removal cannot shift the entries still to come. Where the entry may be
// absent, vresourceRemoveIfPresent tests for it first.
void vresourceRemove(vresource h, const vname *tag) { tableOf(h).Remove(h, tag); }
void vresourceRemoveArrayElement(vresource h, uint32_t n) { tableOf(h).RemoveArrayElement(h, n); }

// ---- get --------------------------------------------------------------------------

vresource vresourceGet(vresource h, const vname *tag) { return tableOf(h).Get(h, tag); }
// Callers compare the result by pointer, as vfsPathLoad does with the stored "Type", so both
// formats must return the interned name and not a fresh copy of its text.
const vname *vresourceGetTag(vresource h, const vname *tag) { return tableOf(h).GetTag(h, tag); }
// The full 32 bits come back; a caller with a narrower field has to clamp, as vresourceLoadRect
// does, turning 40000 into 32767.
int32_t vresourceGetInteger(vresource h, const vname *tag) { return tableOf(h).GetInteger(h, tag); }
vfixed vresourceGetFixed(vresource h, const vname *tag) { return tableOf(h).GetFixed(h, tag); }
// A double, which may lie beyond the float range; vresourceLoadFloatRect turns such a value into
// an infinity of its sign.
double vresourceGetFloat(vresource h, const vname *tag) { return tableOf(h).GetFloat(h, tag); }
// The scribe may read its characters from the file as they are asked for, so read it out before
// writing to the same file.
vscribe *vresourceGetScribe(vresource h, const vname *tag) { return tableOf(h).GetScribe(h, tag); }
void vresourceGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                             uint32_t *count) {
  tableOf(h).GetStringRange(h, tag, start, buffer, maximum, count);
}
int vresourceGetBoolean(vresource h, const vname *tag) { return tableOf(h).GetBoolean(h, tag); }
// The bytes are the caller's to free with vmemFree, and length receives their number. The value
// may contain zero bytes, so the length is the one measure of where it ends.
void *vresourceGetOpaque(vresource h, const vname *tag, uint32_t *length) {
  return tableOf(h).GetOpaque(h, tag, length);
}
int vresourceGetCharacter(vresource h, const vname *tag) { return tableOf(h).GetCharacter(h, tag); }
uint32_t *vresourceGetArray(vresource h, const vname *tag, uint32_t *count) {
  return tableOf(h).GetArray(h, tag, count);
}
vinstance *vresourceGetScrap(vresource h, const vname *tag) { return tableOf(h).GetScrap(h, tag); }

// ---- test-get ---------------------------------------------------------------------

int vresourceTestGet(vresource h, const vname *tag, vresource *value) { return tableOf(h).TestGet(h, tag, value); }
// The returned int is the outcome of the test and the value goes through the pointer. Testing is
// not free of effects: vresourceTestGet may give a present entry a row of its own, so entryType in
// the helpers walks the tags instead.
int vresourceTestGetTag(vresource h, const vname *tag, const vname **value) {
  return tableOf(h).TestGetTag(h, tag, value);
}
int vresourceTestGetInteger(vresource h, const vname *tag, int32_t *value) {
  return tableOf(h).TestGetInteger(h, tag, value);
}
int vresourceTestGetFixed(vresource h, const vname *tag, vfixed *value) {
  return tableOf(h).TestGetFixed(h, tag, value);
}
int vresourceTestGetFloat(vresource h, const vname *tag, double *value) {
  return tableOf(h).TestGetFloat(h, tag, value);
}
// Delivers a whole vstr, a form that has no counterpart among the plain getters.
int vresourceTestGetString(vresource h, const vname *tag, vstr **value) {
  return tableOf(h).TestGetString(h, tag, value);
}
int vresourceTestGetScribe(vresource h, const vname *tag, vscribe **value) {
  return tableOf(h).TestGetScribe(h, tag, value);
}
int vresourceTestGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                                uint32_t *count) {
  return tableOf(h).TestGetStringRange(h, tag, start, buffer, maximum, count);
}
// Two ints are in play: the result tells how the test went, while the stored boolean goes to
// value. Using the result as the boolean compiles without complaint but answers another question.
int vresourceTestGetBoolean(vresource h, const vname *tag, int *value) {
  return tableOf(h).TestGetBoolean(h, tag, value);
}
// The length pointer comes before the value pointer, and likewise the count in the array version
// below, while the other testing getters have the value directly after the tag.
int vresourceTestGetOpaque(vresource h, const vname *tag, uint32_t *length, void **value) {
  return tableOf(h).TestGetOpaque(h, tag, length, value);
}
int vresourceTestGetCharacter(vresource h, const vname *tag, int *value) {
  return tableOf(h).TestGetCharacter(h, tag, value);
}
int vresourceTestGetArray(vresource h, const vname *tag, uint32_t *count, uint32_t **value) {
  return tableOf(h).TestGetArray(h, tag, count, value);
}
int vresourceTestGetScrap(vresource h, const vname *tag, vinstance **value) {
  return tableOf(h).TestGetScrap(h, tag, value);
}

// ---- get element ------------------------------------------------------------------

vresource vresourceGetElement(vresource h, uint32_t n) { return tableOf(h).GetElement(h, n); }
// Elements are reached by number from 0 up to one less than vresourceCount, and h is the array
// itself, not the dictionary holding it.
const vname *vresourceGetElementTag(vresource h, uint32_t n) { return tableOf(h).GetElementTag(h, n); }
int32_t vresourceGetElementInteger(vresource h, uint32_t n) { return tableOf(h).GetElementInteger(h, n); }
vfixed vresourceGetElementFixed(vresource h, uint32_t n) { return tableOf(h).GetElementFixed(h, n); }
double vresourceGetElementFloat(vresource h, uint32_t n) { return tableOf(h).GetElementFloat(h, n); }
// The same laziness as with vresourceGetScribe: copyElements reads the text out in full before it
// stores anything, since source and target may share a file.
vscribe *vresourceGetElementScribe(vresource h, uint32_t n) { return tableOf(h).GetElementScribe(h, n); }
void vresourceGetElementStringRange(vresource h, uint32_t n, uint32_t start, char *buffer, uint32_t maximum,
                                    uint32_t *count) {
  tableOf(h).GetElementStringRange(h, n, start, buffer, maximum, count);
}
int vresourceGetElementBoolean(vresource h, uint32_t n) { return tableOf(h).GetElementBoolean(h, n); }
// Unlike vresourceGetOpaque this takes a start and a maximum and hands the bytes out through a
// pointer. To get an opaque element whole, treeText and copyElements take its handle with
// vresourceGetElement and read that with a null tag.
void vresourceGetElementOpaque(vresource h, uint32_t n, uint32_t start, void **bytes, uint32_t maximum,
                               uint32_t *count) {
  tableOf(h).GetElementOpaque(h, n, start, bytes, maximum, count);
}
int vresourceGetElementCharacter(vresource h, uint32_t n) { return tableOf(h).GetElementCharacter(h, n); }
vinstance *vresourceGetElementScrap(vresource h, uint32_t n) { return tableOf(h).GetElementScrap(h, n); }

// ---- set --------------------------------------------------------------------------

void vresourceSetTag(vresource h, const vname *tag, const vname *value) { tableOf(h).SetTag(h, tag, value); }
void vresourceSetInteger(vresource h, const vname *tag, int32_t value) { tableOf(h).SetInteger(h, tag, value); }
void vresourceSetFixed(vresource h, const vname *tag, vfixed value) { tableOf(h).SetFixed(h, tag, value); }
void vresourceSetFloat(vresource h, const vname *tag, double value) { tableOf(h).SetFloat(h, tag, value); }
// Length matters here: copyEntry passes a scribe made with vscribeSized, so that a string with
// zero bytes inside does not end at the first of them.
void vresourceSetScribe(vresource h, const vname *tag, vscribe *value) { tableOf(h).SetScribe(h, tag, value); }
// The count is given by the caller and leaves out the terminator: vfsPathStore passes strlen, so
// "abc" goes in with 3.
void vresourceSetString(vresource h, const vname *tag, const char *characters, uint32_t count) {
  tableOf(h).SetString(h, tag, characters, count);
}
void vresourceSetBoolean(vresource h, const vname *tag, int value) { tableOf(h).SetBoolean(h, tag, value); }
// The bytes are needed for the length of the call and no longer: copyEntry frees its buffer right
// afterwards, so neither format may keep the pointer.
void vresourceSetOpaque(vresource h, const vname *tag, const void *bytes, uint32_t count) {
  tableOf(h).SetOpaque(h, tag, bytes, count);
}
void vresourceSetCharacter(vresource h, const vname *tag, int value) { tableOf(h).SetCharacter(h, tag, value); }
void vresourceSetScrap(vresource h, const vname *tag, vinstance *scrap) { tableOf(h).SetScrap(h, tag, scrap); }

// ---- set element ------------------------------------------------------------------

void vresourceSetElementTag(vresource h, uint32_t n, const vname *value) { tableOf(h).SetElementTag(h, n, value); }
// The array must exist with enough elements first: vresourceStoreRect creates one of 4 integers
// when h is untyped, then sets 0 to 3.
void vresourceSetElementInteger(vresource h, uint32_t n, int32_t value) { tableOf(h).SetElementInteger(h, n, value); }
void vresourceSetElementFixed(vresource h, uint32_t n, vfixed value) { tableOf(h).SetElementFixed(h, n, value); }
void vresourceSetElementFloat(vresource h, uint32_t n, double value) { tableOf(h).SetElementFloat(h, n, value); }
// The text behind the scribe may be gone soon after the call, as in copyElements, where its guard
// ends with the case block; a format has to take the characters before it returns.
void vresourceSetElementScribe(vresource h, uint32_t n, vscribe *value) { tableOf(h).SetElementScribe(h, n, value); }
void vresourceSetElementString(vresource h, uint32_t n, const char *characters, uint32_t count) {
  tableOf(h).SetElementString(h, n, characters, count);
}
// In a stored path these are the flags beside the element texts, so the index must match in both
// arrays.
void vresourceSetElementBoolean(vresource h, uint32_t n, int value) { tableOf(h).SetElementBoolean(h, n, value); }
// Sets the value from a buffer and a count, with no start argument as the matching getter has.
void vresourceSetElementOpaque(vresource h, uint32_t n, const void *bytes, uint32_t count) {
  tableOf(h).SetElementOpaque(h, n, bytes, count);
}
void vresourceSetElementCharacter(vresource h, uint32_t n, int value) { tableOf(h).SetElementCharacter(h, n, value); }
void vresourceSetElementScrap(vresource h, uint32_t n, vinstance *scrap) { tableOf(h).SetElementScrap(h, n, scrap); }

// ---- insert element ---------------------------------------------------------------

vresource vresourceInsertElement(vresource h, uint32_t n, vresourceType type) {
  // The one insert that takes a type and returns a handle, through which the new element can be
  // filled; the inserts below carry their value with them and return nothing.
  return tableOf(h).InsertElement(h, n, type);
}
void vresourceInsertElementTag(vresource h, uint32_t n, const vname *value) {
  tableOf(h).InsertElementTag(h, n, value);
}
void vresourceInsertElementInteger(vresource h, uint32_t n, int32_t value) {
  tableOf(h).InsertElementInteger(h, n, value);
}
void vresourceInsertElementFixed(vresource h, uint32_t n, vfixed value) { tableOf(h).InsertElementFixed(h, n, value); }
void vresourceInsertElementFloat(vresource h, uint32_t n, double value) { tableOf(h).InsertElementFloat(h, n, value); }
void vresourceInsertElementBoolean(vresource h, uint32_t n, int value) { tableOf(h).InsertElementBoolean(h, n, value); }
// The value is an int, as with the boolean and integer inserts, so calling the wrong one of the
// three compiles; the element type of the array is what has to match.
void vresourceInsertElementCharacter(vresource h, uint32_t n, int value) {
  tableOf(h).InsertElementCharacter(h, n, value);
}

// ---- navigation and queries -------------------------------------------------------

const vname *vresourceFind(vresource h, vresource *parent, const vname **tag) {
  return tableOf(h).Find(h, parent, tag);
}
// Beside the parent and tag that vresourceFind also delivers, this has a position pointer and
// returns a number instead of a name.
uint32_t vresourceFindIndex(vresource h, vresource *parent, const vname **tag, uint32_t *position) {
  return tableOf(h).FindIndex(h, parent, tag, position);
}
// Works for dictionaries and arrays alike. Callers read it once before a loop, which holds as long
// as the loop adds or removes nothing in h.
uint32_t vresourceCount(vresource h) { return tableOf(h).Count(h); }
vresource vresourceGetNth(vresource h, uint32_t n, const vname **tag) { return tableOf(h).GetNth(h, n, tag); }
// Gives the name without a handle for the entry, which is enough to test for presence: entryType
// compares it by pointer with the tag it looks for. The order of entries is not something to
// compare by; treeText sorts them.
const vname *vresourceGetNthTag(vresource h, uint32_t n) { return tableOf(h).GetNthTag(h, n); }
// Old name first, new name second; both have the same type, so swapped arguments go unnoticed by
// the compiler.
void vresourceRenameTag(vresource h, const vname *oldTag, const vname *newTag) {
  tableOf(h).RenameTag(h, oldTag, newTag);
}
// Returns 0 above the top container, which ends a walk upwards. A damaged file could link parents
// in a ring, so a walk needs a bound: isWithin gives up after as many steps as there are 24-bit
// IDs, 16777216.
vresource vresourceGetParent(vresource h) { return tableOf(h).GetParent(h); }
// Must give the same handle for all resources of one file: vresourceCopyTree compares two roots to
// find out whether source and destination share a file and might overlap.
vresource vresourceGetRoot(vresource h) { return tableOf(h).GetRoot(h); }
uint32_t vresourceGetSize(vresource h) { return tableOf(h).GetSize(h); }
uint32_t vresourceGetStringLength(vresource h) { return tableOf(h).GetStringLength(h); }
// A null tag asks for the type of h itself. A resource without a value answers vresUNTYPED, which
// the rectangle functions take as the sign that an array has to be created first.
vresourceType vresourceGetType(vresource h, const vname *tag) { return tableOf(h).GetType(h, tag); }
// The type belongs to the array and not to its elements, so an empty array has one too and
// copyEntry can pass it on.
vresourceType vresourceGetElementType(vresource h) { return tableOf(h).GetElementType(h); }
void vresourceSetArraySize(vresource h, uint32_t count) { tableOf(h).SetArraySize(h, count); }
uint32_t vresourceGetID(vresource h) { return tableOf(h).GetID(h); }
// An ID by itself names neither file nor format; h supplies both, so it must be a handle from the
// file the ID was taken from.
vresource vresourceMakeHandle(vresource h, uint32_t id) { return tableOf(h).MakeHandle(h, id); }
// A scrap carries no handle bit: its value objects tell the format.
vresource vresourceFromScrap(vinstance *scrap) {
  // The format is found before a table is touched, so a null scrap raises the null-argument
  // exception in vresourceGetScrapFormat. A scrap that has the chunk format's class goes to the
  // chunk table and any other to the b-tree table.
  return vresourceTables[vresourceGetScrapFormat(scrap)]->FromScrap(scrap);
}
vresource vresourceFromElementScrap(vinstance *scrap) {
  return vresourceTables[vresourceGetScrapFormat(scrap)]->FromElementScrap(scrap);
}
// Goes with vresourceFromElementScrap: that one gives a resource, this one a number for the same
// kind of scrap. Both choose the table in the same way, so the two answers come from one format.
uint32_t vresourceGetElementScrapIndex(vinstance *scrap) {
  return vresourceTables[vresourceGetScrapFormat(scrap)]->GetElementScrapIndex(scrap);
}
