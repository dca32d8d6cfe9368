// korvane-shell: a host for the module library, standing in for the desktop shell. It loads
// the library that the registration file names for KORVANE.VESPIN (or --library), creates
// the object through DllGetClassObject and the class factory, puts the properties given on
// the command line and calls MenuSetup; `register` and `unregister` call the library's
// registration exports.

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/KORVANE_TLB.h"
#include "platform/automation/bstr.h"
#include "platform/automation/errorinfo.h"
#include "platform/automation/registry.h"

using namespace korvane::automation;
using namespace korvane::host;

namespace {

constexpr const char* kUsage = R"(Usage: korvane-shell [OPTIONS]             open the menu manager (MenuSetup)
       korvane-shell [--library PATH] register    register the module library
       korvane-shell [--library PATH] unregister  remove its registration

Properties put before MenuSetup (only those given):
  --server ADDRESS         ServerName: protocol://host:port of the application server
  --connect SOURCE         ConnectString: the data source (the unit code in the shared-table layout)
  --user-code N            UserCode
  --user-name NAME         UserName
  --company NAME           CompanyName
  --tyfunc N               TYFunc: unified function number for new group pages
  --dyid ID                DYID
  --dyname NAME            DYNAME
  --control-version N      ControlVersion: 4 selects the shared-table layout

  --library PATH           the module library (libkorvane.so); by default the one registered
                           for KORVANE.VESPIN in $KORVANE_REGISTRY, else
                           $XDG_CONFIG_HOME/korvane/registry (~/.config/korvane/registry)
  -h, --help               this text

Exit status: 0 on success, 1 when the library fails (its error description is printed),
2 on a usage error.
)";

struct Options {
    std::map<std::string, std::string> properties;  // flag name → value
    std::optional<std::string> library;
    std::string command;  // "", "register" or "unregister"
    bool help = false;
};

const char* const kTextFlags[] = {"server", "connect", "user-name", "company", "dyid", "dyname"};
const char* const kIntFlags[] = {"user-code", "tyfunc", "control-version"};

bool IsOneOf(std::string_view name, const auto& list) {
    for (const char* f : list)
        if (name == f) return true;
    return false;
}

bool ParseInt32(const std::string& s, std::int32_t& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Fills `opt`; on a usage error returns its message.
std::optional<std::string> Parse(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            opt.help = true;
            continue;
        }
        if (arg == "register" || arg == "unregister") {
            if (!opt.command.empty()) return "only one of register and unregister";
            opt.command = arg;
            continue;
        }
        if (arg.rfind("--", 0) != 0) return "unexpected argument '" + arg + "'";
        std::string name = arg.substr(2), value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else {
            if (i + 1 >= argc) return "--" + name + " needs a value";
            value = argv[++i];
        }
        if (name == "library") {
            opt.library = value;
        } else if (IsOneOf(name, kTextFlags)) {
            opt.properties[name] = value;
        } else if (IsOneOf(name, kIntFlags)) {
            std::int32_t n = 0;
            if (!ParseInt32(value, n)) return "--" + name + " needs a 32-bit integer, not '" + value + "'";
            opt.properties[name] = value;
        } else {
            return "unknown option --" + name;
        }
    }
    if (!opt.command.empty() && !opt.properties.empty()) return opt.command + " takes no property options";
    return std::nullopt;
}

// The library's exports, looked up by name as any host does.
struct Library {
    DllGetClassObjectFn getClassObject = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    BSTR (*allocStringLen)(const OLECHAR*, UINT) = nullptr;
    void (*freeString)(BSTR) = nullptr;
    UINT (*stringLen)(BSTR) = nullptr;
    HRESULT (*getErrorInfo)(DWORD, IErrorInfo**) = nullptr;

    // The description the library left for the failed call, or "".
    std::string TakeErrorDescription() const {
        IErrorInfo* info = nullptr;
        if (getErrorInfo(0, &info) != S_OK || !info) return "";
        BSTR d = nullptr;
        std::string text;
        if (info->GetDescription(&d) == S_OK) text = Utf16ToUtf8(std::u16string_view(d, stringLen(d)));
        freeString(d);
        info->Release();
        return text;
    }
};

