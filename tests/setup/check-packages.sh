#!/bin/bash
# Proves the Debian package list is complete: every file the build and the tests use from the
# system must belong to a listed package or to one of their installed dependencies. A package
# that is on this machine only by accident fails here, named, instead of on a user's fresh one.
#
# usage: check-packages.sh SOURCE_DIR BUILD_DIR
set -u
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
list="$src/setup/debian-packages.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

packages=$(sed -e 's/#.*//' "$list" | tr -s ' \t\n' ' ')
[ -n "${packages// /}" ] || { echo "FAIL: $list lists no packages"; exit 1; }

# Everything a listed package pulls in (hard dependencies only: setup.sh installs without
# recommends), plus the essential packages every Debian system has.
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances $packages 2>/dev/null |
    sed -e 's/:any$//' -e 's/:amd64$//' -e 's/[<>]//g' >"$work/graph"
grep -v '^ ' "$work/graph" | sort -u >"$work/allowed"
dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }' >>"$work/allowed"
sort -u -o "$work/allowed" "$work/allowed"

# Evidence: lines of "path<TAB>what uses it".
evidence="$work/evidence"
: >"$evidence"
add() { printf '%s\t%s\n' "$1" "$2" >>"$evidence"; }
inside_project() { case "$1" in "$src"/* | "$build"/* | /tmp/*) return 0 ;; esac; return 1; }

# 1. What CMake found, as its cache records it.
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "FAIL: $cache is missing: configure the build first"; exit 1; }
grep -E '^[A-Za-z0-9_.+-]+:[A-Z]+=/' "$cache" | while IFS= read -r line; do
    key=${line%%:*}
    value=${line#*=}
    case "$key" in
        *_LAUNCHER | CMAKE_INSTALL_PREFIX | CMAKE_CACHEFILE_DIR | CMAKE_HOME_DIRECTORY | *_BINARY_DIR | *_SOURCE_DIR) continue ;;
        *_DIR | *_INCLUDE_DIR | *_INCLUDE_DIRS | *_LIBRARY | *_LIBRARY_RELEASE | *_LIBRARY_DEBUG | *_EXECUTABLE) ;;
        pkgcfg_lib_* | CMAKE_C_COMPILER | CMAKE_CXX_COMPILER | CMAKE_MAKE_PROGRAM | CMAKE_COMMAND | CMAKE_CTEST_COMMAND | CMAKE_AR | CMAKE_LINKER) ;;
        *) continue ;;
    esac
    for path in ${value//;/ }; do
        [ -e "$path" ] || continue
        inside_project "$path" && continue
        if [ -d "$path" ]; then
            # A package's configuration folder is shared ground; its config file is not.
            config=$(ls "$path"/*[Cc]onfig.cmake 2>/dev/null | head -n 1)
            [ -n "$config" ] && path=$config
        fi
        add "$path" "CMake cache $key"
    done
done

# 2. Every CMake file the configuration runs, and every file an imported target names (CMake
#    refuses a package whose targets' files are missing, executables included).
trace="$work/trace.json"
cmake -S "$src" -B "$work/configure" -G Ninja --trace-expand --trace-format=json-v1 \
    --trace-redirect="$trace" >"$work/configure.log" 2>&1 ||
    { echo "FAIL: the traced CMake configuration failed:"; tail -n 20 "$work/configure.log"; exit 1; }
grep -o '"file":"/[^"]*"' "$trace" | sort -u | sed -e 's/^"file":"//' -e 's/"$//' | while IFS= read -r path; do
    inside_project "$path" || add "$path" "CMake configuration"
done
grep -E '_cmake_import_check_files_for_|_IMPORT_CHECK_FILES_FOR_' "$trace" |
    grep -o '"/[^"]*"' | tr -d '"' | sort -u | while IFS= read -r path; do
    [ -e "$path" ] && add "$path" "imported CMake target"
done

# 3. Shared libraries the built executables link.
for exe in "$build"/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    head -c 4 "$exe" | grep -q 'ELF' || continue
    ldd "$exe" 2>/dev/null | grep -o '/[^ ]*' | sort -u | while IFS= read -r path; do
        add "$path" "linked by $(basename "$exe")"
    done
done

# 4. Libraries loaded at run time (the GL driver, audio back ends), from one headless frame.
if [ -x "$build/quolm" ]; then
    (cd "$src" && LD_DEBUG=libs timeout 120 "$build/quolm" --headless --frames 1 >/dev/null 2>"$work/ld.log")
    grep 'calling init: /' "$work/ld.log" | sed 's/.*calling init: //' | sort -u | while IFS= read -r path; do
        add "$path" "loaded by quolm at run time"
    done
fi

# 5. Commands the project runs outside the build.
need_command() {
    local path
    path=$(command -v "$1") || { echo "FAIL: command $1 ($2) is not installed"; echo 1 >>"$work/failed"; return; }
    add "$path" "$2"
}
need_command xvfb-run "windowed-mode test"
need_command xauth "windowed-mode test, through xvfb-run"
need_command clang++ "fuzz targets"
need_command apitrace "tools/apitrace-overhead.sh"
# The system's interpreter, as the test runs it (a PATH may put another one first).
[ -x /usr/bin/python3 ] && add /usr/bin/python3 "tools/production/make_demo.py and its test" ||
    { echo "FAIL: /usr/bin/python3 (tools/production/make_demo.py and its test) is not installed"; echo 1 >>"$work/failed"; }
if command -v clang++ >/dev/null; then
    fuzzer="$(clang++ -print-runtime-dir 2>/dev/null)/libclang_rt.fuzzer-x86_64.a"
    [ -f "$fuzzer" ] && add "$fuzzer" "fuzz targets (libFuzzer runtime)" ||
        { echo "FAIL: the libFuzzer runtime of clang++ is missing ($fuzzer)"; echo 1 >>"$work/failed"; }
fi

# Owners of every piece of evidence. Paths are tried as given and resolved, with and without
# the /usr prefix (merged /usr: dpkg records the path the package shipped).
cut -f1 "$evidence" | sort -u | while IFS= read -r path; do
    resolved=$(readlink -f "$path" 2>/dev/null || echo "$path")
    for q in "$path" "$resolved"; do
        printf '%s\t%s\n' "$path" "$q"
        case "$q" in /usr/*) printf '%s\t%s\n' "$path" "${q#/usr}" ;; *) printf '%s\t%s\n' "$path" "/usr$q" ;; esac
    done
done | sort -u >"$work/candidates"
# Who owns what, from dpkg's own file lists (one read instead of a search per path).
for f in /var/lib/dpkg/info/*.list; do
    pkg=${f##*/}; pkg=${pkg%.list}; pkg=${pkg%:*}
    sed "s|^|$pkg\t|" "$f"
