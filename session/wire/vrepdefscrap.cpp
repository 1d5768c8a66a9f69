// The protocol scrap: its class and start-up (delegates, record pools, the
// group "vrepdef"), the items containers make, reading and writing bytes
// under the bounds, the budget and depth limits, the names received bytes
// add and their process-wide budget, the refusals, and the encode and
// decode entry points.
#include <cstdint>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscrap.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatatagscrap_int.h"
#include "session/wire/vrepdef.h"
#include "session/wire/vrepdef_int.h"
#include "session/wire/vrepdef_testing.h"

namespace {

// ---- state (plain data: nothing runs at exit but the exit handler) -------------------------

struct Encoding {
  // Set as the last step of _vrepdefInitClasses, so it is true only when everything below is
  // built. exitEncoding clears it with the rest, and the next use then starts the encoding again.
  bool started;
  vpool *arrayRecords;       // two-word records
  vpool *dictionaryRecords;  // three-word records
  vdatatagGroup *group;      // "vrepdef"
  // Members of the group. They are not destroyed one by one here: exitEncoding destroys the group
  // and then forgets these pointers.
  vdatatag *encodedArray, *encodedDictionary, *encodedCompound;
  // This table owns the delegates. byKind and listDelegate point at the same objects, so
  // destroying through those as well would destroy a delegate twice.
  vinstance *delegates[_vrepdefFAMILY_COUNT];  // one of each delegate class, by family
  vinstance *byKind[vdatatagKIND_COUNT];
  vclass *kindOf[vdatatagKIND_COUNT];  // the kind of each delegate of byKind
  vinstance *listDelegate;
};
Encoding encoding;
// Kept outside Encoding on purpose of lifetime: resetting the encoding at exit leaves the class
// pointer as it is, and superInit, superDestroy and _vrepdefOwner read it directly.
vclass *scrapClass;

// The names decoding added to the process's table, and the budget they are
// held to (lowered by tests through vrepdef_testing.h).
struct PeerNames {
  uint32_t count;
  uint64_t bytes;
  uint32_t countLimit = vrepdefPEER_NAME_COUNT_LIMIT;
  uint64_t bytesLimit = vrepdefPEER_NAME_BYTES_LIMIT;
};
// Its count and bytes have no initializers and start at zero only because the object has static
// storage; a local PeerNames would hold garbage there.
PeerNames peerNames;

// For errors found before there is a usable protocol scrap. Unlike _vrepdefRefuse it records no
// fault on a root, so surfacingRefusals passes the exception on as it came.
[[noreturn]] void raiseArg(const vexClass *cls, const char *message) {
  _vexGenerate(cls, vexSetMessage, message, vexEND);
}

void superInit(vinstance *object) { vclassGetSlot(vclassGetSuperclass(scrapClass), vinstanceSLOT_INIT)(object); }
void superDestroy(vinstance *object) {
  vclassGetSlot(vclassGetSuperclass(scrapClass), vinstanceSLOT_DESTROY)(object);
}

// An unchecked cast. Objects that come from callers go through _vrepdefAsScrap first, which
// verifies the class.
_vrepdefScrapInstance *instanceOf(vinstance *object) { return reinterpret_cast<_vrepdefScrapInstance *>(object); }

// ---- slots of _vrepdefScrap ------------------------------------------------------------------

void scrapInit(vinstance *object) {
  superInit(object);
  _vrepdefScrapInstance *scrap = instanceOf(object);
  scrap->elementType = 0;
  scrap->block = nullptr;
  scrap->delegateData = nullptr;
  // A new scrap is its own root; _vrepdefScrapAt later points an item at its parent's root. The
  // budget, the recorded fault and the handed-over datatags are used through the root, so one
  // conversion shares them however deep it nests.
  scrap->root = scrap;
  scrap->depth = 0;
  scrap->spent = 0;
  scrap->fault = _vrepdefFault{};
  scrap->handed = nullptr;
  scrap->handedCount = scrap->handedRoom = 0;
}

}  // namespace

