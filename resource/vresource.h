// Resource files: one tree of typed values per file, behind one table of 101
// numbered operations per storage format.
//
// A handle (vresource) is 32 bits: bit 31 the storage format (1 chunk, 0
// b-tree; also the index of the format's operation table), bits 24-30 the
// file's index in that format's table of open files, bits 0-23 the resource
// ID inside the file. 0 is no resource. The chunk format's root has ID 1,
// the b-tree format's ID 0 (its files are numbered from 1, so no root is 0).
//
// Every vresource... function below dispatches: on the handle's bit 31 for
// operations on an existing resource, on the default format for creating
// files, on the file's first bytes for opening them. Tags are interned names
// or null; a null tag makes an operation act on the handle itself. Scribes
// passed in are consumed; scribes and byte blocks returned are the caller's
// (blocks freed with vmemFree). Every failure raises (runtime/vex.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vfixed.h"
#include "runtime/vfsfile.h"
#include "runtime/vfspath.h"
#include "runtime/vrect.h"

typedef struct vscribe vscribe;
typedef char vname;
typedef char vstr;

typedef uint32_t vresource;
typedef int vresourceType;

enum : int {
  vresUNTYPED = 0,
  vresDICTIONARY = 1,
  vresARRAY = 2,
  vresTAG = 3,
  vresINTEGER = 4,
  vresFIXED = 5,
  vresFLOAT = 6,
  vresSTRING = 7,
  vresCHARACTER = 8,
  vresBOOLEAN = 9,
  vresOPAQUE = 10,
  vresourceDICT = vresDICTIONARY  // the preference manager's name for it
};

// Format table indices and the format flag word's bits.
enum : int {
  vresourceFORMAT_BTREE = 0,
  vresourceFORMAT_CHUNK = 1,
  vresourceFLAG_CHUNK = 0x1,     // new files are created in the chunk format
  vresourceFLAG_NO_SHARING = 0x2 // files are opened without sharing restrictions
};

// Codes of vresourceTestFile.
enum : int { vresourceFILE_NONE = 0, vresourceFILE_BTREE = 1, vresourceFILE_CHUNK = 2 };

inline constexpr uint32_t vresourceFORMAT_BIT = 0x80000000u;
inline constexpr uint32_t vresourceID_MASK = 0x00FFFFFFu;
inline constexpr int vresourceFILE_SHIFT = 24;
inline constexpr uint32_t vresourceFILE_MASK = 0x7Fu;

inline int vresourceFormatOf(vresource h) { return static_cast<int>(h >> 31); }
inline uint32_t vresourceFileIndexOf(vresource h) { return (h >> vresourceFILE_SHIFT) & vresourceFILE_MASK; }
inline uint32_t vresourceIDOf(vresource h) { return h & vresourceID_MASK; }

// The chunk format's compiled-in file image (what vresourceDumpFile writes).
typedef struct vresourceChunkImage {
  unsigned char *data;
  unsigned long size;
} vresourceChunkImage;

// ---- the operation table ---------------------------------------------------
//
// One constant table per format, in slot order; the static_asserts in
// vresource.cpp check every slot's number.

