/*
 * Turns the exception a member failed with into an HRESULT and an error object that waits in a
 * per-thread slot for the host. ResultFromCurrentException picks the code and the message,
 * SetErrorDescription wraps the message in an ErrorObject, and SetErrorInfo stores it. The slot
 * owns one reference to what it holds, and GetErrorInfo passes that reference on.
 */
#include "platform/automation/errorinfo.h"

#include <atomic>
#include <new>

#include "platform/automation/bstr.h"

namespace korvane::automation {
namespace {

class ErrorObject final : public IErrorInfo {
public:
    ErrorObject(const IID& iid, std::string_view source, std::string_view description)
        : iid_(iid), source_(Utf8ToUtf16(source)), description_(Utf8ToUtf16(description)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
            *ppv = static_cast<IErrorInfo*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetGUID(GUID* pGUID) override {
        if (!pGUID) return E_POINTER;
        *pGUID = iid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* p) override { return Copy(source_, p); }
    HRESULT GetDescription(BSTR* p) override { return Copy(description_, p); }
    HRESULT GetHelpFile(BSTR* p) override { return Copy(std::u16string(), p); }
    HRESULT GetHelpContext(DWORD* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }

private:
    static HRESULT Copy(const std::u16string& s, BSTR* out) {
        if (!out) return E_POINTER;
        *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // Starts at 1: the creator holds the first reference and must release it.
    std::atomic<ULONG> refs_{1};
    IID iid_;
    std::u16string source_;
    std::u16string description_;
};

// The slot releases its object when the thread ends.
struct Slot {
    IErrorInfo* info = nullptr;
    ~Slot() {
        if (info) info->Release();
    }
};
thread_local Slot tSlot;

}  // namespace

HRESULT SetErrorInfo(DWORD, IErrorInfo* perrinfo) {
    // AddRef comes before the old object's Release, so setting the object that is already in the
    // slot cannot destroy it.
    if (perrinfo) perrinfo->AddRef();
    IErrorInfo* old = tSlot.info;
    tSlot.info = perrinfo;
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** pperrinfo) {
    if (!pperrinfo) return E_POINTER;
    *pperrinfo = tSlot.info;
    // The slot's reference moves to the caller, hence no AddRef; a second call gets S_FALSE.
    tSlot.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

void SetErrorDescription(const IID& iid, std::string_view source, std::string_view description) {
    auto* info = new ErrorObject(iid, source, description);
    SetErrorInfo(0, info);
    // Drops the creator's reference: the count goes from 1 to 2 in SetErrorInfo and back to 1,
    // held by the slot.
    info->Release();
}

HRESULT ResultFromCurrentException(const IID& iid, std::string_view source) noexcept {
    HRESULT hr = E_UNEXPECTED;
    std::string message;
    try {
        try {
            // Rethrows the exception being handled to sort it by type; ComError and std::bad_alloc
            // must be caught before their base std::exception. With no exception in flight this
            // would end the process.
            throw;
        } catch (const ComError& e) {
            // Set before the message is copied, so the code survives if that copy throws into the
            // outer handler.
            hr = e.code();
            message = e.what();
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
            message = "Out of memory";
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown error";
        }
        SetErrorDescription(iid, source, message);
    } catch (...) {
        // No memory left even for the error object: the result still tells the host.
        SetErrorInfo(0, nullptr);
    }
    return hr;
}

}  // namespace korvane::automation
