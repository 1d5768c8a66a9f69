// The DDE management calls: services, conversations, advise loops, pokes,
// string and data handles, between processes of one user on this machine.
//
// Where things live:
// - Every instance (DdeInitializeA) can register service names
//   (DdeNameService). A registered name is a listening endpoint in the
//   user's rendezvous directory: $NEMBRA_DDE_DIR when set (tests set it, so
//   parallel tests never meet), else $XDG_RUNTIME_DIR/nembra-dde, else
//   /tmp/nembra-dde-<uid>. The directory is made with mode 0700; one that
//   exists but is not a directory of this user that nobody else can write
//   is refused: DdeInitializeA then fails with DMLERR_SYS_ERROR and writes
//   the reason to stderr. Entries left by processes that are gone are
//   removed when they are met.
// - A conversation is one connection between two instances (of one process
//   or two); what each side sends arrives in order. Each side has its own
//   HCONV.
// - A service holds at most 64 connections that have not yet initiated
//   (further ones wait in its endpoint's queue). One that has not
//   initiated 10 s after it was taken (on the tick clock, measured from
//   the messages the process's loop dispatches) is closed, whatever it
//   sent meanwhile: connections that stay silent, or send a packet now and
//   then, cannot hold a service from everybody.
//
// When callbacks run: only on the thread that made the calls, either while
// the process's message loop dispatches a message the DDE layer posted to
// its own hidden window (WaitMessage wakes for DDE traffic), or inside a
// synchronous call of this layer (DdeConnect, DdeClientTransaction), which
// serves every instance of the process while it waits for its answer, so
// two processes that poke each other at once never deadlock. A synchronous
// call made while another one waits (from a callback it runs) fails with
// DMLERR_REENTRANCY. DdePostAdvise calls the instance's own callback
// (XTYP_ADVREQ) before it returns.
//
// Callback arguments, by transaction (hsz1, hsz2; data; dwData1, dwData2):
// - XTYP_CONNECT (server, for a registered service only): topic, service;
//   no data; 0, TRUE when the client is an instance of this process.
//   Answer TRUE to accept.
// - XTYP_CONNECT_CONFIRM (server): topic, service, with the new HCONV.
// - XTYP_ADVSTART, XTYP_ADVSTOP (server): topic, item; answer TRUE to start.
// - XTYP_ADVREQ (server, from DdePostAdvise): topic, item; dwData1 the
//   number of XTYP_ADVREQ still to come for this call. Answer a data handle
//   (the layer takes it unless made HDATA_APPOWNED) or null for none.
// - XTYP_POKE (server), XTYP_ADVDATA (client): topic, item, the data (a
//   handle valid during the callback only). Answer DDE_FACK, DDE_FBUSY or
//   DDE_FNOTPROCESSED.
// - XTYP_DISCONNECT (either side): the conversation ended from the other
//   side (DdeDisconnect there, its instance uninitialised, its process gone)
//   or was dropped; not sent to the side that called DdeDisconnect. The
//   HCONV is invalid after the callback returns.
// No other transaction is made: instances behave as with APPCMD_FILTERINITS
// whatever their flags, XTYP_REGISTER and XTYP_UNREGISTER are not sent.
//
// Handles: string handles are shared by the process; equal texts, case
// aside (ASCII), give the same handle while one is alive, and
// DdeCmpStringHandles compares texts without regard to case. Data handles
// hold bytes: DdeCreateDataHandle copies them; DdeAddData writes more at an
// offset, growing the handle; DdeGetData with a null buffer answers the
// handle's size. A handle passed to DdeClientTransaction (size
// (DWORD)-1) or answered from XTYP_ADVREQ is taken by the layer unless it
// was made HDATA_APPOWNED.
//
// Transactions (DdeClientTransaction): XTYP_ADVSTART, XTYP_ADVSTOP and
// XTYP_POKE, synchronous only. Success answers (HDDEDATA)TRUE; failure
// null, with DdeGetLastError giving DMLERR_NOTPROCESSED (refused),
// DMLERR_BUSY, DMLERR_ADVACKTIMEOUT / DMLERR_UNADVACKTIMEOUT /
// DMLERR_POKEACKTIMEOUT (no answer within the time-out, measured on
// GetTickCount's clock, a held one too: a call waiting then serves the
// control socket, whose advance moves that clock; under the tests' virtual
// clock, which does not move while a call waits, the answer is waited for
// up to 10 real seconds instead, and platformTestDdeTimeOutTransactions
// forces the time-out),
// DMLERR_SERVER_DIED (the conversation ended first) or
// DMLERR_INVALIDPARAMETER.
#pragma once

#include "platform/types.h"

PLATFORM_DECLARE_HANDLE(HCONV);
PLATFORM_DECLARE_HANDLE(HSZ);
PLATFORM_DECLARE_HANDLE(HDDEDATA);

// Only the default context (null) is used.
typedef struct tagCONVCONTEXT CONVCONTEXT, *PCONVCONTEXT;

