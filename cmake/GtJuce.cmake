# JUCE 7.0.5 from Debian's juce-modules-source (which also ships juceaide, the helper that
# juce_add_plugin runs). All JUCE module code is compiled once per configuration into one static
# library, gt_juce, which the project's libraries, the tests and the plug-in targets link; no target
# compiles a JUCE module a second time, so no binary carries two copies.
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
    # VST3 hosting: the host tests load the built bundle through JUCE's own VST3 host. The plug-in
    # wrapper supports sharing one juce_audio_processors build with hosting switched on.
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0)

# The modules the processor, the plug-in wrappers, the standalone program and the tests need.
set(GT_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_devices juce_audio_processors juce_audio_utils)

add_library(gt_juce STATIC)
foreach(module IN LISTS GT_JUCE_MODULES)
    target_link_libraries(gt_juce PRIVATE juce::${module})
endforeach()
target_compile_definitions(gt_juce PUBLIC ${GT_JUCE_DEFINITIONS})
target_compile_features(gt_juce PUBLIC cxx_std_20)
# Consumers see the module headers and the same module switches (JUCE_MODULE_AVAILABLE_* included,
# which the plug-in wrappers look for), but never the module sources.
target_include_directories(gt_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:gt_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(gt_juce INTERFACE
    $<TARGET_PROPERTY:gt_juce,COMPILE_DEFINITIONS>)
find_package(Threads REQUIRED)
# Debian builds JUCE's image codecs against the system libpng and libjpeg.
target_link_libraries(gt_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
