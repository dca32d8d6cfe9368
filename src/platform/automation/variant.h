#pragma once
// VARIANT handling for the argument and result types the module's members use.

#include <cstdint>
#include <string>

#include "platform/automation/types.h"

namespace korvane::automation {

void VariantInit(VARIANT* v) noexcept;
// Frees what the VARIANT owns (a BSTR, an interface reference) and leaves it VT_EMPTY.
void VariantClear(VARIANT* v) noexcept;

// Argument coercion as a late-bound host expects it: references are followed; integers of
// every width, booleans (true is -1), whole-valued reals, decimal text and VT_EMPTY (0)
// become a 32-bit integer. DISP_E_OVERFLOW past the range, DISP_E_TYPEMISMATCH otherwise.
HRESULT VariantToInt32(const VARIANT& v, std::int32_t& out) noexcept;
// Text, VT_EMPTY (empty text) and integers (decimal) become UTF-16 text;
// DISP_E_TYPEMISMATCH otherwise (VT_NULL included: null is not a text).
HRESULT VariantToText(const VARIANT& v, std::u16string& out);

}  // namespace korvane::automation
