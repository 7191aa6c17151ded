# The DOS build's compiler and linker flags, in one place: script/build-dos
# builds with them and script/check-portable compiles every program source
# with them. Sourced with $root set to the checkout.

# -mno-80387: a 386 need not have a coprocessor, so any floating point
# would fail to link rather than run wrongly. The programs are bound to the
# DOS machine at compile time (platform/machine.h): PLATFORM_DOS_MACHINE
# makes Machine that class, and dos_binding (C++ sources only) puts its
# definition before every source, so the interface never names its binding.
dos_cxxflags=(-m16 -march=i386 -mno-80387 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-pic -fno-stack-protector -fno-threadsafe-statics
    -nostdlib -ffunction-sections -fdata-sections
    -Wall -Wextra -Werror -I"$root"
    -DPLATFORM_DOS_MACHINE)
dos_binding=(-include "$root/platform/dos/dos_machine.h")
dos_ldflags=(--gc-sections --fatal-warnings --no-warn-rwx-segments -T "$root/platform/dos/dos.ld")

# --- optimisation ------------------------------------------------------------------
# Chosen by measurement; BUILD_DOS_OPT="..." replaces them to measure others.
# Link-time optimisation sees the whole program, so it inlines and drops
# across files; it also passes arguments in registers between the program's
# own functions. -mregparm=3 does so for every call, the compiler's own
# calls of memcpy and memset included: the one call from assembly
# (startup.S into dos_main) takes no argument, and no assembly is called
# from C++. -malign-data=abi keeps arrays at their type's alignment instead
# of 32 bytes. Identical-code folding costs more than it saves here: folded
# functions are no longer inlined where they are called. The last three
# take a few dozen bytes off the smaller programs. -freg-struct-return
# gives small results (a string_view, an optional, a DOS call's registers)
# back in registers instead of through memory; no assembly receives one.
dos_optflags=(-Oz -flto -mregparm=3 -fomit-frame-pointer -mpreferred-stack-boundary=2 -fno-jump-tables
    -malign-data=abi -fno-ipa-icf -fno-caller-saves -fno-move-loop-invariants -fno-inline-small-functions
    -freg-struct-return)
if [ -n "${BUILD_DOS_OPT:-}" ]; then read -r -a dos_optflags <<<"$BUILD_DOS_OPT"; fi
