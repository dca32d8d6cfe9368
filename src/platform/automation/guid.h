#pragma once
// GUID text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/types.h"

namespace korvane::automation {

// Upper-case hex digits in braces.
std::string GuidToString(const GUID& g);
// Accepts the braced form in either case (braces required); nullopt on anything else.
std::optional<GUID> GuidFromString(std::string_view s);

}  // namespace korvane::automation