typedef struct vresourceOperations {
  // files (0-12)
  vresource (*OpenFile)(const vfsPath *path, int mode);                                  // 0
  vresource (*OpenData)(const void *data);                                               // 1
  vresource (*CreateFile)(const vfsPath *path, int permissions);                         // 2
  vresource (*CreateScratch)(void);                                                      // 3
  vresource (*OpenFileInMemory)(const vfsPath *path);                                    // 4
  vresource (*SaveFileAs)(vresource root, const vfsPath *path, int permissions);         // 5
  void (*Copy)(vresource source, vresource destination);                                 // 6
  void (*CloseFile)(vresource root);                                                     // 7
  void (*CloseMemoryFile)(vresource root);                                               // 8
  void (*FlushFile)(vresource root);                                                     // 9
  void (*DumpFile)(vresource root, vfsFile *output, const char *name);                   // 10
  void *(*GetFile)(vresource root);                                                      // 11
  void (*Reserved)(void);                                                                // 12
  // structure (13-19)
  vresource (*Make)(vresource h, const vname *tag);                                      // 13
  vresource (*Create)(vresource h, const vname *tag, vresourceType type);                // 14
  vresource (*MakeArray)(vresource h, const vname *tag, vresourceType type, uint32_t count);   // 15
  vresource (*CreateArray)(vresource h, const vname *tag, vresourceType type, uint32_t count); // 16
  vresource (*CreateArrayElement)(vresource h, uint32_t n, vresourceType type);          // 17
  void (*Remove)(vresource h, const vname *tag);                                         // 18
  void (*RemoveArrayElement)(vresource h, uint32_t n);                                   // 19
  // get (20-31)
  vresource (*Get)(vresource h, const vname *tag);                                       // 20
  const vname *(*GetTag)(vresource h, const vname *tag);                                 // 21
  int32_t (*GetInteger)(vresource h, const vname *tag);                                  // 22
  vfixed (*GetFixed)(vresource h, const vname *tag);                                     // 23
  double (*GetFloat)(vresource h, const vname *tag);                                     // 24
  vscribe *(*GetScribe)(vresource h, const vname *tag);                                  // 25
  void (*GetStringRange)(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                         uint32_t *count);                                               // 26
  int (*GetBoolean)(vresource h, const vname *tag);                                      // 27
  void *(*GetOpaque)(vresource h, const vname *tag, uint32_t *length);                   // 28
  int (*GetCharacter)(vresource h, const vname *tag);                                    // 29
  uint32_t *(*GetArray)(vresource h, const vname *tag, uint32_t *count);                 // 30
  vinstance *(*GetScrap)(vresource h, const vname *tag);                                 // 31
  // test-get (32-44): 1 and the value stored when the entry exists, else 0
  int (*TestGet)(vresource h, const vname *tag, vresource *value);                       // 32
  int (*TestGetTag)(vresource h, const vname *tag, const vname **value);                 // 33
  int (*TestGetInteger)(vresource h, const vname *tag, int32_t *value);                  // 34
  int (*TestGetFixed)(vresource h, const vname *tag, vfixed *value);                     // 35
  int (*TestGetFloat)(vresource h, const vname *tag, double *value);                     // 36
  int (*TestGetString)(vresource h, const vname *tag, vstr **value);                     // 37
  int (*TestGetScribe)(vresource h, const vname *tag, vscribe **value);                  // 38
  int (*TestGetStringRange)(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                            uint32_t *count);                                            // 39
  int (*TestGetBoolean)(vresource h, const vname *tag, int *value);                      // 40
  int (*TestGetOpaque)(vresource h, const vname *tag, uint32_t *length, void **value);   // 41
  int (*TestGetCharacter)(vresource h, const vname *tag, int *value);                    // 42
  int (*TestGetArray)(vresource h, const vname *tag, uint32_t *count, uint32_t **value); // 43
  int (*TestGetScrap)(vresource h, const vname *tag, vinstance **value);                 // 44
  // get element (45-55)
  vresource (*GetElement)(vresource h, uint32_t n);                                      // 45
  const vname *(*GetElementTag)(vresource h, uint32_t n);                                // 46
  int32_t (*GetElementInteger)(vresource h, uint32_t n);                                 // 47
  vfixed (*GetElementFixed)(vresource h, uint32_t n);                                    // 48
  double (*GetElementFloat)(vresource h, uint32_t n);                                    // 49
  vscribe *(*GetElementScribe)(vresource h, uint32_t n);                                 // 50
  void (*GetElementStringRange)(vresource h, uint32_t n, uint32_t start, char *buffer, uint32_t maximum,
                                uint32_t *count);                                        // 51
  int (*GetElementBoolean)(vresource h, uint32_t n);                                     // 52
  void (*GetElementOpaque)(vresource h, uint32_t n, uint32_t start, void **bytes, uint32_t maximum,
                           uint32_t *count);                                             // 53
  int (*GetElementCharacter)(vresource h, uint32_t n);                                   // 54
  vinstance *(*GetElementScrap)(vresource h, uint32_t n);                                // 55
  // set (56-65)
  void (*SetTag)(vresource h, const vname *tag, const vname *value);                     // 56
  void (*SetInteger)(vresource h, const vname *tag, int32_t value);                      // 57
  void (*SetFixed)(vresource h, const vname *tag, vfixed value);                         // 58
  void (*SetFloat)(vresource h, const vname *tag, double value);                         // 59
  void (*SetScribe)(vresource h, const vname *tag, vscribe *value);                      // 60
  void (*SetString)(vresource h, const vname *tag, const char *characters, uint32_t count); // 61
  void (*SetBoolean)(vresource h, const vname *tag, int value);                          // 62
  void (*SetOpaque)(vresource h, const vname *tag, const void *bytes, uint32_t count);   // 63
  void (*SetCharacter)(vresource h, const vname *tag, int value);                        // 64
  void (*SetScrap)(vresource h, const vname *tag, vinstance *scrap);                     // 65
  // set element (66-75)
  void (*SetElementTag)(vresource h, uint32_t n, const vname *value);                    // 66
  void (*SetElementInteger)(vresource h, uint32_t n, int32_t value);                     // 67
  void (*SetElementFixed)(vresource h, uint32_t n, vfixed value);                        // 68
  void (*SetElementFloat)(vresource h, uint32_t n, double value);                        // 69
  void (*SetElementScribe)(vresource h, uint32_t n, vscribe *value);                     // 70
  void (*SetElementString)(vresource h, uint32_t n, const char *characters, uint32_t count); // 71
  void (*SetElementBoolean)(vresource h, uint32_t n, int value);                         // 72
  void (*SetElementOpaque)(vresource h, uint32_t n, const void *bytes, uint32_t count);  // 73
  void (*SetElementCharacter)(vresource h, uint32_t n, int value);                       // 74
  void (*SetElementScrap)(vresource h, uint32_t n, vinstance *scrap);                    // 75
  // insert element (76-82)
  vresource (*InsertElement)(vresource h, uint32_t n, vresourceType type);               // 76
  void (*InsertElementTag)(vresource h, uint32_t n, const vname *value);                 // 77
  void (*InsertElementInteger)(vresource h, uint32_t n, int32_t value);                  // 78
  void (*InsertElementFixed)(vresource h, uint32_t n, vfixed value);                     // 79
  void (*InsertElementFloat)(vresource h, uint32_t n, double value);                     // 80
  void (*InsertElementBoolean)(vresource h, uint32_t n, int value);                      // 81
  void (*InsertElementCharacter)(vresource h, uint32_t n, int value);                    // 82
  // navigation and queries (83-100)
  const vname *(*Find)(vresource h, vresource *parent, const vname **tag);               // 83
  uint32_t (*FindIndex)(vresource h, vresource *parent, const vname **tag, uint32_t *position); // 84
  uint32_t (*Count)(vresource h);                                                        // 85
  vresource (*GetNth)(vresource h, uint32_t n, const vname **tag);                       // 86
  const vname *(*GetNthTag)(vresource h, uint32_t n);                                    // 87
  void (*RenameTag)(vresource h, const vname *oldTag, const vname *newTag);              // 88
  vresource (*GetParent)(vresource h);                                                   // 89
  vresource (*GetRoot)(vresource h);                                                     // 90
  uint32_t (*GetSize)(vresource h);                                                      // 91
  uint32_t (*GetStringLength)(vresource h);                                              // 92
  vresourceType (*GetType)(vresource h, const vname *tag);                               // 93
  vresourceType (*GetElementType)(vresource h);                                          // 94
  void (*SetArraySize)(vresource h, uint32_t count);                                     // 95
  uint32_t (*GetID)(vresource h);                                                        // 96
  vresource (*MakeHandle)(vresource h, uint32_t id);                                     // 97
  vresource (*FromScrap)(vinstance *scrap);                                              // 98
  vresource (*FromElementScrap)(vinstance *scrap);                                       // 99
  uint32_t (*GetElementScrapIndex)(vinstance *scrap);                                    // 100
} vresourceOperations;

