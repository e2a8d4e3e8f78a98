// The parts of the session handler that need no connection: the class-to-number registry,
// host-side handler bookkeeping, session ids and Reset.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "net/NetHandler2.h"
#include "net/NetMsg.pb.h"
#include "net_test_support.h"

namespace halvorn {
namespace {

using nettest::LogCapture;

// package SProtoSpace; enum MsgId { Login_id = 1001; Chat_id = 1002; Missing_id = 1003;
// Item_idList_id = 1004; }  messages Login, Chat, ItemList.
class RegistryTest : public ::testing::Test {
 protected:
  // Builds the schema at run time in a pool of its own, so the enum can hold entries that match no
  // message without adding them to the program's generated types.
  void SetUp() override {
    google::protobuf::FileDescriptorProto file;
    file.set_name("msg_test.proto");
    file.set_package("SProtoSpace");
    file.set_syntax("proto3");
    for (const char* m : {"Login", "Chat", "ItemList"}) file.add_message_type()->set_name(m);
    auto* e = file.add_enum_type();
    e->set_name("MsgId");
    // proto3 requires the first enum value to be 0, hence None_id. Like Missing_id it has no
    // message of its name, so Start logs both as not found while the other three are mapped.
    const std::pair<const char*, int> values[] = {
        {"None_id", 0}, {"Login_id", 1001}, {"Chat_id", 1002}, {"Missing_id", 1003}, {"Item_idList_id", 1004}};
    for (const auto& [name, number] : values) {
      auto* v = e->add_value();
      v->set_name(name);
      v->set_number(number);
    }
    // BuildFile returns null for an invalid schema, and a fatal failure in SetUp keeps the test
    // body from running with an empty pool.
    ASSERT_NE(pool.BuildFile(file), nullptr);
  }
  google::protobuf::DescriptorPool pool;
};

TEST_F(RegistryTest, StartMapsClassesToNumbers) {
  // Must come before the handler, because the "Base Net Handler" line counted at the end is logged
  // by the constructor.
  LogCapture log;
  NetHandler2 h("reg");
  h.SetDescriptorPool(&pool);
  // The pool and the enum names are set before Start, which reads both. The unknown second name is
  // logged and does not undo the mapping of the first.
  h.SetMsgEnum({"SProtoSpace.MsgId", "SProtoSpace.Nope"});
  h.Start();
  EXPECT_EQ(h.GetProtoId(pool.FindMessageTypeByName("SProtoSpace.Login")), 1001u);
  EXPECT_EQ(h.GetProtoId(pool.FindMessageTypeByName("SProtoSpace.Chat")), 1002u);
  EXPECT_EQ(h.GetProtoId(pool.FindMessageTypeByName("SProtoSpace.ItemList")), 1004u);  // every "_id" removed
  EXPECT_EQ(h.GetProtoId(net::NetMsg::descriptor()), NetHandler2::INVALID_PROTO_ID);
  EXPECT_EQ(h.GetProtoId<net::NetMsg>(), NetHandler2::INVALID_PROTO_ID);
  EXPECT_FALSE(NetHandler2::IsValidProtoId(h.GetProtoId<net::NetMsg>()));
  // 0 counts as a valid number, so a result of GetProtoId has to be tested with IsValidProtoId and
  // not compared with zero.
  EXPECT_TRUE(NetHandler2::IsValidProtoId(0));
  EXPECT_EQ(log.count("Enum SProtoSpace.Nope not exist."), 1u);
  EXPECT_EQ(log.count("Can't find SProtoSpace.Missing"), 1u);
  EXPECT_EQ(log.count("Can't find SProtoSpace.None"), 1u);
  EXPECT_EQ(log.count("Base Net Handler reg"), 1u);
}

// Start with no enum names is allowed: it maps nothing and does not log a missing enum.
TEST_F(RegistryTest, EmptyMsgEnumRecordsNothing) {
  LogCapture log;
  NetHandler2 h("reg");
  h.SetDescriptorPool(&pool);
  h.Start();
  EXPECT_EQ(h.GetProtoId(pool.FindMessageTypeByName("SProtoSpace.Login")), NetHandler2::INVALID_PROTO_ID);
  EXPECT_FALSE(log.contains("not exist"));
}

TEST(NetHandler2Basics, FieldsSessionIdsAndReset) {
  LogCapture log;
  NetHandler2 a("alpha");
  NetHandler2 b("beta");
  EXPECT_EQ(a.Netstate(), NetState2::Connected);  // the zero value, before any connect
  EXPECT_EQ(a.HandlerName(), "alpha");
  a.SetHandlerName("gamma");
  EXPECT_EQ(a.HandlerName(), "gamma");
  a.SetNetstate(NetState2::ReConnecting);
  EXPECT_EQ(a.Netstate(), NetState2::ReConnecting);
  EXPECT_EQ(a.LastError(), 0);

  // The ids come from one counter shared by all handlers, so b's id falls between the two of a.
  // Queueing needs no connection.
  const uint32_t first = a.QueueSend(1, {});
  const uint32_t second = b.QueueSend(1, {});
  const uint32_t third = a.QueueSend(1, {});
  EXPECT_GE(first, 1u);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, first + 2);

  a.Reset();
  EXPECT_EQ(a.Netstate(), NetState2::Disconnected);
  EXPECT_EQ(log.count("Reset gamma NetHandler2"), 1u);
  // Without a connection, Send frames but has nowhere to write.
  EXPECT_FALSE(a.Send(Protocol(1, {}, 1)));
  a.OnClose();
  EXPECT_EQ(log.count("OnClose"), 1u);
}

TEST(NetHandler2Basics, StateAndCodeNames) {
  EXPECT_STREQ(NetState2Name(NetState2::Connecting), "Connecting");
  EXPECT_STREQ(NetState2Name(NetState2::Disconnected), "Disconnected");
  EXPECT_STREQ(NetworkErrorCode2Name(NetworkErrorCode2::RecvBufferOverflowException), "RecvBufferOverflowException");
  EXPECT_STREQ(NetworkErrorCode2Name(static_cast<NetworkErrorCode2>(99)), "Unknown");
  // These numbers are visible to scripts, which may compare a code or state with a plain number,
  // so reordering either enum would break them without a compile error.
  EXPECT_EQ(static_cast<int>(NetworkErrorCode2::SendDataException), 7);
  EXPECT_EQ(static_cast<int>(NetState2::Disconnected), 3);
}

}  // namespace
}  // namespace halvorn
