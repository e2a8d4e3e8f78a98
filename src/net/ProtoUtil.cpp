/*
 * Turns messages into length-prefixed binary frames and back, and offers big-endian integer
 * conversion on byte spans. An outgoing frame is a 16-bit length, a NetMsg envelope holding the
 * action and payload, and a session id; an incoming one has an extra result byte before its id.
 * The length counts envelope and tail but not itself. Parse unwraps the envelope only, leaving the
 * payload as bytes that ParseProto later decodes into a concrete message. Integer helpers check
 * their range first and report failures as a status rather than by throwing.
 */
#include "net/ProtoUtil.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/Log.h"
#include "net/NetMsg.pb.h"

namespace halvorn {
namespace {

// Keeps only the low 16 bits of v, so the caller must make sure that the value fits.
void WriteU16(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

void WriteU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

uint32_t ReadU16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// Each byte is widened to unsigned before shifting: as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

ByteStatus OutOfRange(std::string param, std::string message) {
  return {ByteArgumentError::ArgumentOutOfRange, std::move(param), std::move(message)};
}

}  // namespace

std::optional<std::vector<uint8_t>> ProtoUtil::Make(const Protocol* protocol) {
  if (protocol == nullptr) return std::nullopt;
  return Make(*protocol);
}

std::optional<std::vector<uint8_t>> ProtoUtil::Make(const Protocol& protocol) {
  std::vector<uint8_t> frame;
  if (!MakeInto(protocol, frame)) return std::nullopt;
  return frame;
}

// Appends one frame to out, so several frames can be gathered in one buffer. On failure it returns
// false with the earlier contents and size of out unchanged.
bool ProtoUtil::MakeInto(const Protocol& protocol, std::vector<uint8_t>& out) {
  // One envelope per thread, reused: its payload buffer keeps its capacity between frames.
  thread_local net::NetMsg msg;
  // Both fields are set on each call because the reused envelope still holds those of the previous
  // frame.
  msg.set_action(protocol.protocolId);
  msg.set_payload(reinterpret_cast<const char*>(protocol.protoData.data()), protocol.protoData.size());
  const size_t n = msg.ByteSizeLong();
  // A longer envelope would need a dwDataLen above 16 bits: refuse rather than send a prefix that
  // lies about the frame and desynchronises the stream.
  if (n > static_cast<size_t>(PROTO_BODY_MAX_SEND)) {
    engine::Log::error(
        engine::formatIndexed("ProtoUtil.Make: NetMsg encoding failed: envelope of {0} bytes exceeds {1}",
                              {std::to_string(n), std::to_string(PROTO_BODY_MAX_SEND)}));
    return false;
  }
  const size_t start = out.size();
  out.resize(start + n + PROTO_HEAD_SIZE + PROTO_TAIL_SIZE_SEND);
  // Taken after the resize, which may move the storage. A 10-byte envelope with a 4-byte tail gets
  // the length 14.
  uint8_t* frame = out.data() + start;
  WriteU16(frame, static_cast<uint32_t>(n + PROTO_TAIL_SIZE_SEND));
  if (!msg.SerializeToArray(frame + PROTO_HEAD_SIZE, static_cast<int>(n))) {
    out.resize(start);
    engine::Log::error("ProtoUtil.Make: NetMsg encoding failed: serializer refused the message");
    return false;
  }
  WriteU32(frame + PROTO_HEAD_SIZE + n, protocol.sessionId);
  return true;
}

// Total size of the frame starting at bytes, header included, or 0 while the header itself is
// incomplete. The length is not validated here; Parse does that.
int ProtoUtil::FrameLength(std::span<const uint8_t> bytes) {
  if (bytes.size() < static_cast<size_t>(PROTO_HEAD_SIZE)) return 0;
  return static_cast<int>(ReadU16(bytes.data())) + PROTO_HEAD_SIZE;
}

// Returns the number of bytes the frame occupied, or one of the PARSE_ codes. PARSE_INCOMPLETE
// means the same bytes should be offered again once more have arrived.
int ProtoUtil::Parse(std::span<const uint8_t> buffer, int offset, int size, std::optional<Protocol>& protocol) {
  protocol.reset();
  if (offset < 0 || size < 0 || static_cast<size_t>(offset) > buffer.size()) return PARSE_INCOMPLETE;
  // The offset check above must come first, since this unsigned subtraction would wrap. A size
  // reaching past the buffer is cut to what is there.
  const size_t avail = std::min(static_cast<size_t>(size), buffer.size() - offset);
  if (avail < static_cast<size_t>(PROTO_HEAD_SIZE)) return PARSE_INCOMPLETE;
  const uint8_t* p = buffer.data() + offset;
  const uint32_t dataLen = ReadU16(p);
  // Checked before waiting for the rest: such a prefix can never be followed by a valid frame.
  if (dataLen < static_cast<uint32_t>(PROTO_TAIL_SIZE_RECEIVE)) return PARSE_BAD_LENGTH;
  if (avail < dataLen + PROTO_HEAD_SIZE) return PARSE_INCOMPLETE;

  // Cannot wrap, as shorter lengths were rejected above. With dataLen 15 and a 5-byte tail, the
  // envelope is 10 bytes, the result byte follows it, and the id fills the last four.
  const uint32_t n = dataLen - PROTO_TAIL_SIZE_RECEIVE;
  net::NetMsg msg;
  if (!msg.ParseFromArray(p + PROTO_HEAD_SIZE, static_cast<int>(n))) {
    engine::Log::error(engine::formatIndexed("ProtoUtil.Parse: NetMsg decoding failed: invalid envelope of {0} bytes",
                                             {std::to_string(n)}));
    return PARSE_FRAME_ERROR;
  }
  const uint8_t result = p[PROTO_HEAD_SIZE + n];
  const uint32_t id = ReadU32(p + PROTO_HEAD_SIZE + n + 1);
  const std::string& payload = msg.payload();
  // Filled in before the result byte is judged, so a frame with a nonzero result yields
  // PARSE_FRAME_ERROR and still hands over its contents. After a failed envelope decode, protocol
  // stays empty.
  protocol.emplace(msg.action(), std::vector<uint8_t>(payload.begin(), payload.end()), id);
  return result == 0 ? static_cast<int>(dataLen) + PROTO_HEAD_SIZE : PARSE_FRAME_ERROR;
}

engine::Status ProtoUtil::ParseProto(const Protocol& protocol, google::protobuf::Message& message) {
  if (!message.ParseFromArray(protocol.protoData.data(), static_cast<int>(protocol.protoData.size()))) {
    return engine::Error::invalidData(engine::formatIndexed(
        "payload of message {0} (session {1}) does not decode as {2}",
        {std::to_string(protocol.protocolId), std::to_string(protocol.sessionId), message.GetTypeName()}));
  }
  return {};
}

// Decodes into a message type known only at run time; the caller owns the new message. Compiled-in
// types are tried first, so those come back as their generated class.
engine::Result<std::unique_ptr<google::protobuf::Message>> ProtoUtil::ParseProto(
    const Protocol& protocol, const google::protobuf::Descriptor* type) {
  if (type == nullptr) return engine::Error::invalidArgument("no message type to decode into");
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (prototype == nullptr) {
    // A type from a pool built at run time: its messages come from one process-wide factory
    // (thread-safe, and alive as long as any message it made).
    static auto* dynamicFactory = new google::protobuf::DynamicMessageFactory();
    prototype = dynamicFactory->GetPrototype(type);
  }
  if (prototype == nullptr) return engine::Error::notSupported("no prototype for message type " + type->full_name());
  std::unique_ptr<google::protobuf::Message> message(prototype->New());
  if (engine::Status decoded = ParseProto(protocol, *message); !decoded) return decoded.error();
  return message;
}

// A null span is refused even when zero bytes are asked for. The subtraction is done in 64 bits
// and may go negative: 3 bytes with 4 required gives -1, which rejects every start index.
ByteStatus ProtoUtil::CheckByteArgument(std::span<const uint8_t> value, int startIndex, int bytesRequired) {
  if (value.data() == nullptr) return {ByteArgumentError::ArgumentNull, "value", "Value cannot be null."};
  if (startIndex < 0 || bytesRequired < 0 ||
      static_cast<int64_t>(startIndex) > static_cast<int64_t>(value.size()) - bytesRequired)
    return OutOfRange("startIndex", "Index was out of range.");
  return {};
}

ByteResult<uint8_t> ProtoUtil::ToByte(std::span<const uint8_t> value, int startIndex) {
  ByteResult<uint8_t> r;
  r.status = CheckByteArgument(value, startIndex, 1);
  if (r.ok()) r.value = static_cast<uint8_t>(FromBytes(value, startIndex, 1));
  return r;
}

ByteResult<uint16_t> ProtoUtil::ToUInt16(std::span<const uint8_t> value, int startIndex) {
  ByteResult<uint16_t> r;
  r.status = CheckByteArgument(value, startIndex, 2);
  if (r.ok()) r.value = static_cast<uint16_t>(FromBytes(value, startIndex, 2));
  return r;
}

ByteResult<uint32_t> ProtoUtil::ToUInt32(std::span<const uint8_t> value, int startIndex) {
  ByteResult<uint32_t> r;
  r.status = CheckByteArgument(value, startIndex, 4);
  if (r.ok()) r.value = static_cast<uint32_t>(FromBytes(value, startIndex, 4));
  return r;
}

std::vector<uint8_t> ProtoUtil::GetBytes(uint16_t value) { return GetBytes(int64_t{value}, 2); }

std::vector<uint8_t> ProtoUtil::GetBytes(uint32_t value) { return GetBytes(int64_t{value}, 4); }

// A negative count gives an empty vector, as CopyBytes then writes nothing.
std::vector<uint8_t> ProtoUtil::GetBytes(int64_t value, int bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(bytes, 0)));
  CopyBytes(value, bytes, out, 0);
  return out;
}