inline constexpr int vresourceOPERATION_COUNT = 101;

// The two tables, b-tree first (index 0), chunk after it (index 1): a
// constant array of the formats' own constant tables.
extern const vresourceOperations *const vresourceTables[2];
// Each format's table, defined in the format's own source.
extern const vresourceOperations _vresourceBTreeOperations;
extern const vresourceOperations _vresourceChunkOperations;

// The table of format index 0 or 1.
const vresourceOperations *vresourceGetOperations(int format);

// "B-Tree Manager" (under the root) and its "File not properly closed": the
// class both storage formats raise for a file left marked not properly
// closed. It lives here so that neither format includes the other.
extern const vexClass vresourceBTreeManagerClass;
extern const vexClass vresourceFileNotProperlyClosedClass;

// ---- format flag word and file hook ----------------------------------------

int vresourceGetDefaultFormat(void);           // bit 0 of the flag word
uint32_t vresourceSetDefaultFormat(uint32_t word); // replaces the word, answers the old one
uint32_t vresourceGetFormatFlags(void);
// The sharing bits a format opens its files with: `denied` (vfsOPEN_DENY_...),
// or none when the flag word lifts sharing restrictions.
int vresourceSharing(int denied);

// Called with (new root, 0) as the last step of every open or create, and
// with (root, 1) before a file is closed. Null (the default) calls nothing.
typedef void (*vresourceFileHookFunc)(vresource root, int code);
extern vresourceFileHookFunc vresourceFileHook;
void _vresourceCallFileHook(vresource root, int code);

