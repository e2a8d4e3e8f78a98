// Framing: Make, Parse, ParseProto and the byte helpers, checked against fixed bytes and against
// the game server's own (separately written) frame code.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameserver/GameServer.h"
#include "net/NetMsg.pb.h"
#include "net/NetworkMgr2.h"
#include "net/ProtoUtil.h"

namespace halvorn {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so tests can mix hex literals, chars and int variables such as `len` or `b`. A
// uint8_t list would reject a non-constant int as a narrowing conversion.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

Bytes Str(std::string_view s) { return {s.begin(), s.end()}; }

// An incoming frame built by hand: prefix, body, result, session id.
Bytes ServerFrame(const Bytes& body, uint8_t result, uint32_t session) {
  // The prefix is big-endian and counts everything after itself: the body plus 5, for one result
  // byte and four session bytes. A 5-byte body gives 00 0A and a frame of 12 bytes. Body plus 5
  // must stay within 65535, or the casts drop the high bits.
  Bytes f = {static_cast<uint8_t>((body.size() + 5) >> 8), static_cast<uint8_t>(body.size() + 5)};
  f.insert(f.end(), body.begin(), body.end());
  f.push_back(result);
  // Most significant byte first, so 0xDEADBEEF is written DE AD BE EF. The counter has to be
  // signed, because the loop ends when it drops to -8.
  for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(session >> s));
  return f;
}

TEST(ProtoUtilMake, GoldenFrame) {
  const auto frame = ProtoUtil::Make(Protocol(1, Str("abc"), 1));
  ASSERT_TRUE(frame);
  // An outgoing frame has no result byte, so the prefix is envelope plus 4: 7 + 4 = 0x0B. In the
  // envelope, 08 01 is field 1 as a varint, and 12 03 opens field 2 with three bytes.
  EXPECT_EQ(*frame, B({0x00, 0x0B, 0x08, 0x01, 0x12, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x01}));
}

// Fields at their default value are left out of the envelope. With number 0 and no payload nothing
// remains, and the prefix counts just the four session bytes. Number 300 needs a two-byte varint,
// AC 02, so that prefix is 3 + 4 = 7.
TEST(ProtoUtilMake, EmptyPayloadAndZeroNumberKeepPrefixAndTrailer) {
  struct Case {
    uint32_t id;
    uint32_t session;
    Bytes expected;
  } cases[] = {
      {5, 7, B({0x00, 0x06, 0x08, 0x05, 0x00, 0x00, 0x00, 0x07})},
      {0, 0xA1B2C3D4, B({0x00, 0x04, 0xA1, 0xB2, 0xC3, 0xD4})},
      {300, 2, B({0x00, 0x07, 0x08, 0xAC, 0x02, 0x00, 0x00, 0x00, 0x02})},
  };
  for (const auto& c : cases) {
    const auto frame = ProtoUtil::Make(Protocol(c.id, {}, c.session));
    ASSERT_TRUE(frame) << c.id;
    EXPECT_EQ(*frame, c.expected) << c.id;
  }
}

TEST(ProtoUtilMake, NullMessageGivesNull) { EXPECT_FALSE(ProtoUtil::Make(nullptr)); }

TEST(ProtoUtilMake, LargestBodyFitsAndOneMoreIsRefused) {
  // Number 1 and a payload of L bytes (L >= 16384) make an envelope of L + 6 bytes.
  struct Case {
    size_t payload;
    // The limit comes from the 16-bit prefix, which holds envelope plus session id: 65525 + 6 + 4
    // = 65535 just fits, while 65526 would need 65536.
    bool ok;
  } cases[] = {{65525 - 1, true}, {65525, true}, {65526, false}, {70000, false}};
  for (const auto& c : cases) {
    const auto frame = ProtoUtil::Make(Protocol(1, Bytes(c.payload, 0x42), 9));
    ASSERT_EQ(frame.has_value(), c.ok) << c.payload;
    if (!frame) continue;
    // The first 6 is the envelope overhead: two bytes for field 1, one tag byte and a three-byte
    // length for field 2. The second 6 is the prefix plus the session id.
    EXPECT_EQ(frame->size(), c.payload + 6 + 6);
    // FrameLength reports the whole frame, the two prefix bytes included, not the bare prefix
    // value.
    EXPECT_EQ(ProtoUtil::FrameLength(*frame), static_cast<int>(frame->size()));
  }
}

