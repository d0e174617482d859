# JUCE 7.0.5 from Debian's juce-modules-source (which also ships juceaide, the helper that
# juce_add_plugin runs). JUCE's module code is compiled once per configuration into static libraries
# that the project's libraries, the tests and the plug-in targets link, so no binary carries two
# copies of a module:
#   gt_juce_common      every module but the plug-in ones (juce_core ... juce_audio_devices);
#   gt_juce_processors  juce_audio_processors and juce_audio_utils, without any plug-in hosting:
#                       what the plug-in, the standalone program, the tools and the unit tests link;
#   gt_juce_processors_vst3_hosting  the same two modules with JUCE's VST3 host
#                       (JUCE_PLUGINHOST_VST3=1), for the programs that load the built plug-in
#                       through it (the host tests), chosen with gt_use_vst3_hosting(<target>).
# gt_juce, the one name everything links, picks between the last two by the linking program's
# GT_JUCE_VST3_HOSTING property, so the project's own libraries are compiled once for both.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(GT_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # The standalone program talks to ALSA or a JACK server (the host tests run it under JACK).
    JUCE_ALSA=1
    JUCE_JACK=1
    # The name JACK shows for the program's client (JUCE's default without a plug-in name is "JUCEJack").
    JUCE_JACK_CLIENT_NAME="GlimmerhausenTessaryn"
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0)

find_package(Threads REQUIRED)

# Consumers of a JUCE library see the module headers and the same module switches
# (JUCE_MODULE_AVAILABLE_* included, which the plug-in wrappers look for), never the module sources.
function(gt_export_juce_usage target)
    target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

add_library(gt_juce_common STATIC)
foreach(module IN ITEMS juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                        juce_audio_basics juce_audio_formats juce_audio_devices)
    target_link_libraries(gt_juce_common PRIVATE juce::${module})
endforeach()
target_compile_definitions(gt_juce_common PRIVATE ${GT_JUCE_DEFINITIONS})
gt_export_juce_usage(gt_juce_common)
# Debian builds JUCE's image codecs against the system libpng and libjpeg.
target_link_libraries(gt_juce_common PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)

# The two plug-in modules compiled from their sources alone: linking JUCE's module targets would
# compile every module they depend on again, which gt_juce_common holds already.
set(gt_juce_processor_sources "")
foreach(module IN ITEMS juce_audio_processors juce_audio_utils)
    get_target_property(sources juce::${module} INTERFACE_SOURCES)
    list(APPEND gt_juce_processor_sources ${sources})
endforeach()
foreach(variant IN ITEMS processors processors_vst3_hosting)
    set(target gt_juce_${variant})
    add_library(${target} STATIC ${gt_juce_processor_sources})
    target_link_libraries(${target} PRIVATE juce::juce_vst3_headers juce::juce_lilv_headers juce::juce_ara_headers)
    target_compile_definitions(${target} PRIVATE ${GT_JUCE_DEFINITIONS}
        JUCE_MODULE_AVAILABLE_juce_audio_processors=1 JUCE_MODULE_AVAILABLE_juce_audio_utils=1)
    if(variant STREQUAL "processors")
        target_compile_definitions(${target} PRIVATE JUCE_PLUGINHOST_VST3=0)
    else()
        target_compile_definitions(${target} PRIVATE JUCE_PLUGINHOST_VST3=1)
    endif()
    target_link_libraries(${target} PUBLIC gt_juce_common)
    gt_export_juce_usage(${target})
    # Built only for what links it: the hosting variant only in a build with the host tests.
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
endforeach()

# What the project links: the plug-in modules without hosting, or with it for a program whose
# GT_JUCE_VST3_HOSTING property is on (the property of the program being linked or compiled, so a
# static library of the project, compiled for either, never carries the switch itself).
add_library(gt_juce INTERFACE)
target_link_libraries(gt_juce INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:GT_JUCE_VST3_HOSTING>>,gt_juce_processors_vst3_hosting,gt_juce_processors>")

# gt_use_vst3_hosting(<target>): <target> loads plug-ins through JUCE's VST3 host (the host tests).
function(gt_use_vst3_hosting target)
    set_target_properties(${target} PROPERTIES GT_JUCE_VST3_HOSTING ON)
endfunction()
