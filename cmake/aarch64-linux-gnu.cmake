# The arm64 build on an x86-64 Debian machine: Debian's cross compiler and the arm64 libraries
# of multiarch (tools/bootstrap install arm64), the programs run by qemu's user-mode emulator.
# The tests that start the program themselves need the kernel to hand arm64 programs to qemu
# (binfmt_misc, which .ci/run sets up).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# The configure names missing libraries by their arm64 packages.
set(KORVANT_DEBIAN_ARCH arm64)
# The modules that ask pkg-config (OpenSSL's) must see the arm64 libraries, not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
