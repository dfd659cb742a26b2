# Test helpers that the benchmarks use as well; included once from the top
# folder whenever tests or benchmarks are built.

# Subtitle band rendering (QPainter text with an outline over busy backgrounds).
add_library(kiv_subtitle_band STATIC ${CMAKE_CURRENT_LIST_DIR}/subtitle_band.cpp)
target_include_directories(kiv_subtitle_band PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kiv_subtitle_band PUBLIC Qt6::Gui)
kiv_warnings(kiv_subtitle_band)

# Videos with burnt-in subtitles or drawn captions, and the measures against them.
add_library(kiv_burnt_subtitles STATIC ${CMAKE_CURRENT_LIST_DIR}/burnt_subtitles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawn_caption.cpp)
target_include_directories(kiv_burnt_subtitles PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kiv_burnt_subtitles PUBLIC Qt6::Core)
kiv_warnings(kiv_burnt_subtitles)

# Text images for the PP-OCR library's tests (lines of text, optionally over a busy picture).
add_library(kiv_text_image STATIC ${CMAKE_SOURCE_DIR}/tests/Pagix/text_image.cpp)
target_include_directories(kiv_text_image PUBLIC ${CMAKE_SOURCE_DIR}/tests/Pagix)
target_link_libraries(kiv_text_image PUBLIC Qt6::Gui)
kiv_warnings(kiv_text_image)

# ASS scripts for libass and the one-step publishing of rendered media folders.
add_library(kiv_ass_script STATIC ${CMAKE_CURRENT_LIST_DIR}/ass_script.cpp)
target_include_directories(kiv_ass_script PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kiv_ass_script PUBLIC Qt6::Core)
kiv_warnings(kiv_ass_script)

# Common subtitle styles burnt in by libass through the ffmpeg command.
add_library(kiv_subtitle_styles STATIC ${CMAKE_CURRENT_LIST_DIR}/subtitle_styles.cpp)
target_include_directories(kiv_subtitle_styles PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kiv_subtitle_styles PUBLIC Qt6::Gui PRIVATE kiv_ass_script)
kiv_warnings(kiv_subtitle_styles)

# A matrix of subtitle styles over backgrounds, burnt in by libass through the ffmpeg command.
add_library(kiv_subtitle_matrix STATIC ${CMAKE_CURRENT_LIST_DIR}/subtitle_matrix.cpp)
target_include_directories(kiv_subtitle_matrix PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kiv_subtitle_matrix PUBLIC Qt6::Gui PRIVATE kiv_ass_script)
kiv_warnings(kiv_subtitle_matrix)

# What the items of two runs are compared by when they must be the same.
add_library(kiv_item_key STATIC ${CMAKE_CURRENT_LIST_DIR}/item_key.cpp)
target_include_directories(kiv_item_key PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kiv_item_key PUBLIC KIV_OCR_core kiv_burnt_subtitles)
kiv_warnings(kiv_item_key)
