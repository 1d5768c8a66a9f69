// Feeds arbitrary packets to the reader of the messages DDE conversations
// exchange between processes (any process of the user can write to a
// conversation). The input is a run of packets, each a two-byte length
// (least significant first) and that many bytes. Every message the reader
// completes must keep the format's limits and read back the same from its
// own encoding; once the reader says a connection broke, it stays broken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dde/wire.h"

namespace {

using platform::dde::Message;
using platform::dde::MessageType;
using platform::dde::Reader;

void check(bool condition) {
  if (!condition) std::abort();
}

bool textFits(const std::string &text) {
  return !text.empty() && text.size() <= platform::dde::kMaxText && text.find('\0') == std::string::npos;
}

// A message's encoding read by a new reader gives the message back.
void checkRoundTrip(const Message &message) {
  Reader reader;
  Message again;
  std::vector<std::vector<uint8_t>> packets = platform::dde::encode(message);
  for (size_t i = 0; i < packets.size(); ++i) {
    check(packets[i].size() <= platform::dde::kMaxPacket);
    Reader::Result result = reader.feed(packets[i].data(), packets[i].size(), &again);
    check(result == (i + 1 == packets.size() ? Reader::Result::Complete : Reader::Result::Partial));
  }
  check(again.type == message.type && again.pid == message.pid && again.id == message.id &&
        again.format == message.format && again.status == message.status && again.accepted == message.accepted &&
        again.service == message.service && again.topic == message.topic && again.item == message.item &&
        again.data == message.data);
}

void checkMessage(const Message &message) {
  check(message.type != MessageType::Continue);
  check(message.data.size() <= platform::dde::kMaxData);
  switch (message.type) {
    case MessageType::Initiate: check(textFits(message.service) && textFits(message.topic)); break;
    case MessageType::AdviseStart:
    case MessageType::AdviseStop:
    case MessageType::Poke:
    case MessageType::AdviseData: check(textFits(message.item)); break;
    default: check(message.item.empty()); break;
  }
  if (message.type != MessageType::Poke && message.type != MessageType::AdviseData) check(message.data.empty());
  checkRoundTrip(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader reader;
  bool broken = false;
  while (size >= 2) {
    size_t length = data[0] | static_cast<size_t>(data[1]) << 8;
    data += 2;
    size -= 2;
    if (length > size) length = size;
    Message message;
    Reader::Result result = reader.feed(data, length, &message);
    if (broken) check(result == Reader::Result::Invalid);
    if (result == Reader::Result::Invalid) broken = true;
    if (result == Reader::Result::Complete) checkMessage(message);
    data += length;
    size -= length;
  }
  return 0;
}
