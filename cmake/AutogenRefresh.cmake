# With Ninja, moc's dependency file only lists the headers it saw last time,
# so a header that joins a source glob later is never moc'ed and the link
# fails. When a target's source list changes, drop its autogen time stamp so
# moc runs again.
function(zelq_autogen_refresh target)
    set(_sources ${ARGN})
    list(SORT _sources)
    string(SHA1 _hash "${_sources}")
    set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.sha1")
    set(_old "")
    if(EXISTS "${_stamp}")
        file(READ "${_stamp}" _old)
    endif()
    if(NOT _old STREQUAL _hash)
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${_stamp}" "${_hash}")
    endif()
endfunction()
