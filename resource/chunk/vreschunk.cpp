// The chunk format's resource operations: the table of open files, opening,
// creating, saving, closing and dumping files, and the 101 operations of the
// chunk format's table, each carried out through a resource value object.
#include "resource/chunk/vreschunk_int.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "resource/chunk/chunk_int.h"
#include "resource/chunk/vpacked_int.h"
#include "runtime/vcharset.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

// ---- the table of open files --------------------------------------------------------

namespace {

// Plain arrays: entries 0 to `used` - 1 have been handed out, null ones are
// empty again. Each registration takes a new serial number, so a lazy string
// scribe can tell its file from a later file at the same index.
_vresFile *openFiles[_vresMAX_OPEN_FILES];
uint32_t openSerials[_vresMAX_OPEN_FILES];
int openUsed;
uint32_t nextSerial = 1;

[[noreturn]] void raise(const vexClass *exClass, const char *message) {
  _vexGenerate(exClass, vexSetMessage, message, vexEND);
}
[[noreturn]] void raiseArg1(const vexClass *exClass, const char *message) {
  _vexGenerate(exClass, vexSetMessage, message, vexSetArgPosition, 1, vexEND);
}
[[noreturn]] void improperID() { raise(&vexModuleStateClass, "Improper resource ID."); }

}  // namespace

namespace {

// A chunk file left open when the process ends would keep its pending
// changes in memory and its not-properly-closed mark on disk, and the next
// open would refuse it. So every chunk file still open is closed by an exit
// callback, registered with the first file. It must run before the file
// system's clean-up closes the descriptors beneath the files; that clean-up
// is a module shutdown, run by the module exit callback, which the module
// manager registers when it starts. Starting it before registering makes
// this callback the newer one, and exit callbacks run newest first.
bool exitCallbackSet = false;

void chunkCloseFile(vresource root);

void closeOpenFilesAtExit(void) {
  for (int index = 0; index < openUsed; ++index) {
    if (!openFiles[index]) continue;
    vresource root = vresourceFORMAT_BIT | (static_cast<uint32_t>(index) << vresourceFILE_SHIFT) | _vresROOT_ID;
    vexWITH_HANDLING {
      chunkCloseFile(root);
    } vexON_EXCEPTION {
      vexDISCARD();
    } vexEND_HANDLING;
  }
}

}  // namespace

int _vresRegisterFile(_vresFile *file) {
  if (!exitCallbackSet) {
    vmoduleGetMain();
    if (vmainAtExit(closeOpenFilesAtExit) == 0) exitCallbackSet = true;
  }
  int index = -1;
  for (int i = 0; i < openUsed; i++)
    if (!openFiles[i]) {
      index = i;
      break;
    }
  if (index < 0) {
    if (openUsed >= _vresMAX_OPEN_FILES) raise(&vexModuleLimitClass, "Too many resource files open.");
    index = openUsed++;
  }
  openFiles[index] = file;
  openSerials[index] = nextSerial++;
  file->fileIndex = index;
  return index;
}

void _vresUnregisterFile(_vresFile *file) {
  int index = file->fileIndex;
  if (index >= 0 && index < openUsed && openFiles[index] == file) openFiles[index] = nullptr;
}

_vresFile *_vresFileOf(vresource handle) {
  uint32_t index = vresourceFileIndexOf(handle);
  if (!(handle & vresourceFORMAT_BIT) || index >= static_cast<uint32_t>(openUsed) || !openFiles[index]) improperID();
  return openFiles[index];
}

int _vresFileIsOpen(const _vresFile *file, uint32_t serial) {
  for (int i = 0; i < openUsed; i++)
    if (openFiles[i] == file && openSerials[i] == serial) return 1;
  return 0;
}

uint32_t _vresFileSerial(const _vresFile *file) {
  int index = file->fileIndex;
  return (index >= 0 && index < openUsed && openFiles[index] == file) ? openSerials[index] : 0;
}

namespace {

// ---- helpers ----------------------------------------------------------------------------

using Local = _vresLocal;

int32_t idOf(vresource h) { return static_cast<int32_t>(vresourceIDOf(h)); }

// The value of (h, tag): the entry under a non-null tag, h itself for null.
vres *valueOf(Local &local, vresource h, const vname *tag) {
  _vresFile *file = _vresFileOf(h);
  local.object = tag ? vresDictElementInit(&local.storage, file, idOf(h), tag)
                     : vresIndexInit(&local.storage, file, idOf(h));
  return local.object;
}

vres *elementOf(Local &local, vresource h, uint32_t n) {
  local.object = vresArrayElementInit(&local.storage, _vresFileOf(h), idOf(h), n);
  return local.object;
}

const char *const kTypeMessages[] = {
    nullptr,
    "Resource is not of type vresDICTIONARY",
    "Resource is not of type vresARRAY",
    "Resource is not of type vresTAG",
    "Resource is not of type vresINTEGER",
    "Resource is not of type vresFIXED",
    "Resource is not of type vresFLOAT",
    "Resource is not of type vresSTRING",
    "Resource is not of type vresCHARACTER",
    "Resource is not of type vresBOOLEAN",
    "Resource is not of type vresOPAQUE",
};

[[noreturn]] void notOfType(int type) { raiseArg1(&vexArgClass, kTypeMessages[type]); }

// The resolved value, after checking the resolved type.
uint32_t typedValue(vres *object, int type) {
  uint32_t value = 0;
  if (!vresResolvedValueOfType(object, type, &value)) notOfType(type);
  return value;
}

vresource handleOf(vres *object) { return _vresHandle(object->file, vresResourceID(object)); }

float floatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t bitsOf(double value) {
  float narrow = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &narrow, sizeof bits);
  return bits;
}

// The file's own row check plus the row's own type.
int rowType(_vresFile *file, int32_t id) {
  _vresCheckRow(file, id);
  return _vresTypeOf(_vresRowType(file, id));
}

