#!/usr/bin/env bash
# Licence inventory of the tarn-cli executable, built from this build's own dependency graph:
# the Debian packages that own the shared libraries the executable needs (readelf NEEDED,
# resolved with ldd), the static archives the linker read, and the headers the compiler read
# (its dependency files). Each package is attributed from its copyright file, or from the
# reviewed overrides. Anything that cannot be attributed stops the build.
#
#   inventory.sh embed OUT.cpp FUNCTION FILE [FUNCTION FILE ...]
#   inventory.sh generate CONFIG BINARY OUTDIR
#   inventory.sh check CONFIG BINARY [EXTRA_OVERRIDES]   (its rows win over the reviewed ones)
#   inventory.sh json-string <TEXT
#
# CONFIG holds key=value lines: objects (file listing object files), link_deps (linker
# dependency file, may be empty), link_dir (where the linker ran), ninja (the ninja program
# when the build uses it), build_root, source_root, overrides.
set -euo pipefail
export LC_ALL=C

me=tarn_attribution

die() {
    printf '%s: %s\n' "$me" "$*" >&2
    exit 1
}

# The C and C++ runtime is not attributed: it comes with the toolchain and the system.
is_runtime_package() {
    case "$1" in
        libc6 | libc6-dev | libstdc++6 | libstdc++-*-dev | libgcc-s1 | libgcc-*-dev | linux-libc-dev) return 0 ;;
        gcc-* | g++-* | cpp-* | libgomp1 | libatomic1 | libquadmath0) return 0 ;;
        # The sanitizer runtimes of instrumented builds are part of GCC as well.
        libasan[0-9]* | libubsan[0-9]* | liblsan[0-9]* | libtsan[0-9]* | libhwasan[0-9]*) return 0 ;;
    esac
    return 1
}

# ---------------------------------------------------------------------------------------------
# Embedding: each FILE becomes `std::string_view FUNCTION()` in tarn_attribution::detail.

embed() {
    local out=$1
    shift
    [ $(($# % 2)) -eq 0 ] || die "embed: FUNCTION FILE pairs expected"
    local tmp="$out.tmp.$$"
    {
        printf '// Generated at build time by attribution/inventory.sh; do not edit.\n'
        printf '#include "embedded.hpp"\n\nnamespace tarn_attribution::detail {\nnamespace {\n'
        local fn file
        local -a fns=()
        while [ $# -gt 0 ]; do
            fn=$1 file=$2
            shift 2
            [ -f "$file" ] || die "embed: no such file: $file"
            fns+=("$fn")
            printf 'constexpr unsigned char k_%s[] = {\n' "$fn"
            od -An -v -tx1 "$file" | awk '{ for (i = 1; i <= NF; i++) printf "0x%s,", $i; printf "\n" }'
            # A terminator keeps the array non-empty for an empty file; it is not counted.
            printf '0x00};\n'
        done
        printf '}  // namespace\n\n'
        for fn in "${fns[@]}"; do
            printf 'std::string_view %s() { return {reinterpret_cast<const char*>(k_%s), sizeof k_%s - 1}; }\n' \
                "$fn" "$fn" "$fn"
        done
        printf '\n}  // namespace tarn_attribution::detail\n'
    } >"$tmp"
    mv -f "$tmp" "$out"
}

# ---------------------------------------------------------------------------------------------
# Configuration.

cfg_objects='' cfg_link_deps='' cfg_link_dir='' cfg_ninja='' cfg_build_root='' cfg_source_root='' cfg_overrides='' cfg_extra_overrides='' cfg_runtime_libs=''

read_config() {
    [ -f "$1" ] || die "no configuration file $1"
    local key value
    while IFS='=' read -r key value; do
        case "$key" in
            objects) cfg_objects=$value ;;
            link_deps) cfg_link_deps=$value ;;
            link_dir) cfg_link_dir=$value ;;
            ninja) cfg_ninja=$value ;;
            build_root) cfg_build_root=$value ;;
            source_root) cfg_source_root=$value ;;
            overrides) cfg_overrides=$value ;;
            runtime_libs) cfg_runtime_libs=$value ;;
            '' | '#'*) ;;
            *) die "unknown configuration key '$key' in $1" ;;
        esac
    done <"$1"
    [ -n "$cfg_objects" ] && [ -n "$cfg_build_root" ] && [ -n "$cfg_source_root" ] && [ -n "$cfg_overrides" ] ||
        die "incomplete configuration $1"
}

