/* call argcounts table, samples
   For each "name least most" of the "|"-separated table: one argument
   fewer than the least and one more than the most are REXX error 40, the
   least is accepted. Argument i is word i of `samples` (the last word for
   the rest). */
parse arg table, samples
do while table <> ''
  parse var table name least most '|' table
  do n = least - 1 to most + 1 by most - least + 2
    call expect name 'with' n 'arguments', 40, errorin('x =' name || '(' || arguments(n) || ')')
  end
  call expect name 'with' least 'arguments', 0, errorin('x =' name || '(' || arguments(least) || ')')
end
return 0

arguments: procedure expose samples
  parse arg n
  list = ''
  do i = 1 to n
    list = list || word(samples, min(i, words(samples))) || ','
  end
  return strip(list, 'T', ',')