_vresShape *dictionaryShape(_vresFile *file, int32_t id) {
  return _vresShapeGet(file->shapes, _vresShapeIDOf(_vresRowType(file, id)));
}

void checkArray(_vresFile *file, int32_t id) {
  if (rowType(file, id) != vresARRAY) raise(&vexArgClass, "Not an array resource.");
}

// ---- getting ------------------------------------------------------------------------------

const vname *tagOf(vres *object) {
  return _vresTagName(object->file->tags, static_cast<int32_t>(typedValue(object, vresTAG)));
}
int32_t integerOf(vres *object) { return static_cast<int32_t>(typedValue(object, vresINTEGER)); }
vfixed fixedOf(vres *object) { return static_cast<vfixed>(typedValue(object, vresFIXED)); }
double doubleOf(vres *object) { return floatOf(typedValue(object, vresFLOAT)); }
vscribe *scribeOf(vres *object) { return _vresStringScribe(object->file, typedValue(object, vresSTRING)); }
int booleanOf(vres *object) { return static_cast<int>(typedValue(object, vresBOOLEAN)); }
int characterOf(vres *object) {
  return vcharFromUnicode(static_cast<int>(typedValue(object, vresCHARACTER) & 0xFFFF));
}

// A new block holding `count` bytes of the chunk from `start` (in range).
void *copyOfChunk(vchunkFile *chunkFile, vchunkID chunk, uint32_t start, uint32_t count) {
  void *copy = vmemAlloc(count);
  vexWITH_HANDLING {
    unsigned char *data = vchunkGetData(chunkFile, chunk);
    std::memcpy(copy, data + start, count);
    vchunkRelease(chunkFile, chunk);
  } vexON_EXCEPTION {
    vmemFree(copy);
    vexRERAISE();
  } vexEND_HANDLING;
  return copy;
}

void *opaqueOf(vres *object, uint32_t *length) {
  vchunkID chunk = static_cast<vchunkID>(typedValue(object, vresOPAQUE));
  uint32_t size = chunk ? static_cast<uint32_t>(vchunkGetSize(object->file->chunkFile, chunk)) : 0;
  *length = size;
  if (!size) return nullptr;
  return copyOfChunk(object->file->chunkFile, chunk, 0, size);
}

void stringRangeOf(vres *object, uint32_t start, char *buffer, uint32_t maximum, uint32_t *count) {
  uint32_t chunk = typedValue(object, vresSTRING);
  uint32_t length = _vresStringLength(object->file, chunk);
  uint32_t rest = length - start;
  uint32_t n = maximum < rest ? maximum : rest;
  *count = n;
  if (!n) return;
  if (!chunk || start > length || n > length - start) raise(&vexArgRangeClass, "String contents out of range.");
  _vresStringCopy(object->file, chunk, start, n, buffer);
}

[[noreturn]] void deprecatedGetArray() {
  raise(&vexModuleUnimplementedClass,
        "vresourceGetArray() is deprecated. Manipulate array elements individually.");
}

// ---- TestGet: 0 when the tag is absent ------------------------------------------------

// For a non-null tag: h becomes a dictionary when untyped, then the tag is
// looked up. True when the value exists; `local` then holds it.
bool testValue(Local &local, vresource h, const vname *tag) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  if (tag) {
    _vresCheckRow(file, id);
    _vresEntypeRow(file, id, vresDICTIONARY);
    if (_vresShapeLocateTag(file->shapes, dictionaryShape(file, id), tag) < 0) return false;
  }
  valueOf(local, h, tag);
  return true;
}

// ---- setting ------------------------------------------------------------------------------

// The value of (h, tag) made ready for a value of `type`: the entry ensured
// (an untyped h becomes a dictionary) or h entyped.
vres *ensuredValue(Local &local, vresource h, const vname *tag, int type) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  _vresCheckRow(file, id);
  if (tag) {
    _vresEntypeRow(file, id, vresDICTIONARY);
    _vresEnsureEntry(file, id, tag, type);
  } else {
    _vresEntypeRow(file, id, type);
  }
  return valueOf(local, h, tag);
}

void storeValue(vresource h, const vname *tag, int type, uint32_t value) {
  Local local;
  vres *object = ensuredValue(local, h, tag, type);
  _vresCheckWritable(object->file);
  vresStoreResolvedValue(object, value);
}

// Element n of array h made ready for a value of `type`: an array of
// undecided element type takes it.
vres *typedElement(Local &local, vresource h, uint32_t n, int type) {
  vres *object = elementOf(local, h, n);
  if (vresResolvedType(object) != type) {
    _vresFile *file = object->file;
    if (_vresArrayRealElementType(file, idOf(h)) != 0)
      raise(&vexArgClass, "Only untyped resources can be entyped.");
    _vresEntypeArrayElements(file, idOf(h), type, 0);
  }
  return object;
}

void storeElement(vresource h, uint32_t n, int type, uint32_t value) {
  Local local;
  vres *object = typedElement(local, h, n, type);
  _vresCheckWritable(object->file);
  vresStoreResolvedValue(object, value);
}

uint32_t tagNumber(vresource h, const vname *value) {
  if (!value) _vexGenerate(&vexArgNullClass, vexSetMessage, "No tag value", vexEND);
  return static_cast<uint32_t>(_vresTagIntern(_vresFileOf(h)->tags, value));
}

uint32_t unicodeOf(int character) { return static_cast<uint32_t>(vcharToUnicode(character & 0xFF)); }

void convertInto(vinstance *scrap, vres *object) {
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "No scrap", vexEND);
  vdelegatorStack from;
  vdelegatorStack into;
  vdelegatorInitStack(&from, scrap);
  vdelegatorInitStack(&into, &object->delegator.instance);
  vscrapConvert(from, into);
}

// ---- files -----------------------------------------------------------------------------------