TEST(ProtoUtilParse, TooFewBytesYieldZeroAndNoMessage) {
  const Bytes frame = ServerFrame(B({0x08, 0x01, 0x12, 0x01, 0x7A}), 0, 3);
  for (size_t n = 0; n < frame.size(); ++n) {
    // Starts out holding a message, so the check below proves that Parse clears the output even
    // when it returns 0 for "need more bytes".
    std::optional<Protocol> p = Protocol(9, {}, 9);
    EXPECT_EQ(ProtoUtil::Parse(std::span(frame).first(n), p), 0) << n;
    EXPECT_FALSE(p) << n;
  }
  // Whatever the bytes are, a single byte is never enough.
  for (int b = 0; b < 256; b += 17) {
    std::optional<Protocol> p;
    EXPECT_EQ(ProtoUtil::Parse(B({b}), p), 0);
  }
}

TEST(ProtoUtilParse, CompleteFramesAndResults) {
  // A successful result is the number of bytes consumed: the envelope plus 7 for prefix, result
  // and session. "good" has a 6-byte envelope, hence 13. A result of -1 covers two outcomes that
  // only the optional tells apart: a non-zero server result still delivers the message with its
  // session, while an envelope that cannot be decoded delivers none. In 12 7F 01 the length claims
  // 127 bytes but one follows.
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
    bool message;
    uint32_t id;
    Bytes payload;
    uint32_t session;
  } cases[] = {
      {"good", ServerFrame(B({0x08, 0x07, 0x12, 0x02, 0x68, 0x69}), 0, 77), 13, true, 7, Str("hi"), 77},
      {"trailing bytes untouched",
       [] {
         Bytes b = ServerFrame(B({0x08, 0x07}), 0, 1);
         b.insert(b.end(), {0xFF, 0xFF, 0xFF});
         return b;
       }(),
       9,
       true,
       7,
       {},
       1},
      {"server error keeps session", ServerFrame(B({0x08, 0x02}), 4, 0xDEADBEEF), -1, true, 2, {}, 0xDEADBEEF},
      {"no field 1", ServerFrame(B({0x12, 0x01, 0x41}), 0, 5), 10, true, 0, Str("A"), 5},
      {"no field 2", ServerFrame(B({0x08, 0x09}), 0, 5), 9, true, 9, {}, 5},
      {"empty envelope", ServerFrame({}, 0, 6), 7, true, 0, {}, 6},
      {"unknown field skipped", ServerFrame(B({0x18, 0x05, 0x08, 0x03, 0x12, 0x01, 0x42}), 0, 8), 14, true, 3, Str("B"),
       8},
      {"undecodable envelope", ServerFrame(B({0x12, 0x7F, 0x01}), 0, 5), -1, false, 0, {}, 0},
      {"undecodable with error result", ServerFrame(B({0x0A}), 9, 5), -1, false, 0, {}, 0},
  };
  for (const auto& c : cases) {
    std::optional<Protocol> p;
    EXPECT_EQ(ProtoUtil::Parse(c.bytes, p), c.result) << c.name;
    ASSERT_EQ(p.has_value(), c.message) << c.name;
    // Cases without a message end here, so the id, payload and session in their rows are
    // placeholders that are not compared.
    if (!p) continue;
    EXPECT_EQ(p->ProtocolId(), c.id) << c.name;
    EXPECT_EQ(p->Bytes(), c.payload) << c.name;
    EXPECT_EQ(p->SessionId(), c.session) << c.name;
  }
}