// Drops whatever record the scrap carries and leaves it with data kind 0, so a second call does
// nothing. The other bits of elementType survive.
void _vrepdefReleaseData(_vrepdefScrapInstance *scrap) {
  void *data = scrap->delegateData;
  uint32_t kind = scrap->elementType & _vrepdefDATA_MASK;
  // The pointer and its kind bits are cleared before anything is freed, so the scrap never refers
  // to a record that has gone back to its pool, even if a later step raises.
  scrap->delegateData = nullptr;
  scrap->elementType &= ~_vrepdefDATA_MASK;
  switch (kind) {
    case 0:
    case _vrepdefDATA_UNION:
      return;
    case _vrepdefDATA_ARRAY: {
      auto *record = static_cast<_vrepdefArrayRecord *>(data);
      _vrepdefRecordSetDatatag(record, nullptr, false);
      if (encoding.arrayRecords) vpoolFree(encoding.arrayRecords, record);
      return;
    }
    case _vrepdefDATA_DICTIONARY:
      // After exitEncoding the pool pointer is null, and a scrap destroyed that late has no pool
      // to return its record to.
      if (encoding.dictionaryRecords) vpoolFree(encoding.dictionaryRecords, data);
      return;
    default:
      _vexGenerate(&vexArgClass, vexSetMessage, "Unknown delegate type", vexEND);
  }
}