// Reads a chunk file into a new record, closing the chunk file on failure.
_vresFile *readRecord(vchunkFile *chunkFile) {
  _vresFile *file = nullptr;
  vexWITH_HANDLING {
    file = _vresFileRead(chunkFile);
  } vexON_EXCEPTION {
    vexDiscarding([&] { vchunkClose(chunkFile); });
    vexRERAISE();
  } vexEND_HANDLING;
  return file;
}

_vresFile *createRecord(vchunkFile *chunkFile) {
  _vresFile *file = nullptr;
  vexWITH_HANDLING {
    file = _vresFileCreate(chunkFile);
  } vexON_EXCEPTION {
    vexDiscarding([&] { vchunkClose(chunkFile); });
    vexRERAISE();
  } vexEND_HANDLING;
  return file;
}

// Registers the record (closing it when the table is full) and calls the
// file hook; answers the root handle.
vresource registerRecord(_vresFile *file) {
  vexWITH_HANDLING {
    _vresRegisterFile(file);
  } vexON_EXCEPTION {
    vexDiscarding([&] { _vresFileClose(file); });
    vexRERAISE();
  } vexEND_HANDLING;
  vresource root = _vresHandle(file, _vresROOT_ID);
  _vresourceCallFileHook(root, 0);
  return root;
}

vresource chunkOpenFile(const vfsPath *path, int mode) {
  bool writable = !(mode & vfsOPEN_READ_ONLY);
  int fileMode = writable ? (vfsOPEN_READ_WRITE | vresourceSharing(vfsOPEN_DENY_ALL))
                          : (vfsOPEN_READ_ONLY | vresourceSharing(vfsOPEN_DENY_WRITE));
  vchunkFile *chunkFile = vchunkOpen(vchunkFileDataCreate(vfsFileOpen(path, fileMode)));
  _vresFile *file = readRecord(chunkFile);
  file->readOnly = writable ? 0 : 1;
  return registerRecord(file);
}

// The image is copied into memory of its own: changes made while the file is
// open (a promoted entry, the not-properly-closed marker) then never reach
// the compiled-in bytes, which stay openable as they were.
vresource chunkOpenData(const void *data) {
  if (!data) _vexGenerate(&vexArgNullClass, vexSetMessage, "No resource data", vexEND);
  const auto *image = static_cast<const vresourceChunkImage *>(data);
  if (!image->data || image->size < static_cast<unsigned long>(vchunkBLOCK_SIZE) ||
      image->size > 0x7FFFFFFFul)
    raise(&vexArgClass, "File is not a chunk file.");
  vchunkData *store = vchunkMemoryDataCreate(nullptr, static_cast<long>(image->size));
  std::memcpy(reinterpret_cast<vchunkMemoryData *>(store)->memory, image->data, image->size);
  _vresFile *file = readRecord(vchunkOpen(store));
  file->readOnly = 1;
  return registerRecord(file);
}

vresource chunkCreateFile(const vfsPath *path, int permissions) {
  vfsFile *handle = vfsFileReplace(path, vfsOPEN_CREATE | vresourceSharing(vfsOPEN_DENY_ALL), permissions);
  _vresFile *file = createRecord(vchunkCreate(vchunkFileDataCreate(handle)));
  return registerRecord(file);
}

vresource chunkCreateScratch(void) {
  _vresFile *file = createRecord(vchunkCreate(vchunkDataCreate()));
  return registerRecord(file);
}

vresource chunkOpenFileInMemory(const vfsPath *path) {
  vchunkData *store = nullptr;
  {
    vguard<vfsFile, vfsFileClose> hold{vfsFileOpen(path, vfsOPEN_READ_ONLY | vresourceSharing(vfsOPEN_DENY_WRITE))};
    vfsFileSeek(hold.get(), 0, SEEK_END);
    long length = vfsFileTell(hold.get());
    vfsFileSeek(hold.get(), 0, SEEK_SET);
    store = vchunkMemoryDataCreate(nullptr, length);
    vexWITH_HANDLING {
      unsigned char *memory = reinterpret_cast<vchunkMemoryData *>(store)->memory;
      long done = 0;
      while (done < length) {
        long piece = length - done < 4096 ? length - done : 4096;
        long got = vfsFileRead(memory + done, 1, piece, hold.get());
        if (got <= 0) break;
        done += got;
      }
      vfsFileClose(hold.release());
    } vexON_EXCEPTION {
      vchunkDataDestroy(store);
      vexRERAISE();
    } vexEND_HANDLING;
  }
  _vresFile *file = readRecord(vchunkOpen(store));
  return registerRecord(file);
}

vresource chunkSaveFileAs(vresource root, const vfsPath *path, int permissions) {
  _vresFile *old = _vresFileOf(root);
  vfsFile *handle = vfsFileReplace(path, vfsOPEN_CREATE | vresourceSharing(vfsOPEN_DENY_ALL), permissions);
  vchunkData *store = vchunkFileDataCreate(handle);
  vexWITH_HANDLING {
    _vresFileWrite(old);
  } vexON_EXCEPTION {
    vexDiscarding([&] { vchunkDataDestroy(store); });
    vexRERAISE();
  } vexEND_HANDLING;
  _vresFile *file = readRecord(vchunkSaveAs(old->chunkFile, store));
  return registerRecord(file);
}

void chunkCopy(vresource source, vresource destination) { vresourceCopyTree(source, destination); }

void chunkCloseFile(vresource root) {
  _vresFile *file = _vresFileOf(root);
  _vresourceCallFileHook(_vresHandle(file, _vresROOT_ID), 1);
  _vresUnregisterFile(file);
  _vresFileClose(file);
}

void chunkFlushFile(vresource root) {
  _vresFile *file = _vresFileOf(root);
  _vresFileWrite(file);
  vchunkFlush(file->chunkFile);
}

