// Encoding and reading the messages of DDE conversations (see wire.h).
#include "platform/dde/wire.h"

#include <cstring>

namespace platform::dde {

namespace {

// Bit 0 of the flags byte, the second byte of every packet.
constexpr uint8_t kMore = 1;

// Lowest byte first: 0x01020304 is written as 04 03 02 01, whatever the byte order of the host.
void put32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length has a single byte, so a text of more than 255 bytes would no longer agree with it;
// callers must keep to kMaxText.
void putText(std::vector<uint8_t> &out, const std::string &text) {
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Reads fields off a packet; every read checks the room left.
class Cursor {
 public:
  // The bytes are borrowed, not copied: the packet must outlive the cursor.
  Cursor(const uint8_t *bytes, size_t size) : bytes_(bytes), left_(size) {}
  bool byte(uint8_t *value) {
    if (left_ < 1) return false;
    *value = *bytes_++;
    --left_;
    return true;
  }
  bool u16(uint16_t *value) {
    if (left_ < 2) return false;
    *value = static_cast<uint16_t>(bytes_[0] | bytes_[1] << 8);
    bytes_ += 2;
    left_ -= 2;
    return true;
  }
  bool u32(uint32_t *value) {
    if (left_ < 4) return false;
    *value = static_cast<uint32_t>(bytes_[0]) | static_cast<uint32_t>(bytes_[1]) << 8 |
             static_cast<uint32_t>(bytes_[2]) << 16 | static_cast<uint32_t>(bytes_[3]) << 24;
    bytes_ += 4;
    left_ -= 4;
    return true;
  }
  bool text(std::string *value) {
    uint8_t length;
    // An empty text is refused like one that runs past the packet. After a refusal the length byte
    // is already consumed, so the cursor must not be used further.
    if (!byte(&length) || length == 0 || left_ < length) return false;
    if (std::memchr(bytes_, 0, length)) return false;
    value->assign(reinterpret_cast<const char *>(bytes_), length);
    bytes_ += length;
    left_ -= length;
    return true;
  }
  const uint8_t *rest() const { return bytes_; }
  size_t left() const { return left_; }

 private:
  const uint8_t *bytes_;
  size_t left_;
};

// These types have a size field and are the only ones that may continue in further packets.
bool carriesData(MessageType type) { return type == MessageType::Poke || type == MessageType::AdviseData; }

}  // namespace

std::vector<std::vector<uint8_t>> encode(const Message &message) {
  std::vector<uint8_t> head;
  head.push_back(static_cast<uint8_t>(message.type));
  // The flags byte, at index 1; it is set to kMore below once it is known that data remains.
  head.push_back(0);
  switch (message.type) {
    case MessageType::Initiate:
      put32(head, message.pid);
      putText(head, message.service);
      putText(head, message.topic);
      break;
    case MessageType::InitiateReply: head.push_back(message.accepted ? 1 : 0); break;
    case MessageType::AdviseStart:
    case MessageType::AdviseStop:
    case MessageType::Poke:
      put32(head, message.id);
      put32(head, message.format);
      putText(head, message.item);
      break;
    case MessageType::AdviseData:
      put32(head, message.format);
      putText(head, message.item);
      break;
    case MessageType::Ack:
      put32(head, message.id);
      head.push_back(static_cast<uint8_t>(message.status));
      head.push_back(static_cast<uint8_t>(message.status >> 8));
      break;
    case MessageType::Continue: break;
  }
  std::vector<std::vector<uint8_t>> packets;
  if (!carriesData(message.type)) {
    packets.push_back(std::move(head));
    return packets;
  }
  put32(head, static_cast<uint32_t>(message.data.size()));
  const uint8_t *data = message.data.data();
  size_t left = message.data.size();
  std::vector<uint8_t> packet = std::move(head);
  for (;;) {
    // A Poke with a one-letter item has a 16-byte head, leaving 32752 bytes. Of 40000 data bytes
    // the first packet takes 32752 and one Continue, with room for 32766, the other 7248.
    size_t room = kMaxPacket - packet.size();
    size_t piece = left < room ? left : room;
    packet.insert(packet.end(), data, data + piece);
    data += piece;
    left -= piece;
    if (left) packet[1] = kMore;
    packets.push_back(std::move(packet));
    // The test comes after the push, so a message with empty data still yields its one packet.
    if (!left) return packets;
    // The moved-from vector has no promised content; clearing it makes it fit for the next header.
    packet.clear();
    packet.push_back(static_cast<uint8_t>(MessageType::Continue));
    packet.push_back(0);
  }
}

// `message` is written only on Complete; until then the fields gather in pending_.
Reader::Result Reader::feed(const uint8_t *packet, size_t size, Message *message) {
  if (broken_) return Result::Invalid;
  auto invalid = [this]() {
    // Packet boundaries can no longer be matched to messages after an error, so every later call
    // fails too, and the data gathered so far is dropped.
    broken_ = true;
    open_ = false;
    pending_ = Message();
    return Result::Invalid;
  };
  if (!packet || size < 2 || size > kMaxPacket) return invalid();
  Cursor cursor(packet + 2, size - 2);
  uint8_t type = packet[0], flags = packet[1];
  if (flags & ~kMore) return invalid();
  bool more = (flags & kMore) != 0;

  if (type == static_cast<uint8_t>(MessageType::Continue)) {
    // An empty Continue is refused since it would bring no progress. The subtraction cannot wrap:
    // while a message is open, its data is shorter than expected_.
    if (!open_ || cursor.left() == 0 || cursor.left() > expected_ - pending_.data.size()) return invalid();
    pending_.data.insert(pending_.data.end(), cursor.rest(), cursor.rest() + cursor.left());
  } else {
    // Messages cannot interleave: a new one before the open one is complete breaks the format.
    if (open_ || type < static_cast<uint8_t>(MessageType::Initiate) || type > static_cast<uint8_t>(MessageType::Ack))
      return invalid();
    pending_ = Message();
    pending_.type = static_cast<MessageType>(type);
    bool ok = true;
    switch (pending_.type) {
      case MessageType::Initiate:
        ok = cursor.u32(&pending_.pid) && cursor.text(&pending_.service) && cursor.text(&pending_.topic);
        break;
      case MessageType::InitiateReply: {
        uint8_t accepted = 0;
        ok = cursor.byte(&accepted) && accepted <= 1;
        pending_.accepted = accepted == 1;
        break;
      }
      case MessageType::AdviseStart:
      case MessageType::AdviseStop:
      case MessageType::Poke:
        ok = cursor.u32(&pending_.id) && cursor.u32(&pending_.format) && cursor.text(&pending_.item);
        break;
      case MessageType::AdviseData: ok = cursor.u32(&pending_.format) && cursor.text(&pending_.item); break;
      case MessageType::Ack: ok = cursor.u32(&pending_.id) && cursor.u16(&pending_.status); break;
      case MessageType::Continue: break;
    }
    if (!ok) return invalid();
    if (carriesData(pending_.type)) {
      // The announced size is checked but no memory is reserved for it; pending_ grows only with
      // bytes that really arrived.
      if (!cursor.u32(&expected_) || expected_ > kMaxData || cursor.left() > expected_) return invalid();
      pending_.data.assign(cursor.rest(), cursor.rest() + cursor.left());
      open_ = true;
    } else if (cursor.left() != 0 || more) {
      return invalid();
    }
  }
  if (open_) {
    // A size of 0 is full at once, so its single packet must have the flag clear. A set flag with
    // full data, or a clear one with data short, is invalid.
    bool full = pending_.data.size() == expected_;
    // The last packet, and only it, completes the data.
    if (more == full) return invalid();
    if (more) return Result::Partial;
    open_ = false;
  }
  *message = std::move(pending_);
  // Moving leaves the fields unspecified, so they are put back to their defaults.
  pending_ = Message();
  return Result::Complete;
}

}  // namespace platform::dde