// ---- the dispatching operations --------------------------------------------

vresource vresourceOpenFile(const vfsPath *path, int mode);
// Opens a compiled-in chunk-format image (a vresourceChunkImage); a b-tree
// image is opened through its own table's OpenData.
vresource vresourceOpenData(const void *data);
vresource vresourceCreateFile(const vfsPath *path, int permissions);
vresource vresourceCreateScratch(void);
vresource vresourceOpenFileInMemory(const vfsPath *path);
vresource vresourceSaveFileAs(vresource root, const vfsPath *path, int permissions);
void vresourceCopy(vresource source, vresource destination);
void vresourceCloseFile(vresource root);
void vresourceCloseMemoryFile(vresource root);
void vresourceFlushFile(vresource root);
void vresourceDumpFile(vresource root, vfsFile *output, const char *name);
void *vresourceGetFile(vresource root);
void vresourceReserved(void);

vresource vresourceMake(vresource h, const vname *tag);
vresource vresourceCreate(vresource h, const vname *tag, vresourceType type);
vresource vresourceMakeArray(vresource h, const vname *tag, vresourceType type, uint32_t count);
vresource vresourceCreateArray(vresource h, const vname *tag, vresourceType type, uint32_t count);
vresource vresourceCreateArrayElement(vresource h, uint32_t n, vresourceType type);
void vresourceRemove(vresource h, const vname *tag);
void vresourceRemoveArrayElement(vresource h, uint32_t n);

vresource vresourceGet(vresource h, const vname *tag);
const vname *vresourceGetTag(vresource h, const vname *tag);
int32_t vresourceGetInteger(vresource h, const vname *tag);
vfixed vresourceGetFixed(vresource h, const vname *tag);
double vresourceGetFloat(vresource h, const vname *tag);
vscribe *vresourceGetScribe(vresource h, const vname *tag);
void vresourceGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                             uint32_t *count);
int vresourceGetBoolean(vresource h, const vname *tag);
void *vresourceGetOpaque(vresource h, const vname *tag, uint32_t *length);
int vresourceGetCharacter(vresource h, const vname *tag);
uint32_t *vresourceGetArray(vresource h, const vname *tag, uint32_t *count);
vinstance *vresourceGetScrap(vresource h, const vname *tag);

int vresourceTestGet(vresource h, const vname *tag, vresource *value);
int vresourceTestGetTag(vresource h, const vname *tag, const vname **value);
int vresourceTestGetInteger(vresource h, const vname *tag, int32_t *value);
int vresourceTestGetFixed(vresource h, const vname *tag, vfixed *value);
int vresourceTestGetFloat(vresource h, const vname *tag, double *value);
int vresourceTestGetString(vresource h, const vname *tag, vstr **value);
int vresourceTestGetScribe(vresource h, const vname *tag, vscribe **value);
int vresourceTestGetStringRange(vresource h, const vname *tag, uint32_t start, char *buffer, uint32_t maximum,
                                uint32_t *count);
int vresourceTestGetBoolean(vresource h, const vname *tag, int *value);
int vresourceTestGetOpaque(vresource h, const vname *tag, uint32_t *length, void **value);
int vresourceTestGetCharacter(vresource h, const vname *tag, int *value);
int vresourceTestGetArray(vresource h, const vname *tag, uint32_t *count, uint32_t **value);
int vresourceTestGetScrap(vresource h, const vname *tag, vinstance **value);

vresource vresourceGetElement(vresource h, uint32_t n);
const vname *vresourceGetElementTag(vresource h, uint32_t n);
int32_t vresourceGetElementInteger(vresource h, uint32_t n);
vfixed vresourceGetElementFixed(vresource h, uint32_t n);
double vresourceGetElementFloat(vresource h, uint32_t n);
vscribe *vresourceGetElementScribe(vresource h, uint32_t n);
void vresourceGetElementStringRange(vresource h, uint32_t n, uint32_t start, char *buffer, uint32_t maximum,
                                    uint32_t *count);
int vresourceGetElementBoolean(vresource h, uint32_t n);
void vresourceGetElementOpaque(vresource h, uint32_t n, uint32_t start, void **bytes, uint32_t maximum,
                               uint32_t *count);
