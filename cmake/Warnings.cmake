# Warnings and sanitizers for the project's own targets.
function(varnok_target_settings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -pedantic)
    if(VARNOK_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
