# cmake -DTAGFILE=FILE -DPREFIXES=A;B -P StripTagPaths.cmake
# Doxygen writes each file's folder into the tag file as an absolute path;
# the installed tag file names it as the pages do, without the build's folders.
file(READ "${TAGFILE}" tags)
foreach(prefix IN LISTS PREFIXES)
  string(REPLACE "<path>${prefix}/" "<path>" tags "${tags}")
endforeach()
file(WRITE "${TAGFILE}" "${tags}")
