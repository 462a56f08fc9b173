# Installs include/kob/kob.h and every header of the core it includes, directly or not, under
# kob/detail/, with their includes rewritten to those paths: a program built against the
# installed tree then sees only names below kob/, and no private header can be left out, since
# the set is found from kob.h at install time rather than kept by hand.
# Run by `cmake --install` with KOB_SOURCE_DIR (the source tree), KOB_STAGE_DIR (a scratch
# folder of its own in the build tree, removed after) and KOB_INCLUDE_DESTINATION (an absolute
# path).
set(public_header ${KOB_SOURCE_DIR}/include/kob/kob.h)
set(source_dir ${KOB_SOURCE_DIR}/src)

# The quoted includes of a file, as written.
function(quoted_includes file out)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

set(pending ${public_header})
set(found)
while(pending)
    list(POP_FRONT pending file)
    quoted_includes(${file} names)
    foreach(name IN LISTS names)
        if(NOT EXISTS ${source_dir}/${name})
            message(FATAL_ERROR "${file} includes \"${name}\", which is not a header of src/")
        endif()
        list(FIND found ${name} index)
        if(index EQUAL -1)
            list(APPEND found ${name})
            list(APPEND pending ${source_dir}/${name})
        endif()
    endforeach()
endwhile()

# Copy with every include of the core turned into kob/detail/..., so that the installed
# headers need only the include folder itself on the search path.
file(REMOVE_RECURSE ${KOB_STAGE_DIR})
function(stage file destination)
    file(READ ${file} text)
    string(REGEX REPLACE "(#[ \t]*include[ \t]*\")([a-z_]+/[^\"]+\")" "\\1kob/detail/\\2"
           text "${text}")
    file(WRITE ${destination} "${text}")
endfunction()
stage(${public_header} ${KOB_STAGE_DIR}/kob/kob.h)
foreach(name IN LISTS found)
    stage(${source_dir}/${name} ${KOB_STAGE_DIR}/kob/detail/${name})
endforeach()
file(INSTALL ${KOB_STAGE_DIR}/kob DESTINATION ${KOB_INCLUDE_DESTINATION})
file(REMOVE_RECURSE ${KOB_STAGE_DIR})
