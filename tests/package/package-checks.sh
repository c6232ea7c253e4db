#!/usr/bin/env bash
# One check of the packages scripts/package.sh wrote, as Debian checks packages:
#   package-checks.sh CHECK SOURCE_DIR BUILD_DIR VERSION
# CHECK is contents, lintian, desktop-entry, appstream, manpages, completion, build-paths or
# tarball-install.
set -uo pipefail
check=$1 source_dir=$2 build_dir=$3 version=$4
deb="$build_dir/package/vorlune_${version}_amd64.deb"
tarball="$build_dir/package/vorlune-${version}-linux-x86_64.tar.gz"
app_id=com.qel.vorlune
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -f "$deb" ] && [ -f "$tarball" ] || { echo "FAIL: no packages in $build_dir/package"; exit 1; }
dpkg-deb -x "$deb" "$work/deb"
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
tar_tree="$work/tar/vorlune-${version}-linux-x86_64"

# Every file the package installs, below /usr; the bundles by the files hosts load first.
expected_paths=(
  bin/vorlune
  bin/vorlune-render
  lib/vst3/Vorlune.vst3/Contents/x86_64-linux/Vorlune.so
  lib/vst3/Vorlune.vst3/Contents/Resources/moduleinfo.json
  lib/lv2/Vorlune.lv2/manifest.ttl
  lib/lv2/Vorlune.lv2/dsp.ttl
  lib/lv2/Vorlune.lv2/ui.ttl
  lib/lv2/Vorlune.lv2/libVorlune.so
  share/applications/$app_id.desktop
  share/metainfo/$app_id.metainfo.xml
  share/icons/hicolor/48x48/apps/$app_id.png
  share/icons/hicolor/96x96/apps/$app_id.png
  share/icons/hicolor/128x128/apps/$app_id.png
  share/icons/hicolor/256x256/apps/$app_id.png
  share/man/man1/vorlune.1.gz
  share/man/man1/vorlune-render.1.gz
  share/bash-completion/completions/vorlune-render
  share/doc/vorlune/copyright
  share/doc/vorlune/changelog.gz
)