# ---------------------------------------------------------------------------------------------
# Gathering the files the executable was built from.

# Prints the prerequisites of a make-style dependency file, one per line; relative ones are
# made absolute against DIR.
depfile_prerequisites() {
    local dir=$2
    # Joins continuation lines, drops the target, splits on unescaped blanks.
    sed -e ':a' -e '/\\$/{N;s/\\\n/ /;ba' -e '}' "$1" |
        sed -e 's/^[^:]*:[[:space:]]*//' -e 's/\\ /\x01/g' |
        tr -s ' \t' '\n\n' | tr '\001' ' ' | sed -e '/^$/d' -e '/:$/d' |
        while IFS= read -r p; do
            case "$p" in /*) printf '%s\n' "$p" ;; *) printf '%s/%s\n' "$dir" "$p" ;; esac
        done
}

header_files() {
    local obj rel out
    while IFS= read -r obj; do
        [ -n "$obj" ] || continue
        if [ -f "$obj.d" ]; then
            # Make runs the compiler in the directory that holds the target's CMakeFiles.
            depfile_prerequisites "$obj.d" "${obj%%/CMakeFiles/*}"
        elif [ -n "$cfg_ninja" ]; then
            rel=${obj#"$cfg_build_root"/}
            out=$("$cfg_ninja" -C "$cfg_build_root" -t deps "$rel" 2>&1) || die "ninja -t deps failed for $rel: $out"
            case "$out" in
                *'(VALID)'* | *'(STALE)'*) ;;
                *) die "no compiler dependency data for $obj" ;;
            esac
            printf '%s\n' "$out" | sed -n 's/^[[:space:]]\{1,\}//p' |
                while IFS= read -r p; do
                    case "$p" in /*) printf '%s\n' "$p" ;; *) printf '%s/%s\n' "$cfg_build_root" "$p" ;; esac
                done
        else
            die "no compiler dependency file for $obj (expected $obj.d)"
        fi
    done <"$cfg_objects"
}

library_files() {
    local binary=$1 soname path
    local needed ldd_out
    needed=$(readelf -d --wide "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p') ||
        die "readelf failed on $binary"
    ldd_out=$(ldd "$binary") || die "ldd failed on $binary"
    while IFS= read -r soname; do
        [ -n "$soname" ] || continue
        path=$(printf '%s\n' "$ldd_out" | awk -v s="$soname" '
            $1 == s && $2 == "=>" { if (!found) print $3; found = 1 }
            substr($1, 1, 1) == "/" && substr($1, length($1) - length(s)) == "/" s { if (!found) print $1; found = 1 }')
        case "$path" in
            /*) printf '%s\n' "$path" ;;
            *) die "the dynamic loader cannot find $soname, needed by $binary" ;;
        esac
    done <<<"$needed"
    # Libraries the program opens at run time (dlopen) belong to it as much as linked ones.
    for soname in $cfg_runtime_libs; do
        # awk reads to the end: leaving early would kill ldconfig with SIGPIPE under pipefail.
        path=$(ldconfig -p 2>/dev/null | awk -v s="$soname" '!found && $1 == s && $NF ~ /^\// { print $NF; found = 1 }')
        if [ -z "$path" ]; then
            for dir in /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /usr/lib /lib; do
                [ -e "$dir/$soname" ] && { path=$dir/$soname; break; }
            done
        fi
        [ -n "$path" ] || die "cannot find $soname, which the executable opens at run time"
        printf '%s\n' "$path"
    done
    # Static archives and objects the linker read are compiled into the executable as well.
    if [ -n "$cfg_link_deps" ]; then
        [ -f "$cfg_link_deps" ] || die "no linker dependency file $cfg_link_deps"
        depfile_prerequisites "$cfg_link_deps" "$cfg_link_dir" | grep '\.[ao]$' || true
    fi
}

# Reads paths on stdin; prints "package<TAB>path" for every file not built by this project.
owning_packages() {
    local work=$1
    local src bld path
    src=$(realpath -e "$cfg_source_root") bld=$(realpath -e "$cfg_build_root")
    sort -u | while IFS= read -r path; do
        [ -n "$path" ] || continue
        [ -e "$path" ] || die "a build input no longer exists: $path"
        printf '%s\n' "$path"
    done >"$work/inputs"
    tr '\n' '\0' <"$work/inputs" | xargs -0 -r realpath -e -- >"$work/reals"
    [ "$(wc -l <"$work/inputs")" -eq "$(wc -l <"$work/reals")" ] || die "cannot resolve the build inputs"
    paste "$work/reals" "$work/inputs" |
        awk -F'\t' -v src="$src/" -v bld="$bld/" 'index($1 "/", src) != 1 && index($1 "/", bld) != 1' >"$work/files"
    sort -u -o "$work/files" "$work/files"
    [ -s "$work/files" ] || return 0

    # The package database may know a file under another name (merged /usr, symlinks).
    awk -F'\t' '{
        print $1 "\t" $1; print $1 "\t" $2
        p = $1; if (sub(/^\/usr\//, "/", p)) print $1 "\t" p
        p = $2; if (sub(/^\/usr\//, "/", p)) print $1 "\t" p
    }' "$work/files" | sort -u >"$work/candidates"
    cut -f2 "$work/candidates" | sort -u | tr '\n' '\0' |
        xargs -0 dpkg-query -S 2>/dev/null |
        awk '!/^diversion by/ && !/^local diversion/ {
            i = index($0, ": /"); if (i == 0) next
            n = split(substr($0, 1, i - 1), pkgs, ", ")
            for (k = 1; k <= n; k++) { p = pkgs[k]; sub(/:.*/, "", p); print substr($0, i + 2) "\t" p }
        }' | sort -u >"$work/owners" || true
    # candidates: real<TAB>name, owners: name<TAB>package -> real<TAB>package
    awk -F'\t' 'NR == FNR { own[$1] = own[$1] "\t" $2; next }
        ($2 in own) { n = split(substr(own[$2], 2), ps, "\t"); for (k = 1; k <= n; k++) print ps[k] "\t" $1 }' \
        "$work/owners" "$work/candidates" | sort -u >"$work/owned"
    local missing
    missing=$(cut -f2 "$work/owned" | sort -u | comm -13 - <(cut -f1 "$work/files" | sort -u))
    [ -z "$missing" ] || die "no Debian package owns these build inputs, so they cannot be attributed:
