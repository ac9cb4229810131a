# Reads CTest's LastTest.log and prints, for each failed test, its name and
# the lines that say why, at most 40 a test: each assertion with the six
# lines after it, sanitizer reports with the project's own stack frames,
# crashes.
/^[0-9]+\/[0-9]+ Testing: / {
  name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); n = 0; frames = 0; after = 0; next
}
/^Test Failed\./ || /^Test time .*Timeout/ || /\*\*\*Timeout/ {
  if (name != "") {
    print "scripts/test: failed: " name
    for (i = 1; i <= n; ++i) print "  " lines[i]
    name = ""
  }
  next
}
/^Test Passed\./ { name = ""; next }
name != "" && n < 40 {
  if ($0 ~ /^<end of output>/) after = 0
  if (after > 0) { lines[++n] = substr($0, 1, 300); --after; next }
  if ($0 ~ /: Failure$/) after = 6
  if ($0 ~ /: Failure$|^ *Expected|^ *Which is|^ *Value of|^ *Actual|^  Actual|^ *To be equal to|error:|ERROR: |SUMMARY: |runtime error|terminate called|Segmentation|Aborted|[Ll]eak of|Exception|Death test/) {
    lines[++n] = substr($0, 1, 300); frames = 0
  } else if ($0 ~ /#[0-9]+ 0x[0-9a-f]+ in / && $0 ~ /(app|platform|library-kit|suite-sync-core|suite-sync-documents|raw-bridge|raw-editor|camera-raw|ofx-host|tools)\// && frames < 6) {
    lines[++n] = substr($0, 1, 300); ++frames
  }
}