typedef HDDEDATA(CALLBACK *PFNCALLBACK)(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                        HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

// Transaction types.
#define XTYPF_NOBLOCK 0x0002
#define XCLASS_BOOL 0x1000
#define XCLASS_DATA 0x2000
#define XCLASS_FLAGS 0x4000
#define XCLASS_NOTIFICATION 0x8000

#define XTYP_ADVDATA (0x0010 | XCLASS_FLAGS)
#define XTYP_ADVREQ (0x0020 | XCLASS_DATA | XTYPF_NOBLOCK)
#define XTYP_ADVSTART (0x0030 | XCLASS_BOOL)
#define XTYP_ADVSTOP (0x0040 | XCLASS_NOTIFICATION)
#define XTYP_EXECUTE (0x0050 | XCLASS_FLAGS)
#define XTYP_CONNECT (0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK)
#define XTYP_CONNECT_CONFIRM (0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_POKE (0x0090 | XCLASS_FLAGS)
#define XTYP_DISCONNECT (0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_WILDCONNECT (0x00E0 | XCLASS_DATA | XTYPF_NOBLOCK)

// Acknowledgement flags (the answers of XTYP_POKE and XTYP_ADVDATA).
#define DDE_FACK 0x8000
#define DDE_FBUSY 0x4000
#define DDE_FNOTPROCESSED 0x0000

// DdeInitializeA commands.
#define APPCMD_FILTERINITS 0x00000020L

// DdeNameService commands.
#define DNS_REGISTER 0x0001
#define DNS_UNREGISTER 0x0002

// DdeCreateDataHandle commands.
#define HDATA_APPOWNED 0x0001

// Clipboard format and code page.
#define CF_TEXT 1
#define CP_WINANSI 1004

// Errors (DdeInitializeA's answer, DdeGetLastError).
#define DMLERR_NO_ERROR 0
#define DMLERR_ADVACKTIMEOUT 0x4000
#define DMLERR_BUSY 0x4001
#define DMLERR_DLL_NOT_INITIALIZED 0x4003
#define DMLERR_DLL_USAGE 0x4004
#define DMLERR_INVALIDPARAMETER 0x4006
#define DMLERR_MEMORY_ERROR 0x4008
#define DMLERR_NOTPROCESSED 0x4009
#define DMLERR_NO_CONV_ESTABLISHED 0x400A
#define DMLERR_POKEACKTIMEOUT 0x400B
#define DMLERR_REENTRANCY 0x400D
#define DMLERR_SERVER_DIED 0x400E
#define DMLERR_SYS_ERROR 0x400F
#define DMLERR_UNADVACKTIMEOUT 0x4010

// Instances. *instance must be 0 on entry; it receives the new instance.
UINT DdeInitializeA(DWORD *instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
// Ends the conversations (the partners see XTYP_DISCONNECT), withdraws the
// service names and frees the instance's string and data handles.
BOOL DdeUninitialize(DWORD instance);
// The instance's last error, which is then cleared.
UINT DdeGetLastError(DWORD instance);

// String handles (texts of 1 to 255 characters).
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz);
// Copies the text (cut to size - 1 characters, zero-terminated); answers
// the length copied, or the full length when buffer is null; 0 on failure.
DWORD DdeQueryStringA(DWORD instance, HSZ hsz, LPSTR buffer, DWORD size, int codePage);
// -1, 0 or 1 as the first text sorts before, equal to or after the second,
// case aside; a null handle sorts first.
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2);

// Registers (DNS_REGISTER) or withdraws (DNS_UNREGISTER) a service name;
// registrations are counted, the name is withdrawn when each is. A null
// service with DNS_UNREGISTER withdraws every name of the instance.
// Answers non-null on success.
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command);

// Conversations. DdeConnect asks the instances that registered the service
// in turn until one accepts the topic, giving each up to 45 seconds (on the
// same clock as the transactions) to take the connection and answer: an
// instance that holds all the connections it can until it accepts some is
// tried again meanwhile. None: null, DMLERR_NO_CONV_ESTABLISHED when no
// instance serves the name (none registered it, its process is gone, or
// all turned the topic down), DMLERR_BUSY when one that lives did not take
// the connection or answer within its time (it held all the connections it
// could, or never answered): a caller can tell a service that is gone from
// one that is slow. Its
// waits, and those of DdeClientTransaction, end as their time-out once a
// signal asked the loops to stop (platformSetStopQuery, platform/window.h).
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context);
BOOL DdeDisconnect(HCONV conversation);
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                              DWORD timeout, LPDWORD result);
// For every conversation of the instance on the topic with an advise loop
// on the item, asks the callback for the data (XTYP_ADVREQ) and sends it to
// the client, whose callback receives it as XTYP_ADVDATA.
BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item);

// Data handles.
HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD size, DWORD offset, HSZ item, UINT format,
                             UINT command);
HDDEDATA DdeAddData(HDDEDATA data, LPBYTE source, DWORD size, DWORD offset);
DWORD DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset);
LPBYTE DdeAccessData(HDDEDATA data, LPDWORD size);
BOOL DdeUnaccessData(HDDEDATA data);
BOOL DdeFreeDataHandle(HDDEDATA data);
