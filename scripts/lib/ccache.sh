# Sourced by the build scripts: sets `launcher` to the CMake arguments that compile through ccache,
# where it is installed, and the settings under which a clean clone reuses the objects of an
# earlier build of the same sources. Paths below the checkout are hashed relative to it, the build
# folder is left out of the hash (it is only written into the debug information), and a
# precompiled header is taken by its contents rather than its time, so that a new checkout's header
# (rebuilt from the cache, byte for byte the same) does not make every file miss.
# Needs `here` (the checkout).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
