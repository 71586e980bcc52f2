# Sourced by the build scripts. The compiler cache keys on paths relative to the project
# root and ignores the working folder, so a fresh clone in another folder hits the entries
# an earlier build left (see the README for the hit rate). Precompiled headers need the
# sloppiness settings to be cacheable at all.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
