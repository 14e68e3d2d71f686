# cmake -DLIBRARY=<file> -DENTRY=<its entry in the jar> -DTEMPLATE=<JarLibrary.java.in>
#       -DOUTPUT=<JarLibrary.java> -P WriteJarLibrary.cmake
# Writes the class that tells io.LibraryLoader which library the jar carries:
# its entry, its SHA-256 and its size. The file is rewritten only when they
# change, so that the Java classes are compiled again only then.
file(SHA256 "${LIBRARY}" SHA256)
file(SIZE "${LIBRARY}" SIZE)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
