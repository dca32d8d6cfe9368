/*
 * Sorts a late-bound call into method, get or put, shapes a failed member's result for the host,
 * and compares member names. DispatchInvoke calls ClassifyInvoke before it reads an argument and
 * ReportInvokeFailure only after the member itself has failed, so a refused call returns its
 * DISP_E_ code and leaves the EXCEPINFO untouched.
 */
#include "platform/automation/dispatch.h"

namespace korvane::automation {

HRESULT ClassifyInvoke(bool isMethod, bool canGet, bool canPut, WORD flags, const DISPPARAMS& p,
                       InvokeAs& as) {
    // Tested first, so put and get flags together on a writable property mean Put.
    if ((flags & DISPATCH_PROPERTYPUT) && canPut) {
        if (p.cNamedArgs != 1 || !p.rgdispidNamedArgs || p.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
        if (p.cArgs != 1 || !p.rgvarg) return DISP_E_BADPARAMCOUNT;
        as = InvokeAs::Put;
        return S_OK;
    }
    if ((flags & DISPATCH_METHOD) && isMethod) {
        as = InvokeAs::Method;
    } else if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) && canGet) {
        as = InvokeAs::Get;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (p.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (p.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

HRESULT ReportInvokeFailure(HRESULT hr, EXCEPINFO* excep) {
    if (!excep) return hr;
    *excep = EXCEPINFO{};
    excep->scode = hr;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(&excep->bstrSource);
        info->GetDescription(&excep->bstrDescription);
        info->Release();
    }
    return DISP_E_EXCEPTION;
}

bool SameMemberName(const OLECHAR* name, std::string_view ascii) noexcept {
    if (!name) return false;
    auto lower = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    std::size_t i = 0;
    for (; i < ascii.size(); ++i) {
        // The terminator test keeps the index inside a shorter name: "ab" against "abc" stops at i
        // = 2.
        if (name[i] == 0 || lower(name[i]) != lower(static_cast<char16_t>(ascii[i]))) return false;
    }
    return name[i] == 0;
}

}  // namespace korvane::automation
