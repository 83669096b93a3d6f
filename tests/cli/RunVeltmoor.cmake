# Runs the tool with the given arguments, as a user would, and hands back what it returned.
function(run_veltmoor result_var output_var error_var)
    execute_process(COMMAND ${VELTMOOR} ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
    set(${error_var} "${error}" PARENT_SCOPE)
endfunction()