namespace {

void scrapDestroy(vinstance *object) {
  _vrepdefScrapInstance *scrap = instanceOf(object);
  _vrepdefReleaseData(scrap);
  // Frees the array alone, not the datatags listed in it. By now they belong to the decoded value,
  // or destroyHanded has destroyed them.
  vmemFree(scrap->handed);
  scrap->handed = nullptr;
  scrap->handedCount = scrap->handedRoom = 0;
  superDestroy(object);
}

// The List delegate in list mode, else the delegate of the datatag's kind.
vinstance *scrapNextDelegate(vinstance *object, vinstance *previous, int) {
  // The chain has a single delegate: asked for one after it, the scrap answers null and the walk
  // ends.
  if (previous) return nullptr;
  const _vrepdefScrapInstance *scrap = instanceOf(object);
  // In mode 1 engine.type points at a datataglist, so the mode has to be tested before the type is
  // read as a datatag.
  if (scrap->engine.mode == 1) return encoding.listDelegate;
  vdatatag *datatag = _vrepdefDatatagOf(scrap);
  if (!datatag) return nullptr;
  int kind = vdatatagGetKind(datatag);
  return kind < vdatatagKIND_COUNT ? encoding.byKind[kind] : nullptr;
}

void scrapPrint(vdelegatorStack *, vdebugStream *) {}

int scrapEntype(vdelegatorStack *, vclass *) { return 0; }

// ---- start-up and exit ---------------------------------------------------------------------------

void destroyDelegates() {
  for (vinstance *&delegate : encoding.delegates) {
    // Each entry is emptied before its delegate is destroyed, so the table holds no pointer to a
    // dying object.
    vinstance *gone = delegate;
    delegate = nullptr;
    if (gone) vinstanceDestroy(gone);
  }
  for (vinstance *&delegate : encoding.byKind) delegate = nullptr;
  encoding.listDelegate = nullptr;
}

// Serves both as the exit handler and as the rollback of a failed start, which is why each part is
// tested before it is destroyed: after a failure in makeGroup, for example, there are pools and a
// group but no delegates.
void exitEncoding(void) {
  // Goes first because the resolved rows hold datatags of the group destroyed below.
  _vrepdefResolveKinds(false);
  destroyDelegates();
  if (encoding.group) vdatatagDestroyGroup(encoding.group);
  if (encoding.arrayRecords) vpoolDestroy(encoding.arrayRecords);
  if (encoding.dictionaryRecords) vpoolDestroy(encoding.dictionaryRecords);
  encoding = Encoding{};
}

void buildClass() {
  vclassBuildOnce(&scrapClass, vsessionEngineScrapClass, vsessionEngineScrapRECORD_SIZE, sizeof(_vrepdefScrapInstance),
                  "_vrepdefScrap",
                  vclassSlot(vinstanceSLOT_INIT, scrapInit),
                  vclassSlot(vinstanceSLOT_DESTROY, scrapDestroy),
                  vclassSlot(vdelegatorSLOT_NEXT_DELEGATE, scrapNextDelegate),
                  vclassSlot(vscrapSLOT_PRINT, scrapPrint),
                  vclassSlot(vscrapTypeableSLOT_ENTYPE, scrapEntype));
}

void makeGroup() {
  vdatatagGroup *group = vdatatagCreateGroup();
  // Stored before anything is added, so that if a later step raises, exitEncoding finds the
  // half-filled group and destroys it.
  encoding.group = group;
  vdatatagNameGroup(group, vnameInternLiteral("vrepdef"));
  struct Made {
    int kind;
    const char *name;
    vdatatag **into;
  } made[] = {{vdatatagARRAY, "EncodedArray", &encoding.encodedArray},
              {vdatatagDICTIONARY, "EncodedDictionary", &encoding.encodedDictionary},
              {vdatatagCOMPOUND, "EncodedCompound", &encoding.encodedCompound}};
  for (const Made &one : made) {
    // The guard owns the datatag until the group has taken it. If naming or adding raises, the
    // guard cleans up; after that, release leaves the group as the owner.
    _vrepdefDatatagGuard datatag(vdatatagCreate(one.kind));
    vdatatagAddToGroup(group, vnameInternLiteral(one.name), datatag.get());
    *one.into = datatag.release();
  }
}

void makeDelegates() {
  // By family.
  vclass *(*const classes[_vrepdefFAMILY_COUNT])(void) = {
      _vrepdefBooleanDelegate, _vrepdefCharacterDelegate,  _vrepdefScalarDelegate,   _vrepdefLonglongDelegate,
      _vrepdefFixedDelegate,   _vrepdefRealDelegate,       _vrepdefStringDelegate,   _vrepdefTagDelegate,
      _vrepdefOpaqueDelegate,  _vrepdefDatatagDelegate,    _vrepdefDatataglist,      _vrepdefScrapDelegate,
      _vrepdefPointerDelegate, _vrepdefArrayDelegate,      _vrepdefDictionaryDelegate, _vrepdefCompoundDelegate,
      _vrepdefUnionDelegate};
  // The index is the family, so the order of the classes above must match the family numbering.
  // Each delegate goes straight into the table, where the rollback finds it if a later one cannot
  // be created.
  for (int i = 0; i < _vrepdefFAMILY_COUNT; ++i) encoding.delegates[i] = vinstanceCreate(classes[i]());
  for (int kind = 0; kind < vdatatagKIND_COUNT; ++kind) {
    // Kinds of the same family share one delegate, so byKind may hold the same pointer several
    // times.
    encoding.byKind[kind] = encoding.delegates[_vrepdefFamilies[kind]];
    encoding.kindOf[kind] = vscrapClassGetKind(encoding.byKind[kind]->isa);
  }
  encoding.listDelegate = encoding.delegates[_vrepdefLIST];
}

namespace {

// Set while the encoding starts: what the start asks of it (the
// self-described datatags) is there by then.
bool starting;

}  // namespace

void _vrepdefInitClasses() {
  // The test of starting stops recursion: _vrepdefResolveKinds(true) calls _vrepdefEncodedArray
  // and its siblings, which call back here. They return at once and find their datatags, because
  // makeGroup has already run.
  if (encoding.started || starting) return;
  struct Starting {
    // A destructor clears the flag on return and on a throw alike; left set after a failed start,
    // it would turn each later call into a silent no-op.
    ~Starting() { starting = false; }
  } clear;
  starting = true;
  vdatatagInitModule();  // its exit runs after ours: ours destroys the group first
  _vkelprodefPairNativeScraps();
  buildClass();
  try {
    if (!encoding.arrayRecords) encoding.arrayRecords = vpoolCreate(sizeof(_vrepdefArrayRecord));
    if (!encoding.dictionaryRecords) encoding.dictionaryRecords = vpoolCreate(sizeof(_vrepdefDictionaryRecord));
    if (!encoding.group) makeGroup();
    makeDelegates();
    // Must follow makeGroup, since it stores the group's datatags in the table that maps scrap
    // kinds to datatags.
    _vrepdefResolveKinds(true);
    // Last: once it is added nothing can fail.
    vmoduleAddExitHandler(exitEncoding);
  } catch (...) {
    // Returns the encoding to its empty state, so the next call can try the whole start again.
    exitEncoding();
    throw;
  }
  encoding.started = true;
}

// Destroys the datatags a failed decoding handed over.
void destroyHanded(_vrepdefScrapInstance *root) {
  while (root->handedCount) _vdatatagDestroyUngrouped(root->handed[--root->handedCount]);
}

// Runs the conversion; when it fails and the encoding refused something on
// the way, that refusal is raised in place of what reached here.
template <class Body>
void surfacingRefusals(_vrepdefScrapInstance *root, Body body) {
  // Each encode or decode starts with no fault, the full budget and no handed-over datatags, so a
  // scrap can be used for several conversions. The array of handed-over datatags keeps its room.
  root->fault = _vrepdefFault{};
  root->spent = 0;
  root->handedCount = 0;
  // A refusal raised deep inside may reach this point as a different exception, so the fault
  // recorded on the root decides what the caller sees. With no fault the original exception
  // continues. If the body succeeds, a fault recorded on the way is ignored and the datatags
  // handed over stay with the value.
  vexWITH_HANDLING {
    body();
    root->handedCount = 0;
  }
  vexON_EXCEPTION {
    destroyHanded(root);
    _vrepdefFault fault = root->fault;
    if (!fault.cls) vexRERAISE();
    vexDISCARD();
    if (fault.setter)
      _vexGenerate(fault.cls, vexSetMessage, fault.message, fault.setter, fault.argument, vexEND);
    _vexGenerate(fault.cls, vexSetMessage, fault.message, vexEND);
  }
  vexEND_HANDLING;
}

vblock *blockOf(_vrepdefScrapInstance *scrap) {
  if (!scrap->block) _vrepdefRefuse(scrap, &vexArgNullClass, "Protocol scrap has no block");
  return scrap->block;
}

}  // namespace

