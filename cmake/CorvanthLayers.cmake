# Layers: one static library a folder, each seeing only itself and the layers below it.
#
#   corvanth_add_layer(<name> [LINKS <library>...] [BELOW <layer>...]
#                      [FOLDER <folder>] [FILES <file>...])
#
# Called from the layer's own CMakeLists.txt, e.g. audio/CMakeLists.txt:
#
#   corvanth_add_layer(audio LINKS Qt6::Multimedia BELOW model)
#
# makes the target corvanth_audio of every .h, .cpp and .ui file in audio/ (globbed again at
# each build, so a new file needs no CMake change), linking the libraries named and the layers
# it sits on; add the folder to the list in the top-level CMakeLists.txt and name the new layer
# in the BELOW list of each layer that may use it. corvanth_lib links every layer.
#
# A layer's include path is not the source root but a folder of the build tree holding links
# to the folders it may see, build/layers/<name>/: its own and those of every layer below it,
# all the way down. "window/mainwindow.h" included from db/ is therefore not found and the
# build fails. FOLDER and FILES make a layer of some files of a folder that holds others, as
# the Core-only constants in app/ are.

set(CORVANTH_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layers)
define_property(GLOBAL PROPERTY CORVANTH_LAYERS BRIEF_DOCS "Every layer, in order of definition"
    FULL_DOCS "Names given to corvanth_add_layer")

function(corvanth_add_layer name)
    cmake_parse_arguments(ARG "" "FOLDER" "LINKS;BELOW;FILES" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "corvanth_add_layer(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    set(folder ${name})
    if(ARG_FOLDER)
        set(folder ${ARG_FOLDER})
    endif()
    set(source_folder ${PROJECT_SOURCE_DIR}/${folder})
    if(ARG_FILES)
        list(TRANSFORM ARG_FILES PREPEND ${source_folder}/ OUTPUT_VARIABLE sources)
    else()
        file(GLOB sources CONFIGURE_DEPENDS
            ${source_folder}/*.h ${source_folder}/*.cpp ${source_folder}/*.ui)
    endif()

    set(target corvanth_${name})
    add_library(${target} STATIC ${sources})
    set_target_properties(${target} PROPERTIES AUTOUIC_SEARCH_PATHS ${source_folder})
    set(layer_targets ${ARG_BELOW})
    list(TRANSFORM layer_targets PREPEND corvanth_)
    target_link_libraries(${target} PUBLIC ${layer_targets} ${ARG_LINKS})

    # What this layer may see: itself and, transitively, what each layer below it sees.
    # An entry is a folder, or "folder:file,file" for a layer of some of a folder's files.
    set(visible ${folder})
    if(ARG_FILES)
        string(JOIN "," files ${ARG_FILES})
        set(visible "${folder}:${files}")
    endif()
    foreach(below ${ARG_BELOW})
        get_property(known GLOBAL PROPERTY CORVANTH_LAYER_${below}_VISIBLE SET)
        if(NOT known)
            message(FATAL_ERROR "corvanth_add_layer(${name}): layer ${below} is not defined yet; "
                "add its folder before this one in the top-level CMakeLists.txt")
        endif()
        get_property(below_visible GLOBAL PROPERTY CORVANTH_LAYER_${below}_VISIBLE)
        list(APPEND visible ${below_visible})
    endforeach()
    list(REMOVE_DUPLICATES visible)
    set_property(GLOBAL PROPERTY CORVANTH_LAYER_${name}_VISIBLE ${visible})
    set_property(GLOBAL APPEND PROPERTY CORVANTH_LAYERS ${name})

    set(view ${CORVANTH_LAYER_VIEWS}/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(entry ${visible})
        string(REPLACE ":" ";" parts "${entry}")
        list(POP_FRONT parts entry_folder)
        string(REPLACE "," ";" parts "${parts}")
        # A whole folder is one link; a layer of some files links each file.
        if(parts)
            file(MAKE_DIRECTORY ${view}/${entry_folder})
            foreach(file ${parts})
                file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry_folder}/${file}
                    ${view}/${entry_folder}/${file} SYMBOLIC)
            endforeach()
        else()
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry_folder} ${view}/${entry_folder} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${view})
endfunction()
