/*
 * Translates between SOAP 1.1 text and the service operations: a request envelope becomes an
 * operation name with string arguments, and a result or a Fault becomes a response envelope. The
 * catalogue's definitions drive it, giving ParseCall the argument types, BuildResponse the return
 * type and BuildWsdl the service description. ParseCall refuses NUL, converts the encoding, parses
 * in place and bounds the depth, in that order, before it checks envelope, headers and operation
 * and reads the arguments. The errors it raises itself carry the Client code, which BuildFault
 * writes as the faultcode.
 */
#include "soap.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

#include "packing.h"
#include "platform/text/text.h"

namespace korvane::appserver {
namespace {

// Elements are matched by these URIs, compared exactly, because each client chooses its own
// prefixes.
constexpr const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEnv12Ns = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kEncNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Returns the part after the first colon, or the whole name when there is none: soapenv:Body gives
// Body. The view points into qname, which must stay alive.
std::string_view LocalName(const char* qname) {
    std::string_view n(qname);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The counterpart of LocalName: soapenv:Body gives soapenv, while Body gives an empty view, which
// NamespaceOf reads as the default namespace.
std::string_view Prefix(const char* qname) {
    std::string_view n(qname);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon);
}

// The namespace bound to a prefix in the scope of a node; nullptr when unbound.
const char* NamespaceOf(pugi::xml_node node, std::string_view prefix) {
    // The innermost declaration wins because the search climbs from the node to its ancestors.
    // Prefix soapenv is looked up as xmlns:soapenv, an empty prefix as plain xmlns.
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n; n = n.parent())
        if (auto a = n.attribute(attr.c_str())) return a.value();
    return nullptr;
}

// An unbound prefix and a missing default namespace both give an empty string, so callers can use
// strcmp without a null test.
const char* ElementNamespace(pugi::xml_node node) {
    const char* ns = NamespaceOf(node, Prefix(node.name()));
    return ns ? ns : "";
}

// Returns the first direct child element with this local name and namespace, or a null node that
// tests false.
pugi::xml_node Child(pugi::xml_node parent, std::string_view local, const char* ns) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c.name()) == local &&
            std::strcmp(ElementNamespace(c), ns) == 0)
            return c;
    return {};
}

pugi::xml_attribute AttributeNs(pugi::xml_node node, std::string_view local, const char* ns) {
    for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view p = Prefix(a.name());
        // In XML a default namespace does not apply to attributes, so an unprefixed nil or
        // mustUnderstand belongs to no namespace and is passed over.
        if (p.empty() || LocalName(a.name()) != local) continue;
        const char* bound = NamespaceOf(node, p);
        if (bound && std::strcmp(bound, ns) == 0) return a;
    }
    return {};
}

// Deeper envelopes are refused: the module's calls nest five levels, a multiRef a few more.
constexpr int kMaxDepth = 64;

// pugixml walks a tree without recursion, so neither search below grows the stack with the
// nesting of the input.
pugi::xml_node FindById(pugi::xml_node root, std::string_view id) {
    struct Walker : pugi::xml_tree_walker {
        std::string_view id;
        pugi::xml_node found;
        bool for_each(pugi::xml_node& n) override {
            // A hit makes for_each return false, which stops the walk, so the first match in
            // document order is kept.
            if (n.type() == pugi::node_element && id == n.attribute("id").value()) found = n;
            return !found;
        }
    } walker;
    walker.id = id;
    root.traverse(walker);
    return walker.found;
}

void CheckDepth(pugi::xml_document& doc) {
    struct Walker : pugi::xml_tree_walker {
        // pugixml counts the root element as depth 0, so nodes at depths 0 to 63 pass and one at
        // depth 64 stops the walk; text nodes count too. The limit also bounds the climb in
        // NamespaceOf.
        bool for_each(pugi::xml_node&) override { return depth() < kMaxDepth; }
    } walker;
    if (!doc.traverse(walker))
        throw Fault("the request nests elements deeper than " + std::to_string(kMaxDepth) + " levels",
                    Fault::Code::Client);
}

