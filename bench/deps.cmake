# The results benchmark measures against SQLite doing the same sums.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
if(TARGET bench_resultados)
  target_link_libraries(bench_resultados PRIVATE PkgConfig::SQLITE3)
endif()
