// The DDE management calls between processes of one user (see dde.h).
//
// State of the process: instances, string handles (a table of texts shared
// by all instances, one handle per text case aside, counted), data handles,
// conversations (one connection each, wire.h), connections accepted on a
// service's endpoint that have not yet said what they want ("pending",
// closed when they stay silent past the greeting time: the window's
// timer), and a hidden window.
//
// Traffic is served in passes (serve) over the descriptors found ready:
// accept what waits on those service endpoints, read those pending
// connections' requests and those conversations' messages, in order,
// running the instances' callbacks, and send what is queued. A pass runs
// when the window gets the message the queue's descriptor watch posts for
// it (the watch notes which descriptors were ready), or inside a
// synchronous call after each of its own polls. While that message is
// posted and not yet dispatched, the DDE descriptors are not watched, so a
// loop that does not dispatch it does not spin.
//
// Callbacks are toolkit code and may leave by an exception: every record is
// looked up again by its handle after a callback, and what must happen
// whatever the callback does (an answer to the partner, freeing a handle,
// watching again) is done by guards.
#include "platform/dde/dde.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dde/rendezvous.h"
#include "platform/dde/wire.h"
#include "platform/platform_int.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace {

using platform::dde::Message;
using platform::dde::MessageType;
using platform::dde::Reader;

constexpr UINT kServe = WM_USER;
constexpr char kWindowClass[] = "DdeTraffic";
// How long DdeConnect waits for a service's answer (on the tick clock).
// A service serving many clients on a busy machine may take seconds to
// come to an initiate: only one that hangs should be given up on.
constexpr DWORD kConnectTimeout = 45000;
// Under the virtual clock nothing moves the clock while a call waits for
// its partner: it waits this long in real time before giving up.
constexpr int kVirtualWaitMs = 10000;
// Packets read from one connection in one pass; more wait for the next.
constexpr int kPacketsPerPass = 64;
// Packets taken from a connection by one system call.
constexpr unsigned kPacketsPerRead = 8;
// Connections a service holds that have not yet initiated.
constexpr size_t kMaxPending = 64;
// How long a connection may take to initiate, on the tick clock, from the
// time it was accepted: one that has not by then is closed, and its place
// among the kMaxPending is free again, whatever it sent meanwhile (an
// initiate is one packet; a first message that comes in packets is none).
// So connections that stay silent, or trickle, cannot hold a service from
// everybody.
constexpr uint64_t kGreetingMs = 10000;
// The window's timer for the connections that have not initiated.
constexpr UINT_PTR kGreetingTimer = 1;
// The longest pause between two connects to an endpoint that holds all
// the connections it can.
constexpr int kBusyPauseMs = 64;

struct Atom {
  std::string text;
  std::string folded;
  long references = 0;
};

struct DataHandle {
  std::vector<uint8_t> bytes;
  DWORD instance = 0;
  bool appOwned = false;
  bool accessed = false;
};

struct Registration {
  uintptr_t atom = 0;
  int count = 0;
  int fd = -1;
  std::string path;
};

struct Instance {
  PFNCALLBACK callback = nullptr;
  UINT lastError = DMLERR_NO_ERROR;
  std::map<std::string, Registration> services;  // by folded name
  std::map<uintptr_t, long> strings;             // string handles it holds
};

struct Advise {
  uintptr_t item;
  UINT format;
};

struct Conversation {
  DWORD instance = 0;
  bool client = false;
  int fd = -1;
  uintptr_t service = 0;  // string handles the layer holds
  uintptr_t topic = 0;
  Reader reader;
  std::deque<std::vector<uint8_t>> outgoing;
  // Packets read and not yet handled, in order; an empty one stands for
  // the end of the connection. A pass handles them all before it ends, and
  // a nested pass (a callback that waits) takes them first, so no packet
  // overtakes another.
  std::deque<std::vector<uint8_t>> inbox;
  std::vector<Advise> advises;
  bool ended = false;  // the connection broke: disconnect at the end of the pass
  uint32_t nextId = 1;  // of the client's next transaction
};

// The transaction a synchronous call waits for (one at most): its answer
// counts even when the conversation ends right after it.
struct Transaction {
  uintptr_t conversation = 0;
  uint32_t id = 0;
  bool answered = false;
  uint16_t status = 0;
  MessageType type = MessageType::Poke;  // what was asked, and for a loop its item and format
  std::string item;
  UINT format = 0;
};

struct Pending {
  int fd;
  DWORD instance;
  std::string service;  // folded
  Reader reader;
  uint64_t accepted;  // tick of the accept
};

// A connection this side ended while the partner had not yet taken all
// that was sent: kept, without a conversation, until it has.
struct Closing {
  int fd;
  std::deque<std::vector<uint8_t>> outgoing;
};

struct DdeState {
  std::map<DWORD, Instance> instances;
  DWORD nextInstance = 1;
  std::map<uintptr_t, Atom> atoms;
  std::map<std::string, uintptr_t> atomByText;
  uintptr_t nextAtom = 0x100;
  std::map<uintptr_t, DataHandle> data;
  uintptr_t nextData = 0x10000;
  std::map<uintptr_t, std::unique_ptr<Conversation>> conversations;
  uintptr_t nextConversation = 0x1000;
  std::vector<std::unique_ptr<Pending>> pending;
  std::vector<Closing> closing;
  std::string directory;
  unsigned nextEndpoint = 0;
  HWND window = nullptr;
  bool classRegistered = false;
  bool posted = false;
  uint64_t greetingDue = 0;  // when the window's greeting timer goes off; 0: not set
  int waiting = 0;  // synchronous calls waiting
  std::vector<int> ready;  // descriptors found ready and not yet served
  Transaction transaction;
  DWORD roundTo = 0;
  int timeOuts = 0;
  int connectTimeOuts = 0;  // DdeConnect calls to give no time (a test switch)
  int backlog = 0;  // of the endpoints made from now on; 0: the system's most
  std::vector<uint8_t> received;  // kPacketsPerRead packets of kMaxPacket + 1, for readPackets
};

DdeState &state() {
  static DdeState *dde = new DdeState;
  return *dde;
}

