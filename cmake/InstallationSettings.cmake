# Values of the installation. They are written to <bin>/installation.ini,
# which the client, the daemon and the local test cloud read at run time.
set(ZELQ_APIKEY "zq7Hc2Lm9pTx4Rw8Nb1Vf6Gk3Sd5Jy0Ae2Qu7Zo4Ei9Xn1Bt6Mh3Wr8Pl" CACHE STRING "Cloud application key (57 characters)")
set(ZELQ_PASSWORD_KEY "5a656c716e65744b6579323031394121" CACHE STRING "Password-cipher key, 16 bytes as 32 hex digits")
set(ZELQ_DAEMON_PARAM "{6F1C2A7E-3B9D-4E05-A8C4-2D7F91B03E6A}" CACHE STRING "ZelqDaemon start parameter (38 characters)")
set(ZELQ_API_HOST "api.zelqnet.example" CACHE STRING "Default cloud API host")
set(ZELQ_WEB_HOST "console.zelqnet.example" CACHE STRING "Default web-console host")
# macOS has the system's AppleScript interpreter; elsewhere the stand-in of
# tools/adminprompt takes its place.
if(APPLE)
    set(_zelq_prompt "/usr/bin/osascript")
else()
    set(_zelq_prompt "${ZELQ_BIN_DIR}/zelq-adminprompt")
endif()
set(ZELQ_ADMIN_PROMPT "${_zelq_prompt}" CACHE STRING "Administrator-prompt program")
set(ZELQ_CA_FILES "" CACHE STRING "Extra CA certificate files (PEM) that HTTPS trusts besides the system store, separated by ';'")

string(LENGTH "${ZELQ_APIKEY}" _len)
if(NOT _len EQUAL 57)
    message(FATAL_ERROR "ZELQ_APIKEY must be 57 characters, got ${_len}")
endif()
string(LENGTH "${ZELQ_DAEMON_PARAM}" _len)
if(NOT _len EQUAL 38)
    message(FATAL_ERROR "ZELQ_DAEMON_PARAM must be 38 characters, got ${_len}")
endif()
if(NOT ZELQ_PASSWORD_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "ZELQ_PASSWORD_KEY must be 32 hex digits")
endif()
string(LENGTH "${ZELQ_PASSWORD_KEY}" _len)
if(NOT _len EQUAL 32)
    message(FATAL_ERROR "ZELQ_PASSWORD_KEY must be 32 hex digits, got ${_len}")
endif()

# QSettings takes ',' as its list separator.
string(REPLACE ";" "," ZELQ_CA_FILES_INI "${ZELQ_CA_FILES}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/installation.ini.in ${ZELQ_BIN_DIR}/installation.ini @ONLY)
