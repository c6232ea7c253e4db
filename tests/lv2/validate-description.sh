#!/usr/bin/env bash
# The built Vorlune.lv2's description against LV2's own vocabulary, as Debian's
# lv2_validate checks it: no error and no warning. Planted faults show that the check sees
# them. The manifest must also give the UI's resize features, which jalv reads before it
# makes its window (not from ui.ttl): without them its window never shrinks after a zoom.
set -uo pipefail
bundle=$1
uri=urn:qel:vorlune
skip=77
for tool in lv2_validate sordi; do
  command -v "$tool" > /dev/null || {
    echo "SKIP: $tool not found: Debian's lv2-dev and sordi could not be installed here (see the lv2-validate-install test)"
    exit $skip
  }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# validate FOLDER: succeeds when every .ttl in FOLDER is free of errors and warnings;
# prints the findings either way.
validate() {
  local report status
  report=$(cd "$1" && lv2_validate ./*.ttl 2>&1)
  status=$?
  echo "$report"
  [ "$status" -eq 0 ] && ! grep -qE '^(error|warning)' <<< "$report" && grep -q '^Found 0 errors' <<< "$report"
}

report=$(validate "$bundle") || fail "lv2_validate finds faults in $bundle:"$'\n'"$report"

# A program one past the last, so that a preset can select no program the plug-in lacks.
programs=$(grep -c 'a pset:Preset' "$bundle/manifest.ttl")
planted_preset="<$uri:planted> a <http://lv2plug.in/ns/ext/presets#Preset> ;
  <http://lv2plug.in/ns/lv2core#appliesTo> <$uri> ;
  <http://www.w3.org/2000/01/rdf-schema#label> \"Planted\" ;
  <http://lv2plug.in/ns/ext/state#state> [ <$uri:Program> \"$programs\"^^<http://www.w3.org/2001/XMLSchema#int> ] ."
# name | file | statement appended to it
while IFS='|' read -r name file statement; do
  rm -rf "$work/planted"
  cp -r "$bundle" "$work/planted"
  printf '\n%s\n' "$statement" >> "$work/planted/$file"
  validate "$work/planted" > "$work/report" && fail "planted fault not reported: $name"
done << EOF
a preset selects program $programs, one past the last|manifest.ttl|${planted_preset//$'\n'/ }
the UI gives a feature as extension data|ui.ttl|<$uri:UI> <http://lv2plug.in/ns/lv2core#extensionData> <http://lv2plug.in/ns/extensions/ui#noUserResize> .
EOF

if ! sordi -o ntriples "$bundle/manifest.ttl" "file://$bundle/" > "$work/manifest.nt" 2> "$work/sordi.log"; then
  fail "sordi cannot read the manifest: $(cat "$work/sordi.log")"
fi
for feature in resize noUserResize; do
  grep -qF "<$uri:UI> <http://lv2plug.in/ns/lv2core#optionalFeature> <http://lv2plug.in/ns/extensions/ui#$feature> ." "$work/manifest.nt" \
    || fail "the manifest does not give ui:$feature as an optional feature of the UI"
done

[ "$failures" -eq 0 ] && echo "PASS: the LV2 description validates, planted faults are reported, the manifest gives the UI's resize features"
[ "$failures" -eq 0 ]
