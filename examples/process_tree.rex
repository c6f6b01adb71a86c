/* List a process tree and end it: a starter shell with two workers, found
   by the workers' program name, shown as a tree, then ended as a whole.
   usage: regina process_tree.rex */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

/* Workers under a program name of their own, so that they are found by it
   and nothing else is. */
dir = gettempdir() || 'process_tree'
call md dir
worker = dir'/korvan-demo-worker'
call copyfile '/bin/sleep', worker
call newfile dir'/start.sh'
call lineout dir'/start.sh', '"$1" 300 & "$1" 300 & wait'
call lineout dir'/start.sh'
call execute '/bin/sh', dir'/start.sh' worker

do 200 until findprocesses(worker, 'found') = 2
  call pause 10
end
if found.0 <> 2 then do
  say 'The workers did not start.'
  exit 1
end

/* getprocessinfo lists the processes as a forest, depth first: a process's
   tree is the run of entries after it with a greater level. */
call getprocessinfo 'ps'
do p = 1 to ps.0 while strip(ps.!procid.p) <> found.1
end
parent = strip(ps.!procparentid.p)
do top = 1 to ps.0 while strip(ps.!procid.top) <> parent
end
say 'The starter and its tree:'
do p = top to ps.0
  if p > top & ps.!proclevel.p <= ps.!proclevel.top then leave
  name = filespec('name', ps.!procprogram.p)
  if p = top then name = 'starter shell'
  say '  ' copies('  ', ps.!proclevel.p - ps.!proclevel.top) || name
end

/* terminateprocess ends the process and every descendant of it. */
say 'Ended:' terminateprocess(parent)
say 'Workers left:' findprocesses(worker, 'found')
call syscommand 'rm -rf' dir
exit 0