struct RunIteratorHold {
  vchunkRunIterator iterator;
  bool started = false;
  ~RunIteratorHold() {
    if (started) vchunkFinishRunIterator(&iterator);
  }
};

void chunkDumpFile(vresource root, vfsFile *output, const char *name) {
  if (!output || !name) _vexGenerate(&vexArgNullClass, vexSetMessage, "No output file or name", vexEND);
  _vresFile *file = _vresFileOf(root);
  _vresFileWrite(file);
  std::string text = "/* THIS IS A GENERATED FILE. */\n/* DO NOT EDIT. */\n\nunsigned char ";
  text += name;
  text += "Data[] = {";
  {
    RunIteratorHold runs;
    vchunkInitRunIterator(&runs.iterator, file->chunkFile);
    runs.started = true;
    int counter = 0;
    bool first = true;
    char number[8];
    while (vchunkNextRun(&runs.iterator)) {
      long count = static_cast<long>(runs.iterator.blockCount) * vchunkBLOCK_SIZE;
      for (long i = 0; i < count; i++) {
        unsigned int byte = runs.iterator.bytes[i];
        // The image opens as a properly closed file.
        if (first && i == 0) byte &= ~0x20u;
        if (counter == 10) {
          text += '\n';
          counter = 0;
        } else {
          counter++;
        }
        std::snprintf(number, sizeof number, "%u, ", byte);
        text += number;
      }
      first = false;
    }
  }
  text += " 0 };\n\nstruct { unsigned char *data; unsigned long size; } ";
  text += name;
  text += " = { ";
  text += name;
  text += "Data, sizeof(";
  text += name;
  text += "Data) };\n\n";
  vfsFileWrite(text.data(), 1, static_cast<long>(text.size()), output);
}

void *chunkGetFile(vresource root) {
  _vresFile *file = _vresFileOf(root);
  vchunkData *store = file->chunkFile->store;
  if (vinstanceIsKindOf(&store->instance, vchunkFileDataGetClass()))
    return reinterpret_cast<vchunkFileData *>(store)->file;
  return nullptr;
}

void chunkReserved(void) {}

// ---- structure ------------------------------------------------------------------------------

vresource chunkMake(vresource h, const vname *tag) {
  Local local;
  return handleOf(ensuredValue(local, h, tag, 0));
}

vresource chunkCreate(vresource h, const vname *tag, vresourceType type) {
  if (type < 0 || type > vresOPAQUE) raise(&vexArgClass, "Unknown resource type");
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  _vresCheckRow(file, id);
  if (!tag) {
    Local local;
    vres *object = valueOf(local, h, nullptr);
    vresSetType(object, 0);
    vresSetType(object, type);
    return h;
  }
  _vresEntypeRow(file, id, vresDICTIONARY);
  Local local;
  if (_vresShapeLocateTag(file->shapes, dictionaryShape(file, id), tag) >= 0) {
    vres *object = valueOf(local, h, tag);
    vresSetType(object, type);
    return handleOf(object);
  }
  _vresEnsureEntry(file, id, tag, type);
  return handleOf(valueOf(local, h, tag));
}

// The row of the array (h, tag), made when absent or not an array.
int32_t arrayRow(vresource h, const vname *tag, bool *made) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  int own = rowType(file, id);
  *made = false;
  if (!tag) {
    if (own != vresARRAY) {
      Local local;
      vres *object = valueOf(local, h, nullptr);
      vresSetType(object, 0);
      vresSetType(object, vresARRAY);
      *made = true;
    }
    return id;
  }
  _vresEntypeRow(file, id, vresDICTIONARY);
  Local local;
  if (_vresShapeLocateTag(file->shapes, dictionaryShape(file, id), tag) < 0) {
    *made = true;
  } else {
    vres *object = valueOf(local, h, tag);
    *made = vresResolvedType(object) != vresARRAY;
  }
  _vresEnsureEntry(file, id, tag, vresARRAY);
  if (!local.object) valueOf(local, h, tag);
  return vresResourceID(local.object);
}

vresource chunkMakeArray(vresource h, const vname *tag, vresourceType type, uint32_t count) {
  if (type < 0 || type > vresOPAQUE) raise(&vexArgClass, "Unknown resource type");
  bool made;
  int32_t row = arrayRow(h, tag, &made);
  _vresFile *file = _vresFileOf(h);
  int own = _vresArrayRealElementType(file, row);
  bool took = false;
  if (type != 0 && own != type) {
    if (own != 0) raise(&vexArgClass, "Only untyped array resources can be entyped.");
    _vresEntypeArrayElements(file, row, type, 0);
    took = true;
  }
  if (made || took) _vresSetArraySize(file, row, count);
  return _vresHandle(file, row);
}

vresource chunkCreateArray(vresource h, const vname *tag, vresourceType type, uint32_t count) {
  if (type < 0 || type > vresOPAQUE) raise(&vexArgClass, "Unknown resource type");
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  _vresCheckRow(file, id);
  int32_t row;
  Local local;
  if (!tag) {
    vres *object = valueOf(local, h, nullptr);
    vresSetType(object, 0);
    vresSetType(object, vresARRAY);
    row = id;
  } else {
    _vresEntypeRow(file, id, vresDICTIONARY);
    if (_vresShapeLocateTag(file->shapes, dictionaryShape(file, id), tag) >= 0) {
      vres *object = valueOf(local, h, tag);
      vresSetType(object, vresARRAY);
    } else {
      _vresEnsureEntry(file, id, tag, vresARRAY);
      valueOf(local, h, tag);
    }
    row = vresResourceID(local.object);
  }
  _vresEntypeArrayElements(file, row, type, 1);
  _vresSetArraySize(file, row, count);
  return _vresHandle(file, row);
}