// XML allows no NUL character, neither as a byte nor as a reference; the parser would keep it
// and every value would end there ("MAIN&#0;x" read as MAIN).
void RefuseNul(std::string_view body) {
    if (body.find('\0') != std::string_view::npos)
        throw Fault("the request holds a NUL byte, which XML does not allow", Fault::Code::Client);
    // Looks for references whose digits are all zeros, decimal or hex: &#0; and &#x00; are
    // refused, while &#048; stops at the 4 and passes.
    for (std::size_t p = body.find("&#"); p != std::string_view::npos; p = body.find("&#", p + 2)) {
        std::size_t i = p + 2;
        bool hex = i < body.size() && (body[i] == 'x' || body[i] == 'X');
        if (hex) ++i;
        // Remembers where the digits begin, so that a reference without any digits does not count
        // as zero.
        std::size_t digits = i;
        while (i < body.size() && body[i] == '0') ++i;
        bool zero = i > digits && i < body.size() && body[i] == ';';
        if (zero)
            throw Fault("the request holds the character reference " +
                            std::string(body.substr(p, i + 1 - p)) + " (NUL), which XML does not allow",
                        Fault::Code::Client);
    }
}

// Joins the direct text and CDATA pieces, since the parser splits a value around comments and
// CDATA sections; text inside child elements is left out.
std::string Text(pugi::xml_node node) {
    std::string s;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    return s;
}

// An envelope declared in a GBK code page is converted first (in place): pugixml reads UTF
// encodings only.
void ToUtf8Document(std::string& doc) {
    std::string_view body = doc;
    // A document that does not start with a declaration, or whose declaration names no encoding,
    // goes to pugixml unchanged.
    if (body.rfind("<?xml", 0) != 0) return;
    auto end = body.find("?>");
    if (end == std::string_view::npos) return;
    std::string decl(body.substr(0, end));
    std::string lower = decl;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto enc = lower.find("encoding");
    if (enc == std::string::npos) return;
    // The name stands between matching quotes, single or double; encoding="GBK" gives gbk, as it
    // is cut from the lower-cased copy.
    auto q = lower.find_first_of("\"'", enc);
    if (q == std::string::npos) return;
    auto q2 = lower.find(lower[q], q + 1);
    std::string name = lower.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
    if (name == "utf-8" || name == "utf8" || name.rfind("utf-16", 0) == 0) return;
    if (!korvane::text::IsKnownEncoding(name))
        throw Fault("the request declares the unsupported encoding '" + Echo(name) + "'",
                    Fault::Code::Client);
    try {
        // The old declaration is dropped, since its encoding name no longer fits the converted
        // text. The right side is complete before doc is assigned, which matters because body is a
        // view into doc.
        doc = "<?xml version=\"1.0\"?>" + korvane::text::ToUtf8(body.substr(end + 2), name);
    } catch (const std::exception& e) {
        throw Fault(std::string("the request is not valid ") + Echo(name) + ": " + e.what(),
                    Fault::Code::Client);
    }
}

// A packed result (Base64) has nothing to escape: a few vectorised scans show that, and the
// text is copied whole. Otherwise runs of ordinary characters are copied between escapes.
void Escape(std::string& out, std::string_view s, bool attribute) {
    auto has = [&](char c) { return std::memchr(s.data(), c, s.size()) != nullptr; };
    if (!has('&') && !has('<') && !has('>') && !has('\r') && !(attribute && has('"'))) {
        out.append(s);
        return;
    }
    // start marks the first byte not yet copied. For a<b, the run a is copied at the '<', then the
    // escape, and start moves to b, which the last append writes.
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char* rep = nullptr;
        switch (s[i]) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                rep = attribute ? "&quot;" : nullptr;
                break;
            case '\r':
                // A receiving parser would turn a literal carriage return into a line feed; as a
                // reference it survives.
                rep = "&#13;";
                break;
            default:
                break;
        }
        if (!rep) continue;
        out.append(s.substr(start, i - start));
        out += rep;
        start = i + 1;
    }
    out.append(s.substr(start));
}

// BuildResponse and BuildFault append to this opening and must close it with kEnvelopeEnd. It
// declares the soapenv, xsd and xsi prefixes that the response elements use.
const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<soapenv:Body>";
const char* kEnvelopeEnd = "</soapenv:Body></soapenv:Envelope>";

}  // namespace

// Matches the name exactly, case included. The pointer leads into operations and lasts no longer
// than that vector; nullptr means no such operation.
const OperationDef* ServiceDef::Find(std::string_view op) const {
    for (const auto& o : operations)
        if (o.name == op) return &o;
    return nullptr;
}

