# Debian packages the kit's build and tests need, and the one way they get
# installed: as root through apt-get, otherwise named for the user to install.
# Sourced by the scripts in script/.

host_packages="cmake g++ make pkg-config libgtest-dev libncurses-dev libunicorn-dev"
dos_packages="g++-multilib binutils"
release_packages="mtools zip" # what script/build-release makes the floppy image and the package with
test_packages="tmux procps clang libclang-rt-14-dev dosbox xvfb xdotool mtools"

# Tells whether a package is installed, by dpkg's own record of it.
package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
            echo "apt-get could not install: ${missing[*]}" >&2
            return 1
        }
    else
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them (sudo apt-get install ${missing[*]}) or run this script as root." >&2
        return 1
    fi
}
