# Builds the user manual PDF:
#   cmake -DLOWDOWN=... -DGROFF=... -DSOURCE=<md> -DVERSION=<x.y.z> -DSTYLE=<ms> -DWORK=<dir>
#         [-DFIGURE=<pdf>] -DOUTPUT=<pdf> -P build_manual.cmake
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

# Four touches to lowdown's ms: bullets get an indent wide enough for the bullet itself (at 2 ens the
# text drops to the line below the bullet), a section heading starts a new page unless its first lines
# (a table's heading row and a row or two) fit below it, and table bodies are set in roman explicitly
# (tbl would otherwise carry the heading row's bold into text blocks).
file(READ "${WORK}/manual.ms" ms)
string(REPLACE ".IP \"\\(bu\" 2\n" ".IP \"\\(bu\" 3\n" ms "${ms}")
string(REPLACE "\n.NH 2\n" "\n.ne 14v\n.NH 2\n" ms "${ms}")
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
# The picture of the window: Markdown's image "![caption](editor-areas.pdf)", which lowdown's ms
# output prints as a bold caption followed by "(Image: ...)", becomes the picture FIGURE, as wide as
# the text and centred (the placement groff's PDFPIC macro makes, without the external pdfinfo run that
# macro needs), with its caption in italics below it. Without FIGURE the paragraph is left out.
string(REGEX MATCH "\\\\fB([^\n]*)\\\\fR [(]Image: \\\\fIeditor-areas[.]pdf\\\\fR[)]" image "${ms}")
if(image STREQUAL "")
    message(FATAL_ERROR "the manual has no picture of the window (editor-areas.pdf)")
endif()
set(caption "${CMAKE_MATCH_1}")
if(FIGURE)
    # The picture is 840 x 650 pixels: as wide as the line, its height in proportion.
    string(CONCAT placed
        ".nr gt-fig-w \\n[.l]-\\n[.i]\n"
        ".nr gt-fig-h \\n[gt-fig-w]*650/840\n"
        ".ne \\n[gt-fig-h]u+2v\n"
        "\\X'pdf: pdfpic ${FIGURE} -L \\n[gt-fig-w]z \\n[gt-fig-h]z'\n"
        ".br\n"
        ".sp \\n[gt-fig-h]u\n"
        ".ce 1\n"
        "\\fI${caption}\\fR")
    string(REPLACE "${image}" "${placed}" ms "${ms}")
else()
    string(REPLACE "${image}" "" ms "${ms}")
endif()
file(WRITE "${WORK}/manual.ms" "${ms}")

execute_process(COMMAND "${GROFF}" -ms -t -Tpdf -dpaper=a4 -P-pa4 -P-e "${STYLE}" "${WORK}/manual.ms"
                OUTPUT_FILE "${WORK}/manual.pdf" RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff failed (${result}): ${errors}")
endif()
file(RENAME "${WORK}/manual.pdf" "${OUTPUT}")