const std::vector<ServiceDef>& ServiceCatalogue() {
    // An operation is its name, its argument types in the order in0, in1 and so on, and its return
    // type, empty when it returns nothing. A change here alters both the published WSDL and the
    // requests ParseCall accepts. The static list is built on first use and stays, so pointers
    // from FindService remain valid.
    static const std::vector<ServiceDef> services = {
        {"DataQueryBS",
         {{"getData", {"xsd:string", "xsd:string"}, "xsd:string"},
          {"updateData", {"xsd:string", "xsd:string", "xsd:string", "xsd:anyType"}, ""},
          {"getAutoProduceID", {"xsd:string", "xsd:string", "xsd:string", "xsd:int", "xsd:int"}, "xsd:int"}}},
        {"KxWorkFlowBS", {{"getProcessid", {"xsd:string", "xsd:string"}, "xsd:string"}}},
    };
    return services;
}

const ServiceDef* FindService(std::string_view name) {
    for (const auto& s : ServiceCatalogue())
        if (s.name == name) return &s;
    return nullptr;
}

// BuildWsdl, ParseCall and BuildResponse all take the namespace from here, so the published one is
// the one requests are checked against: DataQueryBS gives urn:DataQueryBS.
std::string ServiceNamespace(const ServiceDef& service) { return "urn:" + service.name; }