$missing"
    cat "$work/owned"
}

# ---------------------------------------------------------------------------------------------
# Attributing one package.

spdx_of() {
    local lc
    lc=$(printf '%s' "$1" | tr 'A-Z' 'a-z')
    case "$lc" in
        expat | mit) echo MIT ;;
        apache-2.0) echo Apache-2.0 ;;
        bsd-2-clause) echo BSD-2-Clause ;;
        bsd-3-clause) echo BSD-3-Clause ;;
        isc) echo ISC ;;
        zlib) echo Zlib ;;
        cc0-1.0) echo CC0-1.0 ;;
        curl) echo curl ;;
        mpl-2.0) echo MPL-2.0 ;;
        bsl-1.0 | boost-1.0) echo BSL-1.0 ;;
        unicode-3.0) echo Unicode-3.0 ;;
        unicode-dfs-2015) echo Unicode-DFS-2015 ;;
        unicode-dfs-2016) echo Unicode-DFS-2016 ;;
        gpl-2 | gpl-2.0) echo GPL-2.0-only ;;
        gpl-2+ | gpl-2.0+) echo GPL-2.0-or-later ;;
        gpl-3 | gpl-3.0) echo GPL-3.0-only ;;
        gpl-3+ | gpl-3.0+) echo GPL-3.0-or-later ;;
        lgpl-2.1) echo LGPL-2.1-only ;;
        lgpl-2.1+) echo LGPL-2.1-or-later ;;
        lgpl-3 | lgpl-3.0) echo LGPL-3.0-only ;;
        lgpl-3+ | lgpl-3.0+) echo LGPL-3.0-or-later ;;
        *) return 1 ;;
    esac
}

is_dep5() {
    head -n 1 "$1" | grep -Eq '^Format:[[:space:]]*https?://(www\.)?debian\.org/doc/packaging-manuals/copyright-format/1\.0/?[[:space:]]*$'
}

