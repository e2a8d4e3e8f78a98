#pragma once
// Framing of game-server messages. Each message travels as a NetMsg envelope (message number and
// payload, Protocol Buffers) between a big-endian length prefix and a trailer:
//
//   client -> server:  u16 dwDataLen = N + 4 | N envelope bytes | u32 session id
//   server -> client:  u16 dwDataLen = N + 5 | N envelope bytes | u8 result | u32 session id
//
// dwDataLen counts everything after the prefix. A server result byte other than 0 reports an error
// for that session. All functions are static, hold no state and may be called from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "net/Protocol.h"

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace halvorn {

enum class ByteArgumentError { None, ArgumentNull, ArgumentOutOfRange };

// Outcome of a checked byte helper: which argument was wrong and why.
struct ByteStatus {
  ByteArgumentError error = ByteArgumentError::None;
  std::string paramName;
  std::string message;
  bool ok() const { return error == ByteArgumentError::None; }
};

template <class T>
struct ByteResult {
  T value{};
  ByteStatus status;
  bool ok() const { return status.ok(); }
};

class ProtoUtil {
 public:
  static constexpr int PROTO_HEAD_SIZE = 2;
  static constexpr int PROTO_TAIL_SIZE_SEND = 4;
  static constexpr int PROTO_TAIL_SIZE_RECEIVE = 5;
  // Largest outgoing envelope whose dwDataLen still fits 16 bits.
  static constexpr int PROTO_BODY_MAX_SEND = 0xFFFF - PROTO_TAIL_SIZE_SEND;

  // Results of Parse besides a positive frame length.
  static constexpr int PARSE_INCOMPLETE = 0;
  static constexpr int PARSE_FRAME_ERROR = -1;  // complete frame, result byte != 0 or bad envelope
  static constexpr int PARSE_BAD_LENGTH = -2;   // dwDataLen below the trailer size: stream unusable

  // The outgoing frame of one message; nullopt for a null message, an envelope that cannot be
  // encoded, or an envelope over PROTO_BODY_MAX_SEND bytes (its length would not fit the prefix).
  static std::optional<std::vector<uint8_t>> Make(const Protocol& protocol);
  static std::optional<std::vector<uint8_t>> Make(const Protocol* protocol);
  // Appends the frame to `out`; false (and `out` unchanged) where Make gives no frame.
  static bool MakeInto(const Protocol& protocol, std::vector<uint8_t>& out);

  // Cuts one incoming frame from the front of the `size` bytes at `offset` (clamped to the
  // buffer). Returns the frame's total length with `protocol` set; PARSE_INCOMPLETE when the frame
  // is not all there; PARSE_FRAME_ERROR for a complete frame in error (`protocol` set when the
  // envelope decoded, so the session id of a server error is known; its length is FrameLength);
  // PARSE_BAD_LENGTH as soon as a prefix below 5 is seen. Nothing is consumed unless positive.
  static int Parse(std::span<const uint8_t> buffer, int offset, int size, std::optional<Protocol>& protocol);
  static int Parse(std::span<const uint8_t> bytes, std::optional<Protocol>& protocol) {
    return Parse(bytes, 0, static_cast<int>(bytes.size()), protocol);
  }

  // Total length (prefix included) announced by the prefix at the front of `bytes`; 0 when fewer
  // than two bytes are there.
  static int FrameLength(std::span<const uint8_t> bytes);

  // Decodes a message's payload into a typed message; an InvalidData error when the payload does
  // not decode.
  static engine::Status ParseProto(const Protocol& protocol, google::protobuf::Message& message);
  // The same for a message type known by its descriptor (generated or built at run time); an error
  // also when there is no type or the type has no prototype.
  static engine::Result<std::unique_ptr<google::protobuf::Message>> ParseProto(
      const Protocol& protocol, const google::protobuf::Descriptor* type);
  template <class T>
  static engine::Result<T> ParseProto(const Protocol& protocol) {
    T message;
    if (engine::Status decoded = ParseProto(protocol, static_cast<google::protobuf::Message&>(message)); !decoded)
      return decoded.error();
    return message;
  }

  // Big-endian byte helpers. A span without storage (data() == nullptr) counts as a null array.
  static ByteStatus CheckByteArgument(std::span<const uint8_t> value, int startIndex, int bytesRequired);
  static ByteResult<uint8_t> ToByte(std::span<const uint8_t> value, int startIndex);
  static ByteResult<uint16_t> ToUInt16(std::span<const uint8_t> value, int startIndex);
  static ByteResult<uint32_t> ToUInt32(std::span<const uint8_t> value, int startIndex);
  static std::vector<uint8_t> GetBytes(uint16_t value);
  static std::vector<uint8_t> GetBytes(uint32_t value);
  // The lowest `bytes` bytes of `value`, most significant first (bytes beyond 8 are zero).
  static std::vector<uint8_t> GetBytes(int64_t value, int bytes);
  static ByteStatus CopyBytes(int64_t value, int bytes, std::span<uint8_t> buffer, int index);
  // Folds `bytesToConvert` bytes into a value, result = result << 8 | byte. The range must lie in
  // the buffer; an out-of-range request folds nothing and yields 0 (use CheckedFromBytes).
  static uint64_t FromBytes(std::span<const uint8_t> buffer, int startIndex, int bytesToConvert);
  static ByteResult<uint64_t> CheckedFromBytes(std::span<const uint8_t> buffer, int startIndex, int bytesToConvert);
};

}  // namespace halvorn
