# Warnings and sanitizers for the project's own targets.
if(NETCOURIER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer targets (clang): everything they link is instrumented for coverage and checked
# by AddressSanitizer and UndefinedBehaviorSanitizer.
if(NETCOURIER_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer, for the tests where threads meet.
if(NETCOURIER_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(project_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(NETCOURIER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 at -O3 reports overlapping copies inside libstdc++'s std::string code that are not
  # there (GCC bug 105329, mended in GCC 13); only the Release configuration optimizes that far.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict>)
  if(NETCOURIER_SANITIZE)
    # With the sanitizers' instrumentation GCC 12 reports uninitialized members inside
    # libstdc++ itself (std::regex, std::function) that are not there.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
