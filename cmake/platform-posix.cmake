# Linux: system libraries from Debian's -dev packages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SERIALPORT REQUIRED IMPORTED_TARGET libserialport)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_library(GCRYPT_LIB gcrypt REQUIRED)
find_library(GPGERROR_LIB gpg-error REQUIRED)
target_link_libraries(zh PUBLIC PkgConfig::SERIALPORT ZLIB::ZLIB OpenSSL::SSL OpenSSL::Crypto
                      ${GCRYPT_LIB} ${GPGERROR_LIB})
# The NVIDIA management library is opened at run time where the driver installed it.
target_link_libraries(zh PUBLIC ${CMAKE_DL_LIBS})
