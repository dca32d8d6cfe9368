/*
 * Defines the scalar types, result codes and structs that the module and its hosts exchange as raw
 * memory. Field order, widths and numeric values are therefore a contract with separately built
 * programs, and the static_asserts stop the build when a checked size or offset moves. Calls
 * report through the sign of an HRESULT, pass values as tagged VARIANTs and bundle arguments in
 * DISPPARAMS.
 */
#pragma once
// The automation binary layout on Linux x86-64: fixed-width scalar types, HRESULT codes,
// GUID, BSTR, VARIANT, DISPPARAMS and EXCEPINFO laid out exactly as a host written against
// the usual COM headers (a C program, Python ctypes) expects them.

#include <cstddef>
#include <cstdint>

namespace korvane::automation {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;  // 32 bits as in COM, not the 64-bit `unsigned long` of LP64
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using LCID = std::uint32_t;
using BOOL = std::int32_t;
using DISPID = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;  // points at the text; a 32-bit byte count sits just before it
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// True has all 16 bits set, so a bitwise NOT turns it into VARIANT_FALSE and back; a plain 1 does
// not equal it.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The sign bit alone marks failure, so S_FALSE (1) also succeeds; comparing with S_OK is a
// stricter test.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The codes do not fit a positive int32_t; the cast keeps their bits and makes them negative:
// 0x80004001 becomes -2147467263.
constexpr HRESULT MakeHResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
// Tells the host to look in the EXCEPINFO, whose scode holds the member's own result.
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);

// The fields fall at offsets 0, 4, 6 and 8 without padding.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;  // passed as a pointer at the binary level
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

inline constexpr GUID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// VARIANT type tags used by the module and its hosts.
enum : VARTYPE {
    // Zero, so a zero-filled VARIANT is an empty one.
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // A flag combined with a base tag: VT_BYREF | VT_I4 is 0x4003, and the value is then a pointer
    // to the integer.
    VT_BYREF = 0x4000,
};

// Declarations are enough, as VARIANT holds only pointers to these; interfaces.h includes this
// header and defines both interfaces.
struct IUnknown;
struct IDispatch;
struct VARIANT;

// 16 bytes of value after an 8-byte header: 24 bytes on 64-bit, as hosts allocate it.
struct VARIANT {
    // Says which union member is in use, so it must be set together with the value.
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        std::int64_t llVal;
        std::uint64_t ullVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int32_t intVal;
        std::uint32_t uintVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        std::int32_t* plVal;
        std::int16_t* piVal;
        BSTR* pbstrVal;
        VARIANT* pvarVal;
        void* byref;
        // The two pointers stretch the union to 16 bytes. Without them VARIANT would shrink to 16
        // bytes, and stepping through a host's rgvarg array would go wrong.
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
    };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, lVal) == 8);

// Marks a name that was not found, so no entry of a member table may use -1 as its id.
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
// Names the new value in a put; ClassifyInvoke refuses a put without it.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// These are bits that a host may combine: method and get together are 0x3.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
// ClassifyInvoke does not test this bit, so a call with it alone ends in DISP_E_MEMBERNOTFOUND.
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct DISPPARAMS {
    // With a single argument the order does not matter: a put's value is rgvarg[0].
    VARIANTARG* rgvarg;  // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};
static_assert(sizeof(DISPPARAMS) == 24);

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};
// The two WORDs take 4 bytes and padding another 4, which puts bstrSource at 8 and bstrDescription
// at 16.
static_assert(offsetof(EXCEPINFO, bstrDescription) == 16);
// dwHelpContext at 32 is padded to 40 for pvReserved; the function pointer follows at 48 and scode
// at 56.
static_assert(offsetof(EXCEPINFO, scode) == 56);

}  // namespace korvane::automation