std::string fold(const std::string &text) {
  std::string folded = text;
  for (char &c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

Instance *findInstance(DWORD id) {
  auto found = state().instances.find(id);
  return found == state().instances.end() ? nullptr : &found->second;
}

Conversation *findConversation(uintptr_t id) {
  auto found = state().conversations.find(id);
  return found == state().conversations.end() ? nullptr : found->second.get();
}

DataHandle *findData(uintptr_t id) {
  auto found = state().data.find(id);
  return found == state().data.end() ? nullptr : &found->second;
}

void setError(DWORD instance, UINT error) {
  if (Instance *in = findInstance(instance)) in->lastError = error;
}

uintptr_t id(HSZ hsz) { return reinterpret_cast<uintptr_t>(hsz); }
uintptr_t id(HCONV conversation) { return reinterpret_cast<uintptr_t>(conversation); }
uintptr_t id(HDDEDATA data) { return reinterpret_cast<uintptr_t>(data); }

// ---- string handles

const Atom *findAtom(uintptr_t atom) {
  auto found = state().atoms.find(atom);
  return found == state().atoms.end() ? nullptr : &found->second;
}

// The handle of a text, made (with no reference yet) when there is none.
uintptr_t atomFor(const std::string &text) {
  DdeState &dde = state();
  std::string folded = fold(text);
  auto found = dde.atomByText.find(folded);
  if (found != dde.atomByText.end()) return found->second;
  uintptr_t atom = dde.nextAtom++;
  dde.atoms[atom] = Atom{text, folded, 0};
  dde.atomByText[folded] = atom;
  return atom;
}

void atomHold(uintptr_t atom) {
  auto found = state().atoms.find(atom);
  if (found != state().atoms.end()) ++found->second.references;
}

void atomRelease(uintptr_t atom) {
  DdeState &dde = state();
  auto found = dde.atoms.find(atom);
  if (found == dde.atoms.end() || --found->second.references > 0) return;
  dde.atomByText.erase(found->second.folded);
  dde.atoms.erase(found);
}

// A handle the layer holds while a callback runs.
class HeldAtom {
 public:
  explicit HeldAtom(const std::string &text) : atom_(atomFor(text)) { atomHold(atom_); }
  ~HeldAtom() { atomRelease(atom_); }
  HeldAtom(const HeldAtom &) = delete;
  HeldAtom &operator=(const HeldAtom &) = delete;
  uintptr_t get() const { return atom_; }

 private:
  uintptr_t atom_;
};

// ---- data handles

size_t rounded(size_t size) {
  DWORD to = state().roundTo;
  return to > 1 ? (size + to - 1) / to * to : size;
}

uintptr_t makeData(DWORD instance, std::vector<uint8_t> bytes, bool appOwned) {
  DdeState &dde = state();
  uintptr_t handle = dde.nextData++;
  DataHandle &data = dde.data[handle];
  data.bytes = std::move(bytes);
  data.bytes.reserve(1);  // so that an empty handle still has an address
  data.instance = instance;
  data.appOwned = appOwned;
  return handle;
}

// A handle the layer lends a callback: freed when the callback is over.
class LentData {
 public:
  LentData(DWORD instance, std::vector<uint8_t> bytes) : handle_(makeData(instance, std::move(bytes), false)) {}
  ~LentData() { state().data.erase(handle_); }
  LentData(const LentData &) = delete;
  LentData &operator=(const LentData &) = delete;
  uintptr_t get() const { return handle_; }

 private:
  uintptr_t handle_;
};

// The bytes of a handle given to the layer, which frees it unless the
// application owns it.
bool takeData(uintptr_t handle, std::vector<uint8_t> *bytes) {
  DataHandle *data = findData(handle);
  if (!data) return false;
  *bytes = data->bytes;
  if (!data->appOwned) state().data.erase(handle);
  return true;
}

// ---- callbacks

HDDEDATA call(DWORD instance, UINT type, UINT format, uintptr_t conversation, uintptr_t hsz1, uintptr_t hsz2,
              uintptr_t data, ULONG_PTR data1, ULONG_PTR data2) {
  Instance *in = findInstance(instance);
  if (!in || !in->callback) return nullptr;
  return in->callback(type, format, reinterpret_cast<HCONV>(conversation), reinterpret_cast<HSZ>(hsz1),
                      reinterpret_cast<HSZ>(hsz2), reinterpret_cast<HDDEDATA>(data), data1, data2);
}

// ---- descriptors and the window

void closeDescriptor(int fd) {
  if (fd < 0) return;
  platformUnwatchDescriptor(fd);
  close(fd);
}

void updateWatches();
void armGreetingTimer();
void closingReady(int, short, void *);
bool accepting(DWORD instance, const std::string &service);

void descriptorReady(int fd, short, void *) {
  DdeState &dde = state();
  dde.ready.push_back(fd);
  if (!dde.posted && dde.window && PostMessageA(dde.window, kServe, 0, 0)) dde.posted = true;
  updateWatches();
}

// Every DDE descriptor watched for what it waits for, or none while the
// window's message is posted.
void updateWatches() {
  DdeState &dde = state();
  auto set = [&](int fd, short events) {
    if (dde.posted) platformUnwatchDescriptor(fd);
    else platformWatchDescriptor(fd, events, descriptorReady, nullptr);
  };
  for (auto &instance : dde.instances)
    for (auto &service : instance.second.services) {
      if (accepting(instance.first, service.first)) set(service.second.fd, POLLIN);
      else platformUnwatchDescriptor(service.second.fd);
    }
  for (auto &pending : dde.pending) set(pending->fd, POLLIN);
  for (auto &conversation : dde.conversations)
    set(conversation.second->fd,
        static_cast<short>(POLLIN | (conversation.second->outgoing.empty() ? 0 : POLLOUT)));
  // Closing connections need no callback: they are served from the watch.
  for (Closing &closing : dde.closing) platformWatchDescriptor(closing.fd, POLLOUT, closingReady, nullptr);
  armGreetingTimer();
}

// Watches again when the scope ends, however it ends.
struct WatchAgain {
  ~WatchAgain() { updateWatches(); }
};

// ---- conversations: sending

// Sends what the connection takes now; false when it is broken.
bool sendQueued(int fd, std::deque<std::vector<uint8_t>> &outgoing) {
  while (!outgoing.empty()) {
    const std::vector<uint8_t> &packet = outgoing.front();
    ssize_t sent;
    do sent = send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      outgoing.clear();
      return false;
    }
    outgoing.pop_front();
  }
  return true;
}

void flush(Conversation &conversation) {
  if (!sendQueued(conversation.fd, conversation.outgoing)) conversation.ended = true;
}

// Sends what waits on the connections being closed; closes those done.
void flushClosing() {
  std::vector<Closing> &closing = state().closing;
  for (auto it = closing.begin(); it != closing.end();) {
    if (sendQueued(it->fd, it->outgoing) && !it->outgoing.empty()) {
      ++it;
      continue;
    }
    closeDescriptor(it->fd);
    it = closing.erase(it);
  }
}

void closingReady(int, short, void *) {
  flushClosing();
  updateWatches();
}

void queue(Conversation &conversation, const Message &message) {
  for (std::vector<uint8_t> &packet : platform::dde::encode(message))
    conversation.outgoing.push_back(std::move(packet));
  flush(conversation);
}

void queueAck(uintptr_t conversation, uint32_t transaction, uint16_t status) {
  Conversation *c = findConversation(conversation);
  if (!c) return;
  Message ack;
  ack.type = MessageType::Ack;
  ack.id = transaction;
  ack.status = status;
  queue(*c, ack);
}

// Answers a transaction when the scope ends: refused unless the handler
// set a status, also when a callback left by an exception.
class AckOnExit {
 public:
  AckOnExit(uintptr_t conversation, uint32_t transaction) : conversation_(conversation), transaction_(transaction) {}
  ~AckOnExit() { queueAck(conversation_, transaction_, status); }
  AckOnExit(const AckOnExit &) = delete;
  AckOnExit &operator=(const AckOnExit &) = delete;
  uint16_t status = DDE_FNOTPROCESSED;

 private:
  uintptr_t conversation_;
  uint32_t transaction_;
};

// Ends a conversation: its connection closed, its handles released; the
// instance's callback hears of it when `tell` (the partner ended it).
void endConversation(uintptr_t conversation, bool tell) {
  DdeState &dde = state();
  auto found = dde.conversations.find(conversation);
  if (found == dde.conversations.end()) return;
  std::unique_ptr<Conversation> ended = std::move(found->second);
  dde.conversations.erase(found);
  flush(*ended);
  if (ended->outgoing.empty() || ended->ended) {
    closeDescriptor(ended->fd);
  } else {
    dde.closing.push_back(Closing{ended->fd, std::move(ended->outgoing)});
    updateWatches();
  }
  atomRelease(ended->service);
  atomRelease(ended->topic);
  for (const Advise &advise : ended->advises) atomRelease(advise.item);
  if (tell) call(ended->instance, XTYP_DISCONNECT, 0, conversation, 0, 0, 0, 0, 0);
}

// ---- conversations: what arrives

Advise *findAdvise(Conversation &conversation, const std::string &item, UINT format) {
  std::string folded = fold(item);
  for (Advise &advise : conversation.advises) {
    const Atom *atom = findAtom(advise.item);
    if (advise.format == format && atom && atom->folded == folded) return &advise;
  }
  return nullptr;
}

void adviseStart(uintptr_t conversation, const Message &message) {
  AckOnExit ack(conversation, message.id);
  Conversation *c = findConversation(conversation);
  HeldAtom item(message.item);
  if (findAdvise(*c, message.item, message.format)) {
    ack.status = DDE_FACK;
    return;
  }
  if (!call(c->instance, XTYP_ADVSTART, message.format, conversation, c->topic, item.get(), 0, 0, 0)) return;
  if ((c = findConversation(conversation)) == nullptr) return;
  atomHold(item.get());
  c->advises.push_back(Advise{item.get(), message.format});
  ack.status = DDE_FACK;
}

void adviseStop(uintptr_t conversation, const Message &message) {
  AckOnExit ack(conversation, message.id);
  Conversation *c = findConversation(conversation);
  Advise *advise = findAdvise(*c, message.item, message.format);
  if (!advise) return;
  HeldAtom item(message.item);
  atomRelease(advise->item);
  c->advises.erase(c->advises.begin() + (advise - c->advises.data()));
  ack.status = DDE_FACK;
  call(c->instance, XTYP_ADVSTOP, message.format, conversation, c->topic, item.get(), 0, 0, 0);
}

void poke(uintptr_t conversation, Message &message) {
  AckOnExit ack(conversation, message.id);
  Conversation *c = findConversation(conversation);
  HeldAtom item(message.item);
  LentData data(c->instance, std::move(message.data));
  HDDEDATA answer = call(c->instance, XTYP_POKE, message.format, conversation, c->topic, item.get(), data.get(), 0, 0);
  ack.status = static_cast<uint16_t>(id(answer) & (DDE_FACK | DDE_FBUSY));
}

// The client starts or stops a loop as the partner's acknowledgement
// arrives, in the order of the messages: data the partner sends on a loop
// right after acknowledging its start is then taken, also when it comes in
// the same read as the acknowledgement.
void takeLoopAnswer(Conversation &c, const Transaction &answered) {
  if (!(answered.status & DDE_FACK)) return;
  if (answered.type == MessageType::AdviseStart && !findAdvise(c, answered.item, answered.format)) {
    uintptr_t loop = atomFor(answered.item);
    atomHold(loop);
    c.advises.push_back(Advise{loop, answered.format});
  } else if (answered.type == MessageType::AdviseStop) {
    if (Advise *advise = findAdvise(c, answered.item, answered.format)) {
      atomRelease(advise->item);
      c.advises.erase(c.advises.begin() + (advise - c.advises.data()));
    }
  }
}

void adviseData(uintptr_t conversation, Message &message) {
  Conversation *c = findConversation(conversation);
  if (!findAdvise(*c, message.item, message.format)) return;  // no loop on it: dropped
  HeldAtom item(message.item);
  LentData data(c->instance, std::move(message.data));
  call(c->instance, XTYP_ADVDATA, message.format, conversation, c->topic, item.get(), data.get(), 0, 0);
}

// One message of a conversation; false when it has no business there.
bool handle(uintptr_t conversation, Message &message) {
  Conversation *c = findConversation(conversation);
  if (c->client) {
    switch (message.type) {
      case MessageType::AdviseData: adviseData(conversation, message); return true;
      case MessageType::Ack: {
        // An answer nobody waits for any more (timed out) is dropped.
        Transaction &waited = state().transaction;
        if (waited.conversation == conversation && waited.id == message.id && !waited.answered) {
          waited.answered = true;
          waited.status = message.status;
          takeLoopAnswer(*c, waited);
        }
        return true;
      }
      default: return false;
    }
  }
  switch (message.type) {
    case MessageType::AdviseStart: adviseStart(conversation, message); return true;
    case MessageType::AdviseStop: adviseStop(conversation, message); return true;
    case MessageType::Poke: poke(conversation, message); return true;
    default: return false;
  }
}

// Reads the next packet: its size, 0 for the end of the connection, -1
// when nothing is there now. A packet too long to be one ends it too.
ssize_t readPacket(int fd, std::vector<uint8_t> &buffer) {
  buffer.resize(platform::dde::kMaxPacket + 1);
  int resets = 0;
  for (;;) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > static_cast<ssize_t>(platform::dde::kMaxPacket)) return 0;
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    // A reset is reported once, ahead of what the partner sent before it
    // went: read on.
    if (errno == ECONNRESET && ++resets == 1) continue;
    return 0;
  }
}

