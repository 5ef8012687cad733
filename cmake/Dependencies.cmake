# Every library here comes from Debian's packages; ./run setup installs them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# The 16-bit library matches text as UTF-16 units (text fields validate unit by unit).
pkg_check_modules(PCRE2_16 REQUIRED IMPORTED_TARGET libpcre2-16)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(nlohmann_json REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(msgpack REQUIRED CONFIG PATHS /usr/lib/x86_64-linux-gnu/cmake/msgpackc-cxx)
find_package(fmt REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Protobuf REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
# Header-only: Beast and Asio for the content server.
find_package(Boost 1.74 REQUIRED CONFIG)

# The static Lua C modules shipped for Lua 5.1, which LuaJIT speaks.
find_library(LUA_CJSON_STATIC NAMES liblua5.1-cjson.a REQUIRED)
find_library(LUA_LPEG_STATIC NAMES liblua5.1-lpeg.a REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library(morvane_asio INTERFACE)
target_include_directories(morvane_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(morvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(morvane_asio INTERFACE Threads::Threads)

add_library(morvane_stb INTERFACE)
target_include_directories(morvane_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# The loopback HTTP(S) servers (serve's content server, the tests' server): Boost.Beast on
# Boost.Asio, TLS through OpenSSL.
add_library(morvane_beast INTERFACE)
target_link_libraries(morvane_beast INTERFACE Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
