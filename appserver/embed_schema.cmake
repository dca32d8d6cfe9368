# Writes OUT: a C++ source holding every schema/*.sql file as a string, in name order,
# so that the server binary needs no files beside it.
file(GLOB files "${SCHEMA_DIR}/*.sql")
list(SORT files)
set(body "")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  file(READ ${f} text)
  string(APPEND body "    {\"${name}\", R\"korvane_sql(${text})korvane_sql\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from appserver/schema/*.sql; do not edit.\n#include \"schema.h\"\n\nnamespace korvane::appserver {\n\nconst std::vector<SchemaFile>& SchemaFiles() {\n  static const std::vector<SchemaFile> files = {\n${body}  };\n  return files;\n}\n\n}  // namespace korvane::appserver\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
