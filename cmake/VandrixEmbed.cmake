# vandrix_embed(<target> <symbol> <input>)
# Turns the file <input> into a constant byte array `vandrix::data::<symbol>` with its size in
# `vandrix::data::<symbol>Size`, compiled into <target>. The input may itself be generated.
function(vandrix_embed target symbol input)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  vandrix_host_tool(embed vandrix-embed)
  set(deps ${input})
  if(NOT VANDRIX_HOST_TOOLS_DIR)
    list(APPEND deps vandrix-embed)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${embed} ${input} ${out} ${symbol}
    DEPENDS ${deps}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# vandrix_host_tool(<var> <name>): the path of a content tool that runs on the build machine.
function(vandrix_host_tool var name)
  if(VANDRIX_HOST_TOOLS_DIR)
    set(${var} ${VANDRIX_HOST_TOOLS_DIR}/${name} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${name}> PARENT_SCOPE)
  endif()
endfunction()
