#!/usr/bin/env bash
# Every relative link in README.md and in docs/ (Markdown links and images, `[text](target)`)
# names a file or folder that exists, resolved from the folder of the document that holds it.
# Addresses with a scheme (https:, mailto:) and links within the page (#...) are not files.
#   doc_links_test.sh ROOT         check ROOT/README.md and ROOT/docs/*.md
#   doc_links_test.sh --self-test  check that a broken link in a made-up tree is found
set -euo pipefail

check() {
  local root=$1 broken=0 doc target path
  local docs=("$root/README.md")
  [ -d "$root/docs" ] && mapfile -t -O 1 docs < <(find "$root/docs" -name '*.md' | sort)
  for doc in "${docs[@]}"; do
    [ -f "$doc" ] || { echo "missing document: $doc"; broken=1; continue; }
    # Fenced code blocks hold commands, not links.
    while IFS= read -r target; do
      target=${target#](}
      target=${target%)}
      target=${target%% *}
      case "$target" in
        ''|'#'*|*://*|mailto:*) continue ;;
      esac
      path=${target%%#*}
      if [ ! -e "$(dirname "$doc")/$path" ]; then
        echo "${doc#"$root"/}: the link to $target names no file"
        broken=1
      fi
    done < <(awk '/^ *```/ { fenced = !fenced; next } !fenced' "$doc" | grep -oE '\]\([^)]*\)' || true)
  done
  return "$broken"
}

if [ "${1:-}" = "--self-test" ]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/docs"
  printf 'See [the guide](docs/guide.md), [a site](https://example.org) and [this](#top).\n' >"$tree/README.md"
  printf '[back](../README.md) ![shot](missing.png)\n```\n[not a link](nowhere.md)\n```\n' >"$tree/docs/guide.md"
  if out=$(check "$tree"); then
    echo "FAIL: the broken link in docs/guide.md was not found"; exit 1
  fi
  [ "$out" = "docs/guide.md: the link to missing.png names no file" ] || { echo "FAIL: reported: $out"; exit 1; }
  echo "self-test: passed"
  exit 0
fi
check "$1"
echo "links: passed"
