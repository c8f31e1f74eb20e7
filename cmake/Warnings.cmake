add_library(brask_warnings INTERFACE)
target_compile_options(brask_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wno-unknown-pragmas)
