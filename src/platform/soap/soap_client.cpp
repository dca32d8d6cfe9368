/*
 * Turns a WSDL 1.1 description into a table of callable operations and sends SOAP 1.1 requests
 * built from that table. A client first loads a WSDL through mssoapinit, which fetches it with
 * Perform and lets ParseWsdl fill the operation table and the endpoint; Call then looks up an
 * operation, writes the envelope, posts it through the same Perform and reads the first return
 * value. One curl handle and its request and response buffers are shared by these steps, so each
 * exchange overwrites the previous response. Failures at each stage surface as SoapError, whose
 * kind tells connection, time-out, HTTP, WSDL, fault and usage problems apart.
 */
#include "platform/soap/soap_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <tuple>
#include <utility>

#include "platform/text/text.h"

namespace korvane::soap {

namespace {

// These URIs are compared as plain strings and are not fetched. A SOAP 1.2 binding lives in a
// different namespace, so lookups with kWsdlSoapNs pass over it.
constexpr const char* kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
constexpr const char* kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// curl_global_init must run before handles are used and is not safely repeatable from several
// threads in older libraries. The once flag makes concurrent first constructors wait until it has
// finished.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "xsd:string" gives "string", and a name without a colon comes back whole. The view points into
// the argument, so it must not outlive that text.
std::string_view LocalName(std::string_view qname) {
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view Prefix(std::string_view qname) {
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// The namespace bound to a prefix ("" for the default namespace) in the scope of a node.
std::string ResolvePrefix(pugi::xml_node node, std::string_view prefix) {
    // An empty prefix looks for "xmlns", while "impl" looks for "xmlns:impl".
    std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // The walk starts at the node itself and moves outward, so the nearest declaration wins over
    // one on an ancestor. An empty value found on the way also ends the search, which is how
    // xmlns="" cancels an outer default namespace.
    for (auto n = node; n; n = n.parent()) {
        if (n.type() != pugi::node_element) continue;
        if (auto a = n.attribute(attr.c_str())) return a.value();
    }
    // XML binds this prefix implicitly, so documents may use it without declaring it.
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    return {};
}

std::string NamespaceOf(pugi::xml_node node) { return ResolvePrefix(node, Prefix(node.name())); }

// Matching goes by namespace and local name, so the prefix a document happens to choose does not
// matter. The cheap name test comes first because resolving the namespace climbs the ancestors.
bool Is(pugi::xml_node node, const char* ns, std::string_view local) {
    return node.type() == pugi::node_element && LocalName(node.name()) == local && NamespaceOf(node) == ns;
}

// A qualified name from an attribute value such as "impl:getDataRequest", resolved at node.
struct QName {
    std::string ns;
    std::string local;
    bool operator<(const QName& o) const { return std::tie(ns, local) < std::tie(o.ns, o.local); }
};

// A value without a prefix resolves to the default namespace in scope at the node, so the node
// passed must be the one that carries the attribute.
QName ResolveQName(pugi::xml_node node, std::string_view value) {
    return {ResolvePrefix(node, Prefix(value)), std::string(LocalName(value))};
}

// Attributes are looked up by local name: WSDL writers differ in how they prefix them.
pugi::xml_attribute AttrByLocal(pugi::xml_node node, std::string_view local) {
    for (auto a : node.attributes())
        if (LocalName(a.name()) == local) return a;
    return {};
}

// Visits direct children in document order and does not descend. There is no early exit, so a
// callback that wants the first match has to ignore the later ones itself.
template <typename F>
void ForChildren(pugi::xml_node parent, const char* ns, std::string_view local, F&& f) {
    for (auto c : parent.children())
        if (Is(c, ns, local)) f(c);
}

pugi::xml_node FirstChild(pugi::xml_node parent, const char* ns, std::string_view local) {
    for (auto c : parent.children())
        if (Is(c, ns, local)) return c;
    return {};
}

// Skips text and comments, so whitespace or a remark before the element does no harm.
pugi::xml_node FirstElement(pugi::xml_node parent) {
    for (auto c : parent.children())
        if (c.type() == pugi::node_element) return c;
    return {};
}

// The text of an element: its character data and CDATA children joined.
std::string ElementText(pugi::xml_node el) {
    std::string out;
    for (auto c : el.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return out;
}

// XML 1.0 text content; a carriage return is written as a reference so that it survives the
// receiver's end-of-line normalisation.
void AppendEscaped(std::string& out, std::string_view s, std::size_t argIndex) {
    for (char ch : s) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
            case '\n':
                out += ch;
                break;
            default:
                // Where char is signed, UTF-8 bytes such as 0xE4 are negative and would pass as
                // control characters. The cast turns that byte into 228, so multi-byte text goes
                // through unchanged.
                if (static_cast<unsigned char>(ch) < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(ch));
                    throw SoapError(SoapError::Kind::Usage, "argument " + std::to_string(argIndex + 1) +
                                                                " holds the control character " + hex +
                                                                ", which XML cannot carry");
                }
                out += ch;
        }
    }
}

// The encoding named in an XML declaration, or "" when there is none.
std::string DeclaredEncoding(std::string_view doc) {
    if (doc.substr(0, 5) != "<?xml") return {};
    auto end = doc.find("?>");
    // If the closing mark is absent, end is npos and substr keeps the whole document, so the
    // search still stays in bounds.
    auto decl = doc.substr(0, end);
    auto pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    pos = decl.find_first_of("\"'", pos);
    if (pos == std::string_view::npos) return {};
    // XML allows either quote character, so the value ends at the same one that opened it.
    auto close = decl.find(decl[pos], pos + 1);
    if (close == std::string_view::npos) return {};
    std::string enc(decl.substr(pos + 1, close - pos - 1));
    std::transform(enc.begin(), enc.end(), enc.begin(), [](unsigned char c) { return std::tolower(c); });
    return enc;
}

// Compares exactly and therefore expects the lower-case form that DeclaredEncoding returns.
bool IsChineseEncoding(const std::string& enc) {
    return enc == "gbk" || enc == "gb2312" || enc == "gb18030" || enc == "cp936";
}

// What one transfer has received so far, for the body cap and the stall check.
struct Transfer {
    std::string* body = nullptr;
    std::string* statusLine = nullptr;
    std::size_t maxBody = 0;  // 0: no cap
    bool overLimit = false;
    bool stalled = false;
    bool started = false;  // a first byte of the response has arrived
    std::chrono::steady_clock::time_point lastByte;
    std::chrono::seconds stallTimeout{0};
};

size_t WriteBody(char* ptr, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The cap is tested before appending, so the buffer does not grow past it. With a cap of 1000
    // and 900 bytes held, a chunk of 200 is refused whole, while a chunk of 100 is accepted.
    if (t->maxBody && t->body->size() + size * n > t->maxBody) {
        t->overLimit = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->body->append(ptr, size * n);
    t->started = true;
    t->lastByte = std::chrono::steady_clock::now();
    return size * n;
}

// curl hands over one header line per call, without a terminating null, hence the view with an
// explicit length. Headers count as received data for the stall check too.
size_t WriteHeader(char* ptr, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->started = true;
    t->lastByte = std::chrono::steady_clock::now();
    std::string_view line(ptr, size * n);
    // An exchange can carry several status lines, for example an interim 100 before the final one.
    // Each overwrites the previous, so the last remains for HttpMessage.
    if (line.substr(0, 5) == "HTTP/") {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        *t->statusLine = std::string(line);
    }
    return size * n;
}

// Called by curl about once a second: a response that began and then sent nothing for the
// stall time-out is abandoned (the overall time-out is far longer and stays).
int CheckStall(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // Before the first byte the server may still be working on its answer, so that wait is left to
    // the overall time-out. A zero or negative stall time-out switches the check off.
    if (!t->started || t->stallTimeout.count() <= 0) return 0;
    if (std::chrono::steady_clock::now() - t->lastByte < t->stallTimeout) return 0;
    // A non-zero return makes curl abort with a generic callback error; this flag lets Perform
    // report a time-out instead.
    t->stalled = true;
    return 1;
}

// Owns a curl string list. Moving empties the source, so the list is freed once when an Operation
// moves into the map; copying is deleted because two owners would free it twice.
struct CurlList {
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    CurlList(CurlList&& o) noexcept : list(std::exchange(o.list, nullptr)) {}
    ~CurlList() { curl_slist_free_all(list); }
    void Add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

// The headers depend on the operation's SOAPAction, so they are built once while the WSDL is read
// and reused by each call.
struct Operation {
    OperationInfo info;
    CurlList headers;
};

}  // namespace

// Accepts surrounding white space and a leading plus, so " +42\n" gives 42. Empty text, trailing
// characters as in "12abc", and values outside the range such as 2147483648 throw.
std::int32_t Result::ToInt32() const {
    std::string_view s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // from_chars takes a minus sign but rejects a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars succeeds on a numeric prefix, so the end pointer must also have reached the end
    // of the text.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        throw SoapError(SoapError::Kind::NotSoap, "the result \"" + text + "\" is not a 32-bit integer");
    return v;
}

// The curl handle keeps the addresses of errbuf and transfer, and transfer points at body and
// statusLine. The object must therefore stay where it was built, which holding it through a
// unique_ptr ensures.
struct SoapClient::Impl {
    CURL* curl = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string endpoint;
    std::map<std::string, Operation, std::less<>> operations;
    std::int32_t timeoutMs = 30000;
    std::int32_t connectTimeoutMs = 30000;
    std::string body;  // response buffer, reused between calls
    std::string statusLine;
    std::string request;  // request buffer, reused between calls
    CurlList getHeaders;
    Transfer transfer;

    Impl() {
        GlobalInit();
        curl = curl_easy_init();
        if (!curl) throw SoapError(SoapError::Kind::Transport, "libcurl could not create a handle");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        // Keeps curl from using signals for time-outs, which would be unsafe in a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        transfer.body = &body;
        transfer.statusLine = &statusLine;
        transfer.stallTimeout = std::chrono::minutes(5);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CheckStall);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // curl calls the progress function only when this option is zero; without it CheckStall
        // would not run.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        // Probes find a host that vanished without closing the connection.
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 60L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
#if LIBCURL_VERSION_NUM >= 0x075500
        // Addresses with other schemes, such as file, fail inside curl and come out of Perform as
        // a Connect error. The string form of this option exists from libcurl 7.85.0, so older
        // headers take the bit mask below.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        getHeaders.Add("Accept: text/xml, application/xml, */*");
    }
    // The destructor body runs before the members are destroyed, so the handle is gone before the
    // buffers and header lists it refers to.
    ~Impl() { curl_easy_cleanup(curl); }

    // One HTTP exchange; leaves the response in `body` and returns the status code. Throws
    // SoapError for failures below HTTP.
    long Perform(const std::string& url, const std::string* post, curl_slist* headers) {
        // curl would otherwise guess a protocol for an address like "host/path"; such an address
        // is refused before any network use.
        if (url.find("://") == std::string::npos)
            throw SoapError(SoapError::Kind::Connect, "the address " + url + " names no protocol");
        body.clear();
        statusLine.clear();
        errbuf[0] = 0;
        // Left over from an earlier exchange, these flags would make a new failure look like an
        // overrun or a stall.
        transfer.overLimit = transfer.stalled = transfer.started = false;
        // Lets curl refuse a response early when its announced length exceeds the cap; WriteBody
        // covers responses without an announced length. Zero means no limit in both places.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBody));
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
        // curl stores this pointer without copying the list, so the list must live through the
        // transfer. Setting it for each exchange also replaces a pointer to headers that a
        // reloaded WSDL has since freed.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (post) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // curl does not copy the data either, so the caller's string must stay unchanged until
            // the transfer ends. The explicit size on the next line keeps curl from measuring the
            // text with strlen.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
        } else {
            // Puts the handle back to GET after an earlier POST, since options stick between
            // transfers.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        CURLcode rc = curl_easy_perform(curl);
        if (rc != CURLE_OK) {
            // The error buffer holds the more specific text but may stay empty, in which case the
            // general description of the code is used.
            std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
            long osErrno = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
            // Our own aborts are examined before the switch because curl reports them as write or
            // callback errors, which would end up as plain transport failures.
            if (transfer.overLimit || rc == CURLE_FILESIZE_EXCEEDED) {
                body.clear();
                // clear alone keeps the capacity, which could be close to the cap; this asks for
                // the memory back.
                body.shrink_to_fit();
                throw SoapError(SoapError::Kind::Transport, "the response from " + url +
                                                                " is larger than the limit of " +
                                                                std::to_string(transfer.maxBody) + " bytes");
            }
            if (transfer.stalled)
                throw SoapError(SoapError::Kind::Timeout,
                                "the response from " + url + " stalled: nothing arrived for " +
                                    std::to_string(transfer.stallTimeout.count()) + " seconds");
            switch (rc) {
                case CURLE_OPERATION_TIMEDOUT:
                    throw SoapError(SoapError::Kind::Timeout, "time-out talking to " + url + ": " + detail);
                // Refusal gets its own wording when the system error confirms it; other connection
                // failures share the general message. Both have the kind Connect.
                case CURLE_COULDNT_CONNECT:
                    if (osErrno == ECONNREFUSED)
                        throw SoapError(SoapError::Kind::Connect,
                                        "connection refused by " + url + ": " + detail);
                    [[fallthrough]];
                case CURLE_COULDNT_RESOLVE_HOST:
                case CURLE_COULDNT_RESOLVE_PROXY:
                case CURLE_UNSUPPORTED_PROTOCOL:
                case CURLE_URL_MALFORMAT:
                    throw SoapError(SoapError::Kind::Connect, "cannot connect to " + url + ": " + detail);
                default:
                    throw SoapError(SoapError::Kind::Transport,
                                    "transport failure with " + url + ": " + detail);
            }
        }
        // Any HTTP status counts as a completed exchange here, including 404 and 500, so callers
        // have to judge it. Redirects are not followed and arrive as a 3xx status.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    std::string HttpMessage(long status, const std::string& url) const {
        std::string line = statusLine;
        // "HTTP/1.1 404 Not Found" -> "HTTP 404 Not Found"
        auto sp = line.find(' ');
        // Without a space in the status line, or without a status line at all, the numeric code
        // stands in for it.
        std::string tail = sp == std::string::npos ? std::to_string(status) : line.substr(sp + 1);
        return "HTTP " + tail + " from " + url;
    }

    void ParseWsdl(std::string_view text, const std::string& url);
};

// Collects messages, schema elements and port types first, then follows port to binding to port
// type and joins them into operations. Everything is built in local variables and stored at the
// very end, so an exception leaves the members as they were. The maps hold node handles into doc
// and must not outlive it.
void SoapClient::Impl::ParseWsdl(std::string_view text, const std::string& url) {
    pugi::xml_document doc;
    // Declared outside the branch because text becomes a view of it and is still read by the
    // parser below.
    std::string converted;
    if (IsChineseEncoding(DeclaredEncoding(text))) {
        converted = text::ToUtf8(text, DeclaredEncoding(text));
        text = converted;
    }
    // The encoding is given explicitly because converted text still carries its old declaration.
    auto pr = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!pr)
        throw SoapError(SoapError::Kind::Wsdl, "the WSDL at " + url + " is not XML: " + pr.description() +
                                                   " at offset " + std::to_string(pr.offset));
    auto defs = doc.document_element();
    if (!Is(defs, kWsdlNs, "definitions"))
        throw SoapError(SoapError::Kind::Wsdl, "the document at " + url + " is not a WSDL 1.1 description");
    const std::string tns = defs.attribute("targetNamespace").value();

