#pragma once
// Points the module at a reference server on its demo data: unit DW01, the demo's declared
// Oracle edition, the administrator, and no service client left over from an earlier server.
#include <string>

#include "server/Global.h"
#include "server/ServerUtil.h"

inline korvane::THostContext& UseDemoServer(const std::string& baseUrl) {
    korvane::FreeServerUtil();
    korvane::THostContext& h = korvane::HostContext();
    h = korvane::THostContext{};
    h.ServerName = baseUrl;
    h.ServerProtocol = "http";
    h.ConnectString = "DW01";
    h.UserName = "管理员";
    h.DBEdition = 1;
    return h;
}
