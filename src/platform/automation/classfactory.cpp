/*
 * Hands out the factory's own interfaces, passes object creation to the stored create_ function,
 * and turns LockServer calls into the module-wide lock count.
 */
#include "platform/automation/classfactory.h"

namespace korvane::automation {

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        // The caller receives a counted reference and owes one Release for it.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    // The output is already null at this point, so a refused aggregation leaves no stale pointer.
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppvObject);
}

HRESULT ClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        ModuleUsage::Lock();
    else
        ModuleUsage::Unlock();
    return S_OK;
}

}  // namespace korvane::automation
