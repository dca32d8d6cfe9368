#pragma once
// IDispatch for a dual interface, driven by a table of its members: GetIDsOfNames maps a
// member name (without regard to case) to its DispID; Invoke calls the member through the
// interface's own vtable, so late-bound and early-bound hosts reach the same code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/bstr.h"
#include "platform/automation/errorinfo.h"
#include "platform/automation/variant.h"

namespace korvane::automation {

// One member of interface I: a method without arguments, or a property of type BSTR or
// 32-bit integer with a getter and/or a setter.
template <class I>
struct DispMember {
    DISPID id;
    const char* name;
    HRESULT (I::*method)() = nullptr;
    HRESULT (I::*getText)(BSTR*) = nullptr;
    HRESULT (I::*putText)(BSTR) = nullptr;
    HRESULT (I::*getInt)(std::int32_t*) = nullptr;
    HRESULT (I::*putInt)(std::int32_t) = nullptr;
};

enum class InvokeAs { Method, Get, Put };

// How a call with these flags and arguments addresses a member, or the DISP_E_ code that
// refuses it: a put needs exactly one argument named DISPID_PROPERTYPUT; a get or a method
// call takes none. A property read with DISPATCH_METHOD is a get, as script hosts send it.
HRESULT ClassifyInvoke(bool isMethod, bool canGet, bool canPut, WORD flags, const DISPPARAMS& params,
                       InvokeAs& as);

// A member's failure result as Invoke reports it: with an EXCEPINFO, DISP_E_EXCEPTION and
// the thread's error object moved into it (scode = the result); without one, the result
// itself, the error object left for GetErrorInfo.
HRESULT ReportInvokeFailure(HRESULT hr, EXCEPINFO* excep);

// True when the UTF-16 name equals the ASCII name without regard to case.
bool SameMemberName(const OLECHAR* name, std::string_view ascii) noexcept;

template <class I>
HRESULT DispatchGetIDsOfNames(std::span<const DispMember<I>> members, REFIID riid, LPOLESTR* names,
                              UINT count, DISPID* ids) {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (const auto& m : members)
        if (SameMemberName(names[0], m.name)) ids[0] = m.id;
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // No member takes named arguments.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

template <class I>
HRESULT DispatchInvoke(I* self, std::span<const DispMember<I>> members, DISPID id, REFIID riid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const DispMember<I>* m = nullptr;
    for (const auto& candidate : members)
        if (candidate.id == id) m = &candidate;
    if (!m) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    const DISPPARAMS& p = params ? *params : none;
    InvokeAs as;
    HRESULT hr =
        ClassifyInvoke(m->method != nullptr, m->getText || m->getInt, m->putText || m->putInt, flags, p, as);
    if (FAILED(hr)) return hr;

    if (as == InvokeAs::Method) {
        hr = (self->*m->method)();
        if (SUCCEEDED(hr) && result) VariantInit(result);
    } else if (as == InvokeAs::Get && m->getText) {
        BSTR s = nullptr;
        hr = (self->*m->getText)(&s);
        if (SUCCEEDED(hr) && result) {
            VariantInit(result);
            result->vt = VT_BSTR;
            result->bstrVal = s;
        } else {
            SysFreeString(s);
        }
    } else if (as == InvokeAs::Get) {
        std::int32_t v = 0;
        hr = (self->*m->getInt)(&v);
        if (SUCCEEDED(hr) && result) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = v;
        }
    } else if (m->putText) {
        std::u16string text;
        try {
            hr = VariantToText(p.rgvarg[0], text);
        } catch (...) {
            hr = E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            if (argErr) *argErr = 0;
            return hr;
        }
        BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!s) return E_OUTOFMEMORY;
        hr = (self->*m->putText)(s);
        SysFreeString(s);
    } else {
        std::int32_t v = 0;
        hr = VariantToInt32(p.rgvarg[0], v);
        if (FAILED(hr)) {
            if (argErr) *argErr = 0;
            return hr;
        }
        hr = (self->*m->putInt)(v);
    }
    return FAILED(hr) ? ReportInvokeFailure(hr, excep) : S_OK;
}

}  // namespace korvane::automation
