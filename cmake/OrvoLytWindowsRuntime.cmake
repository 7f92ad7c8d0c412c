# Install-time steps of the Windows build, run by install(CODE) rules of
# cmake/OrvoLytWindowsZip.cmake, which set these first:
#   ORVOLYT_OBJDUMP, ORVOLYT_OBJCOPY  MinGW's binutils
#   ORVOLYT_SYSTEM_DLLS_FILE          cmake/windows-system-dlls.txt
#   ORVOLYT_DLL_DIRECTORIES           where the DLLs the tool folder needs are
#                                     found: Qt's bin, SQLite's, the compiler's
#
# orvolyt_windows_tool_closure(FOLDER) copies into FOLDER (under the install
# prefix) every DLL that its
# programs and DLLs import, and those DLLs' imports in turn, read from their
# import tables; a DLL found nowhere fails the install, so that a Qt that
# needs more (zlib, PCRE2, ICU) never gives a folder whose tool cannot start.
#
# orvolyt_windows_split_debug() moves the debug sections of every EXE and DLL
# installed so far into FILE.debug beside it, linked from FILE by
# .gnu_debuglink, where gdb looks for it.
#
# Both record what they write in CMAKE_INSTALL_MANIFEST_FILES, as file(INSTALL)
# does, so install_manifest.txt and CPack see it.

# cmake_install.cmake runs with the oldest policies; these functions are of 3.21.
cmake_policy(VERSION 3.21)

# The installed path of a manifest entry (the manifest leaves DESTDIR out).
function(orvolyt_installed_path file out)
  set(${out} "$ENV{DESTDIR}${file}" PARENT_SCOPE)
endfunction()

# Whether NAME (lower case) is one of Windows' own DLLs.
function(orvolyt_windows_is_system_dll name out)
  file(STRINGS "${ORVOLYT_SYSTEM_DLLS_FILE}" lines REGEX "^[^#]")
  foreach(pattern IN LISTS lines)
    string(STRIP "${pattern}" pattern)
    string(REPLACE "." "\\." pattern "${pattern}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    if(name MATCHES "^${pattern}$")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The DLL names FILE imports, from its import table.
function(orvolyt_windows_imports file out)
  execute_process(COMMAND "${ORVOLYT_OBJDUMP}" -p "${file}"
    OUTPUT_VARIABLE dump ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ORVOLYT_OBJDUMP} -p ${file} failed: ${error}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(orvolyt_windows_tool_closure relative_folder)
  set(destination "${CMAKE_INSTALL_PREFIX}/${relative_folder}")
  orvolyt_installed_path("${destination}" folder)
  # Windows matches DLL names without regard to case, the build machine's
  # files may not: names are compared in lower case. A name in two search
  # folders is taken from the first, as Windows' own search does.
  set(directories "${ORVOLYT_DLL_DIRECTORIES}")
  list(REMOVE_DUPLICATES directories)
  foreach(directory IN LISTS directories)
    file(GLOB dlls "${directory}/*.[Dd][Ll][Ll]")
    foreach(dll IN LISTS dlls)
      get_filename_component(name "${dll}" NAME)
      string(TOLOWER "${name}" name)
      if(NOT DEFINED "found_${name}")
        set("found_${name}" "${dll}")
      endif()
    endforeach()
  endforeach()

  set(queue "")
  set(present "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    orvolyt_installed_path("${file}" path)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND path MATCHES "\\.([Dd][Ll][Ll]|[Ee][Xx][Ee])$")
      # sqldrivers/ holds Qt's plugins, which Qt loads, not the loader.
      list(APPEND queue "${path}")
      get_filename_component(directory "${path}" DIRECTORY)
      get_filename_component(name "${path}" NAME)
      string(TOLOWER "${name}" name)
      if(directory STREQUAL folder)
        list(APPEND present "${name}")
      endif()
    endif()
  endforeach()
  if(NOT queue)
    message(FATAL_ERROR "Nothing was installed into ${folder} to gather the DLLs of")
  endif()

  set(missing "")
  while(queue)
    list(POP_FRONT queue file)
    orvolyt_windows_imports("${file}" imports)
    foreach(import IN LISTS imports)
      string(TOLOWER "${import}" name)
      orvolyt_windows_is_system_dll("${name}" system)
      if(system OR name IN_LIST present)
        continue()
      endif()
      if(NOT DEFINED "found_${name}")
        get_filename_component(importer "${file}" NAME)
        list(APPEND missing "${import} (imported by ${importer})")
        continue()
      endif()
      file(INSTALL DESTINATION "${destination}" TYPE SHARED_LIBRARY FILES "${found_${name}}")
      get_filename_component(copied "${found_${name}}" NAME)
      list(APPEND present "${name}")
      list(APPEND queue "${folder}/${copied}")
    endforeach()
  endwhile()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing "\n  " names)
    list(JOIN directories "\n  " directories)
    message(FATAL_ERROR "The tool folder's programs need DLLs found neither beside them nor in the "
      "folders searched:\n  ${names}\nsearched:\n  ${directories}\nA DLL of another package "
      "(zlib, PCRE2, ICU, ...): add its folder to ORVOLYT_WINDOWS_DLL_DIRECTORIES. One of Windows' own: "
      "add its name to ${ORVOLYT_SYSTEM_DLLS_FILE}.")
  endif()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

function(orvolyt_windows_split_debug)
  set(manifest "${CMAKE_INSTALL_MANIFEST_FILES}")
  foreach(file IN LISTS manifest)
    if(NOT file MATCHES "\\.([Dd][Ll][Ll]|[Ee][Xx][Ee])$")
      continue()
    endif()
    orvolyt_installed_path("${file}" path)
    execute_process(COMMAND "${ORVOLYT_OBJDUMP}" -h "${path}"
      OUTPUT_VARIABLE sections ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${ORVOLYT_OBJDUMP} -h ${path} failed: ${error}")
    endif()
    # Already stripped (installed again unchanged) or built without -g.
    if(NOT sections MATCHES " \\.debug_")
      continue()
    endif()
    execute_process(COMMAND "${ORVOLYT_OBJCOPY}" --only-keep-debug "${path}" "${path}.debug"
      ERROR_VARIABLE error RESULT_VARIABLE status)
    if(status EQUAL 0)
      # The COFF symbol table stays: a crash's stack then names functions even
      # without the debug file.
      execute_process(COMMAND "${ORVOLYT_OBJCOPY}" --strip-debug "--add-gnu-debuglink=${path}.debug" "${path}"
        ERROR_VARIABLE error RESULT_VARIABLE status)
    endif()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Splitting the debug sections of ${path} into ${path}.debug failed: ${error}")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}.debug")
  endforeach()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
