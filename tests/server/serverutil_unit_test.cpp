// Address rules and composed messages of the service client; no server needed.

#include <gtest/gtest.h>
#include <malloc.h>

#include "platform/dataset/dataset.h"
#include "server/BillXmlEx.h"
#include "server/Global.h"
#include "server/ServerUtil.h"

using namespace korvane;

TEST(ServerUtilAddressTest, NormalisesAsTheTableSays) {
    struct Case {
        const char* given;
        const char* protocol;
        const char* expected;
        bool missing;
    };
    const Case cases[] = {
        {"http://h", "", "http://h:9080", false},
        {"http://h:8080", "", "http://h:8080", false},
        {"https://h:1", "http", "https://h:1", false},
        // The port goes at the end of the text, not after the host.
        {"http://h/x", "", "http://h/x:9080", false},
        // Only the first 30 characters after "://" are searched for ':'.
        {"http://abcdefghijklmnopqrstuvwxyz0123/p:1", "", "http://abcdefghijklmnopqrstuvwxyz0123/p:1:9080",
         false},
        {"http://abcdefghijklmnopqrstuvwxyz0:1", "", "http://abcdefghijklmnopqrstuvwxyz0:1", false},
        // The 30th character is the last one searched.
        {"http://abcdefghijklmnopqrstuvwxyz012:1", "", "http://abcdefghijklmnopqrstuvwxyz012:1", false},
        {"http://abcdefghijklmnopqrstuvwxyz0123:1", "", "http://abcdefghijklmnopqrstuvwxyz0123:1:9080",
         false},
        {"h", "http", "http://h:9080", false},
        {"h:7001", "t3", "t3://h:7001", false},
        // The search starts after the first "://" of the whole text, also one the protocol holds.
        {"h", "http://", "http://://h", false},
        {"h", "", "h", true},
        {"h:7001", "", "h:7001", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        bool missing = !c.missing;
        EXPECT_EQ(NormaliseServerAddress(c.given, c.protocol, &missing), c.expected);
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(ServerUtilAddressTest, MissingProtocolShowsTheNoticeOnceAndKeepsTheAddress) {
    std::vector<std::pair<std::string, std::string>> shown;
    SetMessageSink(
        [&](const std::string& text, const std::string& caption) { shown.emplace_back(text, caption); });
    HostContext().ServerProtocol.clear();
    TServerUtil util("myhost");
    EXPECT_EQ(util.ServerAddress, "myhost");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "调用者未传入服务协议!myhost");
    EXPECT_EQ(shown[0].second, "提示");
    EXPECT_EQ(util.WsdlAddress("DataQueryBS"), "myhost/KxARVOWeb/services/DataQueryBS?wsdl");

    // The missing protocol surfaces at the first client creation, with the connection message.
    try {
        util.GetService("DataQueryBS");
        ADD_FAILURE() << "created a client without a protocol";
    } catch (const EServerError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "连接J2EE服务器失败！\n\rmyhost/KxARVOWeb/services/DataQueryBS?wsdl\n\r", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(util.Servers.size(), 1u);

    HostContext().ServerProtocol = "http";
    TServerUtil withProtocol("myhost");
    EXPECT_EQ(withProtocol.ServerAddress, "http://myhost:9080");
    EXPECT_EQ(withProtocol.WsdlAddress("KxWorkFlowBS"),
              "http://myhost:9080/KxARVOWeb/services/KxWorkFlowBS?wsdl");
    EXPECT_EQ(shown.size(), 1u);
    HostContext().ServerProtocol.clear();
    SetMessageSink(nullptr);
}

TEST(ServerUtilMessageTest, ComposesTheThreeMessagesByteForByte) {
    EXPECT_EQ(ConnectFailedMessage("W", "C"), "连接J2EE服务器失败！\n\rW\n\rC");
    EXPECT_EQ(GetRmtDataFailedMessage("select 1", "C"),
              "[GetRmtData]：从服务端获取数据失败！\r\nselect 1\r\n\r\nC");
    EXPECT_EQ(UpdateDeltaFailedMessage("XTMENU", "C"),
              "[UpdateDelta]：更新数据表[XTMENU]数据失败！\r\n\r\nC");
}

// Heap bytes in use on this process (arena and mapped chunks).
std::int64_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
}

// The scratch buffers that writing and packing a delta reuse keep the capacity of the largest
// one; none of it may outlive the service client (FreeServerUtil ends every MenuSetup call).
TEST(ServerUtilBuffersTest, DeltaBuffersGoWithTheServiceClient) {
    auto delta = [](int rows) {
        dataset::Dataset ds;
        ds.CreateDataSet(
            {{"BM", dataset::FieldType::String, 20}, {"MENUNAME", dataset::FieldType::String, 80}});
        for (int i = 0; i < rows; ++i) {
            ds.Append();
            ds.Fields(0).SetAsString(std::to_string(i));
            ds.Fields(1).SetAsString("菜单" + std::to_string(i * 7919) + std::string(40, 'x'));
            ds.Post();
        }
        return GetDeltaPacket(ds).size();
    };
    delta(10);  // converters and compressor states, which are kept, exist from here on
    const std::int64_t before = HeapInUse();
    ASSERT_GT(delta(40000), 100000u);
    FreeServerUtil();
    EXPECT_LT(HeapInUse() - before, 256 * 1024);
}