    // A part refers to either a schema element, used by the document style, or a type, used by the
    // rpc style. The one not given keeps an empty local name.
    struct MsgPart {
        std::string name;
        QName element, type;
    };
    std::map<QName, std::vector<MsgPart>> messages;
    ForChildren(defs, kWsdlNs, "message", [&](pugi::xml_node m) {
        // Taking the reference creates the entry, so a message without parts is still found later,
        // with an empty list.
        auto& parts = messages[{tns, m.attribute("name").value()}];
        ForChildren(m, kWsdlNs, "part", [&](pugi::xml_node p) {
            MsgPart part{p.attribute("name").value(), {}, {}};
            if (auto e = p.attribute("element")) part.element = ResolveQName(p, e.value());
            if (auto t = p.attribute("type")) part.type = ResolveQName(p, t.value());
            parts.push_back(std::move(part));
        });
    });

    // Schema elements for the wrapped document style: element -> (qualified children, parts).
    struct Wrapper {
        bool qualified = false;
        std::vector<OperationInfo::Part> children;
    };
    std::map<QName, Wrapper> elements;
    std::map<QName, pugi::xml_node> complexTypes;
    std::vector<pugi::xml_node> schemas;
    if (auto types = FirstChild(defs, kWsdlNs, "types"))
        ForChildren(types, kXsdNs, "schema", [&](pugi::xml_node s) { schemas.push_back(s); });
    // Named types of all schemas are gathered before any element is read, because an element may
    // use a type declared in a later schema.
    for (auto s : schemas)
        ForChildren(s, kXsdNs, "complexType", [&](pugi::xml_node ct) {
            complexTypes[{s.attribute("targetNamespace").value(), ct.attribute("name").value()}] = ct;
        });
    for (auto s : schemas) {
        const std::string sns = s.attribute("targetNamespace").value();
        // An absent attribute reads as an empty string and so counts as unqualified, which is the
        // schema default.
        const bool qualified = std::string_view(s.attribute("elementFormDefault").value()) == "qualified";
        ForChildren(s, kXsdNs, "element", [&](pugi::xml_node el) {
            Wrapper w;
            w.qualified = qualified;
            // An inline type takes precedence; otherwise the type attribute is looked up among the
            // named ones. If neither is found, the element is stored with no children, and an
            // operation wrapping it takes no arguments.
            pugi::xml_node ct = FirstChild(el, kXsdNs, "complexType");
            if (!ct) {
                if (auto t = el.attribute("type")) {
                    auto it = complexTypes.find(ResolveQName(el, t.value()));
                    if (it != complexTypes.end()) ct = it->second;
                }
            }
            if (ct) {
                if (auto seq = FirstChild(ct, kXsdNs, "sequence")) {
                    ForChildren(seq, kXsdNs, "element", [&](pugi::xml_node child) {
                        OperationInfo::Part part{child.attribute("name").value(), {}};
                        if (auto t = child.attribute("type")) {
                            QName q = ResolveQName(child, t.value());
                            // Only built-in schema types are recorded. "xsd:int" is stored as
                            // "int", while a type from another namespace leaves xsdType empty,
                            // which Call treats as unknown.
                            if (q.ns == kXsdNs) part.xsdType = q.local;
                        }
                        w.children.push_back(std::move(part));
                    });
                }
            }
            elements[{sns, el.attribute("name").value()}] = std::move(w);
        });
    }

