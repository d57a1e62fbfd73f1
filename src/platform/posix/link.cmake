# POSIX link settings: the threads library, which every layer links already, is all the
# platform needs.
function(pellix_platform_link target)
endfunction()
