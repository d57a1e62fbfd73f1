# Checks that a Pellix shared library exports exactly the names of exported_interface.txt.
#   cmake -DLIBRARY=<file> -DFORMAT=pe|elf -DTOOL=<objdump for pe, nm for elf>
#         -DCXXFILT=<c++filt> -DEXPECTED=<exported_interface.txt> -P CheckExports.cmake
# PE: the names of the export table (objdump -p). ELF: the defined dynamic symbols
# (nm -D --defined-only), leaving out the vague-linkage instances of standard-library templates
# that the C++ toolchain makes visible in every shared library.
foreach(var LIBRARY FORMAT TOOL CXXFILT EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckExports: ${var} is not set")
  endif()
endforeach()

if(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -p ${LIBRARY} failed")
  endif()
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
  if(at LESS 0)
    message(FATAL_ERROR "${LIBRARY} has no export table")
  endif()
  string(SUBSTRING "${dump}" ${at} -1 table)
  string(FIND "${table}" "\n\n" end)
  if(end GREATER 0)
    string(SUBSTRING "${table}" 0 ${end} table)
  endif()
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  set(mangled "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND mangled "${name}")
  endforeach()
elseif(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -D ${LIBRARY} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" rows "${dump}")
  set(mangled "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^[0-9a-fA-F]* *([A-Za-z]) (.*)$" "\\1;\\2" fields "${row}")
    list(GET fields 0 type)
    list(GET fields 1 name)
    # Absolute symbols are the linker's section markers.
    if(type STREQUAL "A")
      continue()
    endif()
    # Weak and unique instances of templates in namespace std (std::deque<std::string>, const
    # members of std::unordered_map and the like), not names of this library.
    if(type MATCHES "^[WVu]$" AND name MATCHES "^_Z(N?[rVK]*St|T[ISV]N?St|ZN?St)")
      continue()
    endif()
    # AddressSanitizer's markers of exported variables.
    if(name MATCHES "^__odr_asan")
      continue()
    endif()
    list(APPEND mangled "${name}")
  endforeach()
else()
  message(FATAL_ERROR "CheckExports: FORMAT must be pe or elf")
endif()

list(JOIN mangled "\n" input)
set(scratch "${LIBRARY}.exports")
file(WRITE "${scratch}" "${input}\n")
execute_process(COMMAND ${CXXFILT} INPUT_FILE "${scratch}" OUTPUT_VARIABLE demangled
                RESULT_VARIABLE rc)
file(REMOVE "${scratch}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CXXFILT} failed")
endif()

# The spellings that differ between toolchains and word sizes.
string(REPLACE "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
               "std::string" demangled "${demangled}")
string(REPLACE "unsigned long long" "uint64" demangled "${demangled}")
string(REPLACE "unsigned long" "uint64" demangled "${demangled}")
string(REGEX MATCHALL "[^\n]+" actual "${demangled}")
list(REMOVE_DUPLICATES actual)  # complete and base-object constructors demangle alike
list(SORT actual)

file(STRINGS "${EXPECTED}" expected REGEX "^[^#]")
list(SORT expected)

set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
if(extra OR missing)
  list(JOIN extra "\n  " extraText)
  list(JOIN missing "\n  " missingText)
  message(FATAL_ERROR "${LIBRARY} does not export exactly the interface.\n"
                      "Exported but not part of the interface:\n  ${extraText}\n"
                      "Part of the interface but not exported:\n  ${missingText}")
endif()
list(LENGTH actual count)
message(STATUS "${LIBRARY}: the ${count} names of the interface, and nothing else")
