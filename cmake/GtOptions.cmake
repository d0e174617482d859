# Compiler flags shared by every target of the project (JUCE included, so sanitizers see all code).
# No -ffast-math anywhere: the DSP code relies on its 1e-20 denormal guards and exact rounding steps.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(GT_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(GT_SANITIZER_ADDRESS=1)
elseif(GT_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(GT_SANITIZER_THREAD=1)
elseif(GT_SANITIZER STREQUAL "fuzzer")
    # libFuzzer targets over the processor (clang only): every library instrumented for coverage,
    # with ASan + UBSan; only the fuzz executables link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(GT_SANITIZER_ADDRESS=1)
elseif(NOT GT_SANITIZER STREQUAL "")
    message(FATAL_ERROR "GT_SANITIZER must be empty, address, thread or fuzzer")
endif()

# Warnings for the project's own code (JUCE's headers come in as system headers).
# GT_WERROR turns them into errors (on by default: the tree builds without a warning).
option(GT_WERROR "Treat warnings in the project's own code as errors" ON)
add_library(gt_warnings INTERFACE)
target_compile_options(gt_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter $<$<BOOL:${GT_WERROR}>:-Werror>)
