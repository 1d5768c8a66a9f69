// Engines and begetters: what a session asks of the party that talks for
// it, and what a service asks of the party that makes its sessions.
//
// An engine belongs to one session at a time (vsessionSetEngine links and
// unlinks it; destroying an attached engine goes through its session). The
// root engine (class "vsessionEngineRoot") opens and closes at once and
// sends nothing; the synthetic engine carries the work out with a protocol
// and a transport, and the default engine is a synthetic engine with the
// session protocol and the channel transport (session/protocol/). Every
// session of the system uses the default engine.
//
// A begetter makes sessions for a service. The root begetter (class
// "vserviceBegetterRoot") keeps attributes and a started flag; the channel
// begetter, the default (session/protocol/), listens on a channel and turns
// every accepted connection into a session bound to the service.
//
// The classes of session/protocol/ are declared here so that sessions and
// services find their defaults; they are defined there.
#pragma once

#include <cstdint>

#include "runtime/vclass.h"
#include "session/service/vsession.h"
#include "session/values/varg.h"
#include "session/values/vattrlist.h"
#include "session/values/vdatatag.h"
#include "session/values/vdatataglist.h"

typedef struct vservice vservice;

// ---- engines -----------------------------------------------------------------------------

struct vsessionEngine {
  vinstance instance;
  uint32_t flags;     // vsessionEngineOPEN
  vsession *session;  // not owned
  vword owner;        // the owner's word
};

inline constexpr uint32_t vsessionEngineOPEN = 0x1000000;

typedef void (*vsessionEngineCopyFunc)(vsessionEngine *source, vsessionEngine *destination);
typedef vinstance *(*vsessionEngineMakeResultFunc)(vsessionEngine *engine, vdatatag *datatag);
typedef vinstance *(*vsessionEngineMakeArgumentsFunc)(vsessionEngine *engine, const vdatataglist *list);
typedef vword (*vsessionEngineWaitFunc)(vsessionEngine *engine, void *argument);
typedef void (*vsessionEngineOperationFunc)(vsessionEngine *engine);
typedef int (*vsessionEngineIsOpenFunc)(vsessionEngine *engine);
typedef void (*vsessionEngineSendFunc)(vsessionEngine *engine, vsessionStatement *statement);

inline constexpr vclassSlotId<13, vsessionEngineCopyFunc> vsessionEngineSLOT_COPY{};
// An empty scrap for a result of the datatag (single mode).
inline constexpr vclassSlotId<14, vsessionEngineMakeResultFunc> vsessionEngineSLOT_MAKE_RESULT{};
// An empty scrap for arguments of the list (list mode).
inline constexpr vclassSlotId<15, vsessionEngineMakeArgumentsFunc> vsessionEngineSLOT_MAKE_ARGUMENTS{};
inline constexpr vclassSlotId<16, vsessionEngineWaitFunc> vsessionEngineSLOT_WAIT{};
inline constexpr vclassSlotId<17, vsessionEngineOperationFunc> vsessionEngineSLOT_OPEN{};
inline constexpr vclassSlotId<18, vsessionEngineOperationFunc> vsessionEngineSLOT_CLOSE{};
inline constexpr vclassSlotId<19, vsessionEngineIsOpenFunc> vsessionEngineSLOT_IS_OPEN{};
inline constexpr vclassSlotId<20, vsessionEngineSendFunc> vsessionEngineSLOT_SEND{};
inline constexpr vclassSlotId<21, vsessionEngineOperationFunc> vsessionEngineSLOT_RESERVED{};
inline constexpr int vsessionEngineRECORD_SIZE = vclassRecordSizeFor(21);

// Root behaviour: 11 closed, no session; 12 detaches through the session
// when attached; 13 the copy is closed and without session; 14 and 15 an
// engine scrap (session/values/vsessionscrap.h) in single or list mode;
// 16 answers 0; 17 sets open and tells the session it opened; 18 clears
// open and tells the session it closed; 19 the open bit; 20 and 21 nothing.
vclass *vsessionEngineRootGetClass(void);

// ---- begetters ------------------------------------------------------------------------------

typedef struct vserviceBegetter {
  vinstance instance;
  vattrlist attributes;
  uint32_t flags;     // vserviceBegetterSTARTED
  vservice *service;  // not owned; set by vserviceEnable
  vword owner;
} vserviceBegetter;

inline constexpr uint32_t vserviceBegetterSTARTED = 0x1000000;

typedef void (*vserviceBegetterCopyFunc)(vserviceBegetter *source, vserviceBegetter *destination);
typedef void (*vserviceBegetterOperationFunc)(vserviceBegetter *begetter);
typedef int (*vserviceBegetterIsStartedFunc)(vserviceBegetter *begetter);

inline constexpr vclassSlotId<13, vserviceBegetterCopyFunc> vserviceBegetterSLOT_COPY{};
inline constexpr vclassSlotId<14, vserviceBegetterOperationFunc> vserviceBegetterSLOT_START{};
inline constexpr vclassSlotId<15, vserviceBegetterOperationFunc> vserviceBegetterSLOT_STOP{};
inline constexpr vclassSlotId<16, vserviceBegetterIsStartedFunc> vserviceBegetterSLOT_IS_STARTED{};
inline constexpr vclassSlotId<17, vserviceBegetterOperationFunc> vserviceBegetterSLOT_RESERVED{};
inline constexpr int vserviceBegetterRECORD_SIZE = vclassRecordSizeFor(17);

// Root behaviour: 11 empty attributes, not started, no service; 12 stops a
// started begetter, frees the attributes; 13 copies the attributes (the copy
// not started, without service); 14 and 15 set and clear started; 16 the
// started bit.
vclass *vserviceBegetterRootGetClass(void);

// ---- defaults ---------------------------------------------------------------------------------

// The classes a session and a service get when their attributes name none:
// the engine of a session (and the engine class a service's own session
// names) and the begetter of a service. They belong to a higher layer,
// which registers the getters of its classes here before the program runs
// (session/protocol/ does: its default engine and its channel begetter); a
// later registration replaces an earlier one.
typedef struct vserviceDefaults {
  vclass *(*engineClass)(void);
  vclass *(*begetterClass)(void);
} vserviceDefaults;
void vserviceRegisterDefaults(const vserviceDefaults *defaults);
// The registered classes; Module/Startup when none is registered.
vclass *vserviceGetDefaultEngineClass(void);
vclass *vserviceGetDefaultBegetterClass(void);

// The attribute-list operations on the begetter's list.
void vserviceBegetterSetAttributeV(vserviceBegetter *begetter, const vname *name, vdatatag *datatag,
                                   varglist *values);
template <class... Values>
void vserviceBegetterSetAttribute(vserviceBegetter *begetter, const vname *name, vdatatag *datatag,
                                  Values... values) {
  auto packed = vargPack(values...);
  varglist list = packed.list();
  vserviceBegetterSetAttributeV(begetter, name, datatag, &list);
}
vscribe *vserviceBegetterGetAttributeText(vserviceBegetter *begetter, const vname *name);
const vname *vserviceBegetterGetAttributeTag(vserviceBegetter *begetter, const vname *name);
