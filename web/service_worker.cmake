# Writes PAGE_DIR/sw.js from TEMPLATE: the page's FILES and a version made from their contents and
# the template's, so that every build that changes a file or the worker gives the page a new cache.
#
#   cmake -DPAGE_DIR=dir -DTEMPLATE=sw.js.in -DFILES=a,b -P service_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(contents "")
foreach(name IN LISTS FILES)
    file(SHA256 ${PAGE_DIR}/${name} hash)
    string(APPEND contents "${name} ${hash}\n")
endforeach()
file(SHA256 ${TEMPLATE} hash)
string(APPEND contents "sw.js ${hash}\n")
string(SHA256 version "${contents}")
string(SUBSTRING ${version} 0 16 PAGE_VERSION)
list(TRANSFORM FILES REPLACE "^(.+)$" "\"\\1\"")
list(JOIN FILES ", " PAGE_FILES)
configure_file(${TEMPLATE} ${PAGE_DIR}/sw.js @ONLY)