// The smallest valid length is 5, one result byte and four session bytes. Lower values must fail
// as soon as the prefix is readable. Answering 0 would leave a reader waiting for bytes that
// cannot make the frame valid.
TEST(ProtoUtilParse, LengthBelowTrailerIsRejectedFromThePrefixAlone) {
  for (int len = 0; len < 5; ++len) {
    std::optional<Protocol> p;
    EXPECT_EQ(ProtoUtil::Parse(B({0x00, len}), p), ProtoUtil::PARSE_BAD_LENGTH) << len;
    EXPECT_EQ(ProtoUtil::Parse(B({0x00, len, 0, 0, 0, 0, 0, 0, 0}), p), ProtoUtil::PARSE_BAD_LENGTH) << len;
    EXPECT_FALSE(p);
  }
}

TEST(ProtoUtilParse, BackToBackFramesAndOffsets) {
  Bytes a = ServerFrame(B({0x08, 0x01}), 0, 1);
  const Bytes b = ServerFrame(B({0x08, 0x02, 0x12, 0x01, 0x55}), 0, 2);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  std::optional<Protocol> p;
  // The return value doubles as the step to the next frame: the first is 2 + 7 = 9 bytes, so the
  // second parse starts at offset 9 and consumes 12. The same optional is reused and must be
  // overwritten each time.
  const int first = ProtoUtil::Parse(both, 0, static_cast<int>(both.size()), p);
  ASSERT_EQ(first, static_cast<int>(a.size()));
  EXPECT_EQ(p->SessionId(), 1u);
  const int second = ProtoUtil::Parse(both, first, static_cast<int>(both.size()) - first, p);
  ASSERT_EQ(second, static_cast<int>(b.size()));
  EXPECT_EQ(p->ProtocolId(), 2u);
  EXPECT_EQ(p->Bytes(), B({0x55}));
  // A size reaching past the buffer is clamped; an offset past it sees nothing.
  EXPECT_EQ(ProtoUtil::Parse(both, first, 1000, p), second);
  EXPECT_EQ(ProtoUtil::Parse(both, static_cast<int>(both.size()) + 4, 10, p), 0);
  EXPECT_EQ(ProtoUtil::Parse(both, -1, 10, p), 0);
}

// The client's framing and the game server's are written apart; each must read the other.
TEST(ProtoUtilParse, AgreesWithTheGameServerFrameCode) {
  // The values sit on both sides of varint size changes: 127 and 128 go from one byte to two, and
  // 16383 and 16384 from two to three. Number 0 is absent from the envelope, and 0xFFFFFFFF takes
  // five bytes.
  const uint32_t ids[] = {0, 1, 127, 128, 300, 0x7FFF0001, 0xFFFFFFFF};
  const size_t sizes[] = {0, 1, 127, 128, 16383, 16384, 65000};
  for (uint32_t id : ids) {
    for (size_t n : sizes) {
      Bytes payload(n);
      // The pattern varies with position and number, so shifted or mixed-up payload bytes show up
      // in the comparison.
      for (size_t i = 0; i < n; ++i) payload[i] = static_cast<uint8_t>(i * 7 + id);
      const auto out = ProtoUtil::Make(Protocol(id, payload, id ^ 0x5A5A));
      ASSERT_TRUE(out);
      const Bytes expected = gameserver::EncodeClientFrame(id, payload, id ^ 0x5A5A);
      EXPECT_EQ(*out, expected) << id << "/" << n;

      // This is the game server's struct, not the ServerFrame helper above. For the largest id, id
      // + 1 wraps to session 0, which must also survive the round trip.
      gameserver::ServerFrame sf{id, payload, 0, id + 1};
      const Bytes in = gameserver::EncodeServerFrame(sf);
      std::optional<Protocol> p;
      ASSERT_EQ(ProtoUtil::Parse(in, p), static_cast<int>(in.size())) << id << "/" << n;
      EXPECT_EQ(p->ProtocolId(), id);
      EXPECT_EQ(p->Bytes(), payload);
      EXPECT_EQ(p->SessionId(), id + 1);
    }
  }
}

