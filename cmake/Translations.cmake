# Compiles every po/<lang>.po into <out>/<lang>/LC_MESSAGES/corvane.mo.
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)

function(corvane_compile_translations target po_dir out_dir)
  file(GLOB po_files CONFIGURE_DEPENDS "${po_dir}/*.po")
  set(mo_files)
  foreach(po IN LISTS po_files)
    get_filename_component(lang "${po}" NAME_WE)
    set(mo "${out_dir}/${lang}/LC_MESSAGES/corvane.mo")
    add_custom_command(OUTPUT "${mo}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}/${lang}/LC_MESSAGES"
      COMMAND ${MSGFMT_EXECUTABLE} --check -o "${mo}" "${po}"
      DEPENDS "${po}"
      COMMENT "Compiling ${lang} string table")
    list(APPEND mo_files "${mo}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${mo_files})
endfunction()