int vresourceGetElementCharacter(vresource h, uint32_t n);
vinstance *vresourceGetElementScrap(vresource h, uint32_t n);

void vresourceSetTag(vresource h, const vname *tag, const vname *value);
void vresourceSetInteger(vresource h, const vname *tag, int32_t value);
void vresourceSetFixed(vresource h, const vname *tag, vfixed value);
void vresourceSetFloat(vresource h, const vname *tag, double value);
void vresourceSetScribe(vresource h, const vname *tag, vscribe *value);
void vresourceSetString(vresource h, const vname *tag, const char *characters, uint32_t count);
void vresourceSetBoolean(vresource h, const vname *tag, int value);
void vresourceSetOpaque(vresource h, const vname *tag, const void *bytes, uint32_t count);
void vresourceSetCharacter(vresource h, const vname *tag, int value);
void vresourceSetScrap(vresource h, const vname *tag, vinstance *scrap);

void vresourceSetElementTag(vresource h, uint32_t n, const vname *value);
void vresourceSetElementInteger(vresource h, uint32_t n, int32_t value);
void vresourceSetElementFixed(vresource h, uint32_t n, vfixed value);
void vresourceSetElementFloat(vresource h, uint32_t n, double value);
void vresourceSetElementScribe(vresource h, uint32_t n, vscribe *value);
void vresourceSetElementString(vresource h, uint32_t n, const char *characters, uint32_t count);
void vresourceSetElementBoolean(vresource h, uint32_t n, int value);
void vresourceSetElementOpaque(vresource h, uint32_t n, const void *bytes, uint32_t count);
void vresourceSetElementCharacter(vresource h, uint32_t n, int value);
void vresourceSetElementScrap(vresource h, uint32_t n, vinstance *scrap);

vresource vresourceInsertElement(vresource h, uint32_t n, vresourceType type);
void vresourceInsertElementTag(vresource h, uint32_t n, const vname *value);
void vresourceInsertElementInteger(vresource h, uint32_t n, int32_t value);
void vresourceInsertElementFixed(vresource h, uint32_t n, vfixed value);
void vresourceInsertElementFloat(vresource h, uint32_t n, double value);
void vresourceInsertElementBoolean(vresource h, uint32_t n, int value);
void vresourceInsertElementCharacter(vresource h, uint32_t n, int value);

const vname *vresourceFind(vresource h, vresource *parent, const vname **tag);
uint32_t vresourceFindIndex(vresource h, vresource *parent, const vname **tag, uint32_t *position);
uint32_t vresourceCount(vresource h);
vresource vresourceGetNth(vresource h, uint32_t n, const vname **tag);
const vname *vresourceGetNthTag(vresource h, uint32_t n);
void vresourceRenameTag(vresource h, const vname *oldTag, const vname *newTag);
vresource vresourceGetParent(vresource h);
vresource vresourceGetRoot(vresource h);
uint32_t vresourceGetSize(vresource h);
uint32_t vresourceGetStringLength(vresource h);
vresourceType vresourceGetType(vresource h, const vname *tag);
vresourceType vresourceGetElementType(vresource h);
void vresourceSetArraySize(vresource h, uint32_t count);
uint32_t vresourceGetID(vresource h);
vresource vresourceMakeHandle(vresource h, uint32_t id);
// The scrap's format is found with vresourceGetScrapFormat.
vresource vresourceFromScrap(vinstance *scrap);
vresource vresourceFromElementScrap(vinstance *scrap);
uint32_t vresourceGetElementScrapIndex(vinstance *scrap);

// ---- format detection and helpers ------------------------------------------

// 0 neither format, 1 b-tree ("MRV\n" at 0), 2 chunk (D0 0B ED 00 at 2);
// never raises.
int vresourceTestFile(const vfsPath *path);
// The table index for opening the file: by its first bytes, else the default.
int vresourceGetFileFormat(const vfsPath *path);
// 1 when the scrap or one of its delegates is a chunk-format value object.
int vresourceGetScrapFormat(vinstance *scrap);
int vresourceRemoveIfPresent(vresource h, const vname *tag);
void vresourceLoadRect(vrect *rect, vresource h);
void vresourceStoreRect(const vrect *rect, vresource h);
void vresourceLoadFloatRect(vrectFloat *rect, vresource h);
void vresourceStoreFloatRect(const vrectFloat *rect, vresource h);
void vfsPathStore(const vfsPath *path, vresource h);
vfsPath *vfsPathLoad(vresource h);
void vresourceCopyTree(vresource source, vresource destination);
