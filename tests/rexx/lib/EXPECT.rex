/* call expect label, expected, actual
   Counts one check of a test program and reports it when it fails. */
parse arg label, expected, actual
if expected == actual then
  call count 'KORVAN_TEST_PASSED'
else do
  call count 'KORVAN_TEST_FAILED'
  say 'FAIL' label': expected "'expected'", got "'actual'"'
end
return 0

count: procedure
  parse arg counter
  call value counter, value(counter, , 'ENVIRONMENT') + 1, 'ENVIRONMENT'
  return
