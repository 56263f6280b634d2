# Warnings, hardening and sanitizers for the project's own targets.
# The hardening is what Debian builds its packages with (dpkg-buildflags, with bind-now):
# stack protector, fortified string and memory functions (they need optimisation, so not in a
# Debug build), read-only relocations bound at start.
function(varnok_target_settings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -pedantic)
    # The libraries and programs that the package holds; tests and benchmarks stay as they are.
    if(target MATCHES "^varnok")
        target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat
                                                 -Werror=format-security)
        target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
    if(VARNOK_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
