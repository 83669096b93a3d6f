cmake_minimum_required(VERSION 3.22)
# A plug-in bundle exports its entry points and nothing else, so that two plug-ins in one host
# that share internal names (ours, the engine's, the framework's, the standard library's
# templates) never bind to each other's code.
#   cmake -DLIBRARY=<bundle's shared object> -DALLOWED=name,name -P CheckExports.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE problem)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${LIBRARY}: ${problem}")
endif()

string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "\n" ";" lines "${listing}")
set(unexpected "")
set(found "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        if(name IN_LIST ALLOWED)
            list(APPEND found "${name}")
        else()
            list(APPEND unexpected "${name}")
        endif()
    endif()
endforeach()

list(LENGTH unexpected count)
if(count GREATER 0)
    list(SUBLIST unexpected 0 20 shown)
    message(FATAL_ERROR "${LIBRARY} exports ${count} names beyond its entry points, for example: ${shown}")
endif()
foreach(name IN LISTS ALLOWED)
    if(NOT name IN_LIST found)
        message(FATAL_ERROR "${LIBRARY} does not export its entry point ${name}")
    endif()
endforeach()
