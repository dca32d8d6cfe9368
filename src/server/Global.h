#pragma once
// The module-wide host context: filled by MenuSetup from the host's properties, read by the
// query helpers, the catalogue and the windows. Lives as long as the library is loaded.

#include <cstdint>
#include <string>

namespace korvane {

struct THostContext {
    std::string ConnectString;   // default data source; in the shared-table layout the unit code
    std::string ServerName;      // application-server address as the host gave it
    std::string ServerProtocol;  // the text of ServerName before "://"
    std::string CompanyName;
    std::int32_t UserCode = 0;
    std::string UserName;
    int DBEdition = 0;                // 1 Oracle, 0 otherwise
    std::int32_t ControlVersion = 0;  // 4 selects the shared-table layout
};

// The one host context of the module.
THostContext& HostContext();

// True when ControlVersion selects the shared-table layout (every module's entries in XTMENU
// of "MAIN").
inline bool IsSharedTableLayout() { return HostContext().ControlVersion == 4; }

}  // namespace korvane
