# Where `cmake --install` puts the two deliverables below the prefix. quillary's folder holds the
# program and everything it looks for beside itself (icons, prompts, seed settings, the retrieval
# service); the module's folder holds _ondrel with its data and is what a Python host puts on its
# import path. Each deliverable is a component of its own (`--component quillary|ondrel`).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/opt/solvantis" CACHE PATH "Install prefix" FORCE)
endif()
set(QUILLARY_INSTALL_DIR "quillary" CACHE STRING "Folder of quillary and its files, below the install prefix")
set(ONDREL_INSTALL_DIR "python" CACHE STRING "Folder of the _ondrel module and its data, below the install prefix")
