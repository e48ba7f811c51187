#!/bin/sh
# Re-renders the committed tool icons (PNG and Windows .ico) from the SVG sources in
# resources/branding/src. Needs Qt 6 (Gui, Svg) and CMake; the program's build needs neither
# this script nor its output tool.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
resources=$(cd "$here/../.." && pwd)
work=${TMPDIR:-/tmp}/folivra-render-branding
cmake -S "$here" -B "$work" >/dev/null
cmake --build "$work" >/dev/null
QT_QPA_PLATFORM=offscreen "$work/render_branding" \
    "$resources/branding/src" "$resources/branding/assets" "$resources/windows"
echo "rendered into $resources/branding/assets and $resources/windows"
