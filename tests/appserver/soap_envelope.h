#pragma once
// SOAP request text as a WSDL-driven rpc/encoded client writes it, for tests and benches that
// post to the server without the module's SOAP client. Header-only, standard library only.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace korvane::testing {

// Element text: &, < and > escaped (the server's parser needs nothing else).
inline std::string XmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The call of OP in namespace NS with parts in0, in1, ... each given as (xsi:type, value).
inline std::string RpcEnvelope(const std::string& ns, const std::string& op,
                               const std::vector<std::pair<std::string, std::string>>& typedArgs) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<soapenv:Body><ns1:" +
        op +
        " soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:ns1=\"" +
        ns + "\">";
    for (std::size_t i = 0; i < typedArgs.size(); ++i) {
        std::string part = "in" + std::to_string(i);
        s += "<" + part + " xsi:type=\"" + typedArgs[i].first + "\">" + XmlText(typedArgs[i].second) + "</" +
             part + ">";
    }
    return s + "</ns1:" + op + "></soapenv:Body></soapenv:Envelope>";
}

}  // namespace korvane::testing