// Reads up to `most` packets (at most kPacketsPerRead) of the connection
// in one call into its inbox; answers whether the connection may hold
// more (all asked for came). The end of the connection, a packet too long
// to be one and a broken connection put the end's empty packet last.
bool readPackets(Conversation &c, unsigned most) {
  DdeState &dde = state();
  constexpr size_t kSlot = platform::dde::kMaxPacket + 1;
  if (dde.received.empty()) dde.received.resize(kSlot * kPacketsPerRead);
  most = std::min(most, kPacketsPerRead);
  iovec slots[kPacketsPerRead];
  mmsghdr headers[kPacketsPerRead];
  std::memset(headers, 0, sizeof headers);
  for (unsigned i = 0; i < most; ++i) {
    slots[i] = iovec{dde.received.data() + i * kSlot, kSlot};
    headers[i].msg_hdr.msg_iov = &slots[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  int resets = 0;
  int got;
  for (;;) {
    got = recvmmsg(c.fd, headers, most, MSG_DONTWAIT, nullptr);
    if (got >= 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    // A reset is reported once, ahead of what the partner sent before it
    // went: read on.
    if (errno == ECONNRESET && ++resets == 1) continue;
    c.inbox.emplace_back();
    return false;
  }
  for (int i = 0; i < got; ++i) {
    size_t length = headers[i].msg_len;
    if (length == 0 || length > platform::dde::kMaxPacket || (headers[i].msg_hdr.msg_flags & MSG_TRUNC)) {
      c.inbox.emplace_back();
      return false;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(slots[i].iov_base);
    c.inbox.emplace_back(bytes, bytes + length);
  }
  return static_cast<unsigned>(got) == most;
}

void serveConversation(uintptr_t conversation) {
  int read = 0;
  bool more = true;
  for (;;) {
    Conversation *c = findConversation(conversation);
    if (!c) return;
    flush(*c);
    if (c->ended) break;
    if (c->inbox.empty()) {
      // Reads end the pass when the connection would block or the pass has
      // had its share; what was read is handled whatever the share.
      if (!more || read >= kPacketsPerPass) break;
      size_t before = c->inbox.size();
      more = readPackets(*c, static_cast<unsigned>(kPacketsPerPass - read));
      read += static_cast<int>(c->inbox.size() - before);
      continue;
    }
    std::vector<uint8_t> packet = std::move(c->inbox.front());
    c->inbox.pop_front();
    Message message;
    Reader::Result result =
        packet.empty() ? Reader::Result::Invalid : c->reader.feed(packet.data(), packet.size(), &message);
    if (result == Reader::Result::Invalid) c->ended = true;
    else if (result == Reader::Result::Complete && !handle(conversation, message)) {
      if ((c = findConversation(conversation)) != nullptr) c->ended = true;
    }
  }
  Conversation *c = findConversation(conversation);
  if (c && c->ended) endConversation(conversation, true);
}

// ---- services: connections that initiate

Message initiateReply(bool accepted) {
  Message reply;
  reply.type = MessageType::InitiateReply;
  reply.accepted = accepted;
  return reply;
}

void refuse(int fd) {
  for (const std::vector<uint8_t> &packet : platform::dde::encode(initiateReply(false)))
    send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  closeDescriptor(fd);
}

// A descriptor that is closed, with a refusal, unless it was released.
class RefuseUnlessReleased {
 public:
  explicit RefuseUnlessReleased(int fd) : fd_(fd) {}
  ~RefuseUnlessReleased() {
    if (fd_ >= 0) refuse(fd_);
  }
  RefuseUnlessReleased(const RefuseUnlessReleased &) = delete;
  RefuseUnlessReleased &operator=(const RefuseUnlessReleased &) = delete;
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void initiate(std::unique_ptr<Pending> pending, const Message &message) {
  RefuseUnlessReleased connection(pending->fd);
  Instance *in = findInstance(pending->instance);
  if (!in || fold(message.service) != pending->service) return;
  auto registration = in->services.find(pending->service);
  if (registration == in->services.end()) return;
  uintptr_t service = registration->second.atom;
  HeldAtom topic(message.topic);
  bool samePid = message.pid == static_cast<uint32_t>(getpid());
  if (!call(pending->instance, XTYP_CONNECT, 0, 0, topic.get(), service, 0, 0, samePid)) return;
  if (!findAtom(service) || !findInstance(pending->instance)) return;
  DdeState &dde = state();
  uintptr_t conversation = dde.nextConversation++;
  auto made = std::make_unique<Conversation>();
  made->instance = pending->instance;
  made->client = false;
  made->fd = connection.release();
  made->service = service;
  made->topic = topic.get();
  atomHold(service);
  atomHold(topic.get());
  Conversation &c = *made;
  dde.conversations[conversation] = std::move(made);
  queue(c, initiateReply(true));
  call(pending->instance, XTYP_CONNECT_CONFIRM, 0, conversation, topic.get(), service, 0, 0, samePid);
}

std::unique_ptr<Pending> takePending(int fd) {
  std::vector<std::unique_ptr<Pending>> &pending = state().pending;
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if ((*it)->fd == fd) {
      std::unique_ptr<Pending> taken = std::move(*it);
      pending.erase(it);
      return taken;
    }
  return nullptr;
}

Pending *findPending(int fd) {
  for (auto &pending : state().pending)
    if (pending->fd == fd) return pending.get();
  return nullptr;
}

void servePending(int fd) {
  std::vector<uint8_t> buffer;
  for (int n = 0; n < kPacketsPerPass; ++n) {
    Pending *pending = findPending(fd);
    if (!pending) return;
    ssize_t got = readPacket(fd, buffer);
    if (got < 0) return;
    Message message;
    Reader::Result result = got == 0 ? Reader::Result::Invalid : pending->reader.feed(buffer.data(), got, &message);
    if (result == Reader::Result::Partial) continue;
    std::unique_ptr<Pending> taken = takePending(fd);
    if (result == Reader::Result::Complete && message.type == MessageType::Initiate)
      initiate(std::move(taken), message);
    else
      closeDescriptor(fd);
    return;
  }
}

// Whether the descriptor is among the ready ones (sorted).
bool isReady(const std::vector<int> &ready, int fd) { return std::binary_search(ready.begin(), ready.end(), fd); }

// Connections accepted on the service's endpoint that have not yet said
// what they want.
size_t pendingOf(DWORD instance, const std::string &service) {
  size_t held = 0;
  for (auto &pending : state().pending) held += pending->instance == instance && pending->service == service ? 1 : 0;
  return held;
}

// Whether the service takes more connections now. One that holds
// kMaxPending connections that have not initiated leaves further ones
// waiting in its endpoint's queue (their connect waited or is tried
// again) and is not watched until one of those it holds is done.
bool accepting(DWORD instance, const std::string &service) { return pendingOf(instance, service) < kMaxPending; }

// Accepts what waits on the ready service endpoints, up to each service's
// limit of pending connections. Answers whether a service stopped at its
// limit.
bool acceptConnections(const std::vector<int> &ready) {
  DdeState &dde = state();
  bool stopped = false;
  for (auto &instance : dde.instances)
    for (auto &service : instance.second.services) {
      if (!isReady(ready, service.second.fd)) continue;
      for (size_t held = pendingOf(instance.first, service.first);; ++held) {
        if (held >= kMaxPending) {
          stopped = true;
          break;
        }
        int fd;
        do fd = accept4(service.second.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
        if (fd < 0) break;
        uint64_t now = platform::nowMs();
        dde.pending.push_back(
            std::make_unique<Pending>(Pending{fd, instance.first, service.first, Reader(), now}));
      }
    }
  return stopped;
}

// One pass over the traffic of the descriptors found ready (those the
// watch noted, and `more`). Connections accepted in the pass and
// conversations begun in it are read in it too: what their partner sent
// first may be there already. A service at its limit of pending
// connections accepts again in the pass as soon as those it holds have
// initiated.
void serve(std::vector<int> more = {}) {
  DdeState &dde = state();
  std::vector<int> ready = std::move(more);
  ready.insert(ready.end(), dde.ready.begin(), dde.ready.end());
  dde.ready.clear();
  std::sort(ready.begin(), ready.end());
  ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
  if (!dde.closing.empty()) flushClosing();
  uintptr_t firstNew = dde.nextConversation;
  for (bool first = true;; first = false) {
    size_t held = dde.pending.size();
    bool stopped = acceptConnections(ready);
    size_t accepted = dde.pending.size();
    std::vector<int> pending;
    for (size_t i = 0; i < dde.pending.size(); ++i)
      if (i >= held || (first && isReady(ready, dde.pending[i]->fd))) pending.push_back(dde.pending[i]->fd);
    for (int fd : pending) servePending(fd);
    // Again only while that made room: connections that stay silent end
    // the accepting of the pass.
    if (!stopped || dde.pending.size() >= accepted) break;
  }
  std::vector<uintptr_t> conversations;
  for (auto &entry : dde.conversations)
    if (entry.first >= firstNew || entry.second->ended || isReady(ready, entry.second->fd))
      conversations.push_back(entry.first);
  for (uintptr_t conversation : conversations) serveConversation(conversation);
}

// When a synchronous call gives up: `timeout` milliseconds on the tick
// clock, also a held one (a script's advance moves it while the call
// waits, which serves the control socket); under the virtual clock of the
// tests, which does not move while a call waits, kVirtualWaitMs of real
// time. A deadline made expired has passed from the start: a wait on it
// serves the traffic there is once and gives up.
class Deadline {
 public:
  explicit Deadline(DWORD timeout, bool expired = false)
      : virtual_(platformTestClockIsVirtual() && !platform::clockHeld()), expired_(expired), timeout_(timeout),
        start_(platform::nowMs()), realStart_(std::chrono::steady_clock::now()) {}
  // Milliseconds left; 0 or less when the time is up.
  int64_t left() const {
    if (expired_) return 0;
    if (!virtual_) return static_cast<int64_t>(timeout_) - static_cast<int64_t>(platform::nowMs() - start_);
    auto spent = std::chrono::steady_clock::now() - realStart_;
    return kVirtualWaitMs - std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
  }

 private:
  bool virtual_;
  bool expired_;
  DWORD timeout_;
  uint64_t start_;
  std::chrono::steady_clock::time_point realStart_;
};

// Waits, serving all traffic, until `done`; false when the deadline passed
// first, or once a signal asked the loops to stop (the wait wakes for the
// signal's wake-up, which it queues for the loop). `extra` is a descriptor
// to wake for besides the DDE ones; a wait for readiness lasts at most
// `*pollLimit` milliseconds when given (for a `done` that tries something
// again rather than waits for a descriptor).
bool waitUntil(const std::function<bool()> &done, const Deadline &deadline, int extra,
               const int *pollLimit = nullptr) {
  DdeState &dde = state();
  struct Waiting {
    Waiting() { ++state().waiting; }
    ~Waiting() { --state().waiting; }
  } waiting;
  WatchAgain watchAgain;
  std::vector<int> ready;
  for (;;) {
    serve(std::exchange(ready, {}));
    if (done()) return true;
    // Asked before the poll: a signal that comes later wakes it.
    if (platform::stopAsked()) return false;
    int64_t left = deadline.left();
    if (left <= 0) return false;
    if (pollLimit && *pollLimit < left) left = *pollLimit;
    // Under the held clock the time left is the held clock's: only the
    // control socket's advance moves it, so the wait is for descriptors,
    // that socket among them.
    bool held = platform::clockHeld();
    if (held && !pollLimit) left = -1;
    std::vector<pollfd> fds;
    int wake = platform::wakeDescriptor();
    if (wake >= 0) fds.push_back(pollfd{wake, POLLIN, 0});
    if (extra >= 0) fds.push_back(pollfd{extra, POLLIN, 0});
    short controlEvents = 0;
    int control = held && platform::controlDescriptor ? platform::controlDescriptor(&controlEvents) : -1;
    if (control >= 0) fds.push_back(pollfd{control, controlEvents, 0});
    for (auto &instance : dde.instances)
      for (auto &service : instance.second.services)
        if (accepting(instance.first, service.first)) fds.push_back(pollfd{service.second.fd, POLLIN, 0});
    for (auto &entry : dde.pending) fds.push_back(pollfd{entry->fd, POLLIN, 0});
    for (auto &entry : dde.conversations)
      fds.push_back(
          pollfd{entry.second->fd, static_cast<short>(POLLIN | (entry.second->outgoing.empty() ? 0 : POLLOUT)), 0});
    for (Closing &closing : dde.closing) fds.push_back(pollfd{closing.fd, POLLOUT, 0});
    int polled = poll(fds.data(), fds.size(), static_cast<int>(left));
    platform::takeWakeups();
    if (polled <= 0) continue;
    for (const pollfd &fd : fds) {
      if (!fd.revents || fd.fd == extra || fd.fd == wake) continue;
      if (fd.fd == control) {
        if (platform::controlReady) platform::controlReady(fd.revents);
        if (platform::controlWait) platform::controlWait();
        continue;
      }
      ready.push_back(fd.fd);
    }
  }
}

// A connection to the endpoint. While the endpoint holds all the
// connections it can (its process has not come to them), it is tried
// again after a pause that doubles up to kBusyPauseMs, serving traffic
// meanwhile, until the deadline. -1 when it cannot be had; `*stillBusy`
// tells whether the endpoint still held all the connections it could (its
// process lives but did not come to them in time).
int connectWhenRoom(const std::string &endpoint, const Deadline &deadline, bool *stillBusy) {
  bool busy = false;
  int fd = platform::dde::connectEndpoint(endpoint, &busy);
  int pause = 1;
  auto connected = [&]() {
    if ((fd = platform::dde::connectEndpoint(endpoint, &busy)) >= 0 || !busy) return true;
    pause = std::min(pause * 2, kBusyPauseMs);
    return false;
  };
  if (fd < 0 && busy) waitUntil(connected, deadline, -1, &pause);
  *stillBusy = fd < 0 && busy;
  return fd;
}

// ---- the window

// When the connection has had its time to initiate.
uint64_t greetingEnd(const Pending &pending) { return pending.accepted + kGreetingMs; }

// The window's timer set for the first connection whose time to initiate
// ends, or killed when there is none.
void armGreetingTimer() {
  DdeState &dde = state();
  uint64_t due = 0;
  for (auto &pending : dde.pending) {
    uint64_t end = greetingEnd(*pending);
    if (!due || end < due) due = end;
  }
  if (due == dde.greetingDue || !dde.window) return;
  dde.greetingDue = 0;
  if (!due) {
    KillTimer(dde.window, kGreetingTimer);
    return;
  }
  uint64_t now = platform::nowMs();
  UINT wait = due > now ? static_cast<UINT>(std::min<uint64_t>(due - now, INT32_MAX)) : 1;
  if (SetTimer(dde.window, kGreetingTimer, wait, nullptr)) dde.greetingDue = due;
}

// Closes the connections whose time to initiate has ended; the services
// they held take the next ones. What such a connection sent is read first:
// one whose initiate came while a busy loop had no time to read it is not
// silent, and is answered.
void endSilentConnections() {
  DdeState &dde = state();
  dde.greetingDue = 0;
  KillTimer(dde.window, kGreetingTimer);
  uint64_t now = platform::nowMs();
  std::vector<int> ended;
  for (auto &pending : dde.pending)
    if (greetingEnd(*pending) <= now) ended.push_back(pending->fd);
  for (int fd : ended) servePending(fd);
  for (auto it = dde.pending.begin(); it != dde.pending.end();) {
    if (greetingEnd(**it) > now) {
      ++it;
      continue;
    }
    closeDescriptor((*it)->fd);
    it = dde.pending.erase(it);
  }
}

LRESULT CALLBACK trafficProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kGreetingTimer) {
    WatchAgain watchAgain;
    endSilentConnections();
    return 0;
  }
  if (message != kServe) return DefWindowProcA(window, message, wParam, lParam);
  state().posted = false;
  WatchAgain watchAgain;
  serve();
  return 0;
}

bool ensureWindow() {
  DdeState &dde = state();
  if (dde.window) return true;
  if (!dde.classRegistered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = trafficProcedure;
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassA(&windowClass)) return false;
    dde.classRegistered = true;
  }
  dde.window = CreateWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  dde.posted = false;
  dde.greetingDue = 0;
  return dde.window != nullptr;
}

// Refused when a synchronous call already waits.
bool mayWait(DWORD instance) {
  if (state().waiting == 0) return true;
  setError(instance, DMLERR_REENTRANCY);
  return false;
}

}  // namespace

// ---- instances

UINT DdeInitializeA(DWORD *instance, PFNCALLBACK callback, DWORD command, DWORD reserved) {
  if (platformFaultHit("DdeInitializeA")) return GetLastError();
  if (!instance || *instance != 0 || !callback) return DMLERR_INVALIDPARAMETER;
  DdeState &dde = state();
  if (dde.directory.empty()) {
    std::string problem;
    if (!platform::dde::rendezvousDirectory(&dde.directory, &problem)) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return DMLERR_SYS_ERROR;
    }
    platform::dde::sweepStaleEndpoints(dde.directory);
  }
  if (!ensureWindow()) return DMLERR_SYS_ERROR;
  DWORD made = dde.nextInstance++;
  dde.instances[made].callback = callback;
  *instance = made;
  return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance) {
  DdeState &dde = state();
  Instance *in = findInstance(instance);
  if (!in) return FALSE;
  WatchAgain watchAgain;
  std::vector<uintptr_t> conversations;
  for (auto &entry : dde.conversations)
    if (entry.second->instance == instance) conversations.push_back(entry.first);
  for (uintptr_t conversation : conversations) endConversation(conversation, false);
  for (auto &service : in->services) {
    closeDescriptor(service.second.fd);
    unlink(service.second.path.c_str());
    atomRelease(service.second.atom);
  }
  for (auto it = dde.pending.begin(); it != dde.pending.end();) {
    if ((*it)->instance == instance) {
      closeDescriptor((*it)->fd);
      it = dde.pending.erase(it);
    } else {
      ++it;
    }
  }
  for (auto &held : in->strings)
    for (long n = 0; n < held.second; ++n) atomRelease(held.first);
  for (auto it = dde.data.begin(); it != dde.data.end();)
    it = it->second.instance == instance ? dde.data.erase(it) : std::next(it);
  dde.instances.erase(instance);
  if (dde.instances.empty() && dde.window) {
    HWND window = dde.window;
    dde.window = nullptr;
    dde.posted = false;
    DestroyWindow(window);
  }
  return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
  Instance *in = findInstance(instance);
  if (!in) return DMLERR_DLL_NOT_INITIALIZED;
  UINT error = in->lastError;
  in->lastError = DMLERR_NO_ERROR;
  return error;
}

// ---- string handles

HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage) {
  Instance *in = findInstance(instance);
  if (!in) return nullptr;
  size_t length = text ? std::strlen(text) : 0;
  if (length == 0 || length > platform::dde::kMaxText || codePage != CP_WINANSI) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  uintptr_t atom = atomFor(text);
  atomHold(atom);
  ++in->strings[atom];
  return reinterpret_cast<HSZ>(atom);
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz) {
  Instance *in = findInstance(instance);
  if (!in) return FALSE;
  auto held = in->strings.find(id(hsz));
  if (held == in->strings.end()) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return FALSE;
  }
  if (--held->second == 0) in->strings.erase(held);
  atomRelease(id(hsz));
  return TRUE;
}

