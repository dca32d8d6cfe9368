#pragma once
// --init-demo: the data sources MAIN and DW01 with a realistic set of modules, menus in
// both storage layouts, permission rows, plug-in lists, categories, bill types,
// workflows, object types, query schemes and the configuration rows.

#include <filesystem>

namespace korvane::appserver {

// Writes the demo into dir (created when missing). Returns false, and leaves the folder
// alone, when it already holds MAIN.db: the data of an earlier run is kept.
bool InitDemo(const std::filesystem::path& dir);

}  // namespace korvane::appserver
