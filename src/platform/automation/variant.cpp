/*
 * Turns automation argument values into 32-bit integers or UTF-16 text, and sets up and releases
 * VARIANTs. Both conversions run in two stages: Deref first replaces a reference by a plain value,
 * then AsInt64 widens the integer kinds to 64 bits, and what it turns down is handled kind by
 * kind. Problems come back as HRESULT codes, with the output written on success. The plain value
 * borrows strings and interfaces from the argument, so the conversions do not clear it; ownership
 * ends in VariantClear.
 */
#include "platform/automation/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/automation/bstr.h"
#include "platform/automation/interfaces.h"

namespace korvane::automation {
namespace {

// The VARIANT a VT_BYREF or VT_VARIANT|VT_BYREF value stands for, as a plain value;
// false when the reference is null or of a kind not handled here.
bool Deref(const VARIANT& v, VARIANT& plain) {
    if (!(v.vt & VT_BYREF)) {
        // A shallow copy: a BSTR or interface pointer still belongs to v, so plain must not go
        // through VariantClear.
        plain = v;
        return true;
    }
    if (!v.byref) return false;
    const VARTYPE base = v.vt & ~VT_BYREF;
    VariantInit(&plain);
    plain.vt = base;
    switch (base) {
        case VT_VARIANT: {
            const VARIANT& inner = *v.pvarVal;
            // One level is followed: a VARIANT that is itself a reference is refused, so the
            // result cannot carry VT_BYREF.
            if (inner.vt & VT_BYREF) return false;
            plain = inner;
            return true;
        }
        case VT_I1:
        case VT_UI1:
            plain.bVal = *static_cast<std::uint8_t*>(v.byref);
            return true;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            // Kinds of one width share the union's bytes, so a single unsigned read serves the
            // signed kind and VT_BOOL too: -1 arrives as 0xFFFF and reads as -1 through iVal.
            plain.uiVal = *static_cast<std::uint16_t*>(v.byref);
            return true;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            plain.ulVal = *static_cast<std::uint32_t*>(v.byref);
            return true;
        case VT_R4:
            plain.fltVal = *static_cast<float*>(v.byref);
            return true;
        case VT_R8:
            plain.dblVal = *static_cast<double*>(v.byref);
            return true;
        case VT_I8:
        case VT_UI8:
            plain.ullVal = *static_cast<std::uint64_t*>(v.byref);
            return true;
        case VT_BSTR:
            plain.bstrVal = *v.pbstrVal;
            return true;
        default:
            return false;
    }
}

HRESULT FromInt64(std::int64_t x, std::int32_t& out) {
    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
        return DISP_E_OVERFLOW;
    out = static_cast<std::int32_t>(x);
    return S_OK;
}

// Integer kinds as a 64-bit value (unsigned 64-bit past INT64_MAX reported separately).
bool AsInt64(const VARIANT& v, std::int64_t& x, bool& tooLarge) {
    tooLarge = false;
    switch (v.vt) {
        case VT_I1:
            x = v.cVal;
            return true;
        case VT_UI1:
            x = v.bVal;
            return true;
        case VT_I2:
            x = v.iVal;
            return true;
        case VT_UI2:
            x = v.uiVal;
            return true;
        case VT_I4:
        case VT_INT:
            x = v.lVal;
            return true;
        case VT_UI4:
        case VT_UINT:
            x = v.ulVal;
            return true;
        case VT_I8:
            x = v.llVal;
            return true;
        case VT_UI8:
            // Above INT64_MAX the cast below wraps, so x means nothing when tooLarge is set;
            // VariantToInt32 reports an overflow and VariantToText prints ullVal instead.
            tooLarge = v.ullVal > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            x = static_cast<std::int64_t>(v.ullVal);
            return true;
        default:
            return false;
    }
}

}  // namespace

void VariantInit(VARIANT* v) noexcept {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->ullVal = 0;
    // ullVal covers eight bytes of the union; with 64-bit pointers the record member's second
    // pointer lies past them and needs its own reset.
    v->brecVal.pRecInfo = nullptr;
}

void VariantClear(VARIANT* v) noexcept {
    // A reference has VT_BYREF in vt and so matches no case here: what it points to stays with its
    // owner.
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (v->punkVal) v->punkVal->Release();
            break;
        default:
            break;
    }
    // Leaves no stale pointer behind, so clearing twice releases once.
    VariantInit(v);
}

HRESULT VariantToInt32(const VARIANT& arg, std::int32_t& out) noexcept {
    VARIANT v;
    if (!Deref(arg, v)) return DISP_E_TYPEMISMATCH;
    std::int64_t x = 0;
    bool tooLarge = false;
    if (AsInt64(v, x, tooLarge)) return tooLarge ? DISP_E_OVERFLOW : FromInt64(x, out);
    switch (v.vt) {
        case VT_EMPTY:
            out = 0;
            return S_OK;
        case VT_BOOL:
            out = v.boolVal ? -1 : 0;
            return S_OK;
        case VT_R4:
        case VT_R8: {
            const double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
            // 2.5 is a mismatch rather than being rounded; infinities and NaN end here as well.
            if (!std::isfinite(d) || d != std::floor(d)) return DISP_E_TYPEMISMATCH;
            // Tested before the cast, since converting a double outside the target's range is
            // undefined.
            if (d < -2147483648.0 || d > 2147483647.0) return DISP_E_OVERFLOW;
            out = static_cast<std::int32_t>(d);
            return S_OK;
        }
        case VT_BSTR: {
            const std::string text = Utf8FromBstr(v.bstrVal);
            std::size_t b = 0, e = text.size();
            while (b < e && text[b] == ' ') ++b;
            while (e > b && text[e - 1] == ' ') --e;
            if (b < e && text[b] == '+') ++b;
            std::int64_t parsed = 0;
            const auto r = std::from_chars(text.data() + b, text.data() + e, parsed);
            // Comes before the mismatch test, so a number of twenty nines is an overflow. "12x"
            // leaves r.ptr short of the end and a lone "+" leaves b == e; both are mismatches.
            if (r.ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
            if (b == e || r.ec != std::errc() || r.ptr != text.data() + e) return DISP_E_TYPEMISMATCH;
            return FromInt64(parsed, out);
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT VariantToText(const VARIANT& arg, std::u16string& out) {
    VARIANT v;
    if (!Deref(arg, v)) return DISP_E_TYPEMISMATCH;
    std::int64_t x = 0;
    bool tooLarge = false;
    if (AsInt64(v, x, tooLarge)) {
        const std::string digits = tooLarge ? std::to_string(v.ullVal) : std::to_string(x);
        out.assign(digits.begin(), digits.end());
        return S_OK;
    }
    switch (v.vt) {
        case VT_EMPTY:
            out.clear();
            return S_OK;
        case VT_BSTR:
            out.assign(View(v.bstrVal));
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace korvane::automation