DWORD DdeQueryStringA(DWORD instance, HSZ hsz, LPSTR buffer, DWORD size, int codePage) {
  Instance *in = findInstance(instance);
  if (!in) return 0;
  const Atom *atom = findAtom(id(hsz));
  if (!atom || codePage != CP_WINANSI) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return 0;
  }
  if (!buffer) return static_cast<DWORD>(atom->text.size());
  if (size == 0) return 0;
  size_t length = atom->text.size() < size ? atom->text.size() : size - 1;
  std::memcpy(buffer, atom->text.data(), length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2) {
  if (hsz1 == hsz2) return 0;
  if (!hsz1) return -1;
  if (!hsz2) return 1;
  const Atom *a = findAtom(id(hsz1)), *b = findAtom(id(hsz2));
  if (!a || !b) return id(hsz1) < id(hsz2) ? -1 : 1;
  int order = a->folded.compare(b->folded);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---- services

namespace {

void withdraw(Instance &in, std::map<std::string, Registration>::iterator service) {
  closeDescriptor(service->second.fd);
  unlink(service->second.path.c_str());
  atomRelease(service->second.atom);
  in.services.erase(service);
}

}  // namespace

HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command) {
  Instance *in = findInstance(instance);
  if (!in) return nullptr;
  WatchAgain watchAgain;
  HDDEDATA done = reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(TRUE));
  if (command == DNS_UNREGISTER && !service) {
    while (!in->services.empty()) withdraw(*in, in->services.begin());
    return done;
  }
  const Atom *atom = findAtom(id(service));
  if (!atom || (command != DNS_REGISTER && command != DNS_UNREGISTER)) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  auto registered = in->services.find(atom->folded);
  if (command == DNS_UNREGISTER) {
    if (registered == in->services.end()) {
      in->lastError = DMLERR_INVALIDPARAMETER;
      return nullptr;
    }
    if (--registered->second.count == 0) withdraw(*in, registered);
    return done;
  }
  if (registered != in->services.end()) {
    ++registered->second.count;
    return done;
  }
  DdeState &dde = state();
  Registration registration;
  registration.fd = platform::dde::listenForService(dde.directory, platform::dde::serviceKey(atom->folded),
                                                    dde.nextEndpoint++, dde.backlog, &registration.path);
  if (registration.fd < 0) {
    in->lastError = DMLERR_SYS_ERROR;
    return nullptr;
  }
  registration.atom = id(service);
  registration.count = 1;
  atomHold(registration.atom);
  in->services[atom->folded] = registration;
  return done;
}