// ---- the class --------------------------------------------------------------------------------------

vclass *_vrepdefScrapGetClass(void) {
  _vrepdefInitClasses();
  return scrapClass;
}

vinstance *_vrepdefScrapCreate(void) { return vinstanceCreate(_vrepdefScrapGetClass()); }

vinstance *vrepdefCreateScrap(vblock *block, vdatatag *datatag) {
  vinstance *object = _vrepdefScrapCreate();
  _vrepdefScrapInstance *scrap = instanceOf(object);
  // The block and datatag are kept as plain pointers, so both must outlive the scrap's use.
  scrap->block = block;
  scrap->engine.mode = 0;
  scrap->engine.type = datatag;
  return object;
}

vinstance *vrepdefCreateListScrap(vblock *block, const vdatataglist *list) {
  vinstance *object = _vrepdefScrapCreate();
  _vrepdefScrapInstance *scrap = instanceOf(object);
  scrap->block = block;
  // Mode 1 makes scrapNextDelegate pick the List delegate and makes _vrepdefDatatagOf answer null.
  scrap->engine.mode = 1;
  scrap->engine.type = list;
  return object;
}

void vrepdefEncode(vdelegatorStack value, vinstance *wire) {
  _vrepdefScrapInstance *scrap = _vrepdefAsScrap(wire);
  surfacingRefusals(scrap->root, [&] {
    // The direct path answers false when it does not handle the value, and the general conversion
    // then does the work. Both run under the same refusal handling and budget.
    if (!_vrepdefEncodeDirect(scrap, value)) vscrapConvert(value, _vdatatagStackOf(wire));
  });
}

void vrepdefDecode(vinstance *wire, vdelegatorStack destination) {
  _vrepdefScrapInstance *scrap = _vrepdefAsScrap(wire);
  surfacingRefusals(scrap->root, [&] {
    // Here the wire scrap is the source, the reverse of vrepdefEncode, with the same fallback when
    // the direct path declines.
    if (!_vrepdefDecodeDirect(scrap, destination)) vscrapConvert(_vdatatagStackOf(wire), destination);
  });
}

_vrepdefScrapInstance *_vrepdefAsScrap(vinstance *object) {
  // Asking for the class also starts the encoding if needed, so this check works as the first call
  // into it.
  if (!object || !vinstanceIsKindOf(object, _vrepdefScrapGetClass()))
    raiseArg(&vexArgClass, "Not a protocol scrap");
  return instanceOf(object);
}

_vrepdefScrapInstance *_vrepdefOwner(vdelegatorStack *self) {
  // The delegate is the top entry and its scrap lies just below: with top 2 the owner is
  // entries[1]. With top 0 there is nothing below, which is refused.
  vinstance *owner = self->top >= 1 ? self->entries[self->top - 1] : nullptr;
  if (!owner || !vinstanceIsKindOf(owner, scrapClass))
    raiseArg(&vexArgClass, "Protocol delegate used without its protocol scrap");
  return instanceOf(owner);
}

