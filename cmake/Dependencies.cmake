# Every outside library comes from a Debian package installed by scripts/bootstrap.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(LibArchive REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Protobuf REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# cpp-httplib: header plus a compiled library in Debian.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
# Debian compiles the library with TLS, zlib and brotli support; code that includes the header
# must see the same settings, or the classes differ in layout between the two sides.
find_library(BROTLI_DEC_LIBRARY brotlidec REQUIRED)
find_library(BROTLI_ENC_LIBRARY brotlienc REQUIRED)
add_library(halvorn_httplib INTERFACE)
target_include_directories(halvorn_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(halvorn_httplib INTERFACE
  CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
target_link_libraries(halvorn_httplib INTERFACE ${HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
  ${BROTLI_DEC_LIBRARY} ${BROTLI_ENC_LIBRARY} Threads::Threads)

# Lua modules that Debian ships as static libraries; their luaopen_* functions link into the host.
set(HALVORN_LUA_MODULE_LIBS)
foreach(lib lua5.1-cjson lua5.1-socket lua5.1-mime lua5.1-lpeg lua5.1-md5)
  find_library(_lib_${lib} NAMES lib${lib}.a REQUIRED)
  list(APPEND HALVORN_LUA_MODULE_LIBS ${_lib_${lib}})
endforeach()
