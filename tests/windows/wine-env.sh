# Sets up Wine for running this project's Windows programs; sourced with two arguments:
#   the Wine prefix (made on first use) and the DLL folders, separated by colons.
# A new prefix gets the fonts a Windows machine would have, as far as Debian has them:
# Wine's own Tahoma family (the user interface font Wine reports) and Liberation, which is
# metric-compatible with Arial, Times New Roman and Courier New and stands in for them.
export WINEPREFIX=$1
export WINEDEBUG=-all
# No prompts to install Mono or Gecko: nothing here needs .NET or a web view. No menu
# entries written into the machine's home folder for what an installer puts in the Start
# menu: the prefix is a test's, not the user's.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine takes the DLL search path as Windows paths; drive Z: is the root of the Unix tree.
WINEPATH=""
IFS=: read -r -a _dirs <<<"$2"
for _dir in "${_dirs[@]}"; do WINEPATH+="${WINEPATH:+;}Z:${_dir//\//\\}"; done
export WINEPATH
unset _dirs _dir
# A Linux build's settings mean nothing to a Windows program, and some would mislead Qt.
unset QT_QPA_PLATFORM_PLUGIN_PATH QT_PLUGIN_PATH
[ "${QT_QPA_PLATFORM:-}" = xcb ] && unset QT_QPA_PLATFORM

_wine_prepare_prefix() {
    [ -f "$WINEPREFIX/.tolvik-ready" ] && return 0
    mkdir -p "$WINEPREFIX"
    (
        # Tests run side by side; one makes the prefix, the others wait for it.
        flock 9
        [ -f "$WINEPREFIX/.tolvik-ready" ] && exit 0
        wineboot -i >/dev/null 2>&1
        local face
        for face in "Arial=Liberation Sans" "Times New Roman=Liberation Serif" "Courier New=Liberation Mono"; do
            wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${face%%=*}" /d "${face#*=}" /f >/dev/null 2>&1
        done
        wineserver -w
        touch "$WINEPREFIX/.tolvik-ready"
    ) 9>"$WINEPREFIX.lock"
}
_wine_prepare_prefix

# wine_captured [wine arguments...]: runs Wine with its output in files, then passes that
# output on and returns Wine's status. The first Wine process of a prefix starts the Wine
# server and Wine's own background processes, which inherit its standard output and error;
# were those CTest's pipe, CTest would count the test as running until they end, which
# under a busy run is long after the test itself.
wine_captured() {
    local out err status=0
    out=$(mktemp) err=$(mktemp)
    wine "$@" </dev/null >"$out" 2>"$err" || status=$?
    cat "$out"
    cat "$err" >&2
    rm -f "$out" "$err"
    return $status
}
