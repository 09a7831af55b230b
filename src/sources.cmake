# The converter's core, every file named: the top level and the fuzz build
# both compile it from this list. ZELM_ROOT is the repository's top.
if(WIN32)
  set(ZELM_HOST_SOURCES ${ZELM_ROOT}/src/host_dos/windows/host_windows.cpp)
  # CommandLineToArgvW
  set(ZELM_HOST_LIBRARIES shell32)
else()
  set(ZELM_HOST_SOURCES ${ZELM_ROOT}/src/host_dos/posix/host_posix.cpp)
  set(ZELM_HOST_LIBRARIES)
endif()
set(ZELM_CORE_SOURCES
  ${ZELM_ROOT}/src/host_dos/directory_listings.cpp
  ${ZELM_ROOT}/src/host_dos/host_dos.cpp
  ${ZELM_ROOT}/src/host_dos/host_file.cpp
  ${ZELM_ROOT}/src/memory_dos/memory_dos.cpp
  ${ZELM_ROOT}/src/host_dos/name_resolver.cpp
  ${ZELM_ROOT}/src/host_dos/process_dos.cpp
  ${ZELM_ROOT}/src/dos/runtime.cpp
  ${ZELM_HOST_SOURCES}
  ${ZELM_ROOT}/src/support/block_store.cpp
  ${ZELM_ROOT}/src/support/paths.cpp
  ${ZELM_ROOT}/src/support/shares.cpp
  ${ZELM_ROOT}/src/support/text_module.cpp
  ${ZELM_ROOT}/src/support/upcase.cpp
  ${ZELM_ROOT}/src/streams/collection.cpp
  ${ZELM_ROOT}/src/streams/file_stream.cpp
  ${ZELM_ROOT}/src/streams/memory_stream.cpp
  ${ZELM_ROOT}/src/streams/object_stream.cpp
  ${ZELM_ROOT}/src/streams/registry.cpp
  ${ZELM_ROOT}/src/model/conversion_rules.cpp
  ${ZELM_ROOT}/src/model/lists.cpp
  ${ZELM_ROOT}/src/model/records.cpp
  ${ZELM_ROOT}/src/model/registrations.cpp
  ${ZELM_ROOT}/src/model/test_entry.cpp
  ${ZELM_ROOT}/src/driver/command_line.cpp
  ${ZELM_ROOT}/src/driver/console.cpp
  ${ZELM_ROOT}/src/driver/convert_packet.cpp
  ${ZELM_ROOT}/src/driver/convert_test_file.cpp
  ${ZELM_ROOT}/src/driver/packet_checks.cpp
  ${ZELM_ROOT}/src/driver/program.cpp
  ${ZELM_ROOT}/src/driver/run_outcome.cpp)
# zelmview's library: reading files with offsets, output, the compare.
set(ZELM_VIEW_SOURCES
  ${ZELM_ROOT}/src/view/compare.cpp
  ${ZELM_ROOT}/src/view/contents.cpp
  ${ZELM_ROOT}/src/view/file_reading.cpp
  ${ZELM_ROOT}/src/view/html_page.cpp
  ${ZELM_ROOT}/src/view/output.cpp
  ${ZELM_ROOT}/src/view/render.cpp
  ${ZELM_ROOT}/src/view/test_files.cpp
  ${ZELM_ROOT}/src/view/text_forms.cpp
  ${ZELM_ROOT}/src/view/view_program.cpp)
