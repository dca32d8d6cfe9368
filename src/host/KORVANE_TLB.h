#pragma once
// The type library KORVANE 1.0: the dual interface IVESPIN and the class VESPIN. A host
// compiled against this header, or one that lays out the same vtable by hand, calls the
// module through IVESPIN: after the three IUnknown and four IDispatch slots come MenuSetup
// and the properties, each get before its put, in DispID order.

#include <cstdint>

#include "platform/automation/interfaces.h"

namespace korvane::host {

using namespace korvane::automation;

inline constexpr GUID LIBID_KORVANE = {
    0x4AA4580C, 0x1CA6, 0x4D3C, {0xAA, 0xD3, 0xD8, 0xEA, 0x85, 0xB3, 0x06, 0x36}};
inline constexpr IID IID_IVESPIN = {
    0x984C6B55, 0x5761, 0x40B6, {0xBF, 0xAC, 0xBC, 0xCD, 0x7F, 0x43, 0x10, 0x44}};
inline constexpr CLSID CLSID_VESPIN = {
    0x15F18C5A, 0x007E, 0x4E24, {0x81, 0x3A, 0x35, 0xB4, 0x12, 0x0A, 0xA1, 0xC4}};

inline constexpr const char* kTypeLibName = "KORVANE";
inline constexpr const char* kTypeLibVersion = "1.0";
inline constexpr const char* kProgID = "KORVANE.VESPIN";
inline constexpr const char* kClassDescription = "VESPIN Object";
inline constexpr const char* kInterfaceDescription = "Dispatch interface for VESPIN Object";

// DispIDs of IVESPIN's members.
enum : DISPID {
    DISPID_MenuSetup = 1,
    DISPID_ConnectString = 2,
    DISPID_ServerName = 3,
    DISPID_UserCode = 4,
    DISPID_UserName = 5,
    DISPID_CompanyName = 6,
    DISPID_TYFunc = 7,
    DISPID_DYID = 8,
    DISPID_DYNAME = 9,
    DISPID_ControlVersion = 10,
};

struct IVESPIN : IDispatch {
    virtual HRESULT MenuSetup() = 0;
    virtual HRESULT get_ConnectString(BSTR* Value) = 0;
    virtual HRESULT put_ConnectString(BSTR Value) = 0;
    virtual HRESULT get_ServerName(BSTR* Value) = 0;
    virtual HRESULT put_ServerName(BSTR Value) = 0;
    virtual HRESULT get_UserCode(std::int32_t* Value) = 0;
    virtual HRESULT put_UserCode(std::int32_t Value) = 0;
    virtual HRESULT get_UserName(BSTR* Value) = 0;
    virtual HRESULT put_UserName(BSTR Value) = 0;
    virtual HRESULT get_CompanyName(BSTR* Value) = 0;
    virtual HRESULT put_CompanyName(BSTR Value) = 0;
    virtual HRESULT get_TYFunc(std::int32_t* Value) = 0;
    virtual HRESULT put_TYFunc(std::int32_t Value) = 0;
    virtual HRESULT get_DYID(BSTR* Value) = 0;
    virtual HRESULT put_DYID(BSTR Value) = 0;
    virtual HRESULT get_DYNAME(BSTR* Value) = 0;
    virtual HRESULT put_DYNAME(BSTR Value) = 0;
    virtual HRESULT get_ControlVersion(std::int32_t* Value) = 0;
    virtual HRESULT put_ControlVersion(std::int32_t Value) = 0;
};

// The library's exports, as a host finds them with dlsym.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

}  // namespace korvane::host