# Prints the body of the License paragraph called NAME: a stand-alone paragraph first, else any
# paragraph (a Files paragraph may carry the text itself). Fails when there is none.
license_body() {
    awk -v want="$2" '
        function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
        function flush() {
            if (lic == want && body != "") {
                if (!files && alone == "") alone = body
                if (any == "") any = body
            }
            lic = ""; body = ""; files = 0; field = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^[^ \t]/ {
            i = index($0, ":"); field = substr($0, 1, i - 1)
            if (field == "Files") files = 1
            if (field == "License") lic = trim(substr($0, i + 1))
            next
        }
        field == "License" {
            line = substr($0, 2)
            if (trim(line) == ".") line = ""
            body = body line "\n"
        }
        END { flush(); out = alone != "" ? alone : any; if (out == "") exit 1; printf "%s", out }
    ' "$1"
}

# The License short name of the paragraph for all files ("Files: *").
main_license() {
    awk '
        function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
        /^[ \t]*$/ { if (all && lic != "") { print lic; found = 1; exit } all = 0; lic = ""; next }
        /^Files:/ { all = trim(substr($0, 7)) == "*" }
        /^License:/ { lic = trim(substr($0, 9)) }
        END { if (!found && all && lic != "") { print lic; found = 1 } exit !found }
    ' "$1"
}

# Writes the text of licence NAME of a package to OUT: the paragraph's body, followed by the
# full text from /usr/share/common-licenses when the body only points there.
write_license_text() {
    local copyright=$1 name=$2 out=$3 pkg=$4
    local body ref
    body=$(license_body "$copyright" "$name") || die "$pkg: no text for licence '$name' in $copyright"
    printf '%s' "$body" >"$out"
    ref=$(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+_-]*' "$out" | head -n 1 || true)
    if [ -n "$ref" ]; then
        [ -f "$ref" ] || ref=${ref%.}
        [ -f "$ref" ] || die "$pkg: licence '$name' points to $ref, which does not exist"
        printf '\n\n' >>"$out"
        cat "$ref" >>"$out"
    fi
}

# The override rows of a package as "spdx<TAB>source": those of the extra file when it has
# any for the package, else those of the reviewed file.
override_rows() {
    local file
    local -a files=()
    [ -z "$cfg_extra_overrides" ] || files+=("$cfg_extra_overrides")
    files+=("$cfg_overrides")
    for file in "${files[@]}"; do
        awk -F'\t' -v p="$1" '!/^#/ && NF && $1 == p { print $2 "\t" $3; found = 1 } END { exit !found }' "$file" && return 0
    done
    return 0
}

# Prints "spdx<TAB>textfile" lines for a package; texts go under WORK.
attribute_package() {
    local pkg=$1 work=$2
    local copyright="/usr/share/doc/$pkg/copyright"
    local n=0 spdx name text kind ref overridden=0
    while IFS=$'\t' read -r spdx ref; do
        overridden=1
        n=$((n + 1))
        text="$work/text.$pkg.$n"
        case "$ref" in
            license:*)
                [ -f "$copyright" ] || die "$pkg: override names a licence paragraph, but $copyright is missing"
                write_license_text "$copyright" "${ref#license:}" "$text" "$pkg"
                ;;
            file:/*) cp -- "${ref#file:}" "$text" || die "$pkg: cannot read ${ref#file:}" ;;
            file:*)
                local path
                path="$(dirname "$cfg_overrides")/${ref#file:}"
                cp -- "$path" "$text" || die "$pkg: cannot read $path"
                ;;
            *) die "$cfg_overrides: $pkg: the third column must be license:NAME or file:PATH, not '$ref'" ;;
        esac
        printf '%s\t%s\n' "$spdx" "$text"
    done < <(override_rows "$pkg")
    [ "$overridden" -eq 0 ] || return 0

    [ -f "$copyright" ] || die "$pkg: no $copyright; add the package to $cfg_overrides"
    is_dep5 "$copyright" || die "$pkg: $copyright is not machine-readable; add the package to $cfg_overrides"
    local expr
    expr=$(main_license "$copyright") || die "$pkg: $copyright has no 'Files: *' licence; add the package to $cfg_overrides"
    # "A or B" is a choice and "A and B" a combination: each licence gets its own entry.
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        spdx=$(spdx_of "$name") ||
            die "$pkg: licence '$name' has no known SPDX identifier; review it and add the package to $cfg_overrides"
        n=$((n + 1))
        text="$work/text.$pkg.$n"
        write_license_text "$copyright" "$name" "$text" "$pkg"
        printf '%s\t%s\n' "$spdx" "$text"
    done < <(printf '%s\n' "$expr" | sed -e 's/[[:space:]]\{1,\}\(or\|and\)[[:space:]]\{1,\}/\n/g' -e 's/,[[:space:]]*/\n/g')
}

