/* A work queue in a stem list: this program puts the jobs in, two worker
   processes take them out. readstemlist takes an item out under the
   store's lock, so each job goes to exactly one worker.
   usage: regina work_queue.rex */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

jobs = 40
call freeifthere 'jobs'
call freeifthere 'results'
do n = 1 to jobs
  job.number = n
  job.text = 'task' n
  call writestemlist 'jobs', 'job', n
end
say 'Queued' sizeofstemlist('jobs') 'jobs'

/* The workers are programs of their own; they are written here only so
   that the example needs no second file. Each takes jobs until none is
   left and puts each answer in the results list, marked with its name. */
worker = gettempdir() || 'work_queue_worker.rex'
call newfile worker
call lineout worker, "parse arg me; call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan"
call lineout worker, "do while readstemlist('jobs', 'job') = 0"
call lineout worker, "  answer.square = job.number * job.number"
call lineout worker, "  call writestemlist 'results', 'answer', job.number, me"
call lineout worker, "  call pause 2  /* the work a real job would do */"
call lineout worker, "end"
call lineout worker
call syscommand 'regina' worker 'A', 'no wait'
call syscommand 'regina' worker 'B', 'no wait'

/* This program holds the store while the workers run: stem lists live as
   long as some process has the package loaded. */
do 1000 while sizeofstemlist('results') < jobs
  call pause 10
end

seen. = 0
sum = 0; twice = 0
do while readstemlist('results', 'answer') = 0
  n = result.id
  if seen.n then twice = twice + 1
  seen.n = 1
  if answer.square <> n * n then say 'job' n 'has a wrong answer:' answer.square
  sum = sum + answer.square
end
missing = 0
do n = 1 to jobs
  if \ seen.n then missing = missing + 1
end
say 'Jobs done twice:' twice', never:' missing
say 'Sum of the squares:' sum '(expected' jobs * (jobs + 1) * (2 * jobs + 1) / 6')'
say 'Jobs left in the queue:' sizeofstemlist('jobs')
call removefile worker
exit 0

/* A list of that name from an earlier run that is still held. */
freeifthere: procedure
  parse arg list
  if sizeofstemlist(list) > 0 then call freestemlist list
  return
