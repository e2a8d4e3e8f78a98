#pragma once
// One game-server message, as queued by the session handler: sent or received.
#include <cstdint>
#include <vector>

namespace halvorn {

struct Protocol {
  uint32_t protocolId = 0;         // message number (the envelope's `action`)
  std::vector<uint8_t> protoData;  // payload, opaque to the host
  int32_t incomingTime = 0;        // received messages: millisecond tick when the frame was cut
  uint32_t sessionId = 0;          // session id of the exchange
  bool sendSuccess = false;        // sent messages: outcome of the socket write

  Protocol() = default;
  Protocol(uint32_t id, std::vector<uint8_t> data, uint32_t session)
      : protocolId(id), protoData(std::move(data)), sessionId(session) {}

  uint32_t ProtocolId() const { return protocolId; }
  const std::vector<uint8_t>& Bytes() const { return protoData; }
  uint32_t SessionId() const { return sessionId; }
};

}  // namespace halvorn
