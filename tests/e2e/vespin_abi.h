/* The module's binary interface as a host that has no headers of the module sees it: plain C
 * structs of function pointers in the COM slot order, the exported functions looked up by
 * name. Kept deliberately independent of src/ so that a change of the C++ declarations that
 * breaks the layout fails these tests. Valid C and C++. */
#ifndef KORVANE_TESTS_VESPIN_ABI_H
#define KORVANE_TESTS_VESPIN_ABI_H

#include <stdint.h>

/* Mirrors the module's binary layout with fixed-width types, one function table per interface,
   pointer types for the exports, and the ids and result codes they use. A host passes
   kCLSID_VESPIN to DllGetClassObject_ to get a class factory, whose CreateInstance gives a
   Vespin_. Each interface call goes through the object's vtbl and passes the object itself as the
   first argument. References obtained this way are given back with Release. */
typedef int32_t HRESULT_;
/* One UTF-16 unit. wchar_t has 32 bits on Linux, so L"" literals do not fit here. */
typedef uint16_t OLECHAR_;
/* Points at the first character, with the length stored in front of it. A plain array therefore
   cannot stand in for one: it has to come from SysAllocString_ or SysAllocStringLen_. */
typedef OLECHAR_* BSTR_;

/* 4 + 2 + 2 + 8 = 16 bytes without padding. */
typedef struct {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
} GUID_;

/* vt says which union member holds the value: VT_I4_ for lVal, VT_BSTR_ for bstrVal. The two
   pointers of rec set the size: 8 + 16 = 24 bytes with 64-bit pointers. Without rec the struct
   would be too small where it is passed by value or in arrays. */
typedef struct {
    uint16_t vt, r1, r2, r3;
    union {
        int32_t lVal;
        BSTR_ bstrVal;
        struct {
            void* a;
            void* b;
        } rec;
    } u;
} VARIANT_;

/* Arguments stand in rgvarg in reverse order, named ones first. A property put has one argument,
   named DISPID_PROPERTYPUT_, so both counts are 1. */
typedef struct {
    VARIANT_* rgvarg;
    int32_t* rgdispidNamedArgs;
    uint32_t cArgs, cNamedArgs;
} DISPPARAMS_;

/* Filled in by Invoke when it returns DISP_E_EXCEPTION_; the caller then frees the three strings. */
typedef struct {
    uint16_t wCode, wReserved;
    BSTR_ bstrSource, bstrDescription, bstrHelpFile;
    uint32_t dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    int32_t scode;
} EXCEPINFO_;

typedef struct Unknown_ Unknown_;
/* A call finds its function by position alone, so members must not be reordered. These three open
   every table below, which lets any interface pointer be used as an Unknown_. */
typedef struct {
    HRESULT_ (*QueryInterface)(Unknown_* self, const GUID_* riid, void** ppv);
    uint32_t (*AddRef)(Unknown_* self);
    uint32_t (*Release)(Unknown_* self);
} UnknownVtbl_;
struct Unknown_ {
    const UnknownVtbl_* vtbl;
};

typedef struct ClassFactory_ ClassFactory_;
typedef struct {
    HRESULT_ (*QueryInterface)(ClassFactory_* self, const GUID_* riid, void** ppv);
    uint32_t (*AddRef)(ClassFactory_* self);
    uint32_t (*Release)(ClassFactory_* self);
    /* outer is for aggregation; the hosts here pass null. */
    HRESULT_ (*CreateInstance)(ClassFactory_* self, Unknown_* outer, const GUID_* riid, void** ppv);
    HRESULT_ (*LockServer)(ClassFactory_* self, int32_t lock);
} ClassFactoryVtbl_;
struct ClassFactory_ {
    const ClassFactoryVtbl_* vtbl;
};

typedef struct ErrorInfo_ ErrorInfo_;
typedef struct {
    HRESULT_ (*QueryInterface)(ErrorInfo_* self, const GUID_* riid, void** ppv);
    uint32_t (*AddRef)(ErrorInfo_* self);
    uint32_t (*Release)(ErrorInfo_* self);
    HRESULT_ (*GetGUID)(ErrorInfo_* self, GUID_* guid);
    HRESULT_ (*GetSource)(ErrorInfo_* self, BSTR_* source);
    /* The caller owns the returned string and frees it with SysFreeString_. */
    HRESULT_ (*GetDescription)(ErrorInfo_* self, BSTR_* description);
    HRESULT_ (*GetHelpFile)(ErrorInfo_* self, BSTR_* file);
    HRESULT_ (*GetHelpContext)(ErrorInfo_* self, uint32_t* context);
} ErrorInfoVtbl_;
struct ErrorInfo_ {
    const ErrorInfoVtbl_* vtbl;
};

typedef struct SupportErrorInfo_ SupportErrorInfo_;
typedef struct {
    HRESULT_ (*QueryInterface)(SupportErrorInfo_* self, const GUID_* riid, void** ppv);
    uint32_t (*AddRef)(SupportErrorInfo_* self);
    uint32_t (*Release)(SupportErrorInfo_* self);
    HRESULT_ (*InterfaceSupportsErrorInfo)(SupportErrorInfo_* self, const GUID_* riid);
} SupportErrorInfoVtbl_;
struct SupportErrorInfo_ {
    const SupportErrorInfoVtbl_* vtbl;
};

typedef struct Vespin_ Vespin_;
/* Slots 0 to 2 are IUnknown's and 3 to 6 IDispatch's. MenuSetup is slot 7, at byte 56 with 64-bit
   pointers, and nine get/put pairs fill slots 8 to 25. Inserting a member shifts all that follow,
   and calls would then reach the wrong function. */
