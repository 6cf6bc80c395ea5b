# The vector-instruction objects must define no weak (shared) symbol: the
# linker could keep their AVX copy of an inline function or template for code
# that runs on any processor. DW.ref.__gxx_personality_v0 is no code: it is
# the compiler's reference to the exception-handling routine, which any
# object with unwinding cleanups carries (instrumented builds add them).
foreach(object ${OBJECTS})
  if(object MATCHES "(avx|sse2)_[a-z_]+\\.cpp\\.o$")
    execute_process(COMMAND nm -C ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm failed on ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" shared "${symbols}")
    list(FILTER shared EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
    if(shared)
      message(FATAL_ERROR "${object} defines shared symbols:\n${shared}")
    endif()
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
if(NOT checked GREATER 0)
  message(FATAL_ERROR "no vector-instruction objects found")
endif()