// ---- conversations

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) {
  DdeState &dde = state();
  Instance *in = findInstance(instance);
  if (!in) return nullptr;
  const Atom *serviceAtom = findAtom(id(service));
  const Atom *topicAtom = findAtom(id(topic));
  if (!serviceAtom || !topicAtom) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  if (!mayWait(instance)) return nullptr;
  Message request;
  request.type = MessageType::Initiate;
  request.pid = static_cast<uint32_t>(getpid());
  request.service = serviceAtom->text;
  request.topic = topicAtom->text;
  std::vector<uint8_t> packet = platform::dde::encode(request).front();
  bool noTime = dde.connectTimeOuts > 0;
  if (noTime) --dde.connectTimeOuts;
  // Set when a service that lives did not take the connection or answer in
  // its time: the call then fails as busy rather than as one nobody serves.
  bool unanswered = false;
  for (const std::string &endpoint :
       platform::dde::serviceEndpoints(dde.directory, platform::dde::serviceKey(serviceAtom->folded))) {
    // Each service is given the whole time to take the connection and answer.
    Deadline deadline(kConnectTimeout, noTime);
    bool full = false;
    int fd = connectWhenRoom(endpoint, deadline, &full);
    if (full) unanswered = true;
    if (fd < 0 && platform::stopAsked()) break;
    if (fd < 0) continue;
    if (send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) {
      close(fd);
      continue;
    }
    // The answer: accepted, refused, or a connection that ends.
    int answer = -1;
    Reader reader;
    std::vector<uint8_t> buffer;
    auto answered = [&]() {
      while (answer < 0) {
        ssize_t got = readPacket(fd, buffer);
        if (got < 0) return false;
        Message reply;
        Reader::Result result = got == 0 ? Reader::Result::Invalid : reader.feed(buffer.data(), got, &reply);
        if (result == Reader::Result::Partial) continue;
        answer = result == Reader::Result::Complete && reply.type == MessageType::InitiateReply && reply.accepted;
      }
      return true;
    };
    bool finished;
    try {
      finished = waitUntil(answered, deadline, fd);
    } catch (...) {
      close(fd);
      throw;
    }
    if (!finished) unanswered = true;
    if (!finished || answer != 1 || !findInstance(instance) || !findAtom(id(service)) || !findAtom(id(topic))) {
      close(fd);
      if (platform::stopAsked()) break;
      continue;
    }
    uintptr_t conversation = dde.nextConversation++;
    auto made = std::make_unique<Conversation>();
    made->instance = instance;
    made->client = true;
    made->fd = fd;
    made->service = id(service);
    made->topic = id(topic);
    atomHold(made->service);
    atomHold(made->topic);
    dde.conversations[conversation] = std::move(made);
    updateWatches();
    return reinterpret_cast<HCONV>(conversation);
  }
  if (findInstance(instance)) setError(instance, unanswered ? DMLERR_BUSY : DMLERR_NO_CONV_ESTABLISHED);
  return nullptr;
}

