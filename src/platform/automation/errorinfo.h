#pragma once
// The error-information channel: a member that fails leaves an IErrorInfo object for the
// calling thread, whose GetDescription carries the message; the host takes it with
// GetErrorInfo (which clears the slot) right after the failing call.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/automation/export.h"
#include "platform/automation/interfaces.h"

namespace korvane::automation {

// Replaces the calling thread's error object (AddRef'd; null clears it). Always S_OK.
KORVANE_EXPORT HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo);
// Hands the calling thread's error object to the caller (who releases it) and clears the
// slot: S_OK with the object, or S_FALSE with null when there is none. E_POINTER for null.
KORVANE_EXPORT HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo);

// An error that carries its own HRESULT through a member's failure result.
class ComError : public std::runtime_error {
public:
    ComError(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}
    HRESULT code() const noexcept { return code_; }

private:
    HRESULT code_;
};

// A new error object with these texts (UTF-8), set as the thread's error object.
void SetErrorDescription(const IID& iid, std::string_view source, std::string_view description);

// For use inside a catch block: records the current exception's message as the thread's
// error object and returns the failure result for it: the code of a ComError,
// E_OUTOFMEMORY for std::bad_alloc, else E_UNEXPECTED.
HRESULT ResultFromCurrentException(const IID& iid, std::string_view source) noexcept;

// Runs `body`; S_OK when it returns, else the result of ResultFromCurrentException. This is
// how every interface member keeps exceptions from crossing into the host.
template <class F>
HRESULT Guarded(const IID& iid, std::string_view source, F&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return ResultFromCurrentException(iid, source);
    }
}

}  // namespace korvane::automation
