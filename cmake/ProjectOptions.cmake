# Warnings and sanitizers for the project's own targets.
if(NETCOURIER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(project_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(NETCOURIER_SANITIZE)
    # With the sanitizers' instrumentation GCC 12 reports uninitialized members inside
    # libstdc++ itself (std::regex, std::function) that are not there.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
