/* server = smtpserver(dir, options): starts tests/rexx/lib/smtp_server.py
   with the options in the new directory `dir` and answers "PORT PID" once
   it listens on its free loopback port. smtpserver(, 'STOP', pid) stops it. */
parse arg dir, options, pid
if options == 'STOP' then do
  address system 'kill' pid
  return ''
end
lib = value('REGINA_MACROS', , 'ENVIRONMENT')
address system 'mkdir -p' dir
address system '/usr/bin/python3' lib'/smtp_server.py' dir options '>' dir'/log 2>&1 &'
ready = dir'/ready'
do 400 while stream(ready, 'C', 'QUERY EXISTS') == ''
  address system 'sleep 0.05'
end
line = linein(ready)
call stream ready, 'C', 'CLOSE'
return line
