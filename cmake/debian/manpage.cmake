# Writes the manual page of a tool from its --help text, which is the tool's whole manual:
#   cmake -DPROGRAM=path -DNAME=camctl -DSUMMARY="..." -DVERSION=1.0.0 -DOUTPUT=camctl.1
#         -P manpage.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE rc OUTPUT_VARIABLE help
                ERROR_VARIABLE error)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc}): ${error}")
endif()
# roff: backslashes and minus signs escaped; a line starting with . or ' is no request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REPLACE "\n." "\n\\&." help "\n${help}")
string(REPLACE "\n'" "\n\\&'" help "${help}")
string(STRIP "${help}" help)
string(TOUPPER ${NAME} title)
file(WRITE ${OUTPUT} ".TH ${title} 1 \"\" \"camera_control ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}
.fi
.SH SEE ALSO
/usr/share/doc/camera-control-tools/README.md.gz
")
