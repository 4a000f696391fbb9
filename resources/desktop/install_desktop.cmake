# Run by `cmake --install`: writes the desktop entry and the session bus's service file for the
# install prefix the install is made for (known only now, not when the tree was configured), then
# installs them like every other file, so that they are listed in install_manifest.txt.
# In: KAVRO_DESKTOP_SOURCE (this folder), KAVRO_DESKTOP_STAGING (a folder of the build tree),
#     KAVRO_APPLICATION_ID (the application's bus name).
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a line break or a tab, which no desktop entry can name: ${prefix}")
endif()
set(program "${prefix}/bin/kavro")

# A desktop entry's Exec quotes an argument with double quotes, backslash-escaping the characters
# that stay special inside them; the entry's own string escapes then double every backslash, and
# a literal percent sign is written twice.
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(KAVRO_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" KAVRO_TRY_EXEC "${program}")
configure_file("${KAVRO_DESKTOP_SOURCE}/dev.kavro.Kavro.desktop.in"
               "${KAVRO_DESKTOP_STAGING}/applications/dev.kavro.Kavro.desktop" @ONLY)

# The bus splits its Exec as a shell does: double quotes, with backslashes before the characters
# special inside them.
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${program}")
set(KAVRO_EXEC "\"${quoted}\"")
configure_file("${KAVRO_DESKTOP_SOURCE}/dev.kavro.Kavro.service.in"
               "${KAVRO_DESKTOP_STAGING}/dbus-1/services/${KAVRO_APPLICATION_ID}.service" @ONLY)

# file(INSTALL) puts DESTDIR in front itself.
set(destination "${prefix}/share")
file(INSTALL "${KAVRO_DESKTOP_STAGING}/applications/dev.kavro.Kavro.desktop"
     DESTINATION "${destination}/applications")
file(INSTALL "${KAVRO_DESKTOP_STAGING}/dbus-1/services/${KAVRO_APPLICATION_ID}.service"
     DESTINATION "${destination}/dbus-1/services")
