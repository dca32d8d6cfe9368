#pragma once
// The module library as a test host loads it: dlopen of the built libkorvane.so and dlsym
// of its exports, nothing else of the module linked in.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vespin_abi.h"

struct Module {
    void* handle = nullptr;
    DllGetClassObject_ getClassObject = nullptr;
    DllCanUnloadNow_ canUnloadNow = nullptr;
    DllRegisterServer_ registerServer = nullptr;
    DllUnregisterServer_ unregisterServer = nullptr;
    SysAllocString_ allocString = nullptr;
    SysAllocStringLen_ allocStringLen = nullptr;
    SysFreeString_ freeString = nullptr;
    SysStringLen_ stringLen = nullptr;
    GetErrorInfo_ getErrorInfo = nullptr;
    SetErrorInfo_ setErrorInfo = nullptr;

    // Loaded once per test program; a failure to load fails every test that asks.
    static Module& Get() {
        static Module m = Load();
        return m;
    }

    BSTR_ Alloc(std::u16string_view s) const {
        return allocStringLen(reinterpret_cast<const OLECHAR_*>(s.data()), static_cast<uint32_t>(s.size()));
    }
    // The text of a BSTR the module handed out, which is then freed.
    std::u16string Take(BSTR_ s) const {
        std::u16string text(
            reinterpret_cast<const char16_t*>(s ? s : reinterpret_cast<BSTR_>(const_cast<char16_t*>(u""))),
            stringLen(s));
        freeString(s);
        return text;
    }
    // The description of the calling thread's error object (clearing it), or "<none>".
    std::u16string TakeErrorDescription() const {
        ErrorInfo_* info = nullptr;
        if (getErrorInfo(0, &info) != S_OK_ || !info) return u"<none>";
        BSTR_ d = nullptr;
        info->vtbl->GetDescription(info, &d);
        info->vtbl->Release(info);
        return Take(d);
    }
    // A new VESPIN through DllGetClassObject and the class factory.
    Vespin_* Create() const {
        ClassFactory_* factory = nullptr;
        EXPECT_EQ(getClassObject(&kCLSID_VESPIN, &kIID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK_);
        if (!factory) return nullptr;
        Vespin_* v = nullptr;
        EXPECT_EQ(
            factory->vtbl->CreateInstance(factory, nullptr, &kIID_IVESPIN, reinterpret_cast<void**>(&v)),
            S_OK_);
        factory->vtbl->Release(factory);
        return v;
    }

private:
    static Module Load() {
        Module m;
        m.handle = dlopen(KORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!m.handle) {
            ADD_FAILURE() << "dlopen " << KORVANE_LIBRARY << ": " << dlerror();
            return m;
        }
        auto sym = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(m.handle, name));
            if (!slot) ADD_FAILURE() << "missing export " << name;
        };
        sym(m.getClassObject, "DllGetClassObject");
        sym(m.canUnloadNow, "DllCanUnloadNow");
        sym(m.registerServer, "DllRegisterServer");
        sym(m.unregisterServer, "DllUnregisterServer");
        sym(m.allocString, "SysAllocString");
        sym(m.allocStringLen, "SysAllocStringLen");
        sym(m.freeString, "SysFreeString");
        sym(m.stringLen, "SysStringLen");
        sym(m.getErrorInfo, "GetErrorInfo");
        sym(m.setErrorInfo, "SetErrorInfo");
        return m;
    }
};

// A property put with the named argument DISPID_PROPERTYPUT, as a late-bound host sends it.
inline HRESULT_ InvokePut(Vespin_* v, int32_t id, VARIANT_ value) {
    int32_t named = DISPID_PROPERTYPUT_;
    DISPPARAMS_ p = {&value, &named, 1, 1};
    return v->vtbl->Invoke(v, id, &kIID_NULL, 0, DISPATCH_PROPERTYPUT_, &p, nullptr, nullptr, nullptr);
}
