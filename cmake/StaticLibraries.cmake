# Every library is linked statically: find only the archives.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
