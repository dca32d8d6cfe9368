/*
 * Tests the table-driven IDispatch support with a small sample object, and the class factory
 * beside it. A call names a member by DispID; DispatchInvoke finds it in the member table, checks
 * the flags and argument counts, converts the argument and calls the typed method. Failures come
 * back as result codes, with the details in the caller's EXCEPINFO or, without one, in the error
 * slot. The sample records what reached it, so the tests can tell a refused call from one that
 * ran.
 */
#include "platform/automation/dispatch.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/automation/classfactory.h"

using namespace korvane::automation;

namespace {

struct ISample : IDispatch {
    virtual HRESULT Run() = 0;
    virtual HRESULT get_Name(BSTR* v) = 0;
    virtual HRESULT put_Name(BSTR v) = 0;
    virtual HRESULT get_Count(std::int32_t* v) = 0;
    virtual HRESULT put_Count(std::int32_t v) = 0;
    virtual HRESULT get_Fixed(std::int32_t* v) = 0;
};

// The columns after the name are method, text getter, text setter, integer getter and integer
// setter. A null or omitted entry means that the member has no such access: Fixed lacks a setter
// and is therefore read-only. The DispIDs are the numbers the tests pass to Invoke.
constexpr std::array<DispMember<ISample>, 4> kMembers{{
    {1, "Run", &ISample::Run},
    {2, "Name", nullptr, &ISample::get_Name, &ISample::put_Name},
    {3, "Count", nullptr, nullptr, nullptr, &ISample::get_Count, &ISample::put_Count},
    {4, "Fixed", nullptr, nullptr, nullptr, &ISample::get_Fixed},
}};

// The object lives on the stack of each test, so AddRef and Release return a constant and never
// delete it. The two dispatch methods only pass the member table on to the templates under test.
class Sample final : public ISample {
public:
    std::string name;
    std::int32_t count = 0;
    int runs = 0;
    bool failRun = false;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Reports that no type information exists, which is why GetTypeInfo refuses every index.
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispatchGetIDsOfNames<ISample>(kMembers, riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e,
                   UINT* argErr) override {
        return DispatchInvoke<ISample>(this, kMembers, id, riid, flags, p, r, e, argErr);
    }
    HRESULT Run() override {
        // Guarded keeps the exception from crossing the interface: the caller gets a result code
        // and the text goes to the error slot. The counter is raised before the throw, so failed
        // runs count as well.
        return Guarded(IID_IDispatch, "Sample", [&] {
            ++runs;
            if (failRun) throw std::runtime_error("服务器无法连接");
        });
    }
    // The string is newly allocated and belongs to the caller, who has to free it.
    HRESULT get_Name(BSTR* v) override { return *v = BstrFromUtf8(name), S_OK; }
    HRESULT put_Name(BSTR v) override { return name = Utf8FromBstr(v), S_OK; }
    HRESULT get_Count(std::int32_t* v) override { return *v = count, S_OK; }
    HRESULT put_Count(std::int32_t v) override { return count = v, S_OK; }
    HRESULT get_Fixed(std::int32_t* v) override { return *v = 7, S_OK; }
};

VARIANT I4(std::int32_t v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

// Makes a well-formed property put: one value, which is also the one named argument, tagged
// DISPID_PROPERTYPUT. The argument is not cleared here, so a string inside it still belongs to the
// test.
HRESULT Put(Sample& s, DISPID id, VARIANT arg, UINT* argErr = nullptr) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&arg, &named, 1, 1};
    return s.Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, argErr);
}

}  // namespace

