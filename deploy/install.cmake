# Run by `cmake --install`: the server's systemd unit with the install prefix filled in, and the example
# environment file. An environment file already in place is the operator's and is kept.
# Set by the install rule: VELKOR_DEPLOY_DIR (this folder), VELKOR_DEPLOY_BINARY_DIR (scratch space).
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(VELKOR_SYSCONFDIR "/etc")
else()
  set(VELKOR_SYSCONFDIR "${prefix}/etc")
endif()
set(VELKOR_BINDIR "${prefix}/bin")
# A scratch folder per destination: two installs from one build at once must not write one file.
string(MD5 destination "$ENV{DESTDIR}|${prefix}")
set(unit "${VELKOR_DEPLOY_BINARY_DIR}/${destination}/velkor-server.service")
configure_file("${VELKOR_DEPLOY_DIR}/velkor-server.service.in" "${unit}" @ONLY)
file(INSTALL "${unit}" DESTINATION "${prefix}/lib/systemd/system")
file(INSTALL "${VELKOR_DEPLOY_DIR}/velkor-server.env" DESTINATION "${prefix}/share/velkor")
if(EXISTS "$ENV{DESTDIR}${VELKOR_SYSCONFDIR}/velkor/velkor-server.env")
  message(STATUS "Keeping: $ENV{DESTDIR}${VELKOR_SYSCONFDIR}/velkor/velkor-server.env")
else()
  file(INSTALL "${VELKOR_DEPLOY_DIR}/velkor-server.env" DESTINATION "${VELKOR_SYSCONFDIR}/velkor")
endif()