TEST(ProtoUtilParse, GameServerRefusesAFrameItsPrefixCannotDescribe) {
  // The envelope is 65524 + 6 = 65530 bytes. Adding 5 gives 65535, the largest prefix, and the
  // prefix itself makes 65537. One more payload byte would need 65536, and the encoder answers
  // with an empty vector.
  EXPECT_EQ(gameserver::EncodeServerFrame({1, Bytes(65524, 0), 0, 1}).size(), 65537u);
  EXPECT_TRUE(gameserver::EncodeServerFrame({1, Bytes(65525, 0), 0, 1}).empty());
}

TEST(ProtoUtilParse, FramesOfExactTotalSizes) {
  // Totals of 65536 and 65537 have prefixes of 65534 and 65535, so FrameLength has to add the 2 in
  // a type wider than 16 bits; otherwise 65535 + 2 would wrap to 1.
  for (size_t total : {9u, 12u, 200u, 16390u, 65534u, 65535u, 65536u, 65537u}) {
    const Bytes f = gameserver::ServerFrameOfTotalSize(total, 12, 34);
    ASSERT_EQ(f.size(), total);
    EXPECT_EQ(ProtoUtil::FrameLength(f), static_cast<int>(total));
    std::optional<Protocol> p;
    ASSERT_EQ(ProtoUtil::Parse(f, p), static_cast<int>(total)) << total;
    EXPECT_EQ(p->SessionId(), 34u);
  }
}

TEST(ProtoUtilParseProto, GeneratedAndRunTimeTypes) {
  net::NetMsg inner;
  inner.set_action(42);
  inner.set_payload("xyz");
  const std::string encoded = inner.SerializeAsString();
  // ParseProto decodes the payload of a Protocol, not a frame, so the serialized message goes in
  // without prefix or trailer.
  const Protocol p(3, Bytes(encoded.begin(), encoded.end()), 1);

  const auto typed = ProtoUtil::ParseProto<net::NetMsg>(p);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->action(), 42u);
  EXPECT_EQ(typed->payload(), "xyz");

  const auto byDescriptor = ProtoUtil::ParseProto(p, net::NetMsg::descriptor());
  ASSERT_TRUE(byDescriptor);
  // The generated and the descriptor-based results are different C++ types, so they are compared
  // through their text form.
  EXPECT_EQ((*byDescriptor)->ShortDebugString(), typed->ShortDebugString());

  // A type that exists only at run time: message Login { string name = 1; uint32 level = 2; }
  google::protobuf::FileDescriptorProto file;
  file.set_name("login_test.proto");
  file.set_package("SProtoSpace");
  file.set_syntax("proto3");
  auto* login = file.add_message_type();
  login->set_name("Login");
  auto* name = login->add_field();
  name->set_name("name");
  name->set_number(1);
  name->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
  name->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  auto* level = login->add_field();
  level->set_name("level");
  level->set_number(2);
  level->set_type(google::protobuf::FieldDescriptorProto::TYPE_UINT32);
  level->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  // The pool owns the descriptors it builds, so `fd` is valid only while the pool lives. Declared
  // before the dynamic messages, it is destroyed after them.
  google::protobuf::DescriptorPool pool;
  const google::protobuf::FileDescriptor* fd = pool.BuildFile(file);
  ASSERT_NE(fd, nullptr);
  // 0A 03 is field 1 with three bytes, "bob"; 10 07 is field 2 as the varint 7.
  const Protocol loginMsg(1, B({0x0A, 0x03, 'b', 'o', 'b', 0x10, 0x07}), 1);
  const auto dyn = ProtoUtil::ParseProto(loginMsg, fd->FindMessageTypeByName("Login"));
  ASSERT_TRUE(dyn);
  EXPECT_EQ((*dyn)->ShortDebugString(), "name: \"bob\" level: 7");

  // Payloads that do not decode.
  const Protocol bad(1, B({0x0A, 0x7F}), 1);
  const auto badTyped = ProtoUtil::ParseProto<net::NetMsg>(bad);
  ASSERT_FALSE(badTyped);
  EXPECT_TRUE(badTyped.error().is(engine::ErrorKind::InvalidData));
  EXPECT_NE(badTyped.message().find("net.NetMsg"), std::string::npos) << badTyped.message();
  const auto badDynamic = ProtoUtil::ParseProto(bad, fd->FindMessageTypeByName("Login"));
  ASSERT_FALSE(badDynamic);
  EXPECT_TRUE(badDynamic.error().is(engine::ErrorKind::InvalidData));
  // The payload is bad as well, yet the missing descriptor decides the error kind: InvalidArgument
  // rather than InvalidData.
  const auto noType = ProtoUtil::ParseProto(bad, nullptr);
  ASSERT_FALSE(noType);
  EXPECT_TRUE(noType.error().is(engine::ErrorKind::InvalidArgument));
}

