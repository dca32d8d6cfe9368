/*
 * Turns calls from an automation host into stored property values and, on MenuSetup, into a run of
 * the menu manager. Late-bound callers arrive through GetIDsOfNames and Invoke, which look members
 * up in one table; early-bound callers use the vtable, and both reach the same methods. Text goes
 * through GetText and PutText, which convert between BSTR and UTF-8 under Guarded, so a failed
 * conversion becomes an HRESULT. An object lives by its reference count and also counts towards
 * the module's use, while ControlVersion sits in the host context and is shared by all objects.
 */
#include "host/VESPIN.h"

#include <array>
#include <new>

#include "platform/automation/bstr.h"
#include "platform/automation/classfactory.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/errorinfo.h"
#include "server/Global.h"

namespace korvane::host {
namespace {

// After the name come the method, the text getter and putter, then the integer getter and putter;
// that is why an integer property such as UserCode has three nullptrs before its getter. A member
// left out here cannot be reached by name or DispID, even though its vtable slot works.
constexpr std::array<DispMember<IVESPIN>, 10> kMembers{{
    {DISPID_MenuSetup, "MenuSetup", &IVESPIN::MenuSetup},
    {DISPID_ConnectString, "ConnectString", nullptr, &IVESPIN::get_ConnectString,
     &IVESPIN::put_ConnectString},
    {DISPID_ServerName, "ServerName", nullptr, &IVESPIN::get_ServerName, &IVESPIN::put_ServerName},
    {DISPID_UserCode, "UserCode", nullptr, nullptr, nullptr, &IVESPIN::get_UserCode, &IVESPIN::put_UserCode},
    {DISPID_UserName, "UserName", nullptr, &IVESPIN::get_UserName, &IVESPIN::put_UserName},
    {DISPID_CompanyName, "CompanyName", nullptr, &IVESPIN::get_CompanyName, &IVESPIN::put_CompanyName},
    {DISPID_TYFunc, "TYFunc", nullptr, nullptr, nullptr, &IVESPIN::get_TYFunc, &IVESPIN::put_TYFunc},
    {DISPID_DYID, "DYID", nullptr, &IVESPIN::get_DYID, &IVESPIN::put_DYID},
    {DISPID_DYNAME, "DYNAME", nullptr, &IVESPIN::get_DYNAME, &IVESPIN::put_DYNAME},
    {DISPID_ControlVersion, "ControlVersion", nullptr, nullptr, nullptr, &IVESPIN::get_ControlVersion,
     &IVESPIN::put_ControlVersion},
}};

// Because of noexcept, an exception that got past Guarded would end the process rather than unwind
// into the host's frames.
template <class F>
HRESULT Member(F&& body) noexcept {
    return Guarded(IID_IVESPIN, kProgID, std::forward<F>(body));
}

HRESULT GetInt(std::int32_t value, std::int32_t* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

}  // namespace

// Constructor and destructor must stay paired: DllCanUnloadNow answers from this count.
TVESPIN::TVESPIN() { ModuleUsage::ObjectCreated(); }
TVESPIN::~TVESPIN() { ModuleUsage::ObjectDestroyed(); }

HRESULT TVESPIN::Create(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* object = new (std::nothrow) TVESPIN();
    if (!object) return E_OUTOFMEMORY;
    // refs_ starts at 0, so this temporary reference keeps the object alive during the query. On
    // success the count goes 1, 2 and back to 1, which is the caller's reference; on refusal it
    // goes 1, then 0.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();  // the object goes when the interface was refused
    return hr;
}

HRESULT TVESPIN::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IUnknown is answered through the IVESPIN base, since both bases contain an IUnknown and COM
    // identity needs the same pointer each time.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVESPIN) {
        *ppv = static_cast<IVESPIN*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
        *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TVESPIN::AddRef() { return ++refs_; }

ULONG TVESPIN::Release() {
    // The count is copied first because refs_ no longer exists after delete this.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

// A count of 0 says that there is no type information, which matches GetTypeInfo refusing every
// index.
HRESULT TVESPIN::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT TVESPIN::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT TVESPIN::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    return DispatchGetIDsOfNames<IVESPIN>(kMembers, riid, rgszNames, cNames, rgDispId);
}

HRESULT TVESPIN::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    return DispatchInvoke<IVESPIN>(this, kMembers, dispIdMember, riid, wFlags, pDispParams, pVarResult,
                                   pExcepInfo, puArgErr);
}

HRESULT TVESPIN::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IVESPIN ? S_OK : S_FALSE; }

HRESULT TVESPIN::MenuSetup() {
    return Member([this] { RunMenuSetup(*this); });
}

HRESULT TVESPIN::GetText(const std::string& field, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // *out is null before the conversion starts, so a failure leaves the host a null string and
    // not an uninitialised pointer.
    return Member([&] { *out = BstrFromUtf8(field); });
}

HRESULT TVESPIN::PutText(std::string& field, BSTR value) {
    // The conversion finishes before the assignment, so when it throws the field keeps its
    // previous value.
    return Member([&] { field = Utf8FromBstr(value); });
}

HRESULT TVESPIN::get_ConnectString(BSTR* Value) { return GetText(ConnectString, Value); }
HRESULT TVESPIN::put_ConnectString(BSTR Value) { return PutText(ConnectString, Value); }
HRESULT TVESPIN::get_ServerName(BSTR* Value) { return GetText(ServerName, Value); }
HRESULT TVESPIN::put_ServerName(BSTR Value) { return PutText(ServerName, Value); }
HRESULT TVESPIN::get_UserCode(std::int32_t* Value) { return GetInt(UserCode, Value); }
HRESULT TVESPIN::put_UserCode(std::int32_t Value) { return UserCode = Value, S_OK; }
HRESULT TVESPIN::get_UserName(BSTR* Value) { return GetText(UserName, Value); }
HRESULT TVESPIN::put_UserName(BSTR Value) { return PutText(UserName, Value); }
HRESULT TVESPIN::get_CompanyName(BSTR* Value) {
    if (!Value) return E_POINTER;
    *Value = nullptr;  // nothing reads the company back; the host gets the empty string
    return S_OK;
}
HRESULT TVESPIN::put_CompanyName(BSTR Value) { return PutText(CompanyName, Value); }
HRESULT TVESPIN::get_TYFunc(std::int32_t* Value) { return GetInt(TYFunc, Value); }
HRESULT TVESPIN::put_TYFunc(std::int32_t Value) { return TYFunc = Value, S_OK; }
HRESULT TVESPIN::get_DYID(BSTR* Value) { return GetText(DYID, Value); }
HRESULT TVESPIN::put_DYID(BSTR Value) { return PutText(DYID, Value); }
HRESULT TVESPIN::get_DYNAME(BSTR* Value) { return GetText(DYNAME, Value); }
HRESULT TVESPIN::put_DYNAME(BSTR Value) { return PutText(DYNAME, Value); }
HRESULT TVESPIN::get_ControlVersion(std::int32_t* Value) {
    return GetInt(HostContext().ControlVersion, Value);
}
HRESULT TVESPIN::put_ControlVersion(std::int32_t Value) { return HostContext().ControlVersion = Value, S_OK; }

std::string ServerProtocolOf(std::string_view serverName) {
    const std::size_t at = serverName.find("://");
    return at == std::string_view::npos ? std::string() : std::string(serverName.substr(0, at));
}

}  // namespace korvane::host
