# Writes <file>.sha1 and <file>.md5 beside each file, as a Maven repository
# has them: the hexadecimal digest alone.
# Usage: cmake -DFILES="<file>|<file>..." -P WriteChecksums.cmake
string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
  foreach(algorithm IN ITEMS SHA1 MD5)
    file(${algorithm} "${file}" digest)
    string(TOLOWER "${algorithm}" extension)
    file(WRITE "${file}.${extension}" "${digest}")
  endforeach()
endforeach()
