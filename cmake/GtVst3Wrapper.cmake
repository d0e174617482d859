# JUCE's VST3 wrapper, compiled from a patched copy in the build tree.
#
# The wrapper (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp) reads the framing around the
# processor's state before the processor sees it, trusting every size and offset it finds, so a
# damaged or hostile state crashed the host. cmake/patches/juce_VST3_Wrapper.patch adds one check at
# the start of its loadStateData (gt::vst3::isReadableState, processor/HostStateFraming.cpp). It also
# marks the program change the controller makes for the host (processor/HostUiCall.h): the values
# that program sets reach the host as a change of all values (restartComponent with
# kParamValuesChanged), never as edits a host would record or play back into the plug-in; on Linux
# the host's thread is not JUCE's message thread while no editor is open. A switch or a choice the
# host sets between its steps tells the host the step it holds, and a value the host sets after a
# change of all values is told back once (a host that hands its values to the controller from
# another thread may have overwritten its copy meanwhile). Nothing else. The build copies Debian's
# file into <build>/processor/juce_vst3_wrapper/, applies the
# patch (cmake/GtPatchCopy.cmake; a hunk that does not apply fails the build) and compiles the copy in
# place of JUCE's juce_audio_plugin_client_VST3.cpp, which only includes the wrapper.
function(gt_use_patched_vst3_wrapper plugin_target)
    get_target_property(module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client "${module_path}/juce_audio_plugin_client")
    set(original "${client}/VST3/juce_VST3_Wrapper.cpp")
    set(patch_file "${PROJECT_SOURCE_DIR}/cmake/patches/juce_VST3_Wrapper.patch")
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/juce_vst3_wrapper/juce_VST3_Wrapper.cpp")
    add_custom_command(OUTPUT "${copy}"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${original}" "-DPATCH=${patch_file}" "-DOUTPUT=${copy}"
                -P "${PROJECT_SOURCE_DIR}/cmake/GtPatchCopy.cmake"
        DEPENDS "${original}" "${patch_file}" "${PROJECT_SOURCE_DIR}/cmake/GtPatchCopy.cmake"
        COMMENT "Patching a copy of JUCE's VST3 wrapper"
        VERBATIM)

    # The VST3 client's interface library lists JUCE's file for every target that links it (only
    # the plug-in's VST3 target does): the copy replaces it there.
    set(client_library juce_audio_plugin_client_VST3)
    get_target_property(sources ${client_library} INTERFACE_SOURCES)
    list(FIND sources "${client}/juce_audio_plugin_client_VST3.cpp" at)
    if(at LESS 0)
        message(FATAL_ERROR "JUCE's VST3 client no longer lists juce_audio_plugin_client_VST3.cpp")
    endif()
    list(REMOVE_AT sources ${at})
    list(APPEND sources "${copy}")
    set_property(TARGET ${client_library} PROPERTY INTERFACE_SOURCES "${sources}")

    # The copy's own includes ("../utility/...") resolve against the original's folder; its check
    # is found from the project's root.
    target_include_directories(${plugin_target} PRIVATE "${client}/VST3" "${PROJECT_SOURCE_DIR}")
endfunction()