// Builds an RPC/encoded WSDL in the order messages, port type, binding, service. The sections
// refer to each other by name through the impl prefix, which is bound to the target namespace, so
// a name changed in one section must change in the others.
std::string BuildWsdl(const ServiceDef& service, const std::string& address) {
    const std::string ns = ServiceNamespace(service);
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto defs = doc.append_child("wsdl:definitions");
    // pugixml copies assigned strings, so the temporaries passed below as c_str() may end with
    // their statement.
    defs.append_attribute("targetNamespace") = ns.c_str();
    defs.append_attribute("xmlns:impl") = ns.c_str();
    defs.append_attribute("xmlns:wsdl") = "http://schemas.xmlsoap.org/wsdl/";
    defs.append_attribute("xmlns:wsdlsoap") = "http://schemas.xmlsoap.org/wsdl/soap/";
    defs.append_attribute("xmlns:soapenc") = kEncNs;
    defs.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";

    for (const auto& op : service.operations) {
        auto req = defs.append_child("wsdl:message");
        req.append_attribute("name") = (op.name + "Request").c_str();
        for (std::size_t i = 0; i < op.inputTypes.size(); ++i) {
            auto part = req.append_child("wsdl:part");
            // ParseCall looks for arguments under these same part names.
            part.append_attribute("name") = ("in" + std::to_string(i)).c_str();
            part.append_attribute("type") = op.inputTypes[i].c_str();
        }
        auto resp = defs.append_child("wsdl:message");
        resp.append_attribute("name") = (op.name + "Response").c_str();
        // An operation without a return type still needs its response message, because the port
        // type refers to it; the message just has no part.
        if (!op.returnType.empty()) {
            auto part = resp.append_child("wsdl:part");
            part.append_attribute("name") = (op.name + "Return").c_str();
            part.append_attribute("type") = op.returnType.c_str();
        }
    }

    auto portType = defs.append_child("wsdl:portType");
    portType.append_attribute("name") = service.name.c_str();
    for (const auto& op : service.operations) {
        auto o = portType.append_child("wsdl:operation");
        o.append_attribute("name") = op.name.c_str();
        // A space-separated list without a leading space: three arguments give "in0 in1 in2".
        std::string order;
        for (std::size_t i = 0; i < op.inputTypes.size(); ++i)
            order += (i ? " in" : "in") + std::to_string(i);
        o.append_attribute("parameterOrder") = order.c_str();
        auto in = o.append_child("wsdl:input");
        in.append_attribute("message") = ("impl:" + op.name + "Request").c_str();
        in.append_attribute("name") = (op.name + "Request").c_str();
        auto out = o.append_child("wsdl:output");
        out.append_attribute("message") = ("impl:" + op.name + "Response").c_str();
        out.append_attribute("name") = (op.name + "Response").c_str();
    }

    const std::string bindingName = service.name + "SoapBinding";
    auto binding = defs.append_child("wsdl:binding");
    binding.append_attribute("name") = bindingName.c_str();
    binding.append_attribute("type") = ("impl:" + service.name).c_str();
    auto sb = binding.append_child("wsdlsoap:binding");
    sb.append_attribute("style") = "rpc";
    sb.append_attribute("transport") = "http://schemas.xmlsoap.org/soap/http";
    for (const auto& op : service.operations) {
        auto o = binding.append_child("wsdl:operation");
        o.append_attribute("name") = op.name.c_str();
        o.append_child("wsdlsoap:operation").append_attribute("soapAction") = "";
        for (const char* dir : {"input", "output"}) {
            auto io = o.append_child((std::string("wsdl:") + dir).c_str());
            io.append_attribute("name") = (op.name + (dir[0] == 'i' ? "Request" : "Response")).c_str();
            auto body = io.append_child("wsdlsoap:body");
            body.append_attribute("encodingStyle") = kEncNs;
            body.append_attribute("namespace") = ns.c_str();
            body.append_attribute("use") = "encoded";
        }
    }

    auto svc = defs.append_child("wsdl:service");
    svc.append_attribute("name") = (service.name + "Service").c_str();
    auto port = svc.append_child("wsdl:port");
    port.append_attribute("binding") = ("impl:" + bindingName).c_str();
    port.append_attribute("name") = service.name.c_str();
    port.append_child("wsdlsoap:address").append_attribute("location") = address.c_str();

    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

SoapCall ParseCall(const ServiceDef& service, std::string_view body) {
    // Conversion and parsing change the buffer, so this overload works on a copy and leaves the
    // caller's bytes alone.
    std::string copy(body);
    return ParseCall(service, copy);
}

// Overwrites text while converting and parsing it, and the document's nodes point into that
// buffer, so text must stay untouched until the arguments are copied into result. Afterwards the
// caller can no longer use text as the request.
SoapCall ParseCall(const ServiceDef& service, std::string& text) {
    using C = Fault::Code;
    if (text.empty()) throw Fault("the request has no SOAP envelope (empty body)", C::Client);
    RefuseNul(text);
    ToUtf8Document(text);
    pugi::xml_document doc;
    // Defaults: no DOCTYPE processing, only the predefined and numeric entities. Parsed in
    // place: a large request is not copied again.
    auto parsed = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        throw Fault(std::string("the request is not well-formed XML: ") + parsed.description() +
                        " at offset " + std::to_string(parsed.offset),
                    C::Client);
    CheckDepth(doc);
    pugi::xml_node env = doc.document_element();
    if (LocalName(env.name()) != "Envelope") throw Fault("the request is not a SOAP envelope", C::Client);
    const char* envNs = ElementNamespace(env);
    // SOAP 1.2 is tested first so that its sender learns the cause; the next test would just
    // report a wrong namespace.
    if (std::strcmp(envNs, kEnv12Ns) == 0)
        throw Fault("SOAP 1.2 envelopes are not supported; send SOAP 1.1", C::Client);
    if (std::strcmp(envNs, kEnvNs) != 0)
        throw Fault(std::string("the envelope is not in the SOAP 1.1 namespace (") + envNs + ")", C::Client);
    // Headers are optional and ignored unless marked mustUnderstand with 1 or true; SOAP 1.1
    // requires a receiver to refuse such a header when it cannot process it.
    if (auto header = Child(env, "Header", kEnvNs)) {
        for (auto h = header.first_child(); h; h = h.next_sibling()) {
            if (h.type() != pugi::node_element) continue;
            auto mu = AttributeNs(h, "mustUnderstand", kEnvNs);
            if (mu && (std::strcmp(mu.value(), "1") == 0 || std::strcmp(mu.value(), "true") == 0))
                throw Fault(
                    "the header " + Echo(LocalName(h.name())) + " must be understood but is not supported",
                    C::Client);
        }
    }
    pugi::xml_node bodyNode = Child(env, "Body", kEnvNs);
    if (!bodyNode) throw Fault("the SOAP envelope has no Body", C::Client);
    pugi::xml_node call;
    // The first element in the Body is the call. Later siblings, such as multiRef elements, are
    // reached just through an href.
    for (auto c = bodyNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) {
            call = c;
            break;
        }
    if (!call) throw Fault("the SOAP Body holds no operation", C::Client);

    std::string opName(LocalName(call.name()));
    const std::string ns = ServiceNamespace(service);
    const char* callNs = ElementNamespace(call);
    // A call without a namespace is accepted; one that has a namespace must match exactly.
    if (*callNs && ns != callNs)
        throw Fault("the operation " + Echo(opName) + " is in the namespace " + Echo(callNs) + "; " +
                        service.name + " expects " + ns,
                    C::Client);
    const OperationDef* op = service.Find(opName);
    if (!op) throw Fault("the service " + service.name + " has no operation " + Echo(opName), C::Client);

    SoapCall result;
    result.operation = op->name;
    // Arguments are found by local name, so their order in the request does not matter; args
    // follows the catalogue's order. Of duplicates the first counts, and elements with other names
    // are ignored.
    for (std::size_t i = 0; i < op->inputTypes.size(); ++i) {
        const std::string part = "in" + std::to_string(i);
        pugi::xml_node arg;
        for (auto c = call.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && LocalName(c.name()) == part) {
                arg = c;
                break;
            }
        if (!arg) throw Fault(op->name + ": the argument " + part + " is missing", C::Client);
        // href="#id0" points to the element with id id0 elsewhere in the Body; + 1 drops the '#'.
        // From here arg is that element, so its text, nil and type are the ones read, and a
        // further href on it is not followed.
        if (auto href = arg.attribute("href"); href && href.value()[0] == '#') {
            auto target = FindById(bodyNode, href.value() + 1);
            if (!target)
                throw Fault(op->name + ": " + part + " refers to the missing element " + Echo(href.value()),
                            C::Client);
            arg = target;
        }
        std::string value = Text(arg);
        auto nil = AttributeNs(arg, "nil", kXsiNs);
        bool isNil = nil && (std::strcmp(nil.value(), "true") == 0 || std::strcmp(nil.value(), "1") == 0);
        // nil outranks any text: a string argument becomes empty, while an xsd:int is refused
        // below.
        if (isNil) value.clear();
        auto type = AttributeNs(arg, "type", kXsiNs);
        // The prefix is dropped because base64Binary is a schema type and base64 a SOAP encoding
        // type, each with its own namespace.
        std::string_view typeLocal = type ? LocalName(type.value()) : std::string_view();
        if (typeLocal == "base64Binary" || typeLocal == "base64") {
            try {
                value = value.empty() ? std::string() : Base64Decode(value);
            } catch (const std::exception&) {
                throw Fault(op->name + ": " + part + " is typed base64 but is not Base64", C::Client);
            }
        }
        // Surrounding whitespace and one leading plus are removed, since from_chars skips neither.
        // It must then use up the whole text: " +007 " becomes 7, while 12x, an empty value and
        // 2147483648 are refused.
        if (op->inputTypes[i] == "xsd:int") {
            std::string t = value;
            t.erase(0, t.find_first_not_of(" \t\r\n"));
            t.erase(t.find_last_not_of(" \t\r\n") + 1);
            if (!t.empty() && t[0] == '+') t.erase(0, 1);
            std::int32_t v = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (isNil || t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
                throw Fault(
                    op->name + ": " + part + " must be a 32-bit integer, not '" + value.substr(0, 40) + "'",
                    C::Client);
            value = std::to_string(v);
        }
        result.args.push_back(std::move(value));
    }
    return result;
}

std::string BuildResponse(const ServiceDef& service, const OperationDef& op, std::string_view value) {
    std::string out;
    // Reserves the value's size plus space for the wrapper, so a large result is not moved
    // repeatedly while the text grows.
    out.reserve(value.size() + 600);
    out += kEnvelopeStart;
    // op.name and op.returnType go in unescaped, so they must be free of XML special characters,
    // as those in the catalogue are.
    out += "<ns1:" + op.name +
           "Response soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"";
    Escape(out, ServiceNamespace(service), true);
    out += "\">";
    // Without a return type, value is ignored and the Response element stays empty.
    if (!op.returnType.empty()) {
        out += "<" + op.name + "Return xsi:type=\"" + op.returnType + "\">";
        Escape(out, value, false);
        out += "</" + op.name + "Return>";
    }
    out += "</ns1:" + op.name + "Response>";
    out += kEnvelopeEnd;
    return out;
}

std::string BuildFault(const Fault& fault) {
    std::string out = kEnvelopeStart;
    out += "<soapenv:Fault><faultcode>";
    out += fault.code() == Fault::Code::Client ? "soapenv:Client" : "soapenv:Server";
    out += "</faultcode><faultstring>";
    // The message may carry bytes from the request; keep the envelope valid UTF-8.
    std::string msg = fault.what();
    try {
        // Called just to see whether it throws; the converted text is dropped. If it throws, each
        // byte from 0x80 up becomes '?', which leaves plain ASCII.
        korvane::text::Utf8ToGbkXml(msg);
    } catch (const std::exception&) {
        for (char& c : msg)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    // XML 1.0 allows no characters below 0x20 except tab, line feed and carriage return, not even
    // as references, so the others become spaces.
    for (char& c : msg)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') c = ' ';
    Escape(out, msg, false);
    out += "</faultstring><detail/></soapenv:Fault>";
    out += kEnvelopeEnd;
    return out;
}

}  // namespace korvane::appserver
