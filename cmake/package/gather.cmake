# Gathers the five release packages from the build trees that made them
# into build/packages and writes SHA256SUMS over them, in the form that
# `sha256sum -c SHA256SUMS` checks.
#   cmake -DSOURCE_DIR=... -DVERSION=... -P gather.cmake
set(out ${SOURCE_DIR}/build/packages)
set(made
    package-linux-x86_64/package/levelprof-${VERSION}-linux-x86_64.tar.gz
    package-linux-x86_64/package/levelprof_${VERSION}_amd64.deb
    package-linux-aarch64/package/levelprof-${VERSION}-linux-aarch64.tar.gz
    package-linux-aarch64/package/levelprof_${VERSION}_arm64.deb
    package-windows-x64/package/levelprof-${VERSION}-windows-x64.zip)
# Packages of an earlier version or run never stand beside these.
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})
set(sums "")
foreach(path IN LISTS made)
  set(from ${SOURCE_DIR}/build/${path})
  if(NOT EXISTS ${from})
    message(FATAL_ERROR "package missing: build/${path}")
  endif()
  get_filename_component(name ${from} NAME)
  file(COPY_FILE ${from} ${out}/${name})
  file(SHA256 ${out}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${out}/SHA256SUMS "${sums}")
message(STATUS "release packages and SHA256SUMS in ${out}")
