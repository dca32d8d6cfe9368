// korvane-shell: a host for the module library, standing in for the desktop shell. It loads
// the library that the registration file names for KORVANE.VESPIN (or --library), creates
// the object through DllGetClassObject and the class factory, puts the properties given on
// the command line and calls MenuSetup; `register` and `unregister` call the library's
// registration exports. Without --library and without a registration, the library installed
// beside the program is registered on first use.

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/KORVANE_TLB.h"
#include "platform/automation/bstr.h"
#include "platform/automation/errorinfo.h"
#include "platform/automation/registry.h"
#include "platform/cli/cli.h"

using namespace korvane::automation;
using namespace korvane::host;

namespace {

// Filled by Parse and read by main and RunMenuSetup. A flag missing from the map means its
// property is not put at all, which differs from putting an empty text or zero.
struct Options {
    std::map<std::string, std::string> properties;  // flag name → value
    std::string library;
    std::string command;  // "", "register" or "unregister"
};

// The flag is written without its dashes and serves three times: as the option name, as the key in
// Options::properties and as the name RunMenuSetup looks up. A new row also needs a text or number
// call there, or its option is accepted and has no effect.
struct Property {
    const char* flag;
    const char* help;
    bool integer;
};

const Property kProperties[] = {
    {"server", "ServerName: protocol://host:port of the application server", false},
    {"connect", "ConnectString: the data source (the unit code in the shared-table layout)", false},
    {"user-code", "UserCode", true},
    {"user-name", "UserName", false},
    {"company", "CompanyName", false},
    {"tyfunc", "TYFunc: unified function number for new group pages", true},
    {"dyid", "DYID", false},
    {"dyname", "DYNAME", false},
    {"control-version", "ControlVersion: 4 selects the shared-table layout", true},
};

// Accepts only a whole decimal text in the 32-bit range: "-5" passes, while "", "+5", "12x" and
// "2147483648" fail. After a failure out is not to be used; for "12x" it already holds 12.
bool ParseInt32(const std::string& s, std::int32_t& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Fills `opt`; returns the exit status when the program is to stop (help, version, usage error).
std::optional<int> Parse(int argc, char** argv, Options& opt) {
    CLI::App app(
        "korvane-shell [OPTIONS]                    open the menu manager (MenuSetup)\n"
        "korvane-shell [--library PATH] register    register the module library\n"
        "korvane-shell [--library PATH] unregister  remove its registration\n",
        "korvane-shell");
    korvane::cli::Describe(app,
                           "  0  success\n"
                           "  1  the library failed (its error description is printed) or cannot be loaded\n"
                           "  2  usage error");
    for (const Property& p : kProperties) {
        const std::string flag = p.flag;
        // The callback runs later, inside the parse call, when this loop's variables are gone. So
        // flag and integer are captured by value, and only opt, which outlives the parse, by
        // reference.
        auto* o = app.add_option_function<std::string>(
            "--" + flag,
            [&opt, flag, integer = p.integer](const std::string& value) {
                std::int32_t n = 0;
                // The number is only checked here, so a bad one is refused before a library is
                // loaded. The text is what gets stored, and RunMenuSetup converts it again.
                if (integer && !ParseInt32(value, n))
                    throw CLI::ValidationError("--" + flag + " needs a 32-bit integer, not '" + value + "'");
                opt.properties[flag] = value;
            },
            p.help);
        o->type_name(p.integer ? "N" : "TEXT")->group("Properties put before MenuSetup (only those given)");
    }
    app.add_option("--library", opt.library,
                   "the module library (libkorvane.so); by default the one registered\n"
                   "for KORVANE.VESPIN in $KORVANE_REGISTRY, else in\n"
                   "$XDG_CONFIG_HOME/korvane/registry (~/.config/korvane/registry);\n"
                   "when none is, the installed one, registered on first use")
        ->type_name("PATH");
    for (const char* name : {"register", "unregister"}) {
        auto* sub =
            app.add_subcommand(name, std::string(name == std::string("register")
                                                     ? "record the module library in the registration file"
                                                     : "remove its registration"));
        // Lets options of the main program follow the subcommand, so "register --library PATH"
        // works as well as "--library PATH register".
        sub->fallthrough();
        sub->callback([&opt, name] { opt.command = name; });
    }
    // No subcommand is valid too: the command then stays empty, which main takes as the request to
    // open the menu manager.
    app.require_subcommand(0, 1);
    if (auto status = korvane::cli::Parse(app, argc, argv)) return status;
    if (!opt.command.empty() && !opt.properties.empty())
        return korvane::cli::UsageError(app, opt.command + " takes no property options");
    return std::nullopt;
}

// The library's exports, looked up by name as any host does.
struct Library {
    // The pointers may be called without a check because Load returns a Library only when all
    // seven were found.
    DllGetClassObjectFn getClassObject = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    // Strings exchanged with the module are allocated, measured and freed through its own exports,
    // so a string is released by the same allocator that made it.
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
        // The length comes from the string itself, not from a search for a terminator, so a
        // description containing a null character is kept whole.
        if (info->GetDescription(&d) == S_OK) text = Utf16ToUtf8(std::u16string_view(d, stringLen(d)));
        freeString(d);
        // The error object arrives with a reference that belongs to the caller, so it is given
        // back here once the text has been copied.
        info->Release();
        return text;
    }
};

std::optional<Library> Load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here, with a message, and not in the middle of a
    // later call. RTLD_LOCAL keeps the module's symbols out of the global scope, so they are
    // reached through dlsym. A path without a slash is looked up in the loader's search path, not
    // in the current folder. The handle is not kept: the module stays loaded until the process
    // ends, which keeps the pointers valid.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        error = "cannot load " + path + ": " + dlerror();
        return std::nullopt;
    }
    Library lib;
    // Casts each symbol to the type of its slot, so the field declarations in Library must match
    // the exported signatures. Only the first missing name is reported.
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

