# One switch for the sanitizer builds: -DTAVRIX_SANITIZER=address gives
# AddressSanitizer with UndefinedBehaviorSanitizer, =thread ThreadSanitizer.
# The runtime is linked into everything that links the instrumented target.
function(tavrix_apply_sanitizer target)
    if(TAVRIX_SANITIZER STREQUAL "address")
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    elseif(TAVRIX_SANITIZER STREQUAL "thread")
        target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
        target_link_options(${target} PUBLIC -fsanitize=thread)
    elseif(NOT TAVRIX_SANITIZER STREQUAL "")
        message(FATAL_ERROR "TAVRIX_SANITIZER must be empty, 'address' or 'thread'")
    endif()
endfunction()
