/* Runs one statement with the package loaded and prints the seconds it
   took, the load left out. usage: regina lines_call.rex STATEMENT */
options noext_commands_as_funcs
parse arg statement
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call time 'R'
interpret statement
say format(time('E'), , 4)
