/* A stand-in for the dialog runtime's ZoltStartDialog: records its argument
   and the dialog file (in the file DIALOG_RECORD names), appends event-type
   lines to a dialog file that asks for them, waits while the file that
   DIALOG_HOLD names exists, shows a window titled as the dialog when there
   is a display, and returns. */
parse arg file
text = charin(file, 1, chars(file))
call stream file, 'c', 'close'
if pos('WRITEEVENTS', text) > 0 then do
  crlf = '0d0a'x
  call charout file, 'ZOLT_PUSH: BUTTON1' || crlf || 'noise' || crlf,
    || 'ZOLT_SHOWVARIABLES: SHOWVARIABLES x' || crlf || 'ZOLT_CLOSE: WINDOW' || crlf
  call stream file, 'c', 'close'
end
hold = value('DIALOG_HOLD', , 'ENVIRONMENT')
if hold <> '' then
  do 1000 while stream(hold, 'c', 'query exists') <> ''
    call pause 20
  end
if value('DISPLAY', , 'ENVIRONMENT') <> '' then do
  parse var text 'ZoltDlgFrame("' title '"'
  address system 'xmessage -title "'title'" dialog >/dev/null 2>&1 &'
end
record = value('DIALOG_RECORD', , 'ENVIRONMENT')
call charout record'.part', file || '00'x || text
call stream record'.part', 'c', 'close'
call movefile record'.part', record
return 0
