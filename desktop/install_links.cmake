# Run by `cmake --install`: the program's link in bin/ and its desktop entry, for the prefix being installed to.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

file(MAKE_DIRECTORY "${root}/bin")
message(STATUS "Installing: ${root}/bin/hm-launcher")
file(CREATE_LINK "../${HML_PROGRAM_DIR}/hm-launcher" "${root}/bin/hm-launcher" SYMBOLIC)

# Exec names the real file, quoted as desktop entries want it.
set(HML_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${HML_PROGRAM_DIR}/hm-launcher")
foreach(c "\\" "\"" "`" "$")
  string(REPLACE "${c}" "\\${c}" HML_DESKTOP_EXEC "${HML_DESKTOP_EXEC}")
endforeach()
string(REPLACE "%" "%%" HML_DESKTOP_EXEC "${HML_DESKTOP_EXEC}")
set(HML_DESKTOP_EXEC "\"${HML_DESKTOP_EXEC}\"")
set(entry "${root}/share/applications/${HML_APP_IDENTIFIER}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${HML_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
