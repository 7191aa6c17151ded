# Node's packages of the page and its tests, from package-lock.json: npm ci
# when node_modules is missing or older than the lock file, its output shown
# only when it fails. Sourced after packages.sh by the scripts that need them.
ensure_node_packages() {
    ensure_packages $web_packages $(npm_package)
    if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        local log
        log=$(mktemp)
        npm ci --no-audit --no-fund --loglevel=error >"$log" 2>&1 || {
            cat "$log" >&2
            rm -f "$log"
            echo "npm ci could not install the packages of package-lock.json" >&2
            return 1
        }
        rm -f "$log"
    fi
}