upstream_url() {
    local pkg=$1 url=''
    local copyright="/usr/share/doc/$pkg/copyright"
    if [ -f "$copyright" ] && is_dep5 "$copyright"; then
        # The Source field of the header paragraph; the first URL in it.
        url=$(awk '/^[ \t]*$/ { exit } /^[^ \t]/ { f = substr($0, 1, index($0, ":") - 1) } f == "Source" { print }' "$copyright" |
            grep -Eo '(https?|git)://[^[:space:]<>]+' | head -n 1 || true)
    fi
    [ -n "$url" ] || url=$(dpkg-query -W -f '${Homepage}' "$pkg" 2>/dev/null || true)
    [ -n "$url" ] || die "$pkg: neither a Source field in its copyright file nor a Homepage"
    printf '%s' "$url"
}

# ---------------------------------------------------------------------------------------------
# The documents.

json_string() {
    printf '"'
    od -An -v -tu1 | awk '
        BEGIN { for (i = 32; i < 256; i++) ch[i] = sprintf("%c", i) }
        { for (i = 1; i <= NF; i++) {
            b = $i + 0
            if (b == 34) printf "\\\""
            else if (b == 92) printf "\\\\"
            else if (b == 10) printf "\\n"
            else if (b == 13) printf "\\r"
            else if (b == 9) printf "\\t"
            else if (b < 32 || b == 127) printf "\\u%04x", b
            else printf "%s", ch[b]
        } }'
    printf '"'
}

write_documents() {
    local entries=$1 md=$2 json=$3
    local spdx name version url text first=1
    {
        printf '# Third-Party Licenses\n\n'
        printf '%s\n\n' "This document is generated by the build's license-inventory step (\`attribution/inventory.sh\`) from the dependency graph of the one executable it ships with, the tarn-cli command-line client (no server or worker is part of it). It lists every Debian package from other projects that tarn-cli is built from: those whose shared libraries or static archives it links and those whose headers it is compiled against, each with the license under which it is used and the full license text. Not listed are tarn-cli's own components (see \`LICENSE-MIT\` / \`LICENSE-APACHE\` for its own license) and the C and C++ runtime that comes with the system and the compiler (libc6, libc6-dev, libstdc++6, libstdc++-dev, libgcc-s1, GCC's own headers and linux-libc-dev)."
        printf '%s\n\n' "Do not edit this document by hand: it is regenerated by every build of tarn-cli. To change an attribution, edit \`attribution/overrides.tsv\` and rebuild."
        printf '## Components\n\n'
        printf '| Debian package | Version | License | Repository |\n| --- | --- | --- | --- |\n'
        while IFS=$'\t' read -r spdx name version url text; do
            printf '| %s | %s | %s | %s |\n' "$name" "$version" "$spdx" "$url"
        done <"$entries"
        printf '\n## License texts\n\n'
        while IFS=$'\t' read -r spdx name version url text; do
            printf '### %s %s \342\200\224 %s\n\nRepository: %s\n\n```text\n' "$name" "$version" "$spdx" "$url"
            cat "$text"
            printf '\n```\n\n'
        done <"$entries"
    } >"$md"
    {
        printf '[\n'
        while IFS=$'\t' read -r spdx name version url text; do
            [ "$first" -eq 1 ] || printf ',\n'
            first=0
            printf '{\n    "name": %s,\n' "$(printf '%s' "$name" | json_string)"
            printf '    "version": %s,\n' "$(printf '%s' "$version" | json_string)"
            printf '    "url": %s,\n' "$(printf '%s' "$url" | json_string)"
            printf '    "spdx": %s,\n' "$(printf '%s' "$spdx" | json_string)"
            printf '    "license_text": '
            json_string <"$text"
            printf '\n  }'
        done <"$entries"
        [ "$first" -eq 1 ] || printf '\n'
        printf ']\n'
    } >"$json"
}

