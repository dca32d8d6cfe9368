#pragma once
// Helpers of the app server's own tests: raw SOAP calls over HTTP (so that envelopes can
// be varied and broken on purpose), delta packets packed as the module sends them, and
// query results read back through the dataset's packet reader.

#include <httplib.h>
#include <strings.h>

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "packing.h"
#include "platform/dataset/dataset.h"
#include "server_fixture.h"
#include "soap_envelope.h"

namespace korvane::testing {

struct SoapReply {
    int status = 0;
    std::string body;
    bool fault = false;
    std::string faultString;
    std::string result;  // text of the <op>Return element
};

inline SoapReply ReadReply(int status, std::string body) {
    SoapReply r;
    r.status = status;
    r.body = std::move(body);
    pugi::xml_document doc;
    if (!doc.load_buffer(r.body.data(), r.body.size())) return r;
    for (auto n : doc.select_nodes("//*[local-name()='Fault']")) {
        r.fault = true;
        r.faultString = n.node().child_value("faultstring");
    }
    for (auto n :
         doc.select_nodes("//*[substring(local-name(), string-length(local-name()) - 5) = 'Return']"))
        r.result = n.node().child_value();
    return r;
}

inline SoapReply Post(const AppServerProcess& server, const std::string& service, const std::string& body) {
    httplib::Client cli(server.Host(), server.Port());
    cli.set_read_timeout(60);
    auto res = cli.Post(("/KxARVOWeb/services/" + service).c_str(), {{"SOAPAction", "\"\""}}, body,
                        "text/xml; charset=utf-8");
    if (!res) {
        SoapReply failed;
        failed.status = -1;
        failed.body = "transport error " + std::to_string(static_cast<int>(res.error()));
        return failed;
    }
    return ReadReply(res->status, res->body);
}

// An rpc/encoded request as a WSDL-driven client writes it: parts in0, in1, ... typed.
inline std::string Envelope(const std::string& service, const std::string& op,
                            const std::vector<std::pair<std::string, std::string>>& typedArgs) {
    return RpcEnvelope("urn:" + service, op, typedArgs);
}

inline SoapReply GetData(const AppServerProcess& server, const std::string& source, const std::string& sql) {
    return Post(server, "DataQueryBS",
                Envelope("DataQueryBS", "getData", {{"xsd:string", source}, {"xsd:string", sql}}));
}

inline SoapReply UpdateData(const AppServerProcess& server, const std::string& source,
                            const std::string& table, const std::string& keys, const std::string& packet) {
    return Post(
        server, "DataQueryBS",
        Envelope(
            "DataQueryBS", "updateData",
            {{"xsd:string", source}, {"xsd:string", table}, {"xsd:string", keys}, {"xsd:string", packet}}));
}

inline SoapReply AutoId(const AppServerProcess& server, const std::string& source, const std::string& key,
                        const std::string& field, int start, int step) {
    return Post(server, "DataQueryBS",
                Envelope("DataQueryBS", "getAutoProduceID",
                         {{"xsd:string", source},
                          {"xsd:string", key},
                          {"xsd:string", field},
                          {"xsd:int", std::to_string(start)},
                          {"xsd:int", std::to_string(step)}}));
}

// A query result read back: field definitions and typed rows.
struct Rows {
    std::vector<dataset::FieldDef> fields;
    std::vector<std::vector<dataset::Value>> rows;

    int Index(const std::string& name) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (strcasecmp(fields[i].name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
        return -1;
    }
    // The text form of a cell ("" for null).
    std::string Text(std::size_t row, const std::string& field) const {
        int i = Index(field);
        if (i < 0 || row >= rows.size()) return "<missing>";
        return dataset::ValueToText(rows[row][i], fields[i].type);
    }
};

inline Rows ReadRows(const std::string& result) {
    Rows r;
    std::string packet = appserver::Unpack(result, 1u << 30);
    dataset::ReadPacket(
        packet, [&](const std::vector<dataset::FieldDef>& f) { r.fields = f; },
        [&](std::vector<dataset::Value>&& v, int) { r.rows.push_back(std::move(v)); });
    return r;
}

// A delta packet as the module writes it (declared gb2312, GBK bytes), packed.
inline std::string DeltaPacket(const std::string& fieldsXml, const std::string& rowsXml);

}  // namespace korvane::testing

#include "platform/text/text.h"

inline std::string korvane::testing::DeltaPacket(const std::string& fieldsXml, const std::string& rowsXml) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?><DATAPACKET version=\"2.0\">"
        "<METADATA><FIELDS>" +
        fieldsXml + "</FIELDS><PARAMS DATASET_DELTA=\"1\"/></METADATA><ROWDATA>" + rowsXml +
        "</ROWDATA></DATAPACKET>";
    return appserver::Pack(korvane::text::Utf8ToGbk(xml));
}