BOOL DdeDisconnect(HCONV conversation) {
  if (!findConversation(id(conversation))) return FALSE;
  endConversation(id(conversation), false);
  return TRUE;
}

HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                              DWORD timeout, LPDWORD result) {
  DdeState &dde = state();
  uintptr_t handle = id(conversation);
  Conversation *c = findConversation(handle);
  // A data handle given to the call is the layer's, whatever happens.
  std::vector<uint8_t> bytes;
  bool byHandle = size == static_cast<DWORD>(-1);
  bool haveBytes = byHandle ? takeData(reinterpret_cast<uintptr_t>(data), &bytes) : true;
  if (!byHandle && data && size) bytes.assign(data, data + size);
  if (result) *result = 0;
  if (!c) return nullptr;
  DWORD instance = c->instance;
  const Atom *atom = findAtom(id(item));
  if (!c->client || !atom || !haveBytes || (!byHandle && !data && size) || timeout == static_cast<DWORD>(-1) ||
      (type != XTYP_ADVSTART && type != XTYP_ADVSTOP && type != XTYP_POKE) ||
      bytes.size() > platform::dde::kMaxData) {
    setError(instance, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  if (!mayWait(instance)) return nullptr;
  Message request;
  request.type = type == XTYP_POKE ? MessageType::Poke : type == XTYP_ADVSTART ? MessageType::AdviseStart
                                                                                : MessageType::AdviseStop;
  request.id = c->nextId++;
  if (c->nextId == 0) c->nextId = 1;
  request.format = format;
  request.item = atom->text;
  if (type == XTYP_POKE) request.data = std::move(bytes);
  dde.transaction = Transaction{handle, request.id, false, 0, request.type, request.item, format};
  queue(*c, request);
  UINT timedOut = type == XTYP_POKE ? DMLERR_POKEACKTIMEOUT
                  : type == XTYP_ADVSTART ? DMLERR_ADVACKTIMEOUT
                                          : DMLERR_UNADVACKTIMEOUT;
  bool finished = false;
  if (dde.timeOuts > 0) {
    --dde.timeOuts;
    updateWatches();
  } else {
    finished = waitUntil([&]() { return dde.transaction.answered || !findConversation(handle); }, Deadline(timeout),
                         -1);
  }
  Transaction done = dde.transaction;
  dde.transaction = Transaction();
  if (!done.answered) {
    setError(instance, finished ? DMLERR_SERVER_DIED : timedOut);
    return nullptr;
  }
  if (result) *result = done.status;
  if (!(done.status & DDE_FACK)) {
    setError(instance, (done.status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED);
    return nullptr;
  }
  // The client keeps its loops (taken on as the answer arrived), to take the
  // data of those alone.
  return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(TRUE));
}

BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item) {
  DdeState &dde = state();
  Instance *in = findInstance(instance);
  if (!in) return FALSE;
  const Atom *itemAtom = findAtom(id(item));
  if (!findAtom(id(topic)) || !itemAtom) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return FALSE;
  }
  WatchAgain watchAgain;
  std::string itemText = itemAtom->text;
  struct Target {
    uintptr_t conversation;
    UINT format;
  };
  std::vector<Target> targets;
  for (auto &entry : dde.conversations) {
    Conversation &c = *entry.second;
    if (c.instance != instance || c.client || c.topic != id(topic)) continue;
    for (const Advise &advise : c.advises)
      if (advise.item == id(item)) targets.push_back(Target{entry.first, advise.format});
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!findConversation(targets[i].conversation)) continue;
    HDDEDATA answer = call(instance, XTYP_ADVREQ, targets[i].format, targets[i].conversation, id(topic), id(item), 0,
                           targets.size() - 1 - i, 0);
    Message message;
    message.type = MessageType::AdviseData;
    message.format = targets[i].format;
    message.item = itemText;
    if (!answer || !takeData(id(answer), &message.data) || message.data.size() > platform::dde::kMaxData) continue;
    if (Conversation *c = findConversation(targets[i].conversation)) queue(*c, message);
  }
  return TRUE;
}

