# Sourced by the other scripts: installs the Debian packages named in its arguments
# that are not installed yet.
install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

build_packages=(g++ make cmake pkg-config libjpeg62-turbo-dev libacl1-dev libattr1-dev)
test_packages=(libgtest-dev libjpeg-turbo-progs netpbm valgrind clang libclang-rt-14-dev
               xvfb xdotool zenity desktop-file-utils man-db binutils dpkg-dev
               lintian devscripts mailcap git util-linux libglib2.0-bin
               exfatprogs exfat-fuse strace appstream acl mount)
windows_packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 zip unzip wine wine64)
# scripts/file-manager-check: the six file managers (with what runs the actions of
# Caja and Nautilus), a display, a window manager, a terminal, the accessibility
# tree it follows the menus in, and what looks at the windows and takes the
# screenshots.
file_manager_packages=(pcmanfm libfm-modules thunar nemo caja caja-actions dolphin nautilus python3-nautilus
                       xvfb xdotool openbox xterm dbus at-spi2-core python3-pyatspi x11-apps x11-utils netpbm)

# Configures and builds the project, tests included, in folder $1 with any further
# cmake arguments.
build_in() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" >/dev/null
}

# The same for the program alone: no test, benchmark or fuzzer is configured or built.
build_program_in() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target pendrolo >/dev/null
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