ByteStatus ProtoUtil::CopyBytes(int64_t value, int bytes, std::span<uint8_t> buffer, int index) {
  // An empty vector may have a null data pointer, so writing zero bytes at index 0 is accepted;
  // GetBytes with a count of 0 relies on this.
  if (buffer.data() == nullptr && !(bytes == 0 && index == 0))
    return {ByteArgumentError::ArgumentNull, "buffer", "Byte array must not be null"};
  if (bytes < 0 || index < 0 || static_cast<int64_t>(index) + bytes > static_cast<int64_t>(buffer.size()))
    return OutOfRange("index", "Buffer not big enough for value");
  const auto u = static_cast<uint64_t>(value);
  for (int i = 0; i < bytes; ++i) {
    // Most significant byte first: 0x0102 in 2 bytes uses shifts 8 and 0, giving 01 02. Too small
    // a count drops the high bytes. Counts above 8 are padded with leading zeros, even for
    // negative values, because shifting by 64 or more is undefined.
    const int shift = 8 * (bytes - 1 - i);
    buffer[index + i] = shift < 64 ? static_cast<uint8_t>(u >> shift) : 0;
  }
  return {};
}

// Returns 0 for a bad range, which looks the same as a stored zero; CheckedFromBytes tells them
// apart. Beyond 8 bytes, the earlier ones are shifted out and the last 8 remain.
uint64_t ProtoUtil::FromBytes(std::span<const uint8_t> buffer, int startIndex, int bytesToConvert) {
  if (startIndex < 0 || bytesToConvert < 0 ||
      static_cast<int64_t>(startIndex) + bytesToConvert > static_cast<int64_t>(buffer.size()))
    return 0;
  uint64_t result = 0;
  for (int i = 0; i < bytesToConvert; ++i) result = (result << 8) | buffer[startIndex + i];
  return result;
}

ByteResult<uint64_t> ProtoUtil::CheckedFromBytes(std::span<const uint8_t> buffer, int startIndex, int bytesToConvert) {
  ByteResult<uint64_t> r;
  r.status = CheckByteArgument(buffer, startIndex, bytesToConvert);
  if (r.ok()) r.value = FromBytes(buffer, startIndex, bytesToConvert);
  return r;
}

}  // namespace halvorn
