#!/usr/bin/env bash
# Makes the screenshots of the help documents (resources/docs/help-<language>-scan.png,
# help-<language>-run.png and help-<language>-large-run.png) from the real window under a virtual
# display, in each language: four documents of the shared corpus and one damaged document as the
# background scan shows them, the run over them, and the question a large run asks first. Needs a build (build/src/StandaloneMain/Hollick), xvfb, xdotool and
# ImageMagick.
#   scripts/help_screenshots.sh [corpus folder] [language ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
hollick=$root/build/src/StandaloneMain/Hollick
corpus=${1:-$root/../shared/corpus}
shift || true
languages=("$@")
((${#languages[@]})) || languages=(zh_CN zh_TW ja_JP ko_KR en_US)

shoot() { # language out-run out-large
  local language=$1 work=${TMPDIR:-/tmp}/folivra-help
  rm -rf "$work"
  mkdir -p "$work/config/Folivra" "$work/Design/Campaign" "$work/Large"
  # Where the first row of the list is: the option row takes two lines in some languages, and
  # Chinese fonts are taller.
  local row_y=196
  case $language in zh_*) row_y=205 ;; ja_JP|ko_KR) row_y=214 ;; esac
  printf '[%%general]\nlanguage=%s\n' "$language" > "$work/config/Folivra/Folivra.ini"
  for name in artboard.psd 32bit.psd layer_effects.psd masks2.psb; do
    cp "$corpus/$name" "$work/Design/Campaign/"
  done
  # The shared corpus may be read-only; a read-only document is refused, as it should be.
  chmod u+w "$work/Design/Campaign/"*
  printf '8BPS\0\1damaged' > "$work/Design/Campaign/poster-damaged.psd"
  for i in $(seq -w 1 201); do : > "$work/Large/page-$i.psd"; done

  XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
  HOME=$work LANGUAGE= LC_ALL=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    set -e
    [[ -n ${SCREENSHOT_TRACE:-} ]] && set -x
    "$0" "$1" & pid=$!
    wid=$(xdotool search --sync --onlyvisible --name Pellwick | head -1)
    xdotool windowmove "$wid" 0 0 windowsize "$wid" 882 600
    sleep 4                                    # the background scan fills its column
    import -window root -crop 882x600+0+0 +repage "$6"
    xdotool mousemove 441 555 click 1          # start processing
    sleep 8
    xdotool windowfocus "$wid" || true         # tool tips show in the active window only
    xdotool mousemove 300 "$5" sleep 0.3 mousemove 302 "$5"  # the damaged document: its reason shows
    sleep 2
    import -window root -crop 882x600+0+0 +repage "$2"
    kill $pid; wait $pid || true
    "$0" "$3" & pid=$!
    wid=$(xdotool search --sync --onlyvisible --name Pellwick | head -1)
    xdotool windowmove "$wid" 0 0 windowsize "$wid" 882 600
    sleep 2
    xdotool mousemove 441 555 click 1          # the large-run question comes up
    sleep 2
    box=$(xdotool search --onlyvisible --name . | grep -vx "$wid" | tail -1)
    import -window "$box" "$4"
    xdotool key --window "$box" Escape || true
    kill $pid; wait $pid || true
  ' "$hollick" "$work/Design/Campaign" "$work/run.png" "$work/Large" "$work/large.png" "$row_y" \
    "$work/scan.png"
  # Small files: a palette of 96 colours is plenty for a window.
  convert "$work/scan.png" -colors 96 "PNG8:$root/resources/docs/help-$language-scan.png"
  convert "$work/run.png" -colors 96 "PNG8:$root/resources/docs/help-$language-run.png"
  convert "$work/large.png" -colors 64 "PNG8:$root/resources/docs/help-$language-large-run.png"
  rm -rf "$work"
}

# A virtual display shared with other programs can go away under us: try again.
for language in "${languages[@]}"; do
  for attempt in 1 2 3; do
    if shoot "$language"; then
      echo "help-$language-scan.png help-$language-run.png help-$language-large-run.png"
      break
    fi
    echo "$language: attempt $attempt failed" >&2
  done
done