std::optional<Library> Load(const std::string& path, std::string& error) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error = "cannot load " + path + ": " + dlerror();
        return std::nullopt;
    }
    Library lib;
    auto need = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(h, name));
        if (!slot && error.empty()) error = path + " does not export " + name;
    };
    need(lib.getClassObject, "DllGetClassObject");
    need(lib.registerServer, "DllRegisterServer");
    need(lib.unregisterServer, "DllUnregisterServer");
    need(lib.allocStringLen, "SysAllocStringLen");
    need(lib.freeString, "SysFreeString");
    need(lib.stringLen, "SysStringLen");
    need(lib.getErrorInfo, "GetErrorInfo");
    if (!error.empty()) return std::nullopt;
    return lib;
}

int Fail(const Library& lib, const std::string& what, HRESULT hr) {
    const std::string description = lib.TakeErrorDescription();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::fprintf(stderr, "korvane-shell: %s failed (%s)%s%s\n", what.c_str(), code, description.empty() ? "" : ":\n",
                 description.c_str());
    return 1;
}

int RunMenuSetup(const Library& lib, const CLSID& clsid, const Options& opt) {
    IClassFactory* factory = nullptr;
    HRESULT hr = lib.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return Fail(lib, "DllGetClassObject", hr);
    IVESPIN* vespin = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IVESPIN, reinterpret_cast<void**>(&vespin));
    factory->Release();
    if (FAILED(hr)) return Fail(lib, "creating KORVANE.VESPIN", hr);

    auto text = [&](const char* flag, HRESULT (IVESPIN::*put)(BSTR)) {
        const auto it = opt.properties.find(flag);
        if (it == opt.properties.end() || FAILED(hr)) return;
        const std::u16string w = Utf8ToUtf16(it->second);
        BSTR s = lib.allocStringLen(w.data(), static_cast<UINT>(w.size()));
        hr = (vespin->*put)(s);
        lib.freeString(s);
        if (FAILED(hr)) Fail(lib, std::string("--") + flag, hr);
    };
    auto number = [&](const char* flag, HRESULT (IVESPIN::*put)(std::int32_t)) {
        const auto it = opt.properties.find(flag);
        if (it == opt.properties.end() || FAILED(hr)) return;
        std::int32_t n = 0;
        ParseInt32(it->second, n);
        hr = (vespin->*put)(n);
        if (FAILED(hr)) Fail(lib, std::string("--") + flag, hr);
    };
    text("connect", &IVESPIN::put_ConnectString);
    text("server", &IVESPIN::put_ServerName);
    number("user-code", &IVESPIN::put_UserCode);
    text("user-name", &IVESPIN::put_UserName);
    text("company", &IVESPIN::put_CompanyName);
    number("tyfunc", &IVESPIN::put_TYFunc);
    text("dyid", &IVESPIN::put_DYID);
    text("dyname", &IVESPIN::put_DYNAME);
    number("control-version", &IVESPIN::put_ControlVersion);
    int status = FAILED(hr) ? 1 : 0;
    if (status == 0) {
        hr = vespin->MenuSetup();
        if (FAILED(hr)) status = Fail(lib, "MenuSetup", hr);
    }
    vespin->Release();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (auto err = Parse(argc, argv, opt)) {
        std::fprintf(stderr, "korvane-shell: %s\n(see korvane-shell --help)\n", err->c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    std::string path;
    CLSID clsid = CLSID_VESPIN;
    if (opt.library) {
        path = *opt.library;
    } else if (opt.command == "register") {
        std::fprintf(stderr, "korvane-shell: register needs --library PATH\n");
        return 2;
    } else {
        try {
            const auto registry = RegistryPath();
            const auto found = FindClassByProgID(kProgID, registry);
            if (!found) {
                std::fprintf(stderr,
                             "korvane-shell: %s is not registered in %s\n"
                             "(register it with: korvane-shell --library PATH register, or pass --library PATH)\n",
                             kProgID, registry.c_str());
                return 1;
            }
            path = found->serverPath;
            clsid = found->clsid;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korvane-shell: %s\n", e.what());
            return 1;
        }
    }

    std::string error;
    const auto lib = Load(path, error);
    if (!lib) {
        std::fprintf(stderr, "korvane-shell: %s\n", error.c_str());
        return 1;
    }
    if (opt.command == "register" || opt.command == "unregister") {
        const bool reg = opt.command == "register";
        const HRESULT hr = reg ? lib->registerServer() : lib->unregisterServer();
        if (FAILED(hr)) return Fail(*lib, reg ? "DllRegisterServer" : "DllUnregisterServer", hr);
        std::printf("%s %s\n", reg ? "registered" : "unregistered", path.c_str());
        return 0;
    }
    return RunMenuSetup(*lib, clsid, opt);
}