vresource chunkCreateArrayElement(vresource h, uint32_t n, vresourceType type) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  checkArray(file, id);
  if (_vresArrayRealElementType(file, id) == 0 && type != 0) _vresEntypeArrayElements(file, id, type, 0);
  Local local;
  vres *object = elementOf(local, h, n);
  _vresResetElement(file, id, n);
  return handleOf(object);
}

void chunkRemove(vresource h, const vname *tag) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  if (tag) {
    rowType(file, id);
    _vresRemoveEntry(file, id, tag);
  } else {
    _vresRemoveRow(file, id);
  }
}

void chunkRemoveArrayElement(vresource h, uint32_t n) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  Local local;
  elementOf(local, h, n);  // checks the array and the index
  _vresRemoveArrayElement(file, id, n);
}

// ---- get ------------------------------------------------------------------------------------

vresource chunkGet(vresource h, const vname *tag) {
  Local local;
  return handleOf(valueOf(local, h, tag));
}
const vname *chunkGetTag(vresource h, const vname *tag) {
  Local local;
  return tagOf(valueOf(local, h, tag));
}
int32_t chunkGetInteger(vresource h, const vname *tag) {
  Local local;
  return integerOf(valueOf(local, h, tag));
}
vfixed chunkGetFixed(vresource h, const vname *tag) {
  Local local;
  return fixedOf(valueOf(local, h, tag));
}
double chunkGetFloat(vresource h, const vname *tag) {
  Local local;
  return doubleOf(valueOf(local, h, tag));
}
vscribe *chunkGetScribe(vresource h, const vname *tag) {
  Local local;
  return scribeOf(valueOf(local, h, tag));
}
void chunkGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                         uint32_t *count) {
  Local local;
  stringRangeOf(valueOf(local, h, tag), start, buffer, maximum, count);
}
int chunkGetBoolean(vresource h, const vname *tag) {
  Local local;
  return booleanOf(valueOf(local, h, tag));
}
void *chunkGetOpaque(vresource h, const vname *tag, uint32_t *length) {
  Local local;
  return opaqueOf(valueOf(local, h, tag), length);
}
int chunkGetCharacter(vresource h, const vname *tag) {
  Local local;
  return characterOf(valueOf(local, h, tag));
}
uint32_t *chunkGetArray(vresource, const vname *, uint32_t *) { deprecatedGetArray(); }
vinstance *chunkGetScrap(vresource h, const vname *tag) {
  _vresFile *file = _vresFileOf(h);
  vres *object = tag ? vresDictElementCreate(file, idOf(h), tag) : vresIndexCreate(file, idOf(h));
  return &object->delegator.instance;
}

// ---- test get -------------------------------------------------------------------------------

// 0 when (h, tag) names no value; else 1, after `give` has had the value.
template <class Give>
int testGet(vresource h, const vname *tag, Give give) {
  Local local;
  if (!testValue(local, h, tag)) return 0;
  give(local.object);
  return 1;
}

int chunkTestGet(vresource h, const vname *tag, vresource *value) {
  return testGet(h, tag, [&](vres *object) { *value = handleOf(object); });
}
int chunkTestGetTag(vresource h, const vname *tag, const vname **value) {
  return testGet(h, tag, [&](vres *object) { *value = tagOf(object); });
}
int chunkTestGetInteger(vresource h, const vname *tag, int32_t *value) {
  return testGet(h, tag, [&](vres *object) { *value = integerOf(object); });
}
int chunkTestGetFixed(vresource h, const vname *tag, vfixed *value) {
  return testGet(h, tag, [&](vres *object) { *value = fixedOf(object); });
}
int chunkTestGetFloat(vresource h, const vname *tag, double *value) {
  return testGet(h, tag, [&](vres *object) { *value = doubleOf(object); });
}
int chunkTestGetString(vresource h, const vname *tag, vstr **value) {
  return testGet(h, tag, [&](vres *object) { *value = vstrFromScribe(scribeOf(object), nullptr); });
}
int chunkTestGetScribe(vresource h, const vname *tag, vscribe **value) {
  return testGet(h, tag, [&](vres *object) { *value = scribeOf(object); });
}
int chunkTestGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                            uint32_t *count) {
  return testGet(h, tag, [&](vres *object) { stringRangeOf(object, start, buffer, maximum, count); });
}
int chunkTestGetBoolean(vresource h, const vname *tag, int *value) {
  return testGet(h, tag, [&](vres *object) { *value = booleanOf(object); });
}
int chunkTestGetOpaque(vresource h, const vname *tag, uint32_t *length, void **value) {
  return testGet(h, tag, [&](vres *object) { *value = opaqueOf(object, length); });
}
int chunkTestGetCharacter(vresource h, const vname *tag, int *value) {
  return testGet(h, tag, [&](vres *object) { *value = characterOf(object); });
}
int chunkTestGetArray(vresource h, const vname *tag, uint32_t *, uint32_t **) {
  return testGet(h, tag, [](vres *) { deprecatedGetArray(); });
}
int chunkTestGetScrap(vresource h, const vname *tag, vinstance **value) {
  return testGet(h, tag, [&](vres *) { *value = chunkGetScrap(h, tag); });
}

// ---- get element ------------------------------------------------------------------------------