    // portType operations: name -> input message and parameter order.
    struct PortOp {
        QName input;
        std::string parameterOrder;
    };
    std::map<QName, std::map<std::string, PortOp>> portTypes;
    ForChildren(defs, kWsdlNs, "portType", [&](pugi::xml_node pt) {
        auto& ops = portTypes[{tns, pt.attribute("name").value()}];
        ForChildren(pt, kWsdlNs, "operation", [&](pugi::xml_node op) {
            PortOp po;
            if (auto in = FirstChild(op, kWsdlNs, "input"))
                po.input = ResolveQName(in, in.attribute("message").value());
            po.parameterOrder = op.attribute("parameterOrder").value();
            ops[op.attribute("name").value()] = std::move(po);
        });
    });

    // The first port with a SOAP 1.1 address.
    pugi::xml_node port;
    std::string location;
    ForChildren(defs, kWsdlNs, "service", [&](pugi::xml_node svc) {
        ForChildren(svc, kWsdlNs, "port", [&](pugi::xml_node p) {
            // Later ports are passed over, since ForChildren cannot stop early.
            if (port) return;
            if (auto addr = FirstChild(p, kWsdlSoapNs, "address")) {
                port = p;
                location = addr.attribute("location").value();
            }
        });
    });
    if (!port || location.empty())
        throw SoapError(SoapError::Kind::Wsdl,
                        "the WSDL at " + url + " has no SOAP 1.1 port with an address");
    QName bindingName = ResolveQName(port, port.attribute("binding").value());
    pugi::xml_node binding;
    ForChildren(defs, kWsdlNs, "binding", [&](pugi::xml_node b) {
        if (!binding && b.attribute("name").value() == bindingName.local) binding = b;
    });
    if (!binding)
        throw SoapError(SoapError::Kind::Wsdl,
                        "the WSDL at " + url + " lacks the binding " + bindingName.local);
    auto soapBinding = FirstChild(binding, kWsdlSoapNs, "binding");
    if (!soapBinding)
        throw SoapError(SoapError::Kind::Wsdl,
                        "the binding " + bindingName.local + " is not a SOAP 1.1 binding");
    // WSDL makes document the default when the binding names no style; a single operation can
    // still override it below.
    const std::string defaultStyle =
        soapBinding.attribute("style") ? soapBinding.attribute("style").value() : "document";
    auto ptIt = portTypes.find(ResolveQName(binding, binding.attribute("type").value()));
    if (ptIt == portTypes.end())
        throw SoapError(SoapError::Kind::Wsdl,
                        "the WSDL at " + url + " lacks the port type of " + bindingName.local);

