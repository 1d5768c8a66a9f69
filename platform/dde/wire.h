// The messages DDE conversations exchange between processes, one message
// in one or more sequenced packets of a conversation's connection.
//
// A packet: a type byte, a flags byte (bit 0: more packets of this message
// follow), then the fields of its type, integers little-endian, texts as a
// length byte (1 to 255) and that many bytes, none of them zero:
//   Initiate       pid u32, service text, topic text    (client, first)
//   InitiateReply  accepted u8 (0 or 1)                 (server)
//   AdviseStart    id u32, format u32, item text        (client)
//   AdviseStop     id u32, format u32, item text        (client)
//   Poke           id u32, format u32, item text, size u32, data...
//   AdviseData     format u32, item text, size u32, data...    (server)
//   Continue       data...  (the next piece of the open Poke or AdviseData)
//   Ack            id u32, status u16                   (server)
// Data longer than a packet holds continues in Continue packets; the last
// packet of a message has the flag clear and brings the data to exactly
// `size` bytes.
//
// Any process of the user can write to a conversation, so the reader
// trusts nothing: every length, count and size is checked against what the
// packet holds and against the limits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dde {

enum class MessageType : uint8_t {
  Initiate = 1,
  InitiateReply = 2,
  AdviseStart = 3,
  AdviseStop = 4,
  Poke = 5,
  AdviseData = 6,
  Continue = 7,
  Ack = 8,
};

// The largest packet, header included, and the most data one message
// carries.
constexpr size_t kMaxPacket = 32 * 1024;
constexpr size_t kMaxData = 64 * 1024 * 1024;
constexpr size_t kMaxText = 255;

struct Message {
  MessageType type = MessageType::Ack;
  uint32_t pid = 0;
  uint32_t id = 0;
  uint32_t format = 0;
  uint16_t status = 0;
  bool accepted = false;
  std::string service;
  std::string topic;
  std::string item;
  std::vector<uint8_t> data;
};

// The packets of one message. The message's texts must be 1 to kMaxText
// bytes without a zero, and its data at most kMaxData bytes.
std::vector<std::vector<uint8_t>> encode(const Message &message);

// Reassembles messages from the packets of one connection, in order.
class Reader {
 public:
  enum class Result { Complete, Partial, Invalid };
  // Complete: `message` holds the next message. Partial: more packets are
  // needed. Invalid: the packet breaks the format; the connection is of no
  // further use and the reader stays invalid.
  Result feed(const uint8_t *packet, size_t size, Message *message);

 private:
  bool open_ = false;
  bool broken_ = false;
  uint32_t expected_ = 0;
  Message pending_;
};

}  // namespace platform::dde
