# Run at build time (cmake -P): copies SOURCE to OUTPUT with Unix line ends and applies PATCH to the
# copy with patch(1). Any hunk that does not apply exactly fails the build, so a changed JUCE source
# is noticed rather than compiled unchecked. The original is never touched.
foreach(var SOURCE PATCH OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "GtPatchCopy.cmake needs -D${var}=...")
    endif()
endforeach()
find_program(GT_PATCH_PROGRAM patch REQUIRED)
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
get_filename_component(name "${OUTPUT}" NAME)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUTPUT}.unpatched" "${text}")
execute_process(
    COMMAND "${GT_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
            -o "${OUTPUT}.patched" "${OUTPUT}.unpatched" "${PATCH}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${OUTPUT}.unpatched")
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}.patched")
    message(FATAL_ERROR "${PATCH} does not apply to ${SOURCE}:\n${out}${err}")
endif()
file(RENAME "${OUTPUT}.patched" "${OUTPUT}")
