/* A host written in C against the binary layout only: loads the library, creates VESPIN
 * through the class factory, puts and reads properties through the vtable and releases it.
 * Exit status 0 when every step gave what it should; a message names the first that did not. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "vespin_abi.h"

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "c_host: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                          \
        }                                                                      \
    } while (0)

int main(void) {
    void* lib = dlopen(KORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    CHECK(lib != NULL);
    DllGetClassObject_ getClassObject = (DllGetClassObject_)dlsym(lib, "DllGetClassObject");
    DllCanUnloadNow_ canUnloadNow = (DllCanUnloadNow_)dlsym(lib, "DllCanUnloadNow");
    SysAllocString_ allocString = (SysAllocString_)dlsym(lib, "SysAllocString");
    SysFreeString_ freeString = (SysFreeString_)dlsym(lib, "SysFreeString");
    SysStringLen_ stringLen = (SysStringLen_)dlsym(lib, "SysStringLen");
    CHECK(getClassObject && canUnloadNow && allocString && freeString && stringLen);

    ClassFactory_* factory = NULL;
    CHECK(getClassObject(&kCLSID_VESPIN, &kIID_IClassFactory, (void**)&factory) == S_OK_);
    Vespin_* v = NULL;
    CHECK(factory->vtbl->CreateInstance(factory, NULL, &kIID_IVESPIN, (void**)&v) == S_OK_);
    factory->vtbl->Release(factory);
    CHECK(canUnloadNow() == S_FALSE_);

    /* "DW01" and "单位" (U+5355 U+4F4D) as UTF-16 */
    const OLECHAR_ connect[] = {'D', 'W', '0', '1', 0};
    const OLECHAR_ name[] = {0x5355, 0x4F4D, 0};
    BSTR_ s = allocString(connect);
    CHECK(v->vtbl->put_ConnectString(v, s) == S_OK_);
    freeString(s);
    s = allocString(name);
    CHECK(v->vtbl->put_DYNAME(v, s) == S_OK_);
    freeString(s);
    CHECK(v->vtbl->put_TYFunc(v, 1234) == S_OK_);

    BSTR_ out = NULL;
    CHECK(v->vtbl->get_ConnectString(v, &out) == S_OK_);
    CHECK(stringLen(out) == 4 && memcmp(out, connect, 8) == 0);
    freeString(out);
    CHECK(v->vtbl->get_DYNAME(v, &out) == S_OK_);
    CHECK(stringLen(out) == 2 && out[0] == 0x5355 && out[1] == 0x4F4D && out[2] == 0);
    freeString(out);
    int32_t n = 0;
    CHECK(v->vtbl->get_TYFunc(v, &n) == S_OK_ && n == 1234);

    CHECK(v->vtbl->Release(v) == 0);
    CHECK(canUnloadNow() == S_OK_);
    puts("c_host: ok");
    return 0;
}
