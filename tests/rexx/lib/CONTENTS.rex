/* contents(file): the file's bytes, or "<missing>" when there is none. */
parse arg file
if stream(file, 'c', 'query exists') = '' then return '<missing>'
text = charin(file, 1, chars(file))
call stream file, 'c', 'close'
return text