TEST(ProtoUtilBytes, ReadsBigEndian) {
  const Bytes b = B({0x12, 0x34, 0x56, 0x78, 0x9A});
  EXPECT_EQ(ProtoUtil::ToByte(b, 4).value, 0x9A);
  EXPECT_EQ(ProtoUtil::ToUInt16(b, 0).value, 0x1234);
  EXPECT_EQ(ProtoUtil::ToUInt16(b, 3).value, 0x789A);
  EXPECT_EQ(ProtoUtil::ToUInt32(b, 1).value, 0x3456789Au);
  // The last two arguments are start and count. Bytes are folded from the left, so five of them
  // fill 40 bits of the result, and a count of zero gives 0.
  EXPECT_EQ(ProtoUtil::FromBytes(b, 0, 5), 0x123456789Aull);
  EXPECT_EQ(ProtoUtil::CheckedFromBytes(b, 2, 3).value, 0x56789Aull);
  EXPECT_EQ(ProtoUtil::FromBytes(b, 2, 0), 0u);
}

TEST(ProtoUtilBytes, ArgumentErrors) {
  const Bytes b = B({1, 2, 3, 4});
  // A read is in range when start plus size does not exceed the length, here 4. A 16-bit read at 3
  // would end at 5 and fails, a 32-bit read at 0 ends exactly at 4, and start 4 with count 0 is
  // accepted. An empty span is reported as null, not as out of range.
  struct Case {
    const char* name;
    ByteStatus status;
    ByteArgumentError error;
    const char* param;
  } cases[] = {
      {"null value", ProtoUtil::ToUInt16({}, 0).status, ByteArgumentError::ArgumentNull, "value"},
      {"negative index", ProtoUtil::ToByte(b, -1).status, ByteArgumentError::ArgumentOutOfRange, "startIndex"},
      {"u16 at last byte", ProtoUtil::ToUInt16(b, 3).status, ByteArgumentError::ArgumentOutOfRange, "startIndex"},
      {"u32 past end", ProtoUtil::ToUInt32(b, 1).status, ByteArgumentError::ArgumentOutOfRange, "startIndex"},
      {"u32 fits", ProtoUtil::ToUInt32(b, 0).status, ByteArgumentError::None, ""},
      {"checked fold past end", ProtoUtil::CheckedFromBytes(b, 2, 3).status, ByteArgumentError::ArgumentOutOfRange,
       "startIndex"},
      {"check itself", ProtoUtil::CheckByteArgument(b, 4, 0), ByteArgumentError::None, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.error, c.error) << c.name;
    EXPECT_EQ(c.status.paramName, c.param) << c.name;
  }
  EXPECT_EQ(ProtoUtil::FromBytes(b, 2, 3), 0u);  // unchecked form never reads past the end
}