TEST(DispatchTest, NamesMapToDispIdsWithoutRegardToCase) {
    Sample s;
    const char16_t* names[] = {u"count", u"NAME", u"run", u"Fixed", u"Missing", u"Nam"};
    const DISPID want[] = {3, 2, 1, 4, DISPID_UNKNOWN, DISPID_UNKNOWN};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        LPOLESTR n = const_cast<LPOLESTR>(names[i]);
        // 99 is neither a DispID of the sample nor DISPID_UNKNOWN, so an output that was never
        // written would be noticed. "Nam" checks that a mere prefix does not match.
        DISPID id = 99;
        EXPECT_EQ(s.GetIDsOfNames(IID_NULL, &n, 1, 0, &id),
                  want[i] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
        EXPECT_EQ(id, want[i]);
    }
    // Members take no named arguments.
    LPOLESTR two[] = {const_cast<LPOLESTR>(u"Run"), const_cast<LPOLESTR>(u"x")};
    DISPID ids[2];
    EXPECT_EQ(s.GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
    // The call as a whole fails, but the member name is still resolved; only the argument name is
    // marked unknown.
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(DispatchTest, PutThenGetThroughInvoke) {
    Sample s;
    Bstr text("部门");
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    // The variant only borrows the string, which `text` frees; clearing `arg` as well would free
    // it twice.
    arg.bstrVal = text.Get();
    ASSERT_EQ(Put(s, 2, arg), S_OK);
    EXPECT_EQ(s.name, "部门");
    ASSERT_EQ(Put(s, 3, I4(-5)), S_OK);
    EXPECT_EQ(s.count, -5);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(s.Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(r.bstrVal), "部门");
    // The returned string belongs to the caller and is freed before `r` is reused.
    VariantClear(&r);
    // Script hosts read properties with DISPATCH_METHOD | DISPATCH_PROPERTYGET.
    ASSERT_EQ(s.Invoke(3, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, -5);
    // A method without parameters may be called with no DISPPARAMS at all. The result variant
    // still holds -5 from the read before, so VT_EMPTY shows that it was reset.
    ASSERT_EQ(s.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST(DispatchTest, MalformedCallsAreRefused) {
    Sample s;
    VARIANT arg = I4(1);
    DISPID named = DISPID_PROPERTYPUT;
    // Each entry has a single thing wrong with it, so its code can be traced to one check.
    const struct {
        const char* what;
        DISPID id;
        WORD flags;
        DISPPARAMS p;
        REFIID riid;
        HRESULT want;
    } cases[] = {
        {"put without the named argument",
         3,
         DISPATCH_PROPERTYPUT,
         {&arg, nullptr, 1, 0},
         IID_NULL,
         DISP_E_PARAMNOTFOUND},
        {"put without a value",
         3,
         DISPATCH_PROPERTYPUT,
         {nullptr, &named, 0, 1},
         IID_NULL,
         DISP_E_BADPARAMCOUNT},
        {"get with an argument",
         3,
         DISPATCH_PROPERTYGET,
         {&arg, nullptr, 1, 0},
         IID_NULL,
         DISP_E_BADPARAMCOUNT},
        {"method with a named argument",
         1,
         DISPATCH_METHOD,
         {&arg, &named, 1, 1},
         IID_NULL,
         DISP_E_NONAMEDARGS},
        {"put on a read-only property",
         4,
         DISPATCH_PROPERTYPUT,
         {&arg, &named, 1, 1},
         IID_NULL,
         DISP_E_MEMBERNOTFOUND},
        {"property get of a method",
         1,
         DISPATCH_PROPERTYGET,
         {nullptr, nullptr, 0, 0},
         IID_NULL,
         DISP_E_MEMBERNOTFOUND},
        {"unknown DispID", 42, DISPATCH_METHOD, {nullptr, nullptr, 0, 0}, IID_NULL, DISP_E_MEMBERNOTFOUND},
        {"riid not IID_NULL",
         1,
         DISPATCH_METHOD,
         {nullptr, nullptr, 0, 0},
         IID_IDispatch,
         DISP_E_UNKNOWNINTERFACE},
    };
    // Copies each case because Invoke takes a pointer to non-const DISPPARAMS and the table is
    // const.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.Invoke(c.id, c.riid, 0, c.flags, &c.p, nullptr, nullptr, nullptr), c.want);
    }
    // A refusal must come before the member is called, so neither the method nor the setter may
    // have left a trace.
    EXPECT_EQ(s.runs, 0);
    EXPECT_EQ(s.count, 0);
}

TEST(DispatchTest, ArgumentsAreCoercedAsLateBoundHostsSendThem) {
    Sample s;
    // Builds a variant of the given type and lets the callback fill the matching union field.
    auto v = [](VARTYPE vt, auto set) {
        VARIANT x;
        VariantInit(&x);
        x.vt = vt;
        set(x);
        return x;
    };
    // " 42 " shows that surrounding blanks are ignored, "4x" that trailing letters are not, and
    // the last is numeric but beyond the 32-bit maximum of 2147483647.
    Bstr digits(" 42 "), word("4x"), huge("99999999999");
    std::int32_t referenced = 9;
    // The expected count is the converted value, or 0 where the put is refused. VARIANT_TRUE is
    // stored as -1, so true arrives as -1 and not 1. The UI4 case, 0x80000000, is 2147483648, one
    // more than fits. 4.5 is refused rather than rounded.
    const struct {
        const char* what;
        VARIANT arg;
        HRESULT hr;
        std::int32_t count;
    } cases[] = {
        {"I2", v(VT_I2, [](VARIANT& x) { x.iVal = -3; }), S_OK, -3},
        {"UI1", v(VT_UI1, [](VARIANT& x) { x.bVal = 200; }), S_OK, 200},
        {"I8 in range", v(VT_I8, [](VARIANT& x) { x.llVal = 2147483647; }), S_OK, 2147483647},
        {"I8 past range", v(VT_I8, [](VARIANT& x) { x.llVal = 2147483648LL; }), DISP_E_OVERFLOW, 0},
        {"UI4 past range", v(VT_UI4, [](VARIANT& x) { x.ulVal = 0x80000000u; }), DISP_E_OVERFLOW, 0},
        {"R8 whole", v(VT_R8, [](VARIANT& x) { x.dblVal = 4.0; }), S_OK, 4},
        {"R8 fraction", v(VT_R8, [](VARIANT& x) { x.dblVal = 4.5; }), DISP_E_TYPEMISMATCH, 0},
        {"BOOL true", v(VT_BOOL, [](VARIANT& x) { x.boolVal = VARIANT_TRUE; }), S_OK, -1},
        {"BSTR digits", v(VT_BSTR, [&](VARIANT& x) { x.bstrVal = digits.Get(); }), S_OK, 42},
        {"BSTR word", v(VT_BSTR, [&](VARIANT& x) { x.bstrVal = word.Get(); }), DISP_E_TYPEMISMATCH, 0},
        {"BSTR too large", v(VT_BSTR, [&](VARIANT& x) { x.bstrVal = huge.Get(); }), DISP_E_OVERFLOW, 0},
        {"I4 by reference", v(VT_I4 | VT_BYREF, [&](VARIANT& x) { x.plVal = &referenced; }), S_OK, 9},
        {"NULL", v(VT_NULL, [](VARIANT&) {}), DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for every case, so that a refused put shows up as an untouched 0.
        s.count = 0;
        UINT argErr = 77;
        EXPECT_EQ(Put(s, 3, c.arg, &argErr), c.hr);
        EXPECT_EQ(s.count, c.count);
        // On failure the index of the offending argument is reported, 0 for the only one. On
        // success the output keeps its starting value of 77.
        EXPECT_EQ(argErr, c.hr == S_OK ? 77u : 0u);
    }
    // Text properties take numbers as their decimal text and refuse null.
    ASSERT_EQ(Put(s, 2, I4(-17)), S_OK);
    EXPECT_EQ(s.name, "-17");
    EXPECT_EQ(Put(s, 2, v(VT_NULL, [](VARIANT&) {})), DISP_E_TYPEMISMATCH);
}

TEST(DispatchTest, MemberFailureTravelsAsExceptionOrErrorObject) {
    Sample s;
    s.failRun = true;
    EXCEPINFO e{};
    // With an EXCEPINFO the return value says only that the member failed; the member's own code
    // is in scode. The two strings pass to the caller, hence the frees below.
    EXPECT_EQ(s.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, &e, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(e.scode, E_UNEXPECTED);
    EXPECT_EQ(Utf8FromBstr(e.bstrDescription), "服务器无法连接");
    EXPECT_EQ(Utf8FromBstr(e.bstrSource), "Sample");
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrSource);

    // With no EXCEPINFO to fill, the member's own code is returned and the description stays in
    // the error slot for GetErrorInfo.
    EXPECT_EQ(s.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_UNEXPECTED);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    Bstr d;
    info->GetDescription(d.Out());
    info->Release();
    EXPECT_EQ(d.Utf8(), "服务器无法连接");
}

namespace {
int created = 0;
// A creator that counts its calls and always fails, so the test can see whether the factory
// reached it and passed its result on.
HRESULT CreateNothing(REFIID, void** ppv) {
    ++created;
    *ppv = nullptr;
    return E_NOINTERFACE;
}
}  // namespace

TEST(ClassFactoryTest, RefusesAggregationAndCountsLocks) {
    ClassFactory f(IID_NULL, &CreateNothing);
    void* out = reinterpret_cast<void*>(1);
    Sample outer;
    // A non-null outer object is a request for aggregation. It must be refused before the creator
    // runs, and the output pointer set to null.
    EXPECT_EQ(f.CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(f.CreateInstance(nullptr, IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(created, 1);

    void* self = nullptr;
    EXPECT_EQ(f.QueryInterface(IID_IDispatch, &self), E_NOINTERFACE);
    EXPECT_EQ(f.QueryInterface(IID_IClassFactory, &self), S_OK);
    EXPECT_EQ(self, static_cast<IClassFactory*>(&f));

    EXPECT_FALSE(ModuleUsage::InUse());
    // Locks feed the module-wide usage state, so every lock taken here must be released again or
    // later tests would find the module in use.
    f.LockServer(1);
    EXPECT_TRUE(ModuleUsage::InUse());
    f.LockServer(0);
    EXPECT_FALSE(ModuleUsage::InUse());
}
