/* ownstore(): gives the test program and its children a stem-list store
   of their own (KORVAN_INSTANCE, from the test's unique directory); call
   it before the package is loaded. Answers the instance. */
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
instance = 'rx' || dir
ok = xrange('a', 'z') || xrange('A', 'Z') || xrange('0', '9') || '_-'
out = ''
do i = 1 to length(instance)
  c = substr(instance, i, 1)
  if pos(c, ok) = 0 then c = '_'
  out = out || c
end
call value 'KORVAN_INSTANCE', out, 'ENVIRONMENT'
return out