vresource chunkGetElement(vresource h, uint32_t n) {
  Local local;
  return handleOf(elementOf(local, h, n));
}
const vname *chunkGetElementTag(vresource h, uint32_t n) {
  Local local;
  return tagOf(elementOf(local, h, n));
}
int32_t chunkGetElementInteger(vresource h, uint32_t n) {
  Local local;
  return integerOf(elementOf(local, h, n));
}
vfixed chunkGetElementFixed(vresource h, uint32_t n) {
  Local local;
  return fixedOf(elementOf(local, h, n));
}
double chunkGetElementFloat(vresource h, uint32_t n) {
  Local local;
  return doubleOf(elementOf(local, h, n));
}
vscribe *chunkGetElementScribe(vresource h, uint32_t n) {
  Local local;
  return scribeOf(elementOf(local, h, n));
}
void chunkGetElementStringRange(vresource h, uint32_t n, uint32_t start, char *buffer, uint32_t maximum,
                                uint32_t *count) {
  Local local;
  stringRangeOf(elementOf(local, h, n), start, buffer, maximum, count);
}
int chunkGetElementBoolean(vresource h, uint32_t n) {
  Local local;
  return booleanOf(elementOf(local, h, n));
}
void chunkGetElementOpaque(vresource h, uint32_t n, uint32_t start, void **bytes, uint32_t maximum,
                           uint32_t *count) {
  Local local;
  vres *object = elementOf(local, h, n);
  vchunkID chunk = static_cast<vchunkID>(typedValue(object, vresOPAQUE));
  uint32_t size = chunk ? static_cast<uint32_t>(vchunkGetSize(object->file->chunkFile, chunk)) : 0;
  uint32_t rest = size - start;
  uint32_t got = maximum < rest ? maximum : rest;
  *count = got;
  if (!got) {
    *bytes = nullptr;
    return;
  }
  if (!chunk || start > size || got > size - start) raise(&vexArgRangeClass, "String contents out of range.");
  *bytes = copyOfChunk(object->file->chunkFile, chunk, start, got);
}
int chunkGetElementCharacter(vresource h, uint32_t n) {
  Local local;
  return characterOf(elementOf(local, h, n));
}
vinstance *chunkGetElementScrap(vresource h, uint32_t n) {
  return &vresArrayElementCreate(_vresFileOf(h), idOf(h), n)->delegator.instance;
}

// ---- set ------------------------------------------------------------------------------------

void chunkSetTag(vresource h, const vname *tag, const vname *value) {
  storeValue(h, tag, vresTAG, tagNumber(h, value));
}
void chunkSetInteger(vresource h, const vname *tag, int32_t value) {
  storeValue(h, tag, vresINTEGER, static_cast<uint32_t>(value));
}
void chunkSetFixed(vresource h, const vname *tag, vfixed value) {
  storeValue(h, tag, vresFIXED, static_cast<uint32_t>(value));
}
void chunkSetFloat(vresource h, const vname *tag, double value) { storeValue(h, tag, vresFLOAT, bitsOf(value)); }
void chunkSetScribe(vresource h, const vname *tag, vscribe *value) {
  vscribeGuard hold{value};
  Local local;
  vres *object = ensuredValue(local, h, tag, vresSTRING);
  _vresCheckWritable(object->file);
  hold.release();
  _vresStoreScribe(object, value);
}
void chunkSetString(vresource h, const vname *tag, const char *characters, uint32_t count) {
  chunkSetScribe(h, tag, vscribeSized(characters, count));
}
void chunkSetBoolean(vresource h, const vname *tag, int value) {
  storeValue(h, tag, vresBOOLEAN, value == 1 ? 1u : 0u);
}
void chunkSetOpaque(vresource h, const vname *tag, const void *bytes, uint32_t count) {
  Local local;
  vres *object = ensuredValue(local, h, tag, vresOPAQUE);
  _vresCheckWritable(object->file);
  _vresStoreOpaque(object, bytes, count);
}
void chunkSetCharacter(vresource h, const vname *tag, int value) {
  storeValue(h, tag, vresCHARACTER, unicodeOf(value));
}
void chunkSetScrap(vresource h, const vname *tag, vinstance *scrap) {
  Local local;
  convertInto(scrap, ensuredValue(local, h, tag, 0));
}

// ---- set element ------------------------------------------------------------------------------

void chunkSetElementTag(vresource h, uint32_t n, const vname *value) {
  storeElement(h, n, vresTAG, tagNumber(h, value));
}
void chunkSetElementInteger(vresource h, uint32_t n, int32_t value) {
  storeElement(h, n, vresINTEGER, static_cast<uint32_t>(value));
}
void chunkSetElementFixed(vresource h, uint32_t n, vfixed value) {
  storeElement(h, n, vresFIXED, static_cast<uint32_t>(value));
}
void chunkSetElementFloat(vresource h, uint32_t n, double value) { storeElement(h, n, vresFLOAT, bitsOf(value)); }
void chunkSetElementScribe(vresource h, uint32_t n, vscribe *value) {
  vscribeGuard hold{value};
  Local local;
  vres *object = typedElement(local, h, n, vresSTRING);
  _vresCheckWritable(object->file);
  hold.release();
  _vresStoreScribe(object, value);
}
void chunkSetElementString(vresource h, uint32_t n, const char *characters, uint32_t count) {
  chunkSetElementScribe(h, n, vscribeSized(characters, count));
}
void chunkSetElementBoolean(vresource h, uint32_t n, int value) {
  storeElement(h, n, vresBOOLEAN, value == 1 ? 1u : 0u);
}
void chunkSetElementOpaque(vresource h, uint32_t n, const void *bytes, uint32_t count) {
  Local local;
  vres *object = typedElement(local, h, n, vresOPAQUE);
  _vresCheckWritable(object->file);
  _vresStoreOpaque(object, bytes, count);
}
void chunkSetElementCharacter(vresource h, uint32_t n, int value) {
  storeElement(h, n, vresCHARACTER, unicodeOf(value));
}
void chunkSetElementScrap(vresource h, uint32_t n, vinstance *scrap) {
  Local local;
  convertInto(scrap, elementOf(local, h, n));
}

// ---- insert element ------------------------------------------------------------------------------

vresource chunkInsertElement(vresource h, uint32_t n, vresourceType type) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  checkArray(file, id);
  _vresInsertElement(file, id, n, type);
  Local local;
  return handleOf(elementOf(local, h, n));
}

void insertValue(vresource h, uint32_t n, int type, uint32_t value) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  checkArray(file, id);
  _vresInsertElement(file, id, n, type);
  storeElement(h, n, type, value);
}

