# cmake -DNM=<nm> -DOBJECTS=<a|b|...> -P NoWeakSymbols.cmake
# Fails when an object of a wide tier (<Unit>Avx*.cpp.o) defines a weak symbol: such a copy
# of an inline function, built for the wider instructions, could be the one the linker keeps
# for every caller, which would then fault on processors without them.
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  if(object MATCHES "Avx[0-9]*\\.cpp\\.o$")
    execute_process(COMMAND ${NM} --defined-only -C ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm failed on ${object}")
    endif()
    string(REGEX MATCHALL "[0-9a-fA-F]+ [WVu] [^\n]*" weak "${symbols}")
    # The exception personality's data reference and the type descriptions that clang's
    # function-type checks emit (sanitizer builds) hold no code.
    list(FILTER weak EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
    list(FILTER weak EXCLUDE REGEX " V typeinfo (name )?for ")
    if(weak)
      list(JOIN weak "\n  " shown)
      message(FATAL_ERROR "${object} defines weak symbols (call no inline function of another file there):\n  ${shown}")
    endif()
  endif()
endforeach()
