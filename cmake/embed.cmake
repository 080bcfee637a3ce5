# vell_embed(<target> <symbol> <file> ...) compiles each file into a generated
# source defining `std::string_view vell::assets::<symbol>`, so the texts live
# as real files in the tree and are never pasted into C++ by hand.
function(vell_embed target)
  set(args ${ARGN})
  set(out_dir ${PROJECT_BINARY_DIR}/generated)
  set(sources)
  set(decls "")
  while(args)
    list(POP_FRONT args symbol file)
    set(src ${PROJECT_SOURCE_DIR}/${file})
    set(out ${out_dir}/asset_${symbol}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT=${out} -DSYMBOL=${symbol}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
      DEPENDS ${src} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
      VERBATIM)
    list(APPEND sources ${out})
    string(APPEND decls "extern const std::string_view ${symbol};\n")
  endwhile()
  file(WRITE ${out_dir}/vell/assets.h.in
    "#pragma once\n#include <string_view>\nnamespace vell::assets {\n${decls}}\n")
  configure_file(${out_dir}/vell/assets.h.in ${out_dir}/vell/assets.h COPYONLY)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
