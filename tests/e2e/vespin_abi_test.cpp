// The module through its exports and vtables only, as a host without the module's headers
// (and without a Qt application of its own) uses it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "module.h"

namespace fs = std::filesystem;

namespace {

// Gives back the one reference Create returned when the scope ends, so a failed ASSERT, which
// returns early, does not leave an object alive and upset the canUnloadNow checks of a later test.
// References gained through QueryInterface are extra and are released by hand. Code that releases
// v itself must set it to null afterwards, as the last test does.
struct Released {
    Vespin_* v;
    ~Released() {
        if (v) v->vtbl->Release(v);
    }
};

// A file that cannot be opened reads as an empty string, so the check after unregistering holds
// whether the file is gone or has merely lost its entries.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback port with nothing listening on it.
int FreePort() {
    // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
    // getsockname reads back. listen is not called, so connecting to that port after close is
    // refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

// dlsym takes linker names, so the strings are mangled C++ names and must follow a change of
// namespace or parameters. The handle is asserted first because glibc treats a null handle as the
// global search scope, which would ask a different question.
TEST(VespinAbiTest, LibraryExportsOnlyItsEntryPoints) {
    const Module& m = Module::Get();
    ASSERT_NE(m.handle, nullptr);
    // Internals of the module and of the components linked into it stay inside.
    for (const char* hidden :
         {"_ZN7korvane11HostContextEv", "_ZN7korvane14FreeServerUtilEv", "_ZN7korvane4host13ReadDBEditionEv",
          "_ZN7korvane10automation12BstrFromUtf8ESt17basic_string_viewIcSt11char_traitsIcEE"}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(dlsym(m.handle, hidden), nullptr);
    }
}

TEST(VespinAbiTest, ClassFactoryAndUnloadAnswers) {
    const Module& m = Module::Get();
    // Starts non-null so that the null checks below prove the refused calls cleared it.
    void* out = reinterpret_cast<void*>(1);
    // Differs in its last byte alone (C5 against C4) from the class id that the registration test
    // expects, so a comparison that stopped early would show up here.
    const GUID_ other = {0x15F18C5A, 0x007E, 0x4E24, {0x81, 0x3A, 0x35, 0xB4, 0x12, 0x0A, 0xA1, 0xC5}};
    EXPECT_EQ(m.getClassObject(&other, &kIID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE_);
    EXPECT_EQ(out, nullptr);
    // The class is known here; it is the interface that the factory does not offer, hence a
    // different error from the line for the unknown class.
    EXPECT_EQ(m.getClassObject(&kCLSID_VESPIN, &kIID_IDispatch, &out), E_NOINTERFACE_);
    EXPECT_EQ(out, nullptr);

    ClassFactory_* f = nullptr;
    ASSERT_EQ(m.getClassObject(&kCLSID_VESPIN, &kIID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK_);
    EXPECT_EQ(m.canUnloadNow(), S_OK_);  // a factory reference alone does not hold the library

    // A non-null outer pointer is what asks for aggregation. The factory serves as one because it
    // is a live COM object at hand.
    Unknown_* outer = reinterpret_cast<Unknown_*>(f);
    EXPECT_EQ(f->vtbl->CreateInstance(f, outer, &kIID_IVESPIN, &out), CLASS_E_NOAGGREGATION_);
    EXPECT_EQ(f->vtbl->CreateInstance(f, nullptr, &kIID_IClassFactory, &out), E_NOINTERFACE_);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m.canUnloadNow(), S_OK_);  // the refused object is gone

    Vespin_* a = nullptr;
    Vespin_* b = nullptr;
    // The live object count goes 2, 1, 0 below: the library must refuse to unload at two and at
    // one, and agree at zero.
    ASSERT_EQ(f->vtbl->CreateInstance(f, nullptr, &kIID_IVESPIN, reinterpret_cast<void**>(&a)), S_OK_);
    ASSERT_EQ(f->vtbl->CreateInstance(f, nullptr, &kIID_IVESPIN, reinterpret_cast<void**>(&b)), S_OK_);
    EXPECT_NE(a, b);  // every request makes a new object
    EXPECT_EQ(m.canUnloadNow(), S_FALSE_);
    a->vtbl->Release(a);
    EXPECT_EQ(m.canUnloadNow(), S_FALSE_);
    b->vtbl->Release(b);
    EXPECT_EQ(m.canUnloadNow(), S_OK_);

    // The lock holds the library with no object alive. It is a count, so the 1 needs its matching
    // 0 or later unload checks in this process would fail.
    f->vtbl->LockServer(f, 1);
    EXPECT_EQ(m.canUnloadNow(), S_FALSE_);
    f->vtbl->LockServer(f, 0);
    EXPECT_EQ(m.canUnloadNow(), S_OK_);
    f->vtbl->Release(f);
}

// COM compares objects by their IUnknown pointer, so a query for it must give the same address
// whichever interface it starts from.
TEST(VespinAbiTest, QueryInterfaceGivesOneIdentityAndErrorSupport) {
    const Module& m = Module::Get();
    Released v{m.Create()};
    ASSERT_NE(v.v, nullptr);
    void* unk = nullptr;
    void* disp = nullptr;
    ASSERT_EQ(v.v->vtbl->QueryInterface(v.v, &kIID_IUnknown, &unk), S_OK_);
    ASSERT_EQ(v.v->vtbl->QueryInterface(v.v, &kIID_IDispatch, &disp), S_OK_);
    EXPECT_EQ(unk, v.v);
    EXPECT_EQ(disp, v.v);
    // Two successful queries added two references, and these calls return them. unk and disp equal
    // v, so releasing through v is the same thing; the reference held by Released remains.
    v.v->vtbl->Release(v.v);
    v.v->vtbl->Release(v.v);

    SupportErrorInfo_* sei = nullptr;
    ASSERT_EQ(v.v->vtbl->QueryInterface(v.v, &kIID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK_);
    EXPECT_EQ(sei->vtbl->InterfaceSupportsErrorInfo(sei, &kIID_IVESPIN), S_OK_);
    // Error information is promised for the module's own interface alone; S_FALSE is a plain no,
    // not a failure.
    EXPECT_EQ(sei->vtbl->InterfaceSupportsErrorInfo(sei, &kIID_IDispatch), S_FALSE_);
    // Back to the same object from the second interface.
    void* back = nullptr;
    ASSERT_EQ(sei->vtbl->QueryInterface(sei, &kIID_IUnknown, &back), S_OK_);
    EXPECT_EQ(back, v.v);
    // Returns the reference taken through back, which is the same pointer as v. The one held by
    // sei goes next, through its own vtable.
    v.v->vtbl->Release(v.v);
    sei->vtbl->Release(sei);

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(v.v->vtbl->QueryInterface(v.v, &kIID_IClassFactory, &none), E_NOINTERFACE_);
    EXPECT_EQ(none, nullptr);
}

TEST(VespinAbiTest, PropertiesThroughTheVtable) {
    const Module& m = Module::Get();
    Released v{m.Create()};
    ASSERT_NE(v.v, nullptr);
    // Entries are copied out of this table below and called with the object as an explicit first
    // argument, so one table can also be used with a loop over many properties.
    const VespinVtbl_& t = *v.v->vtbl;

    // Each row pairs a setter and getter from the vtable with a value. The values cover an
    // address, non-ASCII text and a surrogate pair. DYNAME is built with an explicit length of 3,
    // because the plain constructor would stop at the null and test just "a".
    const struct {
        const char* name;
        HRESULT_ (*put)(Vespin_*, BSTR_);
        HRESULT_ (*get)(Vespin_*, BSTR_*);
        std::u16string value;
    } texts[] = {
        {"ConnectString", t.put_ConnectString, t.get_ConnectString, u"DW01"},
        {"ServerName", t.put_ServerName, t.get_ServerName, u"http://127.0.0.1:9080"},
        {"UserName", t.put_UserName, t.get_UserName, u"系统管理员 \U0001F600"},
        {"DYID", t.put_DYID, t.get_DYID, u"0203"},
        {"DYNAME", t.put_DYNAME, t.get_DYNAME, std::u16string(u"a\0b", 3)},  // embedded null kept
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        BSTR_ in = m.Alloc(c.value);
        ASSERT_EQ(c.put(v.v, in), S_OK_);
        m.freeString(in);  // the object keeps its own copy
        BSTR_ out = nullptr;
        ASSERT_EQ(c.get(v.v, &out), S_OK_);
        EXPECT_EQ(m.Take(out), c.value);
    }

    // A negative number and the largest int32 show that sign and full width survive the round
    // trip.
    const struct {
        const char* name;
        HRESULT_ (*put)(Vespin_*, int32_t);
        HRESULT_ (*get)(Vespin_*, int32_t*);
        int32_t value;
    } numbers[] = {
        {"UserCode", t.put_UserCode, t.get_UserCode, -7},
        {"TYFunc", t.put_TYFunc, t.get_TYFunc, 2147483647},
        {"ControlVersion", t.put_ControlVersion, t.get_ControlVersion, 3},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.put(v.v, c.value), S_OK_);
        int32_t out = 0;
        ASSERT_EQ(c.get(v.v, &out), S_OK_);
        EXPECT_EQ(out, c.value);
    }

    // CompanyName is kept for MenuSetup but reads back empty (a null BSTR).
    BSTR_ company = m.Alloc(u"X");
    ASSERT_EQ(t.put_CompanyName(v.v, company), S_OK_);
    m.freeString(company);
    // A marker that is no real string: the getter has to overwrite it with null. It must not be
    // freed.
    BSTR_ out = reinterpret_cast<BSTR_>(0x1);
    ASSERT_EQ(t.get_CompanyName(v.v, &out), S_OK_);
    EXPECT_EQ(out, nullptr);

    // ControlVersion is one value for the whole module: put through one object, read through another.
    Released other{m.Create()};
    // The loop above left 3 behind and `other` already exists, so reading 4 through it can come
    // neither from an old value nor from a copy made at its creation.
    ASSERT_EQ(t.put_ControlVersion(v.v, 4), S_OK_);
    int32_t shared = 0;
    ASSERT_EQ(other.v->vtbl->get_ControlVersion(other.v, &shared), S_OK_);
    EXPECT_EQ(shared, 4);
    // The other fields are the object's own.
    BSTR_ fresh = reinterpret_cast<BSTR_>(0x1);
    // ServerName was put on v in the loop, so an empty answer here shows that it stayed there.
    ASSERT_EQ(other.v->vtbl->get_ServerName(other.v, &fresh), S_OK_);
    EXPECT_EQ(m.Take(fresh), u"");
    // The value belongs to the module and outlives both objects, so it is put back to 0 for the
    // tests that follow in this process.
    t.put_ControlVersion(v.v, 0);
}

TEST(VespinAbiTest, LateBoundNamesDispIdsAndPuts) {
    const Module& m = Module::Get();
    Released v{m.Create()};
    ASSERT_NE(v.v, nullptr);
    const char16_t* names[] = {u"menusetup", u"CONNECTSTRING", u"ServerName", u"usercode",
                               u"UserName",  u"companyname",   u"tyfunc",     u"DyId",
                               u"dyname",    u"ControlVersion"};
    // The order of the names is the contract: index plus one is the dispatch id, so menusetup is 1
    // and ControlVersion is 10. Callers may have stored these ids, so names must not be reordered.
    // The mixed spelling shows that letter case does not matter.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        OLECHAR_* n = reinterpret_cast<OLECHAR_*>(const_cast<char16_t*>(names[i]));
        int32_t id = 0;
        ASSERT_EQ(v.v->vtbl->GetIDsOfNames(v.v, &kIID_NULL, &n, 1, 0, &id), S_OK_);
        EXPECT_EQ(id, i + 1);
    }

    VARIANT_ text{};
    text.vt = VT_BSTR_;
    text.u.bstrVal = m.Alloc(u"部门 MAIN");
    // Id 2 is ConnectString and 7, used below, is TYFunc, by the table above. The put is
    // late-bound and the read goes through the vtable, which proves that both ways reach the same
    // field.
    ASSERT_EQ(InvokePut(v.v, 2, text), S_OK_);
    // The put leaves the string with the caller, so it is freed here.
    m.freeString(text.u.bstrVal);
    VARIANT_ number{};
    number.vt = VT_I4_;
    number.u.lVal = 501;
    ASSERT_EQ(InvokePut(v.v, 7, number), S_OK_);

    BSTR_ s = nullptr;
    ASSERT_EQ(v.v->vtbl->get_ConnectString(v.v, &s), S_OK_);
    EXPECT_EQ(m.Take(s), u"部门 MAIN");
    // A property read takes no arguments, yet Invoke still wants the structure, with zero counts.
    DISPPARAMS_ none = {nullptr, nullptr, 0, 0};
    VARIANT_ result{};
    ASSERT_EQ(
        v.v->vtbl->Invoke(v.v, 7, &kIID_NULL, 0, DISPATCH_PROPERTYGET_, &none, &result, nullptr, nullptr),
        S_OK_);
    EXPECT_EQ(result.vt, VT_I4_);
    EXPECT_EQ(result.u.lVal, 501);
}

TEST(VespinAbiTest, RegistrationWritesAndRemovesTheEntries) {
    const Module& m = Module::Get();
    // The process id keeps parallel runs apart. The directory is removed and not made again, so
    // registering has to create it.
    const fs::path dir = fs::temp_directory_path() / ("korvane-abi-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path reg = dir / "registry";
    setenv("KORVANE_REGISTRY", reg.c_str(), 1);

    ASSERT_EQ(m.registerServer(), S_OK_);
    const std::string text = ReadFile(reg);
    EXPECT_NE(text.find("[CLSID\\{15F18C5A-007E-4E24-813A-35B4120AA1C4}]"), std::string::npos) << text;
    // The path must be written absolute and with links resolved, as canonical gives it, because a
    // host loads the library from whatever directory it runs in.
    EXPECT_NE(text.find("InprocServer32=" + fs::canonical(KORVANE_LIBRARY).string() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ThreadingModel=Apartment\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("[ProgID\\KORVANE.VESPIN]\n@=VESPIN Object\nCLSID={15F18C5A-007E-4E24-813A-35B4120AA1C4}"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[TypeLib\\{4AA4580C-1CA6-4D3C-AAD3-D8EA85B30636}]\n@=KORVANE\nVersion=1.0"),
              std::string::npos)
        << text;

    ASSERT_EQ(m.unregisterServer(), S_OK_);
    EXPECT_EQ(ReadFile(reg).find("KORVANE"), std::string::npos);

    // A place that cannot hold the file: the failure result and the reason.
    const fs::path blocked = reg / "registry";
    setenv("KORVANE_REGISTRY", blocked.c_str(), 1);
    EXPECT_EQ(m.registerServer(), SELFREG_E_CLASS_);
    const std::u16string why = m.TakeErrorDescription();
    // rfind from position 0 is a starts-with test; the rest of the message is left open.
    EXPECT_EQ(why.rfind(u"cannot write the registration file ", 0), 0u);
    // The variable is process-wide and would point later tests at the removed directory.
    unsetenv("KORVANE_REGISTRY");
    fs::remove_all(dir);
}

// The host has no Qt application: MenuSetup makes one, then fails on the first server
// request, leaving the connection message as error description.
TEST(VespinAbiTest, MenuSetupAgainstNoServerFailsWithTheConnectionMessage) {
    const Module& m = Module::Get();
    Released v{m.Create()};
    ASSERT_NE(v.v, nullptr);
    const std::string port = std::to_string(FreePort());
    const std::u16string address = u"http://127.0.0.1:" + std::u16string(port.begin(), port.end());
    BSTR_ server = m.Alloc(address);
    v.v->vtbl->put_ServerName(v.v, server);
    m.freeString(server);

    const std::u16string expected =
        u"连接J2EE服务器失败！\n\r" + address + u"/KxARVOWeb/services/DataQueryBS?wsdl\n\r";
    EXPECT_EQ(v.v->vtbl->MenuSetup(v.v), E_UNEXPECTED_);
    // Read straight after the failing call, since a later COM call on this thread may replace the
    // error object.
    const std::u16string d = m.TakeErrorDescription();
    EXPECT_EQ(d.substr(0, expected.size()), expected);
    EXPECT_GT(d.size(), expected.size());  // the transport's own reason follows

    // Late-bound, the same failure arrives as an exception with its description.
    EXCEPINFO_ e{};
    DISPPARAMS_ none = {nullptr, nullptr, 0, 0};
    // Id 1 is MenuSetup. Invoke answers with the general exception code and moves the method's own
    // result into scode.
    EXPECT_EQ(v.v->vtbl->Invoke(v.v, 1, &kIID_NULL, 0, DISPATCH_METHOD_, &none, nullptr, &e, nullptr),
              DISP_E_EXCEPTION_);
    EXPECT_EQ(e.scode, E_UNEXPECTED_);
    EXPECT_EQ(m.Take(e.bstrDescription).substr(0, expected.size()), expected);
    m.freeString(e.bstrSource);
    // Released by hand because the unload check must run before the scope ends; the null keeps the
    // destructor from releasing a second time. Two failed MenuSetup calls must have left no object
    // counted.
    v.v->vtbl->Release(v.v);
    v.v = nullptr;
    EXPECT_EQ(m.canUnloadNow(), S_OK_);
}
