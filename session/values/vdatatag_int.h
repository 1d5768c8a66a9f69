// The datatag manager's process-wide state and the functions its source
// files share. Not for use outside session/values.
#pragma once

#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vpool.h"
#include "session/values/vdatatag.h"

typedef struct vdatatagManagerState {
  bool started;   // whole: the built-in group made and the exit handler added
  bool starting;  // being started: uses on the way do not start it again
  vdict registry;    // group name -> group (vnameHash)
  vpool *groupPool;  // two-word group records
  vdatatagGroup *builtin;
  vdatatag *predefined[vdatatagPRIMITIVE_COUNT + 1];  // by kind; entry 19 (Pointer) null
  // Keys of the stored form, and the built-in group's name.
  const vname *keyClass, *keyFlags, *keyScrapClass, *keyElement, *keyCount, *keyElements, *keySelectors, *keyName,
      *keyGroup, *builtinName;
} vdatatagManagerState;

// Plain data: no destructor runs at exit.
extern vdatatagManagerState _vdatatagManager;

// Interns the keys above.
void _vdatatagInternKeys(void);
// Pool records and the registry are set up; the built-in group is made
// (on failure nothing of it is left: no group, no datatag, no name taken).
void _vdatatagStartGroups(void);
vdatatagGroup *_vdatatagCreatePredefined(void);
// Destroys the built-in group and forgets the predefined datatags.
void _vdatatagDestroyPredefined(vdatatagGroup *builtin);

// The load and store slots of the eight classes (vdatatagstore.cpp).
void _vdatatagLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagPointerLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagArrayLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagSizedArrayLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagSizedOpaqueLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagDictLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagCompoundLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagUnionLoad(vdatatag *datatag, vresource dictionary);
void _vdatatagStore(vdatatag *datatag, vresource dictionary);
void _vdatatagPointerStore(vdatatag *datatag, vresource dictionary);
void _vdatatagArrayStore(vdatatag *datatag, vresource dictionary);
void _vdatatagSizedArrayStore(vdatatag *datatag, vresource dictionary);
void _vdatatagSizedOpaqueStore(vdatatag *datatag, vresource dictionary);
void _vdatatagDictStore(vdatatag *datatag, vresource dictionary);
void _vdatatagCompoundStore(vdatatag *datatag, vresource dictionary);
void _vdatatagUnionStore(vdatatag *datatag, vresource dictionary);

// The scrap class of each kind (vdatatagscrap.h), for the kinds table.
vclass *_vdatatagScrapClassOfKind(int kind);
// Builds every scrap class of the typed values and their delegates.
void _vdatatagBuildScrapClasses(void);
// Starts a Union's selector vector afresh (room for 4, none used).
void _vdatatagUnionResetSelectors(vdatatagUnionInstance *datatag);
