# cmake --install: the VST3 bundle where Linux hosts look for it, and the shared data the editor
# reads (factory presets, user manual) in JUCE's shared application-data folder.
#
# Components: Plugin (the VST3 bundle) and SharedData (presets and manual); scripts/run.sh installs
# SharedData only, so the standalone program finds its presets on the first start.

# GT_SHARED_DATA_DIR (the top CMakeLists.txt) is JUCE's shared application-data folder.
set(GT_SHARED_VELMOR_DIR "${GT_SHARED_DATA_DIR}/Velmor")

if(TARGET gt_factory_presets)
    install(DIRECTORY "${GT_FACTORY_PRESETS_DIR}/"
            DESTINATION "${GT_SHARED_VELMOR_DIR}/Default Presets/GlimmerhausenTessaryn/${GT_FACTORY_PRESETS_VERSION_FOLDER}"
            COMPONENT SharedData)
endif()

if(TARGET gt_user_manual)
    install(FILES "${GT_USER_MANUAL_PDF}" DESTINATION "${GT_SHARED_VELMOR_DIR}/User Manuals" COMPONENT SharedData)
endif()

# The VST3 bundle: ~/.vst3 for a user install (an install prefix inside the home folder), else
# <prefix>/lib/vst3 (/usr/local/lib/vst3 for the default prefix), the folders the VST3 standard names
# for Linux. GT_VST3_INSTALL_DIR overrides both.
set(GT_VST3_INSTALL_DIR "" CACHE PATH "Where cmake --install puts the VST3 bundle (empty: by install prefix)")
if(TARGET GlimmerhausenTessaryn_VST3)
    install(CODE "
        set(gt_bundle \"$<TARGET_FILE_DIR:GlimmerhausenTessaryn_VST3>/../..\")
        get_filename_component(gt_bundle \"\${gt_bundle}\" ABSOLUTE)
        set(gt_vst3_dir \"${GT_VST3_INSTALL_DIR}\")
        if(gt_vst3_dir STREQUAL \"\")
            set(gt_home \"\$ENV{HOME}\")
            if(NOT gt_home STREQUAL \"\" AND (CMAKE_INSTALL_PREFIX STREQUAL gt_home OR CMAKE_INSTALL_PREFIX MATCHES \"^\${gt_home}/\"))
                set(gt_vst3_dir \"\${gt_home}/.vst3\")
            else()
                set(gt_vst3_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
            endif()
        endif()
        # A bundle left from an earlier install would keep files this build no longer has.
        file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${gt_vst3_dir}/GlimmerhausenTessaryn.vst3\")
        file(INSTALL \"\${gt_bundle}\" DESTINATION \"\${gt_vst3_dir}\" USE_SOURCE_PERMISSIONS)
        " COMPONENT Plugin)
endif()