    std::map<std::string, Operation, std::less<>> ops;
    ForChildren(binding, kWsdlNs, "operation", [&](pugi::xml_node bop) {
        Operation op;
        OperationInfo& info = op.info;
        info.name = bop.attribute("name").value();
        std::string style = defaultStyle;
        if (auto so = FirstChild(bop, kWsdlSoapNs, "operation")) {
            info.soapAction = so.attribute("soapAction").value();
            if (auto st = so.attribute("style")) style = st.value();
        }
        info.rpc = style == "rpc";
        pugi::xml_node body;
        if (auto in = FirstChild(bop, kWsdlNs, "input")) body = FirstChild(in, kWsdlSoapNs, "body");
        // Without a body element or a use attribute the operation counts as literal.
        info.encoded = body && std::string_view(body.attribute("use").value()) == "encoded";
        auto poIt = ptIt->second.find(info.name);
        if (poIt == ptIt->second.end())
            throw SoapError(SoapError::Kind::Wsdl,
                            "the operation " + info.name + " is missing from the port type");
        auto msgIt = messages.find(poIt->second.input);
        // A copy is taken because the reordering below erases entries and another operation may
        // use the same message. An unknown message yields no parts, which is accepted for rpc but
        // rejected for the document style.
        std::vector<MsgPart> parts = msgIt == messages.end() ? std::vector<MsgPart>{} : msgIt->second;
        if (info.rpc) {
            // The rpc wrapper element belongs to the namespace on the soap body, or to the WSDL's
            // target namespace if none is given there.
            info.nameSpace = body && body.attribute("namespace") ? body.attribute("namespace").value() : tns;
            if (!poIt->second.parameterOrder.empty()) {
                // Reorder the parts as parameterOrder lists them; parts it omits follow.
                std::vector<MsgPart> ordered;
                std::string_view order = poIt->second.parameterOrder;
                // With parts a, b, c and the order "c a", c and then a move to ordered, and b is
                // appended afterwards, giving c, a, b. Names that match no input part are skipped.
                while (!order.empty()) {
                    auto sp = order.find(' ');
                    std::string_view name = order.substr(0, sp);
                    order = sp == std::string_view::npos ? std::string_view() : order.substr(sp + 1);
                    auto it =
                        std::find_if(parts.begin(), parts.end(), [&](auto& p) { return p.name == name; });
                    if (it != parts.end()) {
                        ordered.push_back(*it);
                        parts.erase(it);
                    }
                }
                ordered.insert(ordered.end(), parts.begin(), parts.end());
                parts = std::move(ordered);
            }
            for (auto& p : parts)
                info.inputs.push_back({p.name, p.type.ns == kXsdNs ? p.type.local : std::string()});
        } else {
            // The single element acts as the wrapper and its children become the arguments, so an
            // operation of any other shape cannot be mapped to a flat argument list.
            if (parts.size() != 1 || parts[0].element.local.empty())
                throw SoapError(SoapError::Kind::Wsdl, "the document-style operation " + info.name +
                                                           " is not in the wrapped form (one element part)");
            auto elIt = elements.find(parts[0].element);
            if (elIt == elements.end())
                throw SoapError(SoapError::Kind::Wsdl, "the schema lacks the element " +
                                                           parts[0].element.local + " of the operation " +
                                                           info.name);
            info.wrapper = parts[0].element.local;
            info.nameSpace = parts[0].element.ns;
            // Qualification is taken from the schema that declares the wrapper and decides in Call
            // whether the argument elements get a prefix.
            info.qualifiedParts = elIt->second.qualified;
            info.inputs = elIt->second.children;
        }
        op.headers.Add("Content-Type: text/xml; charset=utf-8");
        op.headers.Add("SOAPAction: \"" + info.soapAction + "\"");
        // A header name with no value tells curl to drop its own Expect header, which would
        // otherwise make larger posts wait for a 100 response.
        op.headers.Add("Expect:");
        ops.emplace(info.name, std::move(op));
    });
    // Both members are set only after the whole description has been accepted. The non-empty
    // endpoint is what makes Initialised return true.
    operations = std::move(ops);
    endpoint = location;
}

SoapClient::SoapClient() : d_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr can delete Impl only where its full definition is visible.
SoapClient::~SoapClient() = default;

bool SoapClient::Initialised() const noexcept { return !d_->endpoint.empty(); }
const std::string& SoapClient::Endpoint() const noexcept { return d_->endpoint; }

// The returned pointer leads into the operation map and becomes invalid at the next mssoapinit or
// when the client is destroyed. An unknown name gives null.
const OperationInfo* SoapClient::FindOperation(std::string_view name) const noexcept {
    auto it = d_->operations.find(name);
    return it == d_->operations.end() ? nullptr : &it->second.info;
}

void SoapClient::mssoapinit(const std::string& wsdlAddress) {
    // Clearing first means that a failed load leaves the client uninitialised instead of still
    // serving the previous service.
    d_->endpoint.clear();
    d_->operations.clear();
    long status = d_->Perform(wsdlAddress, nullptr, d_->getHeaders.list);
    if (status < 200 || status >= 300)
        throw SoapError(SoapError::Kind::Http, d_->HttpMessage(status, wsdlAddress));
    d_->ParseWsdl(d_->body, wsdlAddress);
}

// Applies from the next exchange on, to WSDL downloads as well as to call responses. Zero removes
// the cap.
void SoapClient::SetResponseLimit(std::size_t bytes) noexcept { d_->transfer.maxBody = bytes; }

// Zero switches the stall check off and leaves the overall time-out in force.
void SoapClient::SetStallTimeout(std::chrono::seconds timeout) noexcept {
    d_->transfer.stallTimeout = timeout;
}

// The share remains the caller's property: it is not freed here and has to outlive its use by this
// handle.
void SoapClient::SetConnectionShare(CURLSH* share) {
    if (curl_easy_setopt(d_->curl, CURLOPT_SHARE, share) != CURLE_OK)
        throw SoapError(SoapError::Kind::Usage, "libcurl refused the connection share");
}

// Values are milliseconds and names are case-sensitive. Perform reads them for each exchange, so a
// change affects the next one.
void SoapClient::SetConnectorProperty(std::string_view name, std::int32_t value) {
    if (value < 0)
        throw SoapError(SoapError::Kind::Usage,
                        "the connector property " + std::string(name) + " cannot be negative");
    if (name == "Timeout")
        d_->timeoutMs = value;
    else if (name == "ConnectTimeout")
        d_->connectTimeoutMs = value;
    else
        throw SoapError(SoapError::Kind::Usage, "unknown connector property " + std::string(name));
}

std::int32_t SoapClient::ConnectorProperty(std::string_view name) const {
    if (name == "Timeout") return d_->timeoutMs;
    if (name == "ConnectTimeout") return d_->connectTimeoutMs;
    throw SoapError(SoapError::Kind::Usage, "unknown connector property " + std::string(name));
}

// Arguments are matched to op.inputs by position, so their order is the one ParseWsdl settled.
// Usage mistakes are reported before anything is sent.
Result SoapClient::Call(std::string_view operation, const std::vector<Argument>& args) {
    if (!Initialised()) throw SoapError(SoapError::Kind::Usage, "the SOAP client is not initialised");
    auto it = d_->operations.find(operation);
    if (it == d_->operations.end())
        throw SoapError(SoapError::Kind::Usage, "the service has no operation " + std::string(operation));
    const OperationInfo& op = it->second.info;
    if (args.size() != op.inputs.size())
        throw SoapError(SoapError::Kind::Usage, "the operation " + op.name + " takes " +
                                                    std::to_string(op.inputs.size()) + " arguments, not " +
                                                    std::to_string(args.size()));

    std::string& req = d_->request;
    // The capacity from earlier calls is kept, and so is no text from a call that threw halfway.
    req.clear();
    req +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
    const bool prefixed = !op.nameSpace.empty();
    // For rpc the wrapper is named after the operation, for the document style after the schema
    // element. An operation getData with a namespace becomes "ns1:getData" and the closing tag
    // reuses the same string.
    const std::string wrapper = (prefixed ? "ns1:" : "") + (op.rpc ? op.name : op.wrapper);
    req += '<';
    req += wrapper;
    if (op.rpc && op.encoded) req += " soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
    if (prefixed) {
        req += " xmlns:ns1=\"";
        AppendEscaped(req, op.nameSpace, 0);
        req += '"';
    }
    req += '>';
    // Argument elements of an rpc call carry no namespace; in the document style they get one if
    // the schema is qualified.
    const bool partPrefix = !op.rpc && op.qualifiedParts && prefixed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& part = op.inputs[i];
        const Argument& a = args[i];
        const char* runtimeType = std::holds_alternative<std::int32_t>(a) ? "int" : "string";
        // An int32 for an encoded part declared "long" is labelled "long", and for an undeclared
        // type "int". A literal part declared "int" gets no label, while "anyType" gets "int". A
        // Variant is labelled "string" whatever the part declares.
        std::string xsiType;
        if (std::holds_alternative<Variant>(a))
            xsiType = "string";
        else if (op.encoded)
            xsiType = part.xsdType.empty() || part.xsdType == "anyType" ? runtimeType : part.xsdType;
        else if (part.xsdType == "anyType")
            xsiType = runtimeType;  // literal parts carry a type only where the schema leaves it open
        req += '<';
        if (partPrefix) req += "ns1:";
        req += part.name;
        if (!xsiType.empty()) {
            req += " xsi:type=\"xsd:";
            req += xsiType;
            req += '"';
        }
        req += '>';
        // Strings need escaping, but a formatted integer holds just digits and perhaps a minus
        // sign. The last branch relies on int32 being the one alternative left.
        if (auto* s = std::get_if<std::string>(&a))
            AppendEscaped(req, *s, i);
        else if (auto* v = std::get_if<Variant>(&a))
            AppendEscaped(req, v->text, i);
        else
            req += std::to_string(std::get<std::int32_t>(a));
        req += "</";
        if (partPrefix) req += "ns1:";
        req += part.name;
        req += '>';
    }
    req += "</";
    req += wrapper;
    req += "></soapenv:Body></soapenv:Envelope>";

