// Resource scraps: scraps bound to a resource, or to one element of an
// array resource, so resource values can be read and written wherever a
// scrap is expected.
//
// vresourceScrapClass (a vscrapTypeable, unnamed) holds a handle; its
// nextDelegate hands out a shared delegate of the resource's type (a
// vscrapDictionary, vscrapArray, vscrapTag ... vscrapBlock storage); an
// untyped resource has none, and importing into it entypes it first.
// vresourceElementScrapClass holds an array handle and an index; it has
// delegates for tag, integer, fixed, float, character and boolean elements.
// Dictionary, string and opaque elements are resources of their own and get
// resource scraps. The delegates are global classes registered under their
// names ("_vresourceIntegerDelegate", "_vresourceElementIntegerDelegate",
// "_vresourceDictionaryIterator", ...), so dumps and lookups name them.
//
// Every delegate works through the vresource... operations (the handle's bit
// 31 chooses the format), so the classes serve any handle. A delegate finds
// its resource through the scrap that delegated to it, the object directly
// below it on the delegation stack.
//
// Scraps hold only a handle (and an index): they must not outlive their
// file. Destroying one leaves the resource alone.
#pragma once

#include <cstdint>

#include "resource/vresource.h"
#include "runtime/vclass.h"

typedef struct vresourceScrap {
  vdelegator delegator;
  vresource handle;
} vresourceScrap;

typedef struct vresourceElementScrap {
  vdelegator delegator;
  vresource array;
  uint32_t index;
} vresourceElementScrap;

// The classes, built with all their delegates on first use.
vclass *vresourceScrapClass(void);
vclass *vresourceElementScrapClass(void);

// New scraps over a handle / an array element; the caller destroys them.
vinstance *vresourceScrapCreate(vresource h);
vinstance *vresourceElementScrapCreate(vresource array, uint32_t index);

// The scrap slots of the b-tree operation table (31, 44, 55, 65, 75, 98,
// 99, 100).
vinstance *_vresScrapGet(vresource h, const vname *tag);
int _vresScrapTestGet(vresource h, const vname *tag, vinstance **value);
vinstance *_vresScrapGetElement(vresource array, uint32_t n);
void _vresScrapSet(vresource h, const vname *tag, vinstance *scrap);
void _vresScrapSetElement(vresource array, uint32_t n, vinstance *scrap);
vresource _vresScrapFrom(vinstance *scrap);
vresource _vresScrapFromElement(vinstance *scrap);
uint32_t _vresScrapElementIndex(vinstance *scrap);