vdatatag *_vrepdefDatatagOf(const _vrepdefScrapInstance *scrap) {
  if (scrap->engine.mode != 0) return nullptr;
  return static_cast<vdatatag *>(const_cast<void *>(scrap->engine.type));
}

_vrepdefAt _vrepdefAtOf(_vrepdefScrapInstance *scrap) {
  // Only the low byte of elementType travels with the position; the bits that tell which record
  // the scrap carries stay behind.
  return _vrepdefAt{scrap, _vrepdefDatatagOf(scrap), static_cast<uint8_t>(scrap->elementType & 0xFF), scrap->depth};
}

void _vrepdefTooDeep(_vrepdefScrapInstance *scrap) {
  _vrepdefRefuse(scrap, &vexModuleLimitClass, "Encoded value nested too deeply");
}

vinstance *_vrepdefScrapAt(const _vrepdefAt &at) {
  // The item works on the parent's own block, so bytes it reads or appends move the parent along
  // too. Since it also shares the root, its charges and refusals count for the whole conversion,
  // and it must not outlive that root.
  vinstance *object = vinstanceCreate(scrapClass);
  _vrepdefScrapInstance *item = instanceOf(object);
  item->block = at.scrap->block;
  item->root = at.scrap->root;
  item->depth = at.depth;
  item->engine.mode = 0;
  item->engine.type = at.datatag;
  item->elementType = at.elementType;
  return object;
}

vinstance *_vrepdefMakeItem(_vrepdefScrapInstance *parent, vdatatag *datatag, uint8_t elementType) {
  return _vrepdefScrapAt(_vrepdefEnter(_vrepdefAtOf(parent), datatag, elementType));
}

vclass *_vrepdefKindOf(vdatatag *datatag) {
  // A null datatag is given the first number past the valid kinds, so one range test covers both
  // null and unknown kinds.
  int kind = datatag ? vdatatagGetKind(datatag) : vdatatagKIND_COUNT;
  return kind < vdatatagKIND_COUNT ? encoding.kindOf[kind] : nullptr;
}

void _vrepdefConvertInto(vinstance *given, vinstance *target) {
  // Takes over both scraps. The guards release them whether the conversion succeeds or raises, so
  // callers must not use either afterwards.
  vdatatagScrapGuard source(given);
  vdatatagScrapGuard into(target);
  vscrapConvert(_vdatatagStackOf(source.get()), _vdatatagStackOf(into.get()));
}

// ---- records -------------------------------------------------------------------------------------------

_vrepdefArrayRecord *_vrepdefTakeArrayRecord(_vrepdefScrapInstance *scrap) {
  // A record already there is returned with its contents, so repeated calls during one conversion
  // see the same state. A record of another kind is released first.
  if ((scrap->elementType & _vrepdefDATA_MASK) == _vrepdefDATA_ARRAY)
    return static_cast<_vrepdefArrayRecord *>(scrap->delegateData);
  _vrepdefReleaseData(scrap);
  auto *record = static_cast<_vrepdefArrayRecord *>(vpoolAlloc(encoding.arrayRecords));
  *record = _vrepdefArrayRecord{};
  scrap->delegateData = record;
  scrap->elementType |= _vrepdefDATA_ARRAY;
  return record;
}

_vrepdefDictionaryRecord *_vrepdefTakeDictionaryRecord(_vrepdefScrapInstance *scrap) {
  if ((scrap->elementType & _vrepdefDATA_MASK) == _vrepdefDATA_DICTIONARY)
    return static_cast<_vrepdefDictionaryRecord *>(scrap->delegateData);
  _vrepdefReleaseData(scrap);
  auto *record = static_cast<_vrepdefDictionaryRecord *>(vpoolAlloc(encoding.dictionaryRecords));
  *record = _vrepdefDictionaryRecord{};
  // Attached only once allocated and cleared. If the allocation raises, the scrap is left with no
  // data and kind 0, which _vrepdefReleaseData accepts.
  scrap->delegateData = record;
  scrap->elementType |= _vrepdefDATA_DICTIONARY;
  return record;
}

