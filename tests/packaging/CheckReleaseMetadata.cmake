# Checks that everything naming the release names the one in CMakeLists.txt:
#   cmake -DSOURCE=<source folder> -DVERSION=x.y.z -DDATE=YYYY-MM-DD -DMETAINFO=<configured metainfo> -P CheckReleaseMetadata.cmake
# debian/changelog's newest entry must be that version, dated that day, and
# the AppStream metainfo's newest release the same.
set(problems)

file(STRINGS "${SOURCE}/debian/changelog" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^tavrix \\(([^)]+)\\)")
    list(APPEND problems "debian/changelog starts with \"${first_line}\"")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    list(APPEND problems "debian/changelog's newest version is ${CMAKE_MATCH_1}, the project's ${VERSION}")
endif()

file(STRINGS "${SOURCE}/debian/changelog" trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "[0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]" day "${trailer}")
execute_process(COMMAND date -u -d "${day}" +%F OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT changelog_date STREQUAL DATE)
    list(APPEND problems "debian/changelog's newest entry is dated ${changelog_date}, the release ${DATE}")
endif()

file(READ "${METAINFO}" metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\" date=\"([^\"]*)\"" release "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION OR NOT CMAKE_MATCH_2 STREQUAL DATE)
    list(APPEND problems "the metainfo's newest release is \"${CMAKE_MATCH_1}\" of \"${CMAKE_MATCH_2}\"")
endif()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The release is named differently:\n  ${text}")
endif()
message(STATUS "Release ${VERSION} of ${DATE} in CMakeLists.txt, debian/changelog and the metainfo")