// Prints the failure with the module's own description, if it left one, and returns 1 so that
// callers can return the result directly as the exit status.
int Fail(const Library& lib, const std::string& what, HRESULT hr) {
    const std::string description = lib.TakeErrorDescription();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::fprintf(stderr, "korvane-shell: %s failed (%s)%s%s\n", what.c_str(), code,
                 description.empty() ? "" : ":\n", description.c_str());
    return 1;
}

int RunMenuSetup(const Library& lib, const CLSID& clsid, const Options& opt) {
    IClassFactory* factory = nullptr;
    HRESULT hr = lib.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return Fail(lib, "DllGetClassObject", hr);
    IVESPIN* vespin = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IVESPIN, reinterpret_cast<void**>(&vespin));
    // Released before the result is checked, so the failure path gives the factory back as well.
    factory->Release();
    if (FAILED(hr)) return Fail(lib, "creating KORVANE.VESPIN", hr);

    // Both helpers share hr with the code below: after the first failed put the remaining calls do
    // nothing, so one failure is printed and MenuSetup is not reached.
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
        // The result can be ignored because Parse stored this text only after the same conversion
        // had succeeded.
        ParseInt32(it->second, n);
        hr = (vespin->*put)(n);
        if (FAILED(hr)) Fail(lib, std::string("--") + flag, hr);
    };
    // Properties are put in this fixed order, whatever their order on the command line, and all of
    // them before MenuSetup.
    text("connect", &IVESPIN::put_ConnectString);
    text("server", &IVESPIN::put_ServerName);
    number("user-code", &IVESPIN::put_UserCode);
    text("user-name", &IVESPIN::put_UserName);
    text("company", &IVESPIN::put_CompanyName);
    number("tyfunc", &IVESPIN::put_TYFunc);
    text("dyid", &IVESPIN::put_DYID);
    text("dyname", &IVESPIN::put_DYNAME);
    number("control-version", &IVESPIN::put_ControlVersion);
    // A failed put has already printed its message, so only the status is set here, and control
    // still reaches the Release below.
    int status = FAILED(hr) ? 1 : 0;
    if (status == 0) {
        hr = vespin->MenuSetup();
        if (FAILED(hr)) status = Fail(lib, "MenuSetup", hr);
    }
    vespin->Release();
    return status;
}

// The library installed with this program: KORVANE_LIBRARY_FROM_BIN is its path relative to
// the folder of the executable, so an installed tree can be moved as a whole.
std::string InstalledLibrary() {
    // The link names the running executable wherever it was started from. An unreadable link gives
    // an empty result, and the file's existence is left for the caller to check. With a relative
    // path of ../lib/a.so, a program in /opt/k/bin would give /opt/k/lib/a.so.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / KORVANE_LIBRARY_FROM_BIN).lexically_normal().string();
}

// Registers the library at `path` through its own export. Returns the exit status on failure.
std::optional<int> Register(const Library& lib, const std::string& path, bool quiet) {
    const HRESULT hr = lib.registerServer();
    if (FAILED(hr)) return Fail(lib, "DllRegisterServer", hr);
    // The first-run notice goes to standard error, while an explicit register reports on standard
    // output.
    std::fprintf(quiet ? stderr : stdout, "%sregistered %s\n", quiet ? "korvane-shell: first run: " : "",
                 path.c_str());
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (auto status = Parse(argc, argv, opt)) return *status;

    std::string path = opt.library;
    CLSID clsid = CLSID_VESPIN;
    bool firstRun = false;
    // An explicit register without --library takes the installed module and does not consult an
    // existing registration.
    if (path.empty() && opt.command == "register") {
        path = InstalledLibrary();
        if (path.empty() || !std::filesystem::exists(path)) {
            std::fprintf(stderr,
                         "korvane-shell: there is no installed module library at %s; give --library PATH\n",
                         path.c_str());
            return 1;
        }
    } else if (path.empty()) {
        try {
            const auto registry = RegistryPath();
            const auto found = FindClassByProgID(kProgID, registry);
            const std::string installed = InstalledLibrary();
            if (found) {
                path = found->serverPath;
                // The class identifier comes from the same registration as the path, so the two
                // match. With --library or on a first run the built-in CLSID_VESPIN is used.
                clsid = found->clsid;
            } else if (opt.command.empty() && !installed.empty() && std::filesystem::exists(installed)) {
                // Reached only without a command, so unregister with nothing registered ends in
                // the message below and does not register anything first.
                path = installed;
                firstRun = true;
            } else {
                std::fprintf(
                    stderr,
                    "korvane-shell: %s is not registered in %s\n"
                    "(register it with: korvane-shell --library PATH register, or pass --library PATH)\n",
                    kProgID, registry.c_str());
                return 1;
            }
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
    // A first run registers and then goes on to open the menu manager; an explicit register stops
    // here. A failed registration ends the program in both cases.
    if (opt.command == "register" || firstRun) {
        if (auto status = Register(*lib, path, firstRun)) return *status;
        if (!firstRun) return 0;
    }
    if (opt.command == "unregister") {
        const HRESULT hr = lib->unregisterServer();
        if (FAILED(hr)) return Fail(*lib, "DllUnregisterServer", hr);
        std::printf("unregistered %s\n", path.c_str());
        return 0;
    }
    return RunMenuSetup(*lib, clsid, opt);
}