void _vrepdefRecordSetDatatag(_vrepdefArrayRecord *record, vdatatag *datatag, bool owned) {
  vdatatag *old = record->datatag;
  bool ownedOld = (record->word & _vrepdefRECORD_OWNS) != 0;
  record->datatag = datatag;
  record->word = (record->word & ~_vrepdefRECORD_OWNS) | (owned ? _vrepdefRECORD_OWNS : 0);
  // Passing the datatag already held with owned false gives up ownership without destroying it;
  // that is how a caller takes it out of the record. A different one, or null, destroys an owned
  // old datatag.
  if (ownedOld && old != datatag) _vdatatagDestroyUngrouped(old);
}

// Makes the root responsible for a datatag until the conversion ends: destroyHanded destroys it on
// failure, while on success the list is just forgotten. Ownership passes in even if this call
// raises.
void _vrepdefHandOver(_vrepdefScrapInstance *scrap, vdatatag *datatag) {
  _vrepdefScrapInstance *root = scrap->root;
  if (root->handedCount == root->handedRoom) {
    // Growing the array can raise while the datatag is not yet listed, so the guard holds it
    // meanwhile. The room goes 0, 4, 8, 16 and so on.
    _vrepdefDatatagGuard held(datatag);
    uint32_t room = root->handedRoom ? root->handedRoom * 2 : 4;
    root->handed = static_cast<vdatatag **>(vmemRealloc(root->handed, room * sizeof(vdatatag *)));
    root->handedRoom = room;
    held.release();
  }
  root->handed[root->handedCount++] = datatag;
}

// ---- refusals ---------------------------------------------------------------------------------------------

void _vrepdefRefuse(_vrepdefScrapInstance *scrap, const vexClass *cls, const char *message, vexArgSetter setter,
                    const void *argument) {
  _vrepdefScrapInstance *root = scrap ? scrap->root : nullptr;
  // Only the first refusal is kept, since later ones tend to follow from it. The message and
  // argument are stored as pointers and must stay valid until surfacingRefusals raises them again;
  // text from the wire goes through _vrepdefKeepName for that. The scrap may be null, as from
  // _vrepdefFindDatatag, and then nothing is recorded.
  if (root && !root->fault.cls) root->fault = _vrepdefFault{cls, message, setter, argument};
  if (setter) _vexGenerate(cls, vexSetMessage, message, setter, argument, vexEND);
  _vexGenerate(cls, vexSetMessage, message, vexEND);
}

void _vrepdefMismatchedAt(const _vrepdefAt &at, const char *message) {
  // Only a grouped datatag goes into the exception. One in no group may be destroyed by
  // destroyHanded before the refusal is raised again, so null takes its place.
  vdatatag *datatag = at.datatag && at.datatag->group ? at.datatag : nullptr;
  _vrepdefRefuse(at.scrap, &vdatatagMismatchedClass, message, _vdatatagExceptionSetArg3, datatag);
}

void _vrepdefMismatched(_vrepdefScrapInstance *scrap, const char *message) {
  _vrepdefMismatchedAt(_vrepdefAtOf(scrap), message);
}

const char *_vrepdefKeepName(const char *bytes, size_t count) {
  // One buffer for the process: the next call overwrites the text returned by the last. A name of
  // 300 bytes is cut to 255 to leave room for the final zero.
  static char kept[256];
  if (count > sizeof kept - 1) count = sizeof kept - 1;
  if (count) std::memcpy(kept, bytes, count);
  kept[count] = '\0';
  return kept;
}

// ---- bytes -----------------------------------------------------------------------------------------------------

uint32_t _vrepdefRemaining(const _vrepdefScrapInstance *scrap) {
  const vblock *block = scrap->block;
  return block ? block->end - block->start : 0;
}

const unsigned char *_vrepdefTake(_vrepdefScrapInstance *scrap, uint32_t count) {
  vblock *block = blockOf(scrap);
  // Compares with the bytes left instead of adding count to start, which could wrap in 32 bits:
  // with 3 left, a count of 0xFFFFFFFF is refused.
  if (count > block->end - block->start)
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Encoded value runs past the end of its bytes");
  return vblockConsume(block, count);
}

uint8_t _vrepdefReadByte(_vrepdefScrapInstance *scrap) { return *_vrepdefTake(scrap, 1); }

uint64_t _vrepdefReadNumber(_vrepdefScrapInstance *scrap, unsigned width, bool mostFirst) {
  const unsigned char *bytes = _vrepdefTake(scrap, width);
  return mostFirst ? vbyteGetBig(bytes, width) : vbyteGetLittle(bytes, width);
}

