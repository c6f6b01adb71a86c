/* put(file, text): writes the file afresh with exactly the text; answers
   its name. */
parse arg file, text
call stream file, 'c', 'open write replace'
call charout file, text
call stream file, 'c', 'close'
return file
