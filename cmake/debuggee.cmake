# Debuggee programs (win32 build): tiny programs without the C runtime, each with an entry
# function of its own (Entry) that ends in ExitProcess, linked at the fixed image base 0x400000
# without address randomisation, so that their addresses are known. They land in the folder
# debuggees/ of the calling directory's build folder.
function(stepwise_debuggee target source)
  add_executable(${target} ${source})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debuggees)
  target_compile_options(${target} PRIVATE -O1 -fno-builtin -fno-stack-protector
                         -fno-asynchronous-unwind-tables)
  # The static runtime options of the debugger do not apply here: there is no runtime.
  target_link_options(${target} PRIVATE -nostdlib -Wl,--entry=_Entry
                      -Wl,--subsystem,console -Wl,--disable-dynamicbase
                      -Wl,--image-base,0x400000)
  target_link_libraries(${target} PRIVATE kernel32)
endfunction()
