#pragma once
// The automation class VESPIN: holds the host's property values until MenuSetup copies them
// into the host context and runs the menu manager.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/KORVANE_TLB.h"

namespace korvane::host {

class TVESPIN final : public IVESPIN, public ISupportErrorInfo {
public:
    // The class factory's creator: a new object asked for `riid` (IUnknown, IDispatch,
    // IVESPIN or ISupportErrorInfo), else E_NOINTERFACE and no object.
    static HRESULT Create(REFIID riid, void** ppv);

    // The property values as last put, UTF-8.
    std::string ConnectString;
    std::string ServerName;
    std::string CompanyName;
    std::string UserName;
    std::int32_t UserCode = 0;
    std::int32_t TYFunc = 0;
    std::string DYID;
    std::string DYNAME;

    // IUnknown (both bases share it)
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IDispatch
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    // ISupportErrorInfo: S_OK for IVESPIN.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    // IVESPIN
    HRESULT MenuSetup() override;
    HRESULT get_ConnectString(BSTR* Value) override;
    HRESULT put_ConnectString(BSTR Value) override;
    HRESULT get_ServerName(BSTR* Value) override;
    HRESULT put_ServerName(BSTR Value) override;
    HRESULT get_UserCode(std::int32_t* Value) override;
    HRESULT put_UserCode(std::int32_t Value) override;
    HRESULT get_UserName(BSTR* Value) override;
    HRESULT put_UserName(BSTR Value) override;
    // Always gives the empty string; the value put is kept for MenuSetup.
    HRESULT get_CompanyName(BSTR* Value) override;
    HRESULT put_CompanyName(BSTR Value) override;
    HRESULT get_TYFunc(std::int32_t* Value) override;
    HRESULT put_TYFunc(std::int32_t Value) override;
    HRESULT get_DYID(BSTR* Value) override;
    HRESULT put_DYID(BSTR Value) override;
    HRESULT get_DYNAME(BSTR* Value) override;
    HRESULT put_DYNAME(BSTR Value) override;
    // Read and write the host context directly: one value for every object of the module.
    HRESULT get_ControlVersion(std::int32_t* Value) override;
    HRESULT put_ControlVersion(std::int32_t Value) override;

private:
    TVESPIN();
    ~TVESPIN();
    TVESPIN(const TVESPIN&) = delete;
    TVESPIN& operator=(const TVESPIN&) = delete;

    HRESULT GetText(const std::string& field, BSTR* out);
    HRESULT PutText(std::string& field, BSTR value);

    ULONG refs_ = 0;
};

// The steps of MenuSetup; throws what any step raised, after releasing the window and the
// service client. REQUIRES: the caller's thread is the one that runs (or will run) Qt.
void RunMenuSetup(const TVESPIN& object);

// 1 when the "DB EDITION" row of xtcs in "MAIN" says exactly "ORACLE", 0 otherwise (also
// when there is no such row). Throws the query's error.
int ReadDBEdition();

// The characters of a server address before the first "://"; empty when it has none.
std::string ServerProtocolOf(std::string_view serverName);

}  // namespace korvane::host
