# Builds the user manual PDF:
#   cmake -DLOWDOWN=... -DGROFF=... -DSOURCE=<md> -DVERSION=<x.y.z> -DSTYLE=<ms> -DWORK=<dir> -DOUTPUT=<pdf>
#         -P build_manual.cmake
# The Markdown names the version as @PROJECT_VERSION@; the project's version replaces it.
# Markdown -> groff ms (lowdown, without "smart" quotes and dashes, so the system's texts such as
# "Save Preset As..." print exactly as the program shows them) -> PDF (groff's gropdf) with every font
# embedded (-P-e: the free URW base-35 fonts), so the PDF looks the same on every reader. Any complaint
# of either tool fails the build, so a construct they cannot render never slips into the manual.
file(MAKE_DIRECTORY "${WORK}")
file(READ "${SOURCE}" markdown)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" markdown "${markdown}")
file(WRITE "${WORK}/manual.md" "${markdown}")
execute_process(COMMAND "${LOWDOWN}" -s -Tms --out-no-smarty "${WORK}/manual.md" -o "${WORK}/manual.ms"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "lowdown failed (${result}): ${errors}")
endif()

# Three touches to lowdown's ms: bullets get an indent wide enough for the bullet itself (at 2 ens the
# text drops to the line below the bullet), and table bodies are set in roman explicitly (tbl would
# otherwise carry the heading row's bold into text blocks).
file(READ "${WORK}/manual.ms" ms)
string(REPLACE ".IP \"\\(bu\" 2\n" ".IP \"\\(bu\" 3\n" ms "${ms}")
string(REGEX MATCHALL "\n(l )*l\\.\n" body_formats "${ms}")
foreach(format IN LISTS body_formats)
    string(REPLACE "l" "lfR" roman "${format}")
    string(REPLACE "${format}" "${roman}" ms "${ms}")
endforeach()
# Long paths in code spans may break after a '/' (\: is a break point that prints nothing).
string(REGEX MATCHALL "\\\\fC[^\\\\\n]*\\\\fR" code_spans "${ms}")
list(REMOVE_DUPLICATES code_spans)
foreach(span IN LISTS code_spans)
    string(REPLACE "/" "/\\:" breakable "${span}")
    string(REPLACE "${span}" "${breakable}" ms "${ms}")
endforeach()
file(WRITE "${WORK}/manual.ms" "${ms}")

execute_process(COMMAND "${GROFF}" -ms -t -Tpdf -dpaper=a4 -P-pa4 -P-e "${STYLE}" "${WORK}/manual.ms"
                OUTPUT_FILE "${WORK}/manual.pdf" RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff failed (${result}): ${errors}")
endif()
file(RENAME "${WORK}/manual.pdf" "${OUTPUT}")