// ---- data handles

HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD size, DWORD offset, HSZ item, UINT format,
                             UINT command) {
  Instance *in = findInstance(instance);
  if (!in) return nullptr;
  uint64_t end = static_cast<uint64_t>(offset) + size;
  if (end > platform::dde::kMaxData) {
    in->lastError = DMLERR_MEMORY_ERROR;
    return nullptr;
  }
  std::vector<uint8_t> bytes(rounded(static_cast<size_t>(end)), 0);
  if (source && size) std::memcpy(bytes.data() + offset, source, size);
  return reinterpret_cast<HDDEDATA>(makeData(instance, std::move(bytes), (command & HDATA_APPOWNED) != 0));
}

HDDEDATA DdeAddData(HDDEDATA handle, LPBYTE source, DWORD size, DWORD offset) {
  DataHandle *data = findData(id(handle));
  if (!data) return nullptr;
  uint64_t end = static_cast<uint64_t>(offset) + size;
  if (data->accessed || (size && !source) || end > platform::dde::kMaxData) {
    setError(data->instance, data->accessed ? DMLERR_DLL_USAGE : DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  if (end > data->bytes.size()) data->bytes.resize(rounded(static_cast<size_t>(end)), 0);
  if (size) std::memcpy(data->bytes.data() + offset, source, size);
  return handle;
}

DWORD DdeGetData(HDDEDATA handle, LPBYTE destination, DWORD size, DWORD offset) {
  DataHandle *data = findData(id(handle));
  if (!data) return 0;
  if (!destination) return static_cast<DWORD>(data->bytes.size());
  if (offset > data->bytes.size()) {
    setError(data->instance, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  size_t available = data->bytes.size() - offset;
  size_t copied = available < size ? available : size;
  if (copied) std::memcpy(destination, data->bytes.data() + offset, copied);
  return static_cast<DWORD>(copied);
}

LPBYTE DdeAccessData(HDDEDATA handle, LPDWORD size) {
  DataHandle *data = findData(id(handle));
  if (!data) return nullptr;
  data->accessed = true;
  if (size) *size = static_cast<DWORD>(data->bytes.size());
  return data->bytes.data();
}

BOOL DdeUnaccessData(HDDEDATA handle) {
  DataHandle *data = findData(id(handle));
  if (!data) return FALSE;
  data->accessed = false;
  return TRUE;
}

BOOL DdeFreeDataHandle(HDDEDATA handle) { return state().data.erase(id(handle)) ? TRUE : FALSE; }

// ---- test switches

void platformTestDdeRoundDataSizes(DWORD granularity) { state().roundTo = granularity; }

void platformTestDdeTimeOutTransactions(int count) { state().timeOuts = count > 0 ? count : 0; }

void platformTestDdeTimeOutConnects(int count) { state().connectTimeOuts = count > 0 ? count : 0; }

void platformTestDdeListenBacklog(int backlog) { state().backlog = backlog > 0 ? backlog : 0; }

BOOL platformTestDdeDropConversation(HCONV conversation) {
  Conversation *c = findConversation(id(conversation));
  if (!c) return FALSE;
  shutdown(c->fd, SHUT_RDWR);
  return TRUE;
}

namespace platform {

// Everything goes without a word to the callbacks; the rendezvous
// directory is chosen again on the next start.
void ddeReset() {
  DdeState &dde = state();
  for (auto &instance : dde.instances)
    for (auto &service : instance.second.services) {
      closeDescriptor(service.second.fd);
      unlink(service.second.path.c_str());
    }
  for (auto &pending : dde.pending) closeDescriptor(pending->fd);
  for (auto &conversation : dde.conversations) closeDescriptor(conversation.second->fd);
  for (Closing &closing : dde.closing) closeDescriptor(closing.fd);
  dde.closing.clear();
  dde.instances.clear();
  dde.pending.clear();
  dde.conversations.clear();
  dde.atoms.clear();
  dde.atomByText.clear();
  dde.data.clear();
  dde.directory.clear();
  dde.window = nullptr;
  dde.classRegistered = false;
  dde.posted = false;
  dde.greetingDue = 0;
  dde.waiting = 0;
  dde.transaction = Transaction();
  dde.roundTo = 0;
  dde.timeOuts = 0;
  dde.connectTimeOuts = 0;
  dde.backlog = 0;
  dde.ready.clear();
}

}  // namespace platform
