# What a Windows program carries besides its code, and the texts of the zip:
# - zelm_windows_resources(TARGET): a version resource (the project's
#   version, our product and company names, the program's description in
#   Russian, below) and the manifest packaging/windows/zelm.manifest,
#   compiled into the program;
# - zelm_windows_text(SOURCE OUTPUT [CONFIGURE]): a text in UTF-8 as Windows
#   programs read it, with a byte order mark and CRLF line ends, made at
#   configure time (CONFIGURE: @VARIABLES@ replaced first).
include_guard(GLOBAL)

# What Explorer's properties and the task manager call each program.
set(ZELM_DESCRIPTION_zelmconv "Конвертер пакета тестов ZELMORA из {2.0x} в {2.10 beta 2}")
set(ZELM_DESCRIPTION_zelmbatch "Конвертация всех пакетов тестов ZELMORA каталога Zelm")
set(ZELM_DESCRIPTION_zelmview "Просмотр и проверка пакетов тестов ZELMORA")

function(zelm_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  set(ZELM_PROGRAM ${target})
  set(ZELM_DESCRIPTION "${ZELM_DESCRIPTION_${target}}")
  set(ZELM_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/zelm.manifest)
  string(REPLACE "." "," ZELM_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(resources ${PROJECT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${resources} @ONLY)
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${ZELM_MANIFEST})
  target_sources(${target} PRIVATE ${resources})
endfunction()

function(zelm_windows_text source output)
  cmake_parse_arguments(PARSE_ARGV 2 text "CONFIGURE" "" "")
  set(staged ${output}.lf)
  if(text_CONFIGURE)
    configure_file(${source} ${staged} @ONLY)
  else()
    configure_file(${source} ${staged} COPYONLY)
  endif()
  file(READ ${staged} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  string(ASCII 239 187 191 bom)
  file(WRITE ${output} "${bom}${content}")
endfunction()
