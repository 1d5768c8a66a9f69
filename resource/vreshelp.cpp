// Helpers beside the operation table: telling a file's format from its
// first bytes, the format flag word, removing an entry only when it is
// there, rectangles and paths stored in resources, and copying a typed tree
// from one resource into another.
//
// Everything here reaches resources through the dispatching vresource...
// functions, so it works on both formats and across them.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "resource/chunk/vreschunk_int.h"
#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"

// The format flag word, defined with the table (vresource.cpp).
extern uint32_t _vresourceFormatFlags;

namespace {

// The magic of each format and where it sits.
constexpr unsigned char kBTreeMagic[4] = {'M', 'R', 'V', '\n'};
constexpr unsigned char kChunkMagic[4] = {0xD0, 0x0B, 0xED, 0x00};
constexpr long kChunkMagicOffset = 2;

[[noreturn]] void raise(const vexClass *exClass, const char *procedure, const char *message) {
  _vexGenerate(exClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

// Closes a file whose errors no longer matter (a read-only file has nothing
// to write back, so closing it only fails when the platform does).
void closeQuietly(vfsFile *file) {
  vexDiscarding([&] { vfsFileClose(file); });
}

const vname *name(const char *text) { return vnameInternLiteral(text); }


// The type of the entry under tag in dictionary h, or -1 when it has none.
// Looks the tag up among the entries, so an absent tag raises nothing and a
// present one is not given a row of its own as vresourceTestGet would.
int entryType(vresource h, const vname *tag) {
  uint32_t count = vresourceCount(h);
  for (uint32_t i = 0; i < count; ++i)
    if (vresourceGetNthTag(h, i) == tag) return vresourceGetType(h, tag);
  return -1;
}

}  // namespace

// ---- format detection and the flag word -------------------------------------------

int vresourceTestFile(const vfsPath *path) {
  unsigned char head[6];
  long count = 0;
  vfsFile *file = nullptr;
  vexWITH_HANDLING {
    file = vfsFileOpen(path, vfsOPEN_READ_ONLY);
    count = vfsFileRead(head, 1, sizeof head, file);
    vfsFile *opened = file;
    file = nullptr;
    vfsFileClose(opened);
  } vexON_EXCEPTION {
    // A file that cannot be opened or read is no resource file; running out
    // of memory says nothing about the file and is passed on, so that a
    // caller searching for a file does not pass over the one it wants.
    if (file) closeQuietly(file);
    file = nullptr;
    if (vexClassIsSubclass(vexGetCurrentException()->exClass, &vexMemoryClass)) vexRERAISE();
    count = 0;
    vexDISCARD();
  } vexEND_HANDLING;
  if (file) closeQuietly(file);
  if (count >= 4 && std::memcmp(head, kBTreeMagic, 4) == 0) return vresourceFILE_BTREE;
  if (count >= kChunkMagicOffset + 4 && std::memcmp(head + kChunkMagicOffset, kChunkMagic, 4) == 0)
    return vresourceFILE_CHUNK;
  return vresourceFILE_NONE;
}

int vresourceGetFileFormat(const vfsPath *path) {
  switch (vresourceTestFile(path)) {
    case vresourceFILE_CHUNK:
      return vresourceFORMAT_CHUNK;
    case vresourceFILE_BTREE:
      return vresourceFORMAT_BTREE;
    default:
      return vresourceGetDefaultFormat();
  }
}

int vresourceGetDefaultFormat(void) {
  return (_vresourceFormatFlags & vresourceFLAG_CHUNK) ? vresourceFORMAT_CHUNK : vresourceFORMAT_BTREE;
}

uint32_t vresourceSetDefaultFormat(uint32_t word) {
  uint32_t old = _vresourceFormatFlags;
  _vresourceFormatFlags = word;
  return old;
}

uint32_t vresourceGetFormatFlags(void) { return _vresourceFormatFlags; }

int vresourceSharing(int denied) { return (_vresourceFormatFlags & vresourceFLAG_NO_SHARING) ? 0 : denied; }

int vresourceGetScrapFormat(vinstance *scrap) {
  if (!scrap) raise(&vexArgNullClass, "vresourceGetScrapFormat", "No scrap");
  return vdelegatorHasClass(scrap, vresGetClass()) ? vresourceFORMAT_CHUNK : vresourceFORMAT_BTREE;
}

// ---- entries, rectangles ------------------------------------------------------------

int vresourceRemoveIfPresent(vresource h, const vname *tag) {
  vresource entry;
  if (!vresourceTestGet(h, tag, &entry)) return 0;
  vresourceRemove(h, tag);
  return 1;
}

namespace {

// A stored coordinate outside 16 bits is clamped, as the rectangle
// operations clamp their results, rather than wrapped to the other side.
int16_t narrow16(int32_t value) {
  if (value < INT16_MIN) return INT16_MIN;
  if (value > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(value);
}

// A stored value beyond the float range becomes an infinity of its sign
// (converting it directly would be undefined).
float narrowFloat(double value) {
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

}  // namespace

void vresourceLoadRect(vrect *rect, vresource h) {
  rect->x = narrow16(vresourceGetElementInteger(h, 0));
  rect->y = narrow16(vresourceGetElementInteger(h, 1));
  rect->width = narrow16(vresourceGetElementInteger(h, 2));
  rect->height = narrow16(vresourceGetElementInteger(h, 3));
}

void vresourceStoreRect(const vrect *rect, vresource h) {
  if (vresourceGetType(h, nullptr) == vresUNTYPED) vresourceCreateArray(h, nullptr, vresINTEGER, 4);
  vresourceSetElementInteger(h, 0, rect->x);
  vresourceSetElementInteger(h, 1, rect->y);
  vresourceSetElementInteger(h, 2, rect->width);
  vresourceSetElementInteger(h, 3, rect->height);
}

void vresourceLoadFloatRect(vrectFloat *rect, vresource h) {
  rect->x = narrowFloat(vresourceGetElementFloat(h, 0));
  rect->y = narrowFloat(vresourceGetElementFloat(h, 1));
  rect->width = narrowFloat(vresourceGetElementFloat(h, 2));
  rect->height = narrowFloat(vresourceGetElementFloat(h, 3));
}

void vresourceStoreFloatRect(const vrectFloat *rect, vresource h) {
  if (vresourceGetType(h, nullptr) == vresUNTYPED) vresourceCreateArray(h, nullptr, vresFLOAT, 4);
  vresourceSetElementFloat(h, 0, rect->x);
  vresourceSetElementFloat(h, 1, rect->y);
  vresourceSetElementFloat(h, 2, rect->width);
  vresourceSetElementFloat(h, 3, rect->height);
}

// ---- paths ----------------------------------------------------------------------------
//
// A stored path is a dictionary: "Type" the tag "vfsPath", "Version" 1,
// "PathType" the path type, "VolName" the volume name when there is one,
// "Elems" the element texts ("." stored as one blank, ".." as two) and
// "Flags" 1 for each element that stands for "." or "..". The root of an
// absolute path is not stored; the type brings it back.

void vfsPathStore(const vfsPath *path, vresource h) {
  vresourceSetTag(h, name("Type"), name("vfsPath"));
  vresourceSetInteger(h, name("Version"), 1);
  vresourceSetInteger(h, name("PathType"), path->type & vfsPathTYPE_MASK);
  vresourceRemoveIfPresent(h, name("VolRef"));

  const char *volume = vfsPathGetVolumeName(path);
  if (volume)
    vresourceSetString(h, name("VolName"), volume, static_cast<uint32_t>(std::strlen(volume)));
  else
    vresourceRemoveIfPresent(h, name("VolName"));

  int first = (path->type & vfsPathTYPE_MASK) == vfsPathTYPE_ABSOLUTE ? 1 : 0;
  int total = vfsPathGetElementCount(path);
  uint32_t count = total > first ? static_cast<uint32_t>(total - first) : 0;
  if (count == 0) {
    vresourceRemoveIfPresent(h, name("Elems"));
    vresourceRemoveIfPresent(h, name("Flags"));
    return;
  }
  vresource elements = vresourceCreateArray(h, name("Elems"), vresSTRING, count);
  for (uint32_t i = 0; i < count; ++i) {
    const char *element = vfsPathGetElement(path, first + static_cast<int>(i));
    if (std::strcmp(element, vfsPathCURRENT_NAME) == 0)
      element = " ";
    else if (std::strcmp(element, vfsPathPARENT_NAME) == 0)
      element = "  ";
    vresourceSetElementString(elements, i, element, static_cast<uint32_t>(std::strlen(element)));
  }
  vresource flags = vresourceCreateArray(h, name("Flags"), vresBOOLEAN, count);
  for (uint32_t i = 0; i < count; ++i) {
    const char *element = vfsPathGetElement(path, first + static_cast<int>(i));
    int special = std::strcmp(element, vfsPathCURRENT_NAME) == 0 || std::strcmp(element, vfsPathPARENT_NAME) == 0;
    vresourceSetElementBoolean(flags, i, special);
  }
}

vfsPath *vfsPathLoad(vresource h) {
  static const char kNotAPath[] = "load path: resource not a legal vfsPath";
  if (vresourceGetType(h, nullptr) != vresDICTIONARY || entryType(h, name("Type")) != vresTAG ||
      vresourceGetTag(h, name("Type")) != name("vfsPath") || entryType(h, name("Version")) != vresINTEGER ||
      vresourceGetInteger(h, name("Version")) != 1)
    raise(&vexArgClass, "vfsPathLoad", kNotAPath);

  // Only the three path types exist; anything else would make a path that
  // fails later, far from the file that held it.
  int type = vresourceGetInteger(h, name("PathType")) & vfsPathTYPE_MASK;
  if (type != vfsPathTYPE_NAME && type != vfsPathTYPE_ABSOLUTE && type != vfsPathTYPE_RELATIVE)
    raise(&vexArgClass, "vfsPathLoad", kNotAPath);

  vfsPathGuard guard;
  if (entryType(h, name("Elems")) >= 0 && entryType(h, name("Flags")) >= 0) {
    vresource elements = vresourceGet(h, name("Elems"));
    vresource flags = vresourceGet(h, name("Flags"));
    uint32_t count = vresourceCount(elements);
    for (uint32_t i = 0; i < count; ++i) {
      vstrGuard text{vstrFromScribe(vresourceGetElementScribe(elements, i), nullptr)};
      const char *element = text.get();
      if (vresourceGetElementBoolean(flags, i)) {
        size_t length = std::strlen(text.get());
        if (length == 1)
          element = vfsPathCURRENT_NAME;
        else if (length == 2)
          element = vfsPathPARENT_NAME;
        else
          continue;
      }
      if (guard)
        vfsPathAppendStrings(guard.get(), element, nullptr);
      else
        guard.reset(vfsPathCreateFromStrings(type, element, nullptr));
    }
  }
  if (!guard) {
    // An empty path of the stored type: the root path, retyped.
    guard.reset(vfsPathCreateFromStrings(vfsPathTYPE_ABSOLUTE, nullptr));
    guard->type = type;
  }
  if (entryType(h, name("VolName")) >= 0) {
    vstrGuard volume{vstrFromScribe(vresourceGetScribe(h, name("VolName")), nullptr)};
    vfsPathSetVolumeName(guard.get(), volume.get());
  }
  return guard.release();
}

// ---- copying a tree --------------------------------------------------------------------

namespace {

// Deeper trees than this are refused rather than copied by a recursion that
// could run out of stack on a damaged or hostile file.
constexpr int kMaxCopyDepth = 1000;

// The longest parent chain a file can have: resource IDs are 24 bits.
constexpr uint32_t kMaxChain = vresourceID_MASK + 1;

// 1 when `ancestor` is h or one of the containers above it.
bool isWithin(vresource h, vresource ancestor) {
  uint32_t steps = 0;
  for (vresource r = h; r; r = vresourceGetParent(r)) {
    if (r == ancestor) return true;
    if (++steps > kMaxChain) raise(&vexModuleStateClass, "vresourceCopyTree", "Resource parents form a cycle.");
  }
  return false;
}

void copyEntry(vresource s, const vname *sourceTag, vresource d, const vname *tag, int depth);

// The elements of array `source` into the fresh array `target` of the same
// element type and count.
void copyElements(vresource source, vresource target, vresourceType type, uint32_t count, int depth) {
  for (uint32_t i = 0; i < count; ++i) {
    switch (type) {
      case vresDICTIONARY:
      case vresARRAY:
      case vresOPAQUE: {
        // The element is given its value (and, in either format, a
        // resource of its own) before the source element's tree goes in.
        vresource element = vresourceCreateArrayElement(target, i, type);
        copyEntry(vresourceGetElement(source, i), nullptr, element, nullptr, depth + 1);
        break;
      }
      case vresTAG:
        vresourceSetElementTag(target, i, vresourceGetElementTag(source, i));
        break;
      case vresINTEGER:
        vresourceSetElementInteger(target, i, vresourceGetElementInteger(source, i));
        break;
      case vresFIXED:
        vresourceSetElementFixed(target, i, vresourceGetElementFixed(source, i));
        break;
      case vresFLOAT:
        vresourceSetElementFloat(target, i, vresourceGetElementFloat(source, i));
        break;
      case vresCHARACTER:
        vresourceSetElementCharacter(target, i, vresourceGetElementCharacter(source, i));
        break;
      case vresBOOLEAN:
        vresourceSetElementBoolean(target, i, vresourceGetElementBoolean(source, i));
        break;
      case vresSTRING: {
        // Read out whole before the store: the source's scribe may read its
        // characters lazily from the very file being written.
        vstrGuard text{vstrFromScribe(vresourceGetElementScribe(source, i), nullptr)};
        vresourceSetElementScribe(target, i, vscribeSized(text.get(), vstrLength(text.get())));
        break;
      }
      default:  // untyped elements stay as created
        break;
    }
  }
}

// Copies the entry of s under sourceTag (null: s itself) into d under tag
// (null: d itself).
void copyEntry(vresource s, const vname *sourceTag, vresource d, const vname *tag, int depth) {
  if (depth > kMaxCopyDepth) raise(&vexModuleLimitClass, "vresourceCopyTree", "Resource tree too deep to copy.");
  vresourceType type = vresourceGetType(s, sourceTag);
  switch (type) {
    case vresDICTIONARY: {
      vresource source = sourceTag ? vresourceGet(s, sourceTag) : s;
      vresource target;
      if (tag || vresourceFormatOf(d) == vresourceFORMAT_CHUNK || vresourceGetType(d, nullptr) != vresDICTIONARY) {
        target = vresourceCreate(d, tag, vresDICTIONARY);
      } else {
        // A b-tree dictionary (the root above all) cannot be recreated in
        // place: it is emptied instead. Any other b-tree resource takes a
        // fresh dictionary like a chunk one.
        target = d;
        for (uint32_t i = vresourceCount(d); i-- > 0;) vresourceRemove(d, vresourceGetNthTag(d, i));
      }
      uint32_t count = vresourceCount(source);
      for (uint32_t i = 0; i < count; ++i) {
        const vname *entryTag = vresourceGetNthTag(source, i);
        copyEntry(source, entryTag, target, entryTag, depth + 1);
      }
      break;
    }
    case vresARRAY: {
      vresource source = sourceTag ? vresourceGet(s, sourceTag) : s;
      vresourceType elementType = vresourceGetElementType(source);
      uint32_t count = vresourceCount(source);
      vresource target = vresourceCreateArray(d, tag, elementType, count);
      copyElements(source, target, elementType, count, depth);
      break;
    }
    case vresTAG:
      vresourceSetTag(d, tag, vresourceGetTag(s, sourceTag));
      break;
    case vresINTEGER:
      vresourceSetInteger(d, tag, vresourceGetInteger(s, sourceTag));
      break;
    case vresFIXED:
      vresourceSetFixed(d, tag, vresourceGetFixed(s, sourceTag));
      break;
    case vresFLOAT:
      vresourceSetFloat(d, tag, vresourceGetFloat(s, sourceTag));
      break;
    case vresCHARACTER:
      vresourceSetCharacter(d, tag, vresourceGetCharacter(s, sourceTag));
      break;
    case vresBOOLEAN:
      vresourceSetBoolean(d, tag, vresourceGetBoolean(s, sourceTag));
      break;
    case vresSTRING: {
      // Sized, so that a string holding zero bytes is copied whole.
      vstrGuard text{vstrFromScribe(vresourceGetScribe(s, sourceTag), nullptr)};
      vresourceSetScribe(d, tag, vscribeSized(text.get(), vstrLength(text.get())));
      break;
    }
    case vresOPAQUE: {
      uint32_t length = 0;
      vmemGuard<void> bytes{vresourceGetOpaque(s, sourceTag, &length)};
      vresourceSetOpaque(d, tag, bytes.get(), length);
      break;
    }
    case vresUNTYPED:
      // No value, but the entry itself is part of the tree: a copy that
      // dropped it would answer differently to vresourceTestGet.
      if (tag) vresourceMake(d, tag);
      break;
    default:
      break;
  }
}

}  // namespace

void vresourceCopyTree(vresource source, vresource destination) {
  // Within one file, a destination inside the source (or the source itself,
  // or a container of it) would be emptied or grown while the source is
  // still being read: copy through a scratch file instead. The scratch file
  // is always a chunk one, whatever the default, since that format holds
  // every value whole (strings with zero bytes included).
  if (vresourceGetRoot(source) == vresourceGetRoot(destination) &&
      (isWithin(destination, source) || isWithin(source, destination))) {
    const vresourceOperations *chunk = vresourceTables[vresourceFORMAT_CHUNK];
    vresource scratch = chunk->CreateScratch();
    const vname *held = name("Copy");
    try {
      copyEntry(source, nullptr, scratch, held, 0);
      copyEntry(scratch, held, destination, nullptr, 0);
    } catch (...) {
      chunk->CloseFile(scratch);
      throw;
    }
    chunk->CloseFile(scratch);
    return;
  }
  copyEntry(source, nullptr, destination, nullptr, 0);
}