typedef struct {
    HRESULT_ (*QueryInterface)(Vespin_* self, const GUID_* riid, void** ppv);
    uint32_t (*AddRef)(Vespin_* self);
    uint32_t (*Release)(Vespin_* self);
    HRESULT_ (*GetTypeInfoCount)(Vespin_* self, uint32_t* count);
    HRESULT_ (*GetTypeInfo)(Vespin_* self, uint32_t index, uint32_t lcid, void** info);
    HRESULT_(*GetIDsOfNames)
    (Vespin_* self, const GUID_* riid, OLECHAR_** names, uint32_t count, uint32_t lcid, int32_t* ids);
    HRESULT_(*Invoke)
    (Vespin_* self, int32_t id, const GUID_* riid, uint32_t lcid, uint16_t flags, DISPPARAMS_* params,
     VARIANT_* result, EXCEPINFO_* excep, uint32_t* argErr);
    HRESULT_ (*MenuSetup)(Vespin_* self);
    /* A string getter hands out a string that the caller frees. */
    HRESULT_ (*get_ConnectString)(Vespin_* self, BSTR_* v);
    /* The caller still owns the string it passed and frees it after the call. */
    HRESULT_ (*put_ConnectString)(Vespin_* self, BSTR_ v);
    HRESULT_ (*get_ServerName)(Vespin_* self, BSTR_* v);
    HRESULT_ (*put_ServerName)(Vespin_* self, BSTR_ v);
    HRESULT_ (*get_UserCode)(Vespin_* self, int32_t* v);
    HRESULT_ (*put_UserCode)(Vespin_* self, int32_t v);
    HRESULT_ (*get_UserName)(Vespin_* self, BSTR_* v);
    HRESULT_ (*put_UserName)(Vespin_* self, BSTR_ v);
    HRESULT_ (*get_CompanyName)(Vespin_* self, BSTR_* v);
    HRESULT_ (*put_CompanyName)(Vespin_* self, BSTR_ v);
    HRESULT_ (*get_TYFunc)(Vespin_* self, int32_t* v);
    HRESULT_ (*put_TYFunc)(Vespin_* self, int32_t v);
    HRESULT_ (*get_DYID)(Vespin_* self, BSTR_* v);
    HRESULT_ (*put_DYID)(Vespin_* self, BSTR_ v);
    HRESULT_ (*get_DYNAME)(Vespin_* self, BSTR_* v);
    HRESULT_ (*put_DYNAME)(Vespin_* self, BSTR_ v);
    HRESULT_ (*get_ControlVersion)(Vespin_* self, int32_t* v);
    HRESULT_ (*put_ControlVersion)(Vespin_* self, int32_t v);
} VespinVtbl_;
struct Vespin_ {
    const VespinVtbl_* vtbl;
};

/* The exports. */
typedef HRESULT_ (*DllGetClassObject_)(const GUID_* clsid, const GUID_* iid, void** ppv);
/* S_FALSE_ while an object is alive, S_OK_ once the last is released. */
typedef HRESULT_ (*DllCanUnloadNow_)(void);
typedef HRESULT_ (*DllRegisterServer_)(void);
typedef HRESULT_ (*DllUnregisterServer_)(void);
typedef BSTR_ (*SysAllocString_)(const OLECHAR_* s);
/* Takes n units, so the text needs no terminator and may contain zeros, whereas SysAllocString_
   stops at the first zero. */
typedef BSTR_ (*SysAllocStringLen_)(const OLECHAR_* s, uint32_t n);
typedef void (*SysFreeString_)(BSTR_ s);
typedef uint32_t (*SysStringLen_)(BSTR_ s);
/* Hands over the calling thread's error object and clears it, so a second call does not return it
   again. */
typedef HRESULT_ (*GetErrorInfo_)(uint32_t reserved, ErrorInfo_** info);
typedef HRESULT_ (*SetErrorInfo_)(uint32_t reserved, ErrorInfo_* info);

/* static gives each source file that includes the header its own copy, so ids are compared by
   value, not by address. */
static const GUID_ kCLSID_VESPIN = {
    0x15F18C5A, 0x007E, 0x4E24, {0x81, 0x3A, 0x35, 0xB4, 0x12, 0x0A, 0xA1, 0xC4}};
static const GUID_ kIID_IVESPIN = {
    0x984C6B55, 0x5761, 0x40B6, {0xBF, 0xAC, 0xBC, 0xCD, 0x7F, 0x43, 0x10, 0x44}};
static const GUID_ kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID_ kIID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID_ kIID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID_ kIID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
static const GUID_ kIID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

#define S_OK_ ((HRESULT_)0)
/* Not negative, hence a success code too: compare with S_OK_ where the two differ. */
#define S_FALSE_ ((HRESULT_)1)
/* The literal exceeds the int32_t range. The cast gives -2147467262, which equals what a function
   returning HRESULT_ delivers. */
#define E_NOINTERFACE_ ((HRESULT_)0x80004002)
#define E_UNEXPECTED_ ((HRESULT_)0x8000FFFF)
#define CLASS_E_NOAGGREGATION_ ((HRESULT_)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE_ ((HRESULT_)0x80040111)
#define SELFREG_E_CLASS_ ((HRESULT_)0x80040201)
#define DISP_E_EXCEPTION_ ((HRESULT_)0x80020009)
#define VT_I4_ 3
#define VT_BSTR_ 8
#define DISPATCH_METHOD_ 1
#define DISPATCH_PROPERTYGET_ 2
#define DISPATCH_PROPERTYPUT_ 4
#define DISPID_PROPERTYPUT_ (-3)

#endif
