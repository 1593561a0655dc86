# Turns resources/texts.en.tsv and resources/texts.ja.tsv into texts.h / texts.cpp.
set(FWU_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(FWU_TEXTS_CPP ${FWU_GENERATED_DIR}/texts.cpp)
set(FWU_TEXT_INPUTS ${CMAKE_SOURCE_DIR}/resources/texts.en.tsv ${CMAKE_SOURCE_DIR}/resources/texts.ja.tsv)
add_custom_command(
  OUTPUT ${FWU_TEXTS_CPP} ${FWU_GENERATED_DIR}/texts.h
  COMMAND ${CMAKE_COMMAND} -DEN=${CMAKE_SOURCE_DIR}/resources/texts.en.tsv
          -DJA=${CMAKE_SOURCE_DIR}/resources/texts.ja.tsv -DOUT=${FWU_GENERATED_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenerateTexts.cmake
  DEPENDS ${FWU_TEXT_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/GenerateTexts.cmake
  COMMENT "Generating text tables")
# Generate once at configure time too, so that headers exist for every target.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DEN=${CMAKE_SOURCE_DIR}/resources/texts.en.tsv
          -DJA=${CMAKE_SOURCE_DIR}/resources/texts.ja.tsv -DOUT=${FWU_GENERATED_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/GenerateTexts.cmake
  RESULT_VARIABLE texts_result)
if(NOT texts_result EQUAL 0)
  message(FATAL_ERROR "text tables could not be generated")
endif()
