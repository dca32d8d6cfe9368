#pragma once
// The class factory of an in-process server and the module's usage count, which decides
// DllCanUnloadNow: the library may go when no object is alive and no LockServer is held.

#include <atomic>

#include "platform/automation/interfaces.h"

namespace korvane::automation {

// Counts live objects and server locks of the module.
class ModuleUsage {
public:
    static void ObjectCreated() noexcept { ++objects_; }
    static void ObjectDestroyed() noexcept { --objects_; }
    static void Lock() noexcept { ++locks_; }
    static void Unlock() noexcept { --locks_; }
    static bool InUse() noexcept { return objects_.load() > 0 || locks_.load() > 0; }

private:
    static inline std::atomic<long> objects_{0};
    static inline std::atomic<long> locks_{0};
};

// A factory for one class that makes a new object for every request (multiple instance).
// It lives as long as the library: AddRef and Release only count, and do not keep the
// module in use (that is what LockServer is for).
class ClassFactory final : public IClassFactory {
public:
    // Makes a new object and asks it for `riid` (E_NOINTERFACE leaves no object behind).
    using Creator = HRESULT (*)(REFIID riid, void** ppv);

    ClassFactory(const CLSID& clsid, Creator create) : clsid_(clsid), create_(create) {}
    const CLSID& clsid() const noexcept { return clsid_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;

private:
    CLSID clsid_;
    Creator create_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace korvane::automation
