# The kit's programs as programs.list names them, read in one place for the
# scripts that build and check them. Sourced with $root set to the checkout.

# One line a program, the comments left out:
# NAME FOLDER DOS PRESENTS HOOKS SOURCE-PATTERN...
program_lines() {
    grep -Ev '^[[:space:]]*(#|$)' "$root/programs.list"
}

# Sources of a folder matching a pattern, sorted, relative to the root.
sources() { # sources FOLDER PATTERN
    (cd "$root" && find "$1" -maxdepth 1 -name "$2" -type f 2>/dev/null | sort)
}

# The sources that a line's patterns ("vault/*.cpp keys/rateset*.cpp") name.
program_sources() { # program_sources PATTERN...
    local pattern
    for pattern in "$@"; do sources "$(dirname "$pattern")" "$(basename "$pattern")"; done
}
