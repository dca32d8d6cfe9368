/*
 * Holds the module's one connection object and runs queries and updates through it. GetRmtData and
 * UpdateDelta ask GetDataQueryService for a client; GetServiceByName builds the TServerUtil on
 * demand, and GetService finds or creates the client. Query answers pass through PacketBytes
 * before a dataset loads them. The sink and the connection object are function-local statics used
 * without locks, so calls must stay on one thread. FreeServerUtil drops the connection object,
 * after which client references are dead.
 */
#include "server/ServerUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/text/text.h"
#include "server/BillXmlEx.h"
#include "server/Global.h"
#include "server/ServerPackage.h"

namespace korvane {

namespace {

TMessageSink& Sink() {
    static TMessageSink sink;
    return sink;
}

void ShowMessage(const std::string& text, const std::string& caption) {
    if (Sink()) {
        Sink()(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

std::unique_ptr<TServerUtil>& ModuleServerUtil() {
    static std::unique_ptr<TServerUtil> util;
    return util;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding named by the XML declaration that opens `text`, or "" when there is none (no
// declaration, or one without encoding: UTF-8). Reads only the declaration's own
// pseudo-attributes, so nothing in the rows can be taken for it; a malformed declaration gives
// "" and is left to the loader to refuse.
std::string DeclaredEncoding(std::string_view text) {
    // Byte 5 must be blank, so another instruction such as "<?xml-stylesheet" is not taken for a
    // declaration; the size test comes first to make text[5] readable.
    if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsXmlSpace(text[5])) return {};
    std::size_t p = 5;
    auto skipSpace = [&] {
        while (p < text.size() && IsXmlSpace(text[p])) ++p;
    };
    // For version="1.0" encoding="GBK" the first round skips version and its value, and the second
    // returns GBK as written, case included.
    for (;;) {
        skipSpace();
        const std::size_t nameStart = p;
        while (p < text.size() && std::isalpha(static_cast<unsigned char>(text[p]))) ++p;
        if (p == nameStart) return {};  // "?>" or something that is no pseudo-attribute
        const std::string_view name = text.substr(nameStart, p - nameStart);
        skipSpace();
        if (p >= text.size() || text[p] != '=') return {};
        ++p;
        skipSpace();
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return {};
        const std::size_t end = text.find(text[p], p + 1);
        if (end == std::string_view::npos) return {};
        if (name == "encoding") return std::string(text.substr(p + 1, end - p - 1));
        p = end + 1;
    }
}

// A plain packet arrives as characters in the envelope (UTF-8 here); its declaration names the
// bytes the loader must see, so a GBK-declared packet goes back to GBK. Packed packets are
// bytes already.
std::string PacketBytes(const std::string& soapText) {
    // ASCII characters have the same bytes in UTF-8 and GBK, so such a text needs no recoding
    // whatever it declares.
    if (soapText.empty() || soapText[0] != '<' || text::IsAscii(soapText)) return UnpackResponse(soapText);
    std::string enc = DeclaredEncoding(soapText);
    for (auto& c : enc) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (enc == "gb2312" || enc == "gbk" || enc == "cp936" || enc == "gb18030")
        return text::Utf8ToGbkXml(soapText);
    return soapText;
}

}  // namespace

void SetMessageSink(TMessageSink sink) { Sink() = std::move(sink); }

std::string ConnectFailedMessage(const std::string& wsdlAddress, const std::string& cause) {
    return "连接J2EE服务器失败！\n\r" + wsdlAddress + "\n\r" + cause;
}

std::string GetRmtDataFailedMessage(const std::string& sql, const std::string& cause) {
    return "[GetRmtData]：从服务端获取数据失败！\r\n" + sql + "\r\n\r\n" + cause;
}

std::string UpdateDeltaFailedMessage(const std::string& table, const std::string& cause) {
    return "[UpdateDelta]：更新数据表[" + table + "]数据失败！\r\n\r\n" + cause;
}

std::string NormaliseServerAddress(const std::string& address, const std::string& protocol,
                                   bool* missingProtocol) {
    if (missingProtocol) *missingProtocol = false;
    std::string result = address;
    auto sep = result.find("://");
    if (sep == std::string::npos) {
        if (protocol.empty()) {
            if (missingProtocol) *missingProtocol = true;
            return result;
        }
        result = protocol + "://" + result;
        sep = result.find("://");
    }
    // The search starts after "://", so the protocol's own colon is not mistaken for a port. With
    // protocol "http", "srv" becomes "http" + "://" + "srv" + ":9080", while "srv:80" gets no
    // second port.
    if (result.substr(sep + 3, 30).find(':') == std::string::npos) result += ":9080";
    return result;
}

TServerUtil::TServerUtil(const std::string& address) {
    bool missing = false;
    ServerAddress = NormaliseServerAddress(address, HostContext().ServerProtocol, &missing);
    if (missing) ShowMessage("调用者未传入服务协议!" + ServerAddress, "提示");
}

int TServerUtil::FindService(std::string_view name) const {
    for (std::size_t i = 0; i < Servers.size(); ++i)
        if (Servers[i].ServiceName == name) return static_cast<int>(i);
    return -1;
}

std::string TServerUtil::WsdlAddress(const std::string& name) const {
    return ServerAddress + "/KxARVOWeb/services" + "/" + name + "?wsdl";
}

soap::SoapClient& TServerUtil::CreateClient(TServer& entry) {
    const std::string wsdl = WsdlAddress(entry.ServiceName);
    // The client goes into the entry as the last step, so one that failed half-way is not cached:
    // the entry keeps its null Client and the next GetService tries again.
    try {
        auto client = std::make_unique<soap::SoapClient>();
        client->mssoapinit(wsdl);
        client->SetConnectorProperty("Timeout", kServiceTimeoutMs);
        client->SetConnectorProperty("ConnectTimeout", kServiceTimeoutMs);
        // An answer larger than anything the module would unpack is refused as it arrives.
        client->SetResponseLimit(DecompressLimit());
        entry.Client = std::move(client);
    } catch (const std::exception& e) {
        throw EServerError(ConnectFailedMessage(wsdl, e.what()));
    }
    return *entry.Client;
}

soap::SoapClient& TServerUtil::GetService(const std::string& name) {
    int i = FindService(name);
    // The entry is added before its client exists, so a failed creation leaves a named entry with
    // a null Client. Growing the vector moves the unique_ptr but not the client it owns, so
    // references handed out earlier stay good.
    if (i == -1) {
        Servers.push_back(TServer{name, nullptr});
        return CreateClient(Servers.back());
    }
    TServer& entry = Servers[static_cast<std::size_t>(i)];
    if (!entry.Client) return CreateClient(entry);
    return *entry.Client;
}

TServerUtil* CurrentServerUtil() noexcept { return ModuleServerUtil().get(); }

soap::SoapClient& GetServiceByName(const std::string& name) {
    auto& util = ModuleServerUtil();
    // ServerName is read at creation, so a change in the host context has no effect on an existing
    // object until FreeServerUtil drops it.
    if (!util) util = std::make_unique<TServerUtil>(HostContext().ServerName);
    return util->GetService(name);
}

soap::SoapClient& GetDataQueryService() { return GetServiceByName("DataQueryBS"); }
soap::SoapClient& GetWorkFlowService() { return GetServiceByName("KxWorkFlowBS"); }

void FreeServerUtil() {
    ModuleServerUtil().reset();
    ReleaseDeltaBuffers();
    ReleasePacketBuffers();
}

dataset::DatasetData GetRmtData(const std::string& source, const std::string& sql) {
    // Outside the try block, so a connection failure keeps its own message instead of being
    // wrapped in the query's.
    soap::SoapClient& client = GetDataQueryService();
    try {
        soap::Result result = client.Call("getData", {source, sql});
        // The answer is loaded into a scratch dataset, so a packet that fails to load touches no
        // dataset of the caller.
        dataset::Dataset scratch;
        scratch.LoadFromPacket(PacketBytes(result.text));
        return scratch.Data();
    } catch (const std::exception& e) {
        throw EServerError(GetRmtDataFailedMessage(sql, e.what()));
    }
}

void UpdateDelta(dataset::Dataset& ds, const std::string& source, const std::string& table,
                 const std::string& keyFields) {
    // Unlike in GetRmtData, the connection is made inside the try block, so its message becomes
    // the cause within the update message.
    try {
        if (ds.State() == dataset::DatasetState::Edit || ds.State() == dataset::DatasetState::Insert)
            ds.Post();
        std::string packet = GetDeltaPacket(ds);
        GetDataQueryService().Call("updateData",
                                   {source, table, keyFields, soap::Variant{std::move(packet)}});
        // Merged after the server call has returned: an exception skips this, and the changes stay
        // pending for another attempt.
        if (ds.Active()) ds.MergeChangeLog();
    } catch (const std::exception& e) {
        throw EServerError(UpdateDeltaFailedMessage(table, e.what()));
    }
}

}  // namespace korvane