void chunkInsertElementTag(vresource h, uint32_t n, const vname *value) {
  insertValue(h, n, vresTAG, tagNumber(h, value));
}
void chunkInsertElementInteger(vresource h, uint32_t n, int32_t value) {
  insertValue(h, n, vresINTEGER, static_cast<uint32_t>(value));
}
void chunkInsertElementFixed(vresource h, uint32_t n, vfixed value) {
  insertValue(h, n, vresFIXED, static_cast<uint32_t>(value));
}
void chunkInsertElementFloat(vresource h, uint32_t n, double value) { insertValue(h, n, vresFLOAT, bitsOf(value)); }
void chunkInsertElementBoolean(vresource h, uint32_t n, int value) {
  insertValue(h, n, vresBOOLEAN, value == 1 ? 1u : 0u);
}
void chunkInsertElementCharacter(vresource h, uint32_t n, int value) {
  insertValue(h, n, vresCHARACTER, unicodeOf(value));
}

// ---- navigation and queries ----------------------------------------------------------------------

// The position of row `id` among the entries of its dictionary parent.
int entryPositionOf(_vresFile *file, int32_t id, int32_t *parent) {
  _vresCheckRow(file, id);
  *parent = _vresRowParent(file, id);
  if (*parent == 0) raise(&vexArgClass, "Cannot vresourceFind on root resource.");
  if (_vresTypeOf(_vresRowType(file, *parent)) == vresDICTIONARY) {
    _vresShape *shape = dictionaryShape(file, *parent);
    uint32_t chunk = _vresRowValue(file, *parent);
    int32_t count = _vresArrayGetCount(file->chunkFile, static_cast<vchunkID>(chunk));
    for (int32_t i = 0; i < shape->count && i < count; i++)
      if (shape->types[i] == _vresREFERENCE &&
          static_cast<int32_t>(_vresArrayGet(file->chunkFile, static_cast<vchunkID>(chunk), i)) == id)
        return i;
  }
  return -1;
}

const vname *chunkFind(vresource h, vresource *parent, const vname **tag) {
  _vresFile *file = _vresFileOf(h);
  int32_t parentID;
  int position = entryPositionOf(file, idOf(h), &parentID);
  if (parent) *parent = _vresHandle(file, parentID);
  if (position < 0) raise(&vexArgClass, "Resource not found in dictionary.");
  const vname *name = dictionaryShape(file, parentID)->tags[position];
  if (tag) *tag = name;
  return name;
}

// The position is h's index in its dictionary parent's tag order (the order
// vresourceGetNth enumerates), the position vresourceGetNth would take to
// reach h again.
uint32_t chunkFindIndex(vresource h, vresource *parent, const vname **tag, uint32_t *position) {
  chunkFind(h, parent, tag);
  _vresFile *file = _vresFileOf(h);
  int32_t parentID;
  uint32_t at = static_cast<uint32_t>(entryPositionOf(file, idOf(h), &parentID));
  if (position) *position = at;
  return at;
}

uint32_t chunkCount(vresource h) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  int own = rowType(file, id);
  if (own == vresDICTIONARY) return static_cast<uint32_t>(dictionaryShape(file, id)->count);
  if (own != vresARRAY) notOfType(vresARRAY);
  return _vresArrayCount(file, id);
}

_vresShape *nthShape(_vresFile *file, int32_t id, uint32_t n) {
  if (rowType(file, id) != vresDICTIONARY) notOfType(vresDICTIONARY);
  _vresShape *shape = dictionaryShape(file, id);
  if (n >= static_cast<uint32_t>(shape->count)) raiseArg1(&vexArgRangeClass, "Dictionary index out of range");
  return shape;
}

vresource chunkGetNth(vresource h, uint32_t n, const vname **tag) {
  _vresFile *file = _vresFileOf(h);
  const vname *name = nthShape(file, idOf(h), n)->tags[n];
  if (tag) *tag = name;
  Local local;
  return handleOf(valueOf(local, h, name));
}

const vname *chunkGetNthTag(vresource h, uint32_t n) {
  _vresFile *file = _vresFileOf(h);
  return nthShape(file, idOf(h), n)->tags[n];
}

void chunkRenameTag(vresource h, const vname *oldTag, const vname *newTag) {
  _vresFile *file = _vresFileOf(h);
  int32_t id = idOf(h);
  if (rowType(file, id) != vresDICTIONARY) notOfType(vresDICTIONARY);
  _vresShape *shape = dictionaryShape(file, id);
  int from = oldTag ? _vresShapeLocateTag(file->shapes, shape, oldTag) : -1;
  if (from < 0) raiseArg1(&vexArgClass, "Attempt to rename non-existent tag");
  if (!newTag) _vexGenerate(&vexArgNullClass, vexSetMessage, "No new tag", vexEND);
  if (_vresShapeLocateTag(file->shapes, shape, newTag) >= 0) raise(&vexArgClass, "Duplicate tag in dictionary");
  int type = shape->types[from];
  _vresShapeChange change(file, id);
  change.without(oldTag, type);
  change.with(newTag, type);
  int to = _vresShapeFindTag(change.held, newTag);
  // The values between the old and the new position shift by one, in place
  // (the same values, so the array never widens or moves).
  vchunkID chunk = static_cast<vchunkID>(_vresRowValue(file, id));
  if (chunk == 0 || _vresArrayGetCount(file->chunkFile, chunk) < change.held->count)
    raise(&vexModuleStateClass, "Resource file is damaged: a dictionary has fewer values than tags.");
  int32_t value = _vresArrayGet(file->chunkFile, chunk, from);
  int step = to > from ? 1 : -1;
  for (int at = from; at != to; at += step)
    chunk = _vresArraySet(file->chunkFile, chunk, at, _vresArrayGet(file->chunkFile, chunk, at + step));
  chunk = _vresArraySet(file->chunkFile, chunk, to, value);
  _vresSetRowValue(file, id, static_cast<uint32_t>(chunk));
  change.commit();
}