void _vrepdefCheckCount(_vrepdefScrapInstance *scrap, uint64_t count, uint64_t least) {
  // Divides so that a huge count cannot overflow a product. With 10 bytes left and at least 4 per
  // item, 10 / 4 is 2, so a count of 3 is refused before anything is allocated for it. A least of
  // 0 skips this test and leaves only the budget.
  if (least && count > _vrepdefRemaining(scrap) / least)
    _vrepdefRefuse(scrap, &vexArgRangeClass, "Encoded value runs past the end of its bytes");
  const _vrepdefScrapInstance *root = scrap->root;
  // Tests that the items would fit the remaining budget but charges nothing; spent is unchanged
  // here.
  if (count > (vrepdefVALUE_LIMIT - root->spent) / vrepdefITEM_COST) _vrepdefTooLarge(scrap);
}

void _vrepdefCheckName(_vrepdefScrapInstance *scrap, size_t length) {
  if (length > vrepdefNAME_LIMIT) _vrepdefRefuse(scrap, &vexModuleLimitClass, "Name too long");
}

const vname *_vrepdefInternName(_vrepdefScrapInstance *scrap, vscribe *text) {
  if (!text) return nullptr;
  // Drained once: looked up, then interned only when new. Like the name
  // table, the name ends at the first zero.
  vstrGuard characters(vstrFromScribe(text, nullptr));
  // Names already in the table cost nothing, so they still decode after the budget for new ones is
  // used up.
  if (const vname *known = vnameFind(vscribeString(characters.get()))) return known;
  size_t length = std::strlen(characters.get());
  // The middle test must come before the subtraction. If the limit was lowered to 100 with 120
  // bytes already counted, 100 - 120 would wrap to a huge number and let the name through.
  if (peerNames.count >= peerNames.countLimit || peerNames.bytes > peerNames.bytesLimit ||
      length > peerNames.bytesLimit - peerNames.bytes)
    _vrepdefRefuse(scrap, &vexModuleLimitClass, "Too many new names from peers");
  const vname *name = vnameIntern(vscribeString(characters.get()));
  // Counted after interning, so a failure there leaves the budget untouched. Nothing here lowers
  // the totals again: the budget covers the life of the process, not one message.
  peerNames.count++;
  peerNames.bytes += length;
  return name;
}

void _vrepdefSetPeerNameBudget(uint32_t count, uint64_t bytes) {
  // Changes the limits alone. Names counted so far still count, so a limit below the current total
  // refuses each further new name.
  peerNames.countLimit = count;
  peerNames.bytesLimit = bytes;
}

uint32_t _vrepdefPeerNameCount(void) { return peerNames.count; }

uint64_t _vrepdefPeerNameBytes(void) { return peerNames.bytes; }

void _vrepdefTooLarge(_vrepdefScrapInstance *scrap) {
  _vrepdefRefuse(scrap, &vexModuleLimitClass, "Encoded value too large");
}

unsigned char *_vrepdefAppendChecked(_vrepdefScrapInstance *scrap, uint32_t count) {
  vblock *block = blockOf(scrap);
  // Adds in 64 bits, so a size near the 32-bit maximum cannot wrap past the limit. The limit
  // applies to the whole block, including bytes it held before this encoding.
  if (static_cast<uint64_t>(vblockGetSize(block)) + count > vrepdefVALUE_LIMIT) _vrepdefTooLarge(scrap);
  return static_cast<unsigned char *>(vblockExtend(block, count));
}

void _vrepdefAppendByte(_vrepdefScrapInstance *scrap, uint8_t byte) { *_vrepdefAppend(scrap, 1) = byte; }

void _vrepdefAppendNumber(_vrepdefScrapInstance *scrap, uint64_t value, unsigned width) {
  vbytePutLittle(_vrepdefAppend(scrap, width), value, width);
}

// ---- the group "vrepdef" ------------------------------------------------------------------------------------

vdatatag *_vrepdefEncodedArray(void) {
  // Starts the encoding if needed, except during the start itself, when the call returns at once
  // and the datatag made by makeGroup is already in place.
  _vrepdefInitClasses();
  return encoding.encodedArray;
}

vdatatag *_vrepdefEncodedDictionary(void) {
  _vrepdefInitClasses();
  return encoding.encodedDictionary;
}

vdatatag *_vrepdefEncodedCompound(void) {
  _vrepdefInitClasses();
  return encoding.encodedCompound;
}
