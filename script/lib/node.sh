# Node's packages of the page and its tests, from package-lock.json: npm ci
# when node_modules is missing or older than the lock file. Sourced after
# packages.sh by the scripts that need them.
ensure_node_packages() {
    ensure_packages $web_packages
    command -v npm >/dev/null || { echo "npm is missing (it comes with Node's nodejs package)" >&2; return 1; }
    if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        npm ci --no-audit --no-fund --loglevel=error
    fi
}
