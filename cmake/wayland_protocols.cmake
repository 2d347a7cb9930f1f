# Code for the Wayland protocols beyond the core, made from wayland-protocols' XML by
# wayland-scanner at build time: for each XML path (under protocols_root, without .xml)
# the side's header (client or server) and the interface tables' C, in dir; out names
# the list of files made, for a target's sources or a custom target's dependencies.
function(scanpane_wayland_protocol_code side scanner protocols_root dir out)
  set(files "")
  foreach(xml IN LISTS ARGN)
    get_filename_component(protocol ${xml} NAME)
    set(source ${protocols_root}/${xml}.xml)
    add_custom_command(OUTPUT ${dir}/${protocol}-${side}-protocol.h ${dir}/${protocol}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${scanner} ${side}-header ${source} ${dir}/${protocol}-${side}-protocol.h
      COMMAND ${scanner} private-code ${source} ${dir}/${protocol}-protocol.c
      DEPENDS ${source})
    list(APPEND files ${dir}/${protocol}-${side}-protocol.h ${dir}/${protocol}-protocol.c)
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
