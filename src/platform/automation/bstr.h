#pragma once
// BSTR: a length-prefixed, null-terminated UTF-16 string. The 32-bit byte count sits just
// before the characters; a null BSTR is the empty string. The allocation functions are
// exported under their usual names so that a host allocates and frees the strings it
// exchanges with the module with the module's own allocator.
//
// Inside the program text is UTF-8; the helpers below convert at the interface.

#include <string>
#include <string_view>

#include "platform/automation/export.h"
#include "platform/automation/types.h"

namespace korvane::automation {

// A copy of the null-terminated `psz`; null for a null `psz` or when memory runs out.
KORVANE_EXPORT BSTR SysAllocString(const OLECHAR* psz);
// `cch` characters copied from `strIn` (which may hold nulls), or left uninitialised when
// `strIn` is null; always null-terminated. Null when memory runs out.
KORVANE_EXPORT BSTR SysAllocStringLen(const OLECHAR* strIn, UINT cch);
// Frees a string from the two functions above; a null BSTR is ignored.
KORVANE_EXPORT void SysFreeString(BSTR bstrString);
// The number of characters (embedded nulls included); 0 for a null BSTR.
KORVANE_EXPORT UINT SysStringLen(BSTR pbstr);

// UTF-8 ⇄ UTF-16. Malformed input never fails: each bad UTF-8 byte and each unpaired
// surrogate becomes U+FFFD, so a host's string always arrives as some text.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A new BSTR holding the text; throws std::bad_alloc when memory runs out.
BSTR BstrFromUtf8(std::string_view utf8);
// The text of a BSTR (all SysStringLen characters); "" for a null BSTR.
std::string Utf8FromBstr(BSTR s);
std::u16string_view View(BSTR s);

// Owns one BSTR and frees it when it goes.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : s_(o.Detach()) {}
    Bstr& operator=(Bstr&& o) noexcept {
        if (this != &o) Reset(o.Detach());
        return *this;
    }

    BSTR Get() const noexcept { return s_; }
    // Gives up ownership.
    BSTR Detach() noexcept {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }
    void Reset(BSTR s = nullptr) noexcept {
        SysFreeString(s_);
        s_ = s;
    }
    // For out parameters: frees what is held and hands out the slot.
    BSTR* Out() noexcept {
        Reset();
        return &s_;
    }
    std::string Utf8() const { return Utf8FromBstr(s_); }

private:
    BSTR s_ = nullptr;
};

}  // namespace korvane::automation
