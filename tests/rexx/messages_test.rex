/* displaymessage: its buttons and answer words, answered by nobody. */
options noext_commands_as_funcs
call value 'KORVAN_MESSAGEBOX', 'none', 'ENVIRONMENT'
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

/* Without a person to answer, each box gives its most cautious answer. */
cases = 'YESNOCANCEL CANCEL | yesnocancel CANCEL | YESNO NO | yesno NO | OK OK |',
  'OKCANCEL OK | retry OK'
do while cases <> ''
  parse var cases buttons answer . '|' cases
  call expect 'displaymessage with' buttons, answer, displaymessage('c', 't', buttons)
end
call expect 'displaymessage without buttons', 'OK', displaymessage('c', 't')
call argcounts 'displaymessage 2 3', 'c t YESNO x'

/* The box shows caption and text whole, whatever their length. */
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
file = dir'/long.rex'
call lineout file, "call rxfuncadd 'korvan', 'korvan', 'korvan'"
call lineout file, 'call korvan'
call lineout file, "say displaymessage(copies('c', 1500), copies('t', 1500), 'yesno')"
call lineout file
address system 'KORVAN_MESSAGEBOX=none' value('KORVAN_TEST_REGINA', , 'ENVIRONMENT') file,
  with output stem out. error stem err.
call expect 'a long caption and text answer', 'NO', out.1
call expect 'a long caption and text are shown whole',,
  copies('c', 1500)':' copies('t', 1500) '[No]', err.1
exit testdone()