case "$check" in
  contents)
    (cd "$work/deb/usr" && find . -type f | sed 's|^\./||' | sort) > "$work/deb-files"
    (cd "$tar_tree" && find . -type f | sed 's|^\./||' | sort) > "$work/tar-files"
    printf '%s\n' "${expected_paths[@]}" | sort > "$work/expected"
    [ -z "$(find "$work/deb" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "the package installs outside /usr"
    diff "$work/expected" "$work/deb-files" > "$work/diff" || fail "the package's files differ from the table: $(cat "$work/diff")"
    (printf '%s\n' "${expected_paths[@]}"; echo install.sh) | sort > "$work/expected-tar"
    diff "$work/expected-tar" "$work/tar-files" > "$work/diff" \
      || fail "the tarball's files differ from the table and install.sh: $(cat "$work/diff")"
    for field in "Package: vorlune" "Version: $version" "Architecture: amd64" "Section: sound"; do
      dpkg-deb -f "$deb" | grep -qx "$field" || fail "the control file lacks '$field'"
    done
    # Linked libraries through dpkg-shlibdeps; the X11 libraries that the framework opens at run time too.
    for dependency in libc6 libasound2 libx11-6; do
      dpkg-deb -f "$deb" Depends | grep -q "\b$dependency\b" || fail "the dependencies lack $dependency: $(dpkg-deb -f "$deb" Depends)"
    done
    ar t "$deb" | grep -qx 'data.tar.xz' || fail "the data is not compressed with xz: $(ar t "$deb" | tr '\n' ' ')"
    # One version everywhere it shows.
    for program in vorlune vorlune-render; do
      shown=$("$work/deb/usr/bin/$program" --version 2>&1)
      [ "$shown" = "$program $version" ] || fail "$program --version says '$shown'"
    done
    grep -q "<release version=\"$version\"" "$work/deb/usr/share/metainfo/$app_id.metainfo.xml" \
      || fail "the AppStream release is not $version"
    zcat "$work/deb/usr/share/doc/vorlune/changelog.gz" | head -n1 | grep -q "^vorlune ($version)" \
      || fail "the changelog's first entry is not $version"
    ;;
  lintian)
    lintian --fail-on error,warning "$deb" > "$work/lintian" 2>&1 \
      || fail "lintian: $(cat "$work/lintian")"
    cat "$work/lintian"
    ;;
  desktop-entry)
    out=$(desktop-file-validate "$work/deb/usr/share/applications/$app_id.desktop" 2>&1)
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    grep -qx 'Exec=vorlune' "$work/deb/usr/share/applications/$app_id.desktop" || fail "the desktop entry does not start vorlune"
    grep -q '^Categories=.*Audio;' "$work/deb/usr/share/applications/$app_id.desktop" || fail "the desktop entry is not in Audio"
    ;;
  appstream)
    appstreamcli validate --no-net --pedantic "$work/deb/usr/share/metainfo/$app_id.metainfo.xml" > "$work/out" 2>&1 \
      || fail "appstreamcli: $(cat "$work/out")"
    grep -q '^[EWIP]:' "$work/out" && fail "appstreamcli has remarks: $(cat "$work/out")"
    ;;
  manpages)
    for page in vorlune vorlune-render; do
      file="$work/deb/usr/share/man/man1/$page.1.gz"
      text=$(MANWIDTH=80 man --warnings -l "$file" 2> "$work/warnings")
      [ -s "$work/warnings" ] && fail "$page(1) renders with warnings: $(cat "$work/warnings")"
      grep -q "^NAME" <<< "$text" && grep -q "^SYNOPSIS\|^DESCRIPTION" <<< "$text" || fail "$page(1) renders without its sections: $text"
    done
    text=$(MANWIDTH=80 man -l "$work/deb/usr/share/man/man1/vorlune-render.1.gz" 2> /dev/null)
    for option in --set --program --preset --plugin --list-params --version; do
      grep -q -- "$option" <<< "$text" || fail "vorlune-render(1) does not describe $option"
    done
    ;;
  completion)
    # What an interactive shell offers for a typed line, split into words as readline splits
    # them (at the "=" too).
    complete_line() {
      local typed=$1
      bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
        read -r -a COMP_WORDS <<< "${COMP_LINE//=/ = }"
        [ "${COMP_LINE: -1}" = "=" ] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _vorlune_render
        printf "%s\n" "${COMPREPLY[@]}"' bash "$work/deb/usr/share/bash-completion/completions/vorlune-render" "$typed" 2>&1
    }
    tool="$build_dir/vorlune-render"
    rows=(
      "smear=|$tool --set smea"
      "chorusDepth=|$tool --at 2 chorusDe"
      "program=|$tool --at 2 progr"
      "Fifths|$tool --set harmony=fi"
      "1\\ bar|$tool --set tapeBeats=1"
      "On|$tool --set freeze="
      "Fifth\\ Heaven|$tool --program Fifth"
      "--list-params|$tool --list-par"
    )
    for row in "${rows[@]}"; do
      IFS='|' read -r want line <<< "$row"
      got=$(complete_line "$line")
      grep -qxF -- "$want" <<< "$got" || fail "completing '$line' offers '$got', not '$want'"
    done
    ;;
  build-paths)
    # Neither the source tree's nor the build tree's path in any file installed.
    for tree in "$work/deb" "$tar_tree"; do
      for path in "$source_dir" "$build_dir"; do
        found=$(grep -rlF -- "$path" "$tree")
        [ -z "$found" ] || fail "$path is inside $(sed "s|$tree/||" <<< "$found" | tr '\n' ' ')"
      done
    done
    ;;
  tarball-install)
    # The tarball's installer for one user and under a prefix; the render tool it installed
    # finds the VST3 it installed; the uninstall takes every file away again.
    export HOME="$work/home"
    mkdir -p "$HOME"
    "$tar_tree/install.sh" > "$work/log" 2>&1 || fail "user install: $(cat "$work/log")"
    "$tar_tree/install.sh" --prefix "$work/prefix" > "$work/log" 2>&1 || fail "prefix install: $(cat "$work/log")"
    for path in "${expected_paths[@]}"; do
      case "$path" in
        lib/vst3/*) user_path="$HOME/.vst3/${path#lib/vst3/}" ;;
        lib/lv2/*) user_path="$HOME/.lv2/${path#lib/lv2/}" ;;
        *) user_path="$HOME/.local/$path" ;;
      esac
      cmp -s "$tar_tree/$path" "$user_path" || fail "the user install lacks $user_path"
      cmp -s "$tar_tree/$path" "$work/prefix/$path" || fail "the prefix install lacks $work/prefix/$path"
    done
    for tool in "$HOME/.local/bin/vorlune-render" "$work/prefix/bin/vorlune-render"; do
      "$tool" --list-programs > "$work/programs" 2>&1 && grep -q "Fifth Heaven" "$work/programs"         || fail "$tool finds no plug-in beside it: $(cat "$work/programs")"
    done
    "$tar_tree/install.sh" --uninstall > /dev/null 2>&1 || fail "user uninstall"
    "$tar_tree/install.sh" --uninstall --prefix "$work/prefix" > /dev/null 2>&1 || fail "prefix uninstall"
    left=$(find "$HOME" "$work/prefix" -type f)
    [ -z "$left" ] || fail "the uninstall left $left"
    ;;
  *) echo "unknown check $check"; exit 2 ;;
esac
[ "$failures" -eq 0 ] && echo "package check '$check' passed"
exit $(( failures > 0 ))
