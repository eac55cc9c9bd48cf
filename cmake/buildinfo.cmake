# Writes BUILDINFO for a program that carries its own libcrypto: what was
# built, from which OpenSSL, and by which compilers. The OpenSSL lines come
# from the buildinfo.txt that scripts/build-openssl leaves beside the library.
set(ZCU_OPENSSL_BUILDINFO "${OPENSSL_ROOT_DIR}/buildinfo.txt" CACHE FILEPATH
    "What scripts/build-openssl recorded of the static libcrypto")
set(openssl_version "${OPENSSL_VERSION}")
set(openssl_debian_revision "not recorded")
set(openssl_debian_patches "not recorded")
set(openssl_compiler "not recorded")
set(openssl_configure "not recorded")
if(EXISTS "${ZCU_OPENSSL_BUILDINFO}")
  file(STRINGS "${ZCU_OPENSSL_BUILDINFO}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z_]+)=(.*)$")
      set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
else()
  message(WARNING "No ${ZCU_OPENSSL_BUILDINFO}: BUILDINFO will not say how OpenSSL was built")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version
                OUTPUT_VARIABLE cxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "\n.*" "" cxx_version "${cxx_version}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/BUILDINFO
"zarncertutil ${PROJECT_VERSION} (zarncertutil and zarncertreport)
OpenSSL version: ${openssl_version}
OpenSSL Debian revision: ${openssl_debian_revision}
OpenSSL Debian patches applied: ${openssl_debian_patches}
OpenSSL compiler: ${openssl_compiler}
OpenSSL configure options: ${openssl_configure}
Programs' compiler: ${cxx_version}
")
