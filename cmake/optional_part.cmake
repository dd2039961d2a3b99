# resolve_optional_part(VAR WHAT NEEDS CONDITION...): the cache's VAR is ON, OFF or AUTO. AUTO builds
# the part where CONDITION holds and leaves it out, said in one line, where it does not; ON where it
# does not hold is an error that names what is missing. The answer, ON or OFF, is set as a plain
# variable of the same name, which `if(VAR)` then reads in place of the cache's.
function(resolve_optional_part var what needs)
    if(${ARGN})
        set(available ON)
    else()
        set(available OFF)
    endif()
    string(TOUPPER "$CACHE{${var}}" wanted)
    if(wanted STREQUAL "AUTO")
        if(NOT available)
            message(STATUS "The ${what} are left out: ${needs} is not installed "
                           "(tools/install-deps tests installs it)")
        endif()
        set(${var} ${available} PARENT_SCOPE)
    elseif($CACHE{${var}})
        if(NOT available)
            message(FATAL_ERROR "${var} is ON, but ${needs} is not installed "
                                "(tools/install-deps tests installs it)")
        endif()
        set(${var} ON PARENT_SCOPE)
    else()
        set(${var} OFF PARENT_SCOPE)
    endif()
endfunction()