TEST(ProtoUtilBytes, WritesBigEndian) {
  EXPECT_EQ(ProtoUtil::GetBytes(uint16_t{0xBEEF}), B({0xBE, 0xEF}));
  EXPECT_EQ(ProtoUtil::GetBytes(uint32_t{0x01020304}), B({1, 2, 3, 4}));
  // The count keeps the low-order bytes, so 3 of 0x0102030405 leaves 03 04 05. Beyond eight bytes
  // the front is padded with zeros even for a negative value; there is no sign extension.
  EXPECT_EQ(ProtoUtil::GetBytes(int64_t{0x0102030405}, 3), B({3, 4, 5}));
  EXPECT_EQ(ProtoUtil::GetBytes(int64_t{-1}, 10), B({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(ProtoUtil::GetBytes(int64_t{5}, 0).empty());

  // The 0xEE filler makes a write outside the two target bytes visible.
  Bytes buf(6, 0xEE);
  ASSERT_TRUE(ProtoUtil::CopyBytes(0xA1B2, 2, buf, 3).ok());
  EXPECT_EQ(buf, B({0xEE, 0xEE, 0xEE, 0xA1, 0xB2, 0xEE}));

  // Four bytes from index 3 would end at 7 in a 6-byte buffer.
  const ByteStatus tooSmall = ProtoUtil::CopyBytes(1, 4, buf, 3);
  EXPECT_EQ(tooSmall.error, ByteArgumentError::ArgumentOutOfRange);
  EXPECT_EQ(tooSmall.message, "Buffer not big enough for value");
  // An empty buffer is also too small for two bytes, so this fixes the order of the checks: null
  // comes before range.
  const ByteStatus null = ProtoUtil::CopyBytes(1, 2, {}, 0);
  EXPECT_EQ(null.error, ByteArgumentError::ArgumentNull);
  EXPECT_EQ(null.paramName, "buffer");
  EXPECT_EQ(null.message, "Byte array must not be null");
  EXPECT_EQ(buf, B({0xEE, 0xEE, 0xEE, 0xA1, 0xB2, 0xEE}));  // failed copies write nothing
}

TEST(NetworkMgr2Address, LiteralsAndNames) {
  struct Case {
    const char* text;
    bool literal;
    const char* resolved;  // nullptr: no IPv4 address
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"0.0.0.0", true, "0.0.0.0"},
      {"255.255.255.255", true, "255.255.255.255"},
      {"01.02.03.09", true, "1.2.3.9"},  // two-digit fields may start with 0
      {"199.249.250.251", true, "199.249.250.251"},
      {"256.1.1.1", false, nullptr},
      {"1.2.3.260", false, nullptr},
      {"010.1.1.1", false, nullptr},  // three digits with a leading 0
      {"1.2.3", false, nullptr},
      {"1.2.3.4.5", false, nullptr},
      {"1..3.4", false, nullptr},
      {"a.b.c.d", false, nullptr},
      {" 1.2.3.4", false, nullptr},
      {"localhost", false, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkMgr2::IsIPv4Literal(c.text), c.literal) << c.text;
    // Only literals and names the hosts file knows are resolved here: nothing leaves the machine.
    if (c.literal || c.resolved != nullptr) {
      const auto r = NetworkMgr2::ResolveIPv4(c.text);
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, c.resolved) << c.text;
    }
  }
  EXPECT_FALSE(NetworkMgr2::ResolveIPv4(""));
  // A DNS label holds at most 63 characters, so this 70-character one is malformed and does not
  // depend on what any name server would answer.
  EXPECT_FALSE(NetworkMgr2::ResolveIPv4(std::string(70, 'x') + ".invalid"));
}

}  // namespace
}  // namespace halvorn
