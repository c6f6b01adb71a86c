/* errorin(statement): runs the statement and answers the number of the
   REXX error it raised, or 0. Used to see the interpreter's error 40. */
parse arg statement
signal on syntax name raised
interpret statement
return 0
raised:
return rc
