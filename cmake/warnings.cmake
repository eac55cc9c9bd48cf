# Warning flags for our own targets only; third-party code keeps its own.
add_library(zcu_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(zcu_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wformat=2 -Wimplicit-fallthrough
    # A function with no declaration before its definition belongs in an
    # anonymous namespace; C's meaning of the flag differs, so C++ only.
    $<$<COMPILE_LANGUAGE:CXX>:-Wmissing-declarations>)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang's -Wmissing-declarations is about something else; this is its
    # name for the same check.
    target_compile_options(zcu_warnings INTERFACE
      $<$<COMPILE_LANGUAGE:CXX>:-Wmissing-prototypes>)
  endif()
endif()
