# cmake -DFILE=<file> -P WriteSha256.cmake
# Writes <file>.sha256: the SHA-256 of <file> in lower-case hex and a newline.
file(SHA256 "${FILE}" hash)
file(WRITE "${FILE}.sha256" "${hash}\n")
