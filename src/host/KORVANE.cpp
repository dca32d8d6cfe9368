// The library's entry points: the class factory of VESPIN and the registration exports.

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "host/VESPIN.h"
#include "platform/automation/classfactory.h"
#include "platform/automation/errorinfo.h"
#include "platform/automation/export.h"
#include "platform/automation/registry.h"

using namespace korvane::automation;
using korvane::host::CLSID_VESPIN;
using korvane::host::TVESPIN;

KORVANE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
KORVANE_EXPORT HRESULT DllCanUnloadNow();
KORVANE_EXPORT HRESULT DllRegisterServer();
KORVANE_EXPORT HRESULT DllUnregisterServer();

namespace {

// The local static is built at the first request and lives for the process, so each
// DllGetClassObject call for this class answers from the same factory object.
ClassFactory& Factory() {
    static ClassFactory factory(CLSID_VESPIN, &TVESPIN::Create);
    return factory;
}

std::string LibraryPath() {
    Dl_info info{};
    // dladdr looks up the address of a function in this library, so it gives the library's own
    // path and not that of the host program.
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname)
        throw std::runtime_error("cannot tell where the module library was loaded from");
    std::error_code ec;
    const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(info.dli_fname), ec);
    // When links cannot be resolved, the plain absolute path is registered instead, so a resolving
    // error alone does not stop the registration.
    return ec ? std::filesystem::absolute(info.dli_fname).string() : path.string();
}

// Registration failures carry their reason as error description under SELFREG_E_CLASS.
template <class F>
HRESULT Registration(F&& body) {
    const HRESULT hr = Guarded(korvane::host::IID_IVESPIN, korvane::host::kProgID, std::forward<F>(body));
    // The error code is replaced, but a success code other than S_OK passes through unchanged.
    return FAILED(hr) ? SELFREG_E_CLASS : hr;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // *ppv is already null here, so a refused class never leaves the caller with a stale pointer.
    if (!(rclsid == CLSID_VESPIN)) return CLASS_E_CLASSNOTAVAILABLE;
    return Factory().QueryInterface(riid, ppv);
}

// S_FALSE tells the host to keep the library loaded while ModuleUsage reports it in use.
HRESULT DllCanUnloadNow() { return ModuleUsage::InUse() ? S_FALSE : S_OK; }

HRESULT DllRegisterServer() {
    return Registration([] {
        using namespace korvane::host;
        RegisterClass({CLSID_VESPIN, kClassDescription, kProgID, LibraryPath(), "Apartment", LIBID_KORVANE,
                       kTypeLibName, kTypeLibVersion},
                      RegistryPath());
    });
}

HRESULT DllUnregisterServer() {
    return Registration([] {
        using namespace korvane::host;
        UnregisterClass(CLSID_VESPIN, kProgID, LIBID_KORVANE, RegistryPath());
    });
}
