# gt_add_subsystem_library(<target> [LIBS <libs...>] [EXCLUDE <files...>])
#   A static library from every .cpp below the calling folder but the EXCLUDE ones (paths relative to
#   the folder: sources that the programs linking the library compile themselves).
function(gt_add_subsystem_library target)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(file IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE gt_warnings)
    # Its headers are C++20: whatever links the library compiles as C++20 too.
    target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# gt_add_test_folder(<folder> LIBS <libs...>)
#   The tests of tests/<folder>/*_test.cpp, labelled <folder>, linked into one GoogleTest executable
#   per folder and set of extra labels (<folder>_tests, <folder>_tsan_tests, <folder>_host_tests, ...):
#   each test file is compiled once, and linking JUCE and the project's libraries into a few programs
#   rather than one per file is most of what the test build saves. ctest still runs every test in a
#   process of its own (gtest_discover_tests gives each one a --gtest_filter). A test file adds labels
#   with a line "// test-labels: tsan host" (tsan: run in the ThreadSanitizer build;
#   host: drives the built plug-in or program from outside; built only with GT_BUILD_PLUGIN, and told
#   where the plug-in and the program are through GT_VST3_MODULE and GT_STANDALONE_PROGRAM;
#   serial: runs alone, for tests that need the shared X server's keyboard focus). With
#   GT_BUILD_UNIT_TESTS off, only the host tests are built. As the files of one folder share a
#   program, what a test file defines for itself goes in an anonymous namespace, and two files'
#   TEST_F suites never share a name. gt_test_target(<var> <folder>/<file>) names the program that
#   holds a test file (empty when it is not built), for the extras one file needs.
function(gt_add_test_folder folder)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
    set(exes "")
    foreach(src IN LISTS test_sources)
        file(STRINGS "${src}" extra REGEX "^// test-labels:")
        string(REGEX REPLACE "^// test-labels:[ ]*" "" extra "${extra}")
        string(REGEX REPLACE "[ ]+" ";" extra "${extra}")
        list(REMOVE_ITEM extra "")
        list(REMOVE_DUPLICATES extra)
        list(SORT extra)
        if("host" IN_LIST extra)
            if(NOT GT_BUILD_PLUGIN)
                continue()
            endif()
        elseif(NOT GT_BUILD_UNIT_TESTS)
            continue()
        endif()
        # The files with the same labels share a program, so every test keeps its file's labels.
        string(REPLACE ";" "_" key "${extra}")
        if(key)
            set(exe "${folder}_${key}_tests")
        else()
            set(exe "${folder}_tests")
        endif()
        if(NOT exe IN_LIST exes)
            list(APPEND exes ${exe})
            set(${exe}_extra "${extra}")
            set(${exe}_sources "")
        endif()
        list(APPEND ${exe}_sources "${src}")
        get_filename_component(name "${src}" NAME)
        set_property(GLOBAL PROPERTY "GT_TEST_TARGET_${folder}/${name}" ${exe})
    endforeach()
    foreach(exe IN LISTS exes)
        set(extra "${${exe}_extra}")
        set(is_host FALSE)
        if("host" IN_LIST extra)
            set(is_host TRUE)
        endif()
        add_executable(${exe} ${${exe}_sources} $<TARGET_OBJECTS:gt_test_support>)
        target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main gt_warnings)
        target_compile_definitions(${exe} PRIVATE
            GT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" GT_BINARY_DIR="${PROJECT_BINARY_DIR}")
        # The host tests load the built plug-in through JUCE's VST3 host, which nothing else links.
        set(pch "${GT_TEST_PCH}")
        if(is_host)
            gt_use_vst3_hosting(${exe})
            set(pch "${GT_HOST_TEST_PCH}")
        endif()
        # The data tables' and the CI script's tests need neither JUCE nor the precompiled header.
        if(pch AND NOT folder MATCHES "^(resources|scripts)$")
            target_precompile_headers(${exe} REUSE_FROM ${pch})
        endif()
        # Batches of test files compiled as one cut the time spent on the headers every file uses
        # (CI's two-core build). A type in one file's anonymous namespace then sits in a batch whose
        # main file is another, which GCC's -Wsubobject-linkage reports although nothing is shared.
        if(GT_UNITY_TESTS)
            set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GT_UNITY_TESTS})
            target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
        endif()
        if(is_host)
            add_dependencies(${exe} GlimmerhausenTessaryn_VST3 GlimmerhausenTessaryn_Standalone)
            target_compile_definitions(${exe} PRIVATE
                GT_VST3_MODULE="$<TARGET_FILE:GlimmerhausenTessaryn_VST3>"
                GT_STANDALONE_PROGRAM="$<TARGET_FILE:GlimmerhausenTessaryn_Standalone>")
        endif()
        # The ThreadSanitizer configuration builds only what it runs (scripts/test.sh builds this target).
        if("tsan" IN_LIST extra)
            if(NOT TARGET gt_tsan_tests)
                add_custom_target(gt_tsan_tests)
            endif()
            add_dependencies(gt_tsan_tests ${exe})
        endif()
        set(labels "${folder}" ${extra})
        # gtest_discover_tests flattens a list given in PROPERTIES (only the first label would
        # survive), so the labels are set by a ctest include file run after the discovered tests.
        gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_LIST ${exe}_TESTS
            WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
        # Host tests start audio servers and real-time clients: they run alone, so a busy machine does
        # not make them miss deadlines.
        # Tests that check keyboard focus run alone too: on the shared X server (no window manager) the
        # newest window of a parallel test takes the focus.
        set(serial "")
        if(is_host OR "serial" IN_LIST extra)
            set(serial " RUN_SERIAL TRUE")
        endif()
        set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
        file(WRITE "${label_file}"
            "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\"${serial}"
            # A build with JUCE's assertions on (no NDEBUG) prints each failed one; it fails the test.
            " FAIL_REGULAR_EXPRESSION \"JUCE Assertion failure\""
            # The run's private display (tests/CMakeLists.txt).
            " FIXTURES_REQUIRED gt_private_display"
            " ENVIRONMENT \"GT_PRIVATE_DISPLAY_FILE=${GT_PRIVATE_DISPLAY_DIR}/display\")\nendif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
    endforeach()
endfunction()

# gt_test_target(<var> <folder>/<file>)
#   Sets <var> to the test program that holds tests/<folder>/<file>, or to "" when it is not built.
function(gt_test_target var file)
    get_property(exe GLOBAL PROPERTY "GT_TEST_TARGET_${file}")
    set(${var} "${exe}" PARENT_SCOPE)
endfunction()

# gt_test_file_definitions(<folder>/<file> <definitions...>)
#   Compile definitions for one test file only (the other files of its program do not see them).
function(gt_test_file_definitions file)
    set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/${file}" APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()
