# Fails when the program folder FOLDER holds anything besides the comma-separated names SHIPPED
# and what the program itself keeps there (dvl.ini, cob/).
#   cmake -DFOLDER=... -DSHIPPED=a,b -P check-program-folder.cmake
cmake_policy(VERSION 3.22)
string(REPLACE "," ";" allowed "${SHIPPED}")
list(APPEND allowed dvl.ini cob)
file(GLOB entries RELATIVE "${FOLDER}" "${FOLDER}/*")
set(missing ${allowed})
list(REMOVE_ITEM missing dvl.ini cob)
set(extra)
foreach(entry ${entries})
    list(REMOVE_ITEM missing ${entry})
    if(NOT entry IN_LIST allowed)
        list(APPEND extra ${entry})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "Not in the program folder ${FOLDER}: ${missing}")
endif()
if(extra)
    message(FATAL_ERROR "Not a part of the program folder ${FOLDER}: ${extra} "
                        "(left there by an earlier build? remove the folder and build again)")
endif()
message(STATUS "The program folder holds: ${entries}")