vresource chunkGetParent(vresource h) {
  _vresFile *file = _vresFileOf(h);
  _vresCheckRow(file, idOf(h));
  int32_t parent = _vresRowParent(file, idOf(h));
  return parent ? _vresHandle(file, parent) : 0;
}

vresource chunkGetRoot(vresource h) { return _vresHandle(_vresFileOf(h), _vresROOT_ID); }

uint32_t chunkGetSize(vresource h) {
  Local local;
  vres *object = valueOf(local, h, nullptr);
  int type = vresResolvedType(object);
  uint32_t value = vresResolvedValue(object);
  if (type == vresOPAQUE)
    return value ? static_cast<uint32_t>(vchunkGetSize(object->file->chunkFile, static_cast<vchunkID>(value))) : 0;
  if (type == vresSTRING) return _vresStringLength(object->file, value);
  _vexGenerate(&vexArgClass, vexEND);
}

uint32_t chunkGetStringLength(vresource h) {
  Local local;
  vres *object = valueOf(local, h, nullptr);
  return _vresStringLength(object->file, typedValue(object, vresSTRING));
}

vresourceType chunkGetType(vresource h, const vname *tag) {
  Local local;
  return vresResolvedType(valueOf(local, h, tag));
}

vresourceType chunkGetElementType(vresource h) {
  _vresFile *file = _vresFileOf(h);
  if (rowType(file, idOf(h)) != vresARRAY) notOfType(vresARRAY);
  return _vresArrayRealElementType(file, idOf(h));
}

void chunkSetArraySize(vresource h, uint32_t count) {
  _vresFile *file = _vresFileOf(h);
  if (rowType(file, idOf(h)) != vresARRAY) notOfType(vresARRAY);
  _vresSetArraySize(file, idOf(h), count);
}

uint32_t chunkGetID(vresource h) { return h & vresourceID_MASK; }

vresource chunkMakeHandle(vresource h, uint32_t id) {
  return (h & ~vresourceID_MASK) | (id & vresourceID_MASK);
}

vres *findValueObject(vinstance *scrap, vclass *cls) {
  if (!scrap) _vexGenerate(&vexArgNullClass, vexSetMessage, "No scrap", vexEND);
  vdelegatorStack stack;
  vdelegatorInitStack(&stack, scrap);
  return reinterpret_cast<vres *>(vdelegatorFindClass(&stack, cls));
}

vresource chunkFromScrap(vinstance *scrap) {
  vres *object = findValueObject(scrap, vresGetClass());
  return handleOf(object);
}

vresource chunkFromElementScrap(vinstance *scrap) {
  auto *element = reinterpret_cast<vresArrayElement *>(findValueObject(scrap, vresArrayElementGetClass()));
  return _vresHandle(element->res.file, element->arrayID);
}

uint32_t chunkGetElementScrapIndex(vinstance *scrap) {
  return reinterpret_cast<vresArrayElement *>(findValueObject(scrap, vresArrayElementGetClass()))->index;
}

}  // namespace

const vresourceOperations _vresourceChunkOperations = {
    chunkOpenFile, chunkOpenData, chunkCreateFile, chunkCreateScratch, chunkOpenFileInMemory, chunkSaveFileAs,
    chunkCopy, chunkCloseFile, chunkCloseFile, chunkFlushFile, chunkDumpFile, chunkGetFile, chunkReserved,
    // structure
    chunkMake, chunkCreate, chunkMakeArray, chunkCreateArray, chunkCreateArrayElement, chunkRemove,
    chunkRemoveArrayElement,
    // get
    chunkGet, chunkGetTag, chunkGetInteger, chunkGetFixed, chunkGetFloat, chunkGetScribe, chunkGetStringRange,
    chunkGetBoolean, chunkGetOpaque, chunkGetCharacter, chunkGetArray, chunkGetScrap,
    // test get
    chunkTestGet, chunkTestGetTag, chunkTestGetInteger, chunkTestGetFixed, chunkTestGetFloat, chunkTestGetString,
    chunkTestGetScribe, chunkTestGetStringRange, chunkTestGetBoolean, chunkTestGetOpaque, chunkTestGetCharacter,
    chunkTestGetArray, chunkTestGetScrap,
    // get element
    chunkGetElement, chunkGetElementTag, chunkGetElementInteger, chunkGetElementFixed, chunkGetElementFloat,
    chunkGetElementScribe, chunkGetElementStringRange, chunkGetElementBoolean, chunkGetElementOpaque,
    chunkGetElementCharacter, chunkGetElementScrap,
    // set
    chunkSetTag, chunkSetInteger, chunkSetFixed, chunkSetFloat, chunkSetScribe, chunkSetString, chunkSetBoolean,
    chunkSetOpaque, chunkSetCharacter, chunkSetScrap,
    // set element
    chunkSetElementTag, chunkSetElementInteger, chunkSetElementFixed, chunkSetElementFloat, chunkSetElementScribe,
    chunkSetElementString, chunkSetElementBoolean, chunkSetElementOpaque, chunkSetElementCharacter,
    chunkSetElementScrap,
    // insert element
    chunkInsertElement, chunkInsertElementTag, chunkInsertElementInteger, chunkInsertElementFixed,
    chunkInsertElementFloat, chunkInsertElementBoolean, chunkInsertElementCharacter,
    // navigation and queries
    chunkFind, chunkFindIndex, chunkCount, chunkGetNth, chunkGetNthTag, chunkRenameTag, chunkGetParent,
    chunkGetRoot, chunkGetSize, chunkGetStringLength, chunkGetType, chunkGetElementType, chunkSetArraySize,
    chunkGetID, chunkMakeHandle, chunkFromScrap, chunkFromElementScrap, chunkGetElementScrapIndex,
};