done | awk -F'\t' 'NR == FNR { want[$2] = 1; next } $2 in want { print $1 "\t" $2 }' \
    "$work/candidates" - 2>/dev/null >"$work/owners"

# One pass joins evidence, candidate paths, owners and the allowed set.
awk -F'\t' -v allowed="$work/allowed" -v owners="$work/owners" -v candidates="$work/candidates" \
    -v used="$work/used" '
    BEGIN {
        while ((getline line < allowed) > 0) ok[line] = 1
        while ((getline line < owners) > 0) {
            split(line, f, "\t"); n = split(f[1], list, ",")
            for (i = 1; i <= n; i++) { pkg = list[i]; gsub(/^ +|:.*$/, "", pkg); own[f[2]] = own[f[2]] " " pkg }
        }
        while ((getline line < candidates) > 0) { split(line, f, "\t"); cand[f[1]] = cand[f[1]] "\t" f[2] }
    }
    {
        path = $1; why = $2; all = ""
        n = split(substr(cand[path], 2), qs, "\t")
        for (i = 1; i <= n; i++) all = all own[qs[i]]
        m = split(all, pk, " ")
        if (m == 0) { print "FAIL: " path " (" why ") belongs to no Debian package: a fresh machine will not have it"; bad = 1; next }
        good = 0; names = ""
        for (i = 1; i <= m; i++) {
            print pk[i] > used
            if (pk[i] in ok) good = 1
            if (index(" " names " ", " " pk[i] " ") == 0) names = names (names == "" ? "" : "/") pk[i]
        }
        if (!good) {
            if (!(names in missing)) { order[++k] = names; missing[names] = path ", " why }
            count[names]++
        }
    }
    END {
        for (i = 1; i <= k; i++) {
            more = count[order[i]] > 1 ? " and " count[order[i]] - 1 " more" : ""
            print "FAIL: package " order[i] " is not installed by setup.sh (it provides " missing[order[i]] more "): add it to setup/debian-packages.txt"
        }
        exit bad || k > 0
    }' <(sort -u "$evidence") || echo 1 >>"$work/failed"

# Listed packages nothing uses are worth knowing about, but not an error.
sort -u "$work/used" 2>/dev/null | awk -v graph="$work/graph" -v listed="$packages" '
    BEGIN {
        while ((getline line < graph) > 0) {
            if (line !~ /^ /) { node = line; continue }
            sub(/^ *\|?[A-Za-z]+: /, "", line); dep[node] = dep[node] " " line
        }
    }
    { used[$1] = 1 }
    END {
        n = split(listed, roots, " ")
        for (i = 1; i <= n; i++) {
            delete seen; stack[1] = roots[i]; top = 1; hit = 0
            while (top > 0 && !hit) {
                p = stack[top--]
                if (p in seen) continue
                seen[p] = 1
                if (p in used) hit = 1
                m = split(dep[p], ds, " ")
                for (j = 1; j <= m; j++) stack[++top] = ds[j]
            }
            if (!hit) print "note: nothing the build or the tests use comes from " roots[i]
        }
    }'

if [ -s "$work/failed" ]; then
    echo "The package list $list is incomplete."
    exit 1
fi
echo "ok: $(sort -u "$evidence" | wc -l) files and commands, all from the $(echo $packages | wc -w) listed packages and their dependencies"