    const std::string& url = d_->endpoint;
    long status = d_->Perform(url, &req, it->second.headers.list);

    std::string& body = d_->body;
    std::string enc = DeclaredEncoding(body);
    // Conversion has to come before parsing, because the parser below works directly on this
    // buffer.
    if (IsChineseEncoding(enc)) body = text::ToUtf8(body, enc);
    pugi::xml_document doc;
    // Parsing in place rewrites body and leaves the nodes pointing into it, so body must not
    // change while doc is in use. If parsing fails, env and soapBody stay empty and the checks
    // below handle it.
    auto pr = doc.load_buffer_inplace(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
    pugi::xml_node env = pr ? doc.document_element() : pugi::xml_node();
    pugi::xml_node soapBody =
        Is(env, kEnvNs, "Envelope") ? FirstChild(env, kEnvNs, "Body") : pugi::xml_node();
    if (soapBody) {
        // Faults are looked for before the status is judged, because SOAP 1.1 servers send them
        // with status 500 and the fault text says more than the status line.
        if (auto fault = FirstChild(soapBody, kEnvNs, "Fault")) {
            pugi::xml_node fs;
            // SOAP 1.1 leaves faultstring without a namespace, so the local name alone is
            // compared.
            for (auto c : fault.children())
                if (LocalName(c.name()) == "faultstring") fs = c;
            std::string message = fs ? ElementText(fs) : std::string();
            if (message.empty()) message = "SOAP Fault without a faultstring from " + url;
            throw SoapError(SoapError::Kind::Fault, message);
        }
    }
    // Tested before the envelope check so that, for example, an HTML error page with status 502 is
    // reported as an HTTP failure and not as a malformed response.
    if (status < 200 || status >= 300) throw SoapError(SoapError::Kind::Http, d_->HttpMessage(status, url));
    if (!soapBody) {
        std::string why =
            !pr ? std::string("it is not XML (") + pr.description() + ")" : "it is not a SOAP envelope";
        throw SoapError(SoapError::Kind::NotSoap,
                        "the response of " + url + " to " + op.name + " is not SOAP: " + why);
    }
    Result result;
    // The body's first element is the response wrapper and that element's first child is the
    // return value; its name is not checked and further output values are not read. An empty
    // wrapper leaves present unset.
    pugi::xml_node wrapperEl = FirstElement(soapBody);
    pugi::xml_node ret = wrapperEl ? FirstElement(wrapperEl) : pugi::xml_node();
    if (ret) {
        // rpc/encoded results may point at a multiRef element elsewhere in the body.
        if (auto href = ret.attribute("href"); href && href.value()[0] == '#') {
            // For href="#id0" the value sits in a sibling of the response wrapper with id="id0".
            // Without a match ret stays on the referring element.
            const char* id = href.value() + 1;
            for (auto c : soapBody.children())
                if (std::strcmp(c.attribute("id").value(), id) == 0) ret = c;
        }
        result.present = true;
        // The namespace is verified as well, so an unrelated attribute that happens to be called
        // nil does not turn the result into a null.
        if (auto nil = AttrByLocal(ret, "nil"); nil && ResolvePrefix(ret, Prefix(nil.name())) == kXsiNs)
            result.nil = std::string_view(nil.value()) == "true" || std::string_view(nil.value()) == "1";
        // The text is copied out of the response buffer, so the result remains valid after the
        // next call. A nil result gets no text, which sets it apart from an empty string.
        if (!result.nil) result.text = ElementText(ret);
    }
    return result;
}

}  // namespace korvane::soap
