# Debian packages the kit's build, run and tests need, and the one way they
# get installed: as root through apt-get, otherwise named for the user to
# install. Sourced by the scripts in script/; each asks for what it needs.

host_packages="cmake g++ make pkg-config libncurses-dev libunicorn-dev" # the host programs: script/run
dos_packages="g++-multilib binutils"                           # the DOS executables
release_packages="mtools zip python3"                          # build/release: the floppy image and the package
dos_test_packages="cmake libgtest-dev dosbox xvfb xdotool"          # script/test-dos: the DOS layer's tests and DOSBox
test_packages="$dos_test_packages tmux nasm procps man-db clang libclang-rt-14-dev"
screenshot_packages="python3 dosbox xvfb xdotool imagemagick"  # script/screenshots
web_packages="nodejs chromium"                                 # script/web, the page's test, DOSBox-X tests

# Debian's nodejs leaves npm out (other builds of Node bring it): the npm
# package, named only while the command is missing, so that a Node that has
# its own npm is not asked to make room for Debian's.
npm_package() { command -v npm >/dev/null || echo npm; }

# The packages among those named that are installed, by dpkg's own record
# of them, one a line, in one query: a package held at its version ("hold
# ok installed") is installed too.
installed_packages() {
    # dpkg-query fails for a package it never heard of; the others still count.
    { dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
        awk '($2 == "install" || $2 == "hold") && $3 == "ok" && $4 == "installed" { print $1 }'
}
package_installed() { [ -n "$(installed_packages "$1")" ]; }

# Installs the packages of the lists given that are missing, each named
# once. apt's own output is kept in a log and shown only when it fails.
ensure_packages() {
    local missing=()
    local package installed
    installed=$'\n'$(installed_packages "$@")$'\n'
    for package in "$@"; do
        case " ${missing[*]} " in *" $package "*) continue ;; esac
        [[ $installed == *$'\n'"$package"$'\n'* ]] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}"
        local log
        log=$(mktemp)
        if ! { DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
            cat "$log" >&2
            rm -f "$log"
            echo "apt-get could not install: ${missing[*]}" >&2
            return 1
        fi
        rm -f "$log"
    else
        local install="apt-get install -y ${missing[*]}"
        echo "These Debian packages are missing: ${missing[*]}" >&2
        if command -v sudo >/dev/null; then
            echo "Install them with: sudo $install" >&2
        else
            echo "Install them as root (su - opens a root shell) with: $install" >&2
        fi
        echo "or run this script as root." >&2
        return 1
    fi
}