# Builds the inventory of BINARY into OUTDIR: inventory.md, inventory.json, packages.txt.
build_inventory() {
    local binary=$1 outdir=$2 work=$3
    [ -x "$binary" ] || die "no executable $binary"
    [ -f "$cfg_overrides" ] || die "no overrides file $cfg_overrides"
    mkdir -p "$outdir"

    { header_files; library_files "$binary"; } | owning_packages "$work" >"$work/owned.all"
    local pkg
    : >"$work/packages"
    for pkg in $(cut -f1 "$work/owned.all" | sort -u); do
        is_runtime_package "$pkg" || printf '%s\n' "$pkg" >>"$work/packages"
    done

    local version url spdx text field
    : >"$work/entries"
    while IFS= read -r pkg; do
        version=$(dpkg-query -W -f '${Version}\n' "$pkg" | sort -u)
        [ -n "$version" ] && [ "$(printf '%s\n' "$version" | wc -l)" -eq 1 ] ||
            die "$pkg: cannot tell its installed version ('$version')"
        url=$(upstream_url "$pkg")
        for field in "$pkg" "$version" "$url"; do
            case "$field" in *'|'* | *$'\t'*) die "$pkg: '$field' cannot stand in the components table" ;; esac
        done
        attribute_package "$pkg" "$work" >"$work/licences"
        [ -s "$work/licences" ] || die "$pkg: no licence found"
        while IFS=$'\t' read -r spdx text; do
            [ -n "$spdx" ] || die "$pkg: empty SPDX identifier"
            # Trailing line breaks are dropped: the code fence supplies the last one.
            local body
            body=$(cat "$text")
            printf '%s' "$body" >"$text"
            [ -n "$body" ] || die "$pkg: empty licence text for $spdx"
            ! grep -qx '```' "$text" || die "$pkg: the $spdx text holds a line of three backticks"
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$spdx" "$pkg" "$version" "$url" "$text" "$(md5sum <"$text" | cut -c1-32)"
        done <"$work/licences" >>"$work/entries"
    done <"$work/packages"

    # Groups by identifier (alphabetically, case folded); inside a group, identical texts stand
    # together in the order of their first package; then by package name.
    sort -t$'\t' -k1,1f -k1,1 -k2,2 -k3,3 "$work/entries" |
        awk -F'\t' -v OFS='\t' '{ key = $1 SUBSEP $6; if (!(key in rank)) rank[key] = ++n; print $0, rank[key] }' |
        sort -t$'\t' -k1,1f -k1,1 -k7,7n -k2,2 -k3,3 | cut -f1-5 >"$work/sorted"

    write_documents "$work/sorted" "$outdir/inventory.md" "$outdir/inventory.json"
    awk -F'\t' -v OFS='\t' '{ print $2, $3, $1 }' "$work/sorted" >"$outdir/packages.txt"
}

work=''
trap '[ -z "$work" ] || rm -rf -- "$work"' EXIT

main() {
    [ $# -ge 1 ] || die "usage: inventory.sh embed|generate|check|json-string ..."
    local cmd=$1
    shift
    case "$cmd" in
        embed)
            [ $# -ge 1 ] || die "usage: inventory.sh embed OUT.cpp FUNCTION FILE ..."
            embed "$@"
            ;;
        generate)
            [ $# -eq 3 ] || die "usage: inventory.sh generate CONFIG BINARY OUTDIR"
            read_config "$1"
            work=$(mktemp -d)
            build_inventory "$2" "$3" "$work"
            embed "$3/documents.cpp" markdown_document "$3/inventory.md" json_document "$3/inventory.json"
            ;;
        check)
            [ $# -eq 2 ] || [ $# -eq 3 ] || die "usage: inventory.sh check CONFIG BINARY [EXTRA_OVERRIDES]"
            read_config "$1"
            if [ $# -eq 3 ]; then
                [ -f "$3" ] || die "no overrides file $3"
                cfg_extra_overrides=$3
            fi
            work=$(mktemp -d)
            build_inventory "$2" "$work/out" "$work"
            "$2" attribution --format json >"$work/embedded.json" || die "$2 attribution --format json failed"
            if ! cmp -s "$work/out/inventory.json" "$work/embedded.json"; then
                printf '%s: the inventory embedded in %s no longer matches what it is built from\n' "$me" "$2" >&2
                local changes
                changes=$(diff <(grep -E '^    "(name|version|spdx)"' "$work/embedded.json") \
                    <(grep -E '^    "(name|version|spdx)"' "$work/out/inventory.json") || true)
                if [ -n "$changes" ]; then
                    printf '%s\n' "$changes" | sed 's/^/  /' >&2
                else
                    printf '  (the same entries, with other licence texts or urls)\n' >&2
                fi
                exit 1
            fi
            printf 'inventory of %s matches: %s entries\n' "$2" "$(wc -l <"$work/out/packages.txt")"
            ;;
        json-string) json_string ;;
        *) die "unknown command '$cmd'" ;;
    esac
}

main "$@"
